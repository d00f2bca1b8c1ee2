#pragma once

// The real serevin executable started on the journey's home and driven only through the X
// server: xdotool finds its window by name and sends real pointer and key input; the screen is
// read back from the root window; the window is closed as a window manager closes it.
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

namespace e2e {

class Session;

class X11Program {
public:
    explicit X11Program(Session& session);
    ~X11Program();

    // Starts the program and waits for its window "Serevin" to be shown.
    bool start(int timeoutMs = 60000);
    QString failure() const { return problem; }
    QRect windowGeometry() const { return geometry; }
    // The first picture of the window the screen showed: what the root window held over the
    // window's place when it first changed after the window was mapped (on a display without a
    // window manager); null when none was seen.
    QImage firstFrame() const { return first; }

    // What the screen shows over the window, read from the root window.
    QImage screen() const;
    // The same, saved in the journey's output folder.
    QImage grab(const QString& name);
    bool waitForScreen(const std::function<bool(const QImage&)>& condition, int timeoutMs = 20000);

    // Input at window-relative positions.
    void move(QPoint at);
    void wheel(QPoint at, int notches);
    void drag(QPoint from, QPoint to, int button = 1, const QString& modifier = {});
    void key(const QString& keys);

    // Closes the window the way a window manager does (WM_DELETE_WINDOW) and waits for the
    // program to end by itself with exit code 0.
    bool quit(int timeoutMs = 30000);

    // Whether the area holds more than a flat picture (at least a few distinct grey levels).
    static bool isDetailed(const QImage& image, const QRect& area);
    // Whether two pictures differ noticeably inside the area.
    static bool differs(const QImage& a, const QImage& b, const QRect& area);

private:
    class FirstFrameWatch;
    bool xdotool(const QStringList& arguments, QString* out = nullptr);

    Session& session;
    QProcess process;
    QString windowId;
    QRect geometry;
    QString problem;
    QImage first;
};

} // namespace e2e
