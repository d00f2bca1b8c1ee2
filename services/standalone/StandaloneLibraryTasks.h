#pragma once

class QThreadPool;

namespace services::standalone {

// The pool of the library's long tasks: import, deletion, clearing and zip export. They wait
// for the store's writer thread, the store's locks and the export's compressors, never for
// another task queued here. On the global pool they would hold up the GUI thread, which waits
// for that pool's threads whenever Qt's painting splits a fill or an image conversion over it.
QThreadPool* libraryTaskPool();

} // namespace services::standalone
