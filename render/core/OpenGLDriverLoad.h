#pragma once

#include <QString>

namespace render::core {

// Where Mesa finds its OpenGL driver for this process: swrast_dri.so in the first folder of
// LIBGL_DRIVERS_PATH, else in the "dri" folder beside the OpenGL dispatch library the program
// is linked with. Every driver of a Mesa release is one file under several names, so this file
// holds the code of whichever driver Mesa picks. Empty when the file is not there.
QString mesaDriverPath();

// Loads that driver (and the compiler libraries it links) on a thread of its own. Mesa loads it
// when the first OpenGL window is created, on the GUI thread, and with the software renderer the
// load relocates a compiler library of some 100 MB: started early, it runs beside the work that
// precedes the first window, which then finds the driver in memory. Start it once the GUI thread
// has loaded the plugins it needs before its first window, since a library load waits for any
// other. Does nothing without a driver or when called again; the process joins the thread at exit.
void loadOpenGLDriverInBackground();

} // namespace render::core
