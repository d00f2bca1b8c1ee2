#pragma once

namespace render::tools {

// Connects the tool layer to the rendering engine's event bus: viewports join and leave the
// list of viewports that take tool events (and their tool groups), mouse events go to the
// dispatchers, modifier keys change the pointer, renders redraw annotations and
// segmentations. The first call subscribes; later calls change nothing. GUI thread only.
void init();

// Removes what init() subscribed; a later init() subscribes again. For owners (and tests) that
// must leave the event bus as they found it.
void shutdown();

} // namespace render::tools
