#pragma once

// A desktop around a start of the program: a real window manager on its X display, and real
// pointer input sent through the X server (xdotool), as a user's desktop delivers it.
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>

class QImage;

namespace e2e {

// Openbox on the program's display while this lives: title bars, placement and focus of
// top-level windows as on many X11 desktops. Stops it again when destroyed.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running() const { return started; }
    QString failure() const { return problem; }

private:
    QProcess process;
    bool started = false;
    QString problem;
};

// Runs xdotool while the program's event loop goes on; false when it fails.
bool xdotool(const QStringList& arguments);
// A left click at a global screen position, through the X server.
bool xClick(QPoint global);
// Wheel notches at a global position (negative: towards the user, scrolling down).
bool xWheel(QPoint global, int notches);

// What the X server shows in the global rectangle (the root window's pixels).
QImage screenPixels(const QRect& global);

// Watches a rectangle of the screen from a thread with an X connection of its own, so that it
// sees what the X server shows even while the program's GUI thread is busy: from its start it
// reads the rectangle every 10 ms until the condition holds of it, and keeps the time it took.
class ScreenWatch {
public:
    ScreenWatch(const QRect& global, std::function<bool(const QImage&)> condition);
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // Milliseconds from the start until the condition held; -1 while it has not.
    qint64 heldAfterMs() const { return held.load(); }

private:
    std::atomic<qint64> held{-1};
    std::atomic<bool> stop{false};
    std::thread worker;
};

} // namespace e2e
