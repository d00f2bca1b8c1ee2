#pragma once

#include <QByteArray>

namespace ui {

// Whether the desktop blends translucent top-level windows with what lies below them. An X11
// server without a compositor shows a window's transparent pixels as black; every other
// platform composites. Asked anew at each call (a compositor can start or stop at any time).
bool translucentWindowsComposited();

// The X11 selection a compositing manager owns while it runs: "_NET_WM_CM_S<screen>" for the
// default screen of the display.
QByteArray compositorSelectionName();

} // namespace ui
