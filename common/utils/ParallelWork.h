#pragma once

#include <QString>
#include <QThreadPool>

#include <functional>

namespace common::utils {

// A pool of the application's own, with as many threads as the global pool may run (one per
// CPU the process may use) when it is made. Work that waits for other work belongs on such a
// pool, never on the global one, whose threads Qt's painting borrows while the GUI thread
// waits. Like the global pool, it is waited for when the application object is destroyed; the
// pool itself stays until the process ends.
QThreadPool* makeWorkPool(const QString& name);

// Returns once every pool made by makeWorkPool has neither a running nor a queued task.
void waitForWorkPools();

// Calls work(i) for every i in [0, count): on the calling thread, helped by up to count - 1
// tasks started on `helpers`. The caller waits only for helpers that have taken an index,
// never for one still queued, so it may run on any pool; `work` itself must not wait for work
// queued on `helpers`. The first exception thrown stops the handing out of indices and is
// rethrown once every index taken has been done.
void forEachIndex(QThreadPool& helpers, qsizetype count, const std::function<void(qsizetype)>& work);

} // namespace common::utils
