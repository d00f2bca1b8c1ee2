/*
 * Starts the program's binary as a child process whose HOME and XDG folders point into the
 * session's home, and drives it only through the X server. Before launch, a FirstFrameWatch opens
 * its own xcb connection and reads the whole root window. A worker thread then waits for the
 * program's window to be mapped and rereads that area until it changes, which gives the first
 * frame. start finds the window with xdotool by process id and title, takes that frame, and reads
 * the window's geometry, which every later input and screen read is offset by. Failures leave a
 * message in problem, and quit closes the window through a Python script and expects exit code 0.
 */
#include "tests/e2e/E2eX11Program.h"

#include "tests/e2e/E2eSession.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSet>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace e2e {

namespace {

// What a window manager sends when the user clicks a window's close box.
const char* kCloseWindowScript = R"(
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x.XOpenDisplay(None)
if not display:
    sys.exit("no display")
window = int(sys.argv[1])
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.l[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.xclient.l[1] = 0  # CurrentTime
x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
)";

// What the root window shows in a rectangle, read in strips (one huge reply is slow to
// assemble); null when the server could not be read.
QImage readRoot(xcb_connection_t* connection, xcb_window_t root, const QRect& area)
{
    // Strips of 64 rows: a 1080-row area makes 17 requests, 16 full strips and a last one of 56
    // rows.
    constexpr int kStrip = 64;
    std::vector<xcb_get_image_cookie_t> cookies;
    // All requests go out before any reply is awaited, so the strips' round trips overlap instead
    // of running one after another.
    for (int top = area.top(); top <= area.bottom(); top += kStrip) {
        cookies.push_back(xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()), int16_t(top),
                                        uint16_t(area.width()), uint16_t(std::min(kStrip, area.bottom() + 1 - top)),
                                        ~0u));
    }
    // 24-bit depth arrives as 32-bit pixels, blue first.
    QImage image(area.size(), QImage::Format_RGB32);
    // One missing or wrongly sized strip nulls the whole result, so callers never compare a
    // half-filled image.
    bool complete = true;
    for (std::size_t strip = 0; strip < cookies.size(); ++strip) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookies[strip], nullptr);
        // top counts rows from the image's own top, matching the request loop, since both step by
        // kStrip from the area's first row.
        const int top = int(strip) * kStrip;
        const int rows = std::min(kStrip, area.height() - top);
        // The length check expects 4 bytes per pixel with no row padding; a reply in any other
        // layout fails it and counts as incomplete.
        if (reply && xcb_get_image_data_length(reply) == area.width() * rows * 4) {
            const uint8_t* data = xcb_get_image_data(reply);
            for (int row = 0; row < rows; ++row) {
                std::memcpy(image.scanLine(top + row), data + std::size_t(row) * area.width() * 4, area.width() * 4);
            }
        } else {
            complete = false;
        }
        std::free(reply);
    }
    return complete ? image : QImage();
}

// The number of the next grab saved in this process: the grabs of several starts do not overwrite
// each other.
int nextGrabNumber()
{
    // Shared by every X11Program of the process; the first call returns 1, which the callers pad
    // to "01".
    static int grabs = 0;
    return ++grabs;
}

} // namespace

// Watches the X server through a connection of its own, on a thread, so that it sees what the
// server shows whatever the test's event loop is doing: the screen is read before the program
// starts; once a top-level window named Serevin is mapped, its place is read back until it
// changes, which is the first frame the program put there (a window's background is left
// undrawn, so nothing else changes it first).
class X11Program::FirstFrameWatch {
public:
    // Subscribes to root's substructure events before reading the screen, so the map of the
    // program's window, launched after this constructor, arrives as an event.
    FirstFrameWatch()
    {
        connection = xcb_connect(nullptr, nullptr);
        // worker never starts on a failed connection or screen read, so watching() stays false and
        // start reports it.
        if (xcb_connection_has_error(connection)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        root = screen->root;
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &events);
        netWmName = atom("_NET_WM_NAME");
        // The window of an earlier start goes once the server has noticed that its program
        // ended: the screen is read without it.
        const QDeadlineTimer gone(10000);
        while (programWindowShown() && !gone.hasExpired()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The reply comes after the subscription took effect: no map from now on is missed.
        before = readRoot(connection, root, QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
        if (before.isNull()) return;
        // The thread uses this object's members; the destructor joins it before they go.
        worker = std::thread([this] { run(); });
    }

    ~FirstFrameWatch()
    {
        // The loop checks stop between reads and 2 ms sleeps, so the join waits at most about one
        // read.
        stop = true;
        if (worker.joinable()) worker.join();
        // Disconnect comes after the join because the worker uses the same connection.
        xcb_disconnect(connection);
    }

    bool watching() const { return worker.joinable(); }

    QImage take(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a run that ended before take was called and spurious wakeups; frame
        // stays null unless a change was seen in time.
        changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return ended; });
        return frame;
    }

private:
    xcb_atom_t atom(const char* name) const
    {
        // only_if_exists is 0, so the atom is created when the server has none of that name.
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    QByteArray property(xcb_window_t window, xcb_atom_t name) const
    {
        // Reads at most 256 four-byte units of any type, enough to compare a title.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        QByteArray value;
        if (reply) value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }

    // The program's main window, a top-level window named Serevin (there is no window manager
    // to put it in a frame of its own).
    bool isProgramWindow(xcb_window_t window) const
    {
        // Either the _NET_WM_NAME or the WM_NAME property matching counts.
        return property(window, netWmName) == "Serevin" || property(window, XCB_ATOM_WM_NAME) == "Serevin";
    }

    bool programWindowShown() const
    {
        // Only root's direct children are checked, where the window sits when nothing reparents
        // it.
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        if (tree == nullptr) return false;
        bool shown = false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, children[i]), nullptr);
            shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && isProgramWindow(children[i]);
            std::free(attributes);
        }
        std::free(tree);
        return shown;
    }

    // The place on the screen of the program's window once it is mapped; empty until then.
    QRect mappedWindow()
    {
        // Drains queued events without blocking; everything but a map notify is dropped.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            QRect area;
            // The mask clears the bit the server sets on events sent through SendEvent, so those
            // match too.
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                // Override-redirect windows such as popups and menus are skipped.
                if (!map->override_redirect && isProgramWindow(map->window)) {
                    xcb_get_geometry_reply_t* geometry =
                        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, map->window), nullptr);
                    if (geometry) area = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
                    std::free(geometry);
                }
            }
            std::free(event);
            // Clipped to the screen so copy and readRoot stay inside it; a window wholly off
            // screen gives an empty area and run keeps waiting for another map.
            if (!area.isEmpty()) return area.intersected(before.rect());
        }
        return {};
    }

    void run()
    {
        // run gives up after 60 seconds whatever take's timeout is; ended is then set with frame
        // still null.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        QRect area;
        QImage shown;
        while (!stop && std::chrono::steady_clock::now() < deadline && !xcb_connection_has_error(connection)) {
            if (area.isEmpty()) {
                area = mappedWindow();
                if (area.isEmpty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                // The baseline is what that rectangle held before launch, so any pixel the program
                // draws there shows as a change.
                shown = before.copy(area);
            }
            const QImage now = readRoot(connection, root, area);
            // A failed read is skipped rather than taken as a change; any pixel difference counts.
            if (!now.isNull() && now != shown) {
                const std::lock_guard<std::mutex> lock(mutex);
                frame = now;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Reached on every exit (found, stopped, deadline, connection error), so take always
        // wakes.
        const std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        changed.notify_all();
    }

    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    // Whole screen read before launch: the baseline for the window's area and the clip for its
    // rectangle.
    QImage before;
    std::thread worker;
    // Written by the destructor on the test thread, read by the worker.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    // ended and frame are guarded by mutex; changed signals when ended becomes true.
    bool ended = false;
    QImage frame;
};

X11Program::X11Program(Session& session) : session(session) {}

X11Program::~X11Program()
{
    // Kills a program still running so no process outlives the test, waiting up to 10 seconds.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

bool X11Program::xdotool(const QStringList& arguments, QString* out)
{
    const ToolOutput output = runTool(QStringLiteral("xdotool"), arguments, 30000);
    if (out) *out = output.out;
    // On failure problem is overwritten; callers that ignore the result, such as move and drag,
    // leave only this trace.
    if (output.exitCode != 0) problem = QStringLiteral("xdotool %1: %2").arg(arguments.join(u' '), output.err);
    return output.exitCode == 0;
}

bool X11Program::start(int timeoutMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = session.home();
    // Settings, data and caches all land under the session's home rather than the user's.
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Output and errors are appended to one log, so several starts of a session accumulate there.
    process.setStandardOutputFile(session.outputDir() + QStringLiteral("/real-program.log"), QIODevice::Append);
    // Created before the process starts so that its baseline predates the window; it lives until
    // start returns.
    FirstFrameWatch watch;
    if (!watch.watching()) {
        problem = QStringLiteral("cannot watch the X server");
        return false;
    }
    process.start(QStringLiteral(SEREVIN_APP_BINARY), {});
    if (!process.waitForStarted(30000)) {
        problem = QStringLiteral("serevin did not start: ") + process.errorString();
        return false;
    }
    // Its window, by name, among the windows of its process.
    QDeadlineTimer deadline(timeoutMs);
    // Polls every 50 ms for a visible window of the child's pid whose title matches exactly; when
    // several match, the last listed is taken.
    while (windowId.isEmpty()) {
        // Stops early when the program has already exited.
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning) {
            problem = QStringLiteral("no window named Serevin appeared");
            return false;
        }
        QString out;
        const ToolOutput found = runTool(QStringLiteral("xdotool"),
                                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--pid"), QString::number(process.processId()),
                                          QStringLiteral("--name"), QStringLiteral("^Serevin$")},
                                         10000);
        const QStringList ids = found.out.split(u'\n', Qt::SkipEmptyParts);
        if (!ids.isEmpty()) windowId = ids.last().trimmed();
        else QTest::qWait(50);
    }
    // The frame wait gets a fresh timeoutMs on top of the time spent searching.
    first = watch.take(timeoutMs);
    if (first.isNull()) {
        problem = QStringLiteral("the screen never showed the window's first frame");
        return false;
    }
    // With two earlier grabs in the process this saves real-03-first-frame.png.
    first.save(QStringLiteral("%1/real-%2-first-frame.png").arg(session.outputDir()).arg(nextGrabNumber(), 2, 10, QLatin1Char('0')));
    QString shell;
    if (!xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), windowId}, &shell)) return false;
    int x = 0, y = 0, width = 0, height = 0;
    // getwindowgeometry --shell prints KEY=value lines; keys other than the four are ignored.
    for (const QString& line : shell.split(u'\n', Qt::SkipEmptyParts)) {
        const QString name = line.section(u'=', 0, 0);
        const int value = line.section(u'=', 1).toInt();
        if (name == QLatin1String("X")) x = value;
        else if (name == QLatin1String("Y")) y = value;
        else if (name == QLatin1String("WIDTH")) width = value;
        else if (name == QLatin1String("HEIGHT")) height = value;
    }
    geometry = QRect(x, y, width, height);
    // A width under 100 is taken as a bad reading, and the raw output goes into problem.
    if (geometry.width() < 100) {
        problem = QStringLiteral("window geometry ") + shell;
        return false;
    }
    return xdotool({QStringLiteral("windowfocus"), windowId});
}

QImage X11Program::screen() const
{
    // Reads the root window (id 0) through Qt's own connection, cropped to geometry; null without
    // a primary screen.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    return screen->grabWindow(0, geometry.x(), geometry.y(), geometry.width(), geometry.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage X11Program::grab(const QString& name)
{
    const QImage image = screen();
    // The saved result is not checked; the image is returned either way.
    image.save(QStringLiteral("%1/real-%2-%3.png")
                   .arg(session.outputDir())
                   .arg(nextGrabNumber(), 2, 10, QLatin1Char('0'))
                   .arg(name));
    return image;
}

bool X11Program::waitForScreen(const std::function<bool(const QImage&)>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tried before the deadline is, so even a timeout of 0 checks the screen
    // once.
    while (!condition(screen())) {
        if (deadline.hasExpired()) {
            problem = QStringLiteral("the screen did not show what was expected");
            grab(QStringLiteral("failure"));
            return false;
        }
        // On timeout a "failure" grab is saved for inspection.
        QTest::qWait(50);
    }
    return true;
}

void X11Program::move(QPoint at)
{
    // geometry is read once in start, so positions rely on the window staying where it was found.
    const QPoint global = geometry.topLeft() + at;
    xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

void X11Program::wheel(QPoint at, int notches)
{
    move(at);
    // Button 4 turns the wheel up, 5 down.
    xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(std::abs(notches)),
             QStringLiteral("--delay"), QStringLiteral("40"), notches < 0 ? QStringLiteral("5") : QStringLiteral("4")});
}

void X11Program::drag(QPoint from, QPoint to, int button, const QString& modifier)
{
    move(from);
    // The modifier is held across the whole drag and released after the button.
    if (!modifier.isEmpty()) xdotool({QStringLiteral("keydown"), modifier});
    xdotool({QStringLiteral("mousedown"), QString::number(button)});
    // Six moves along the line: from (0,0) to (60,30) they visit (10,5), (20,10) up to (60,30),
    // ending exactly on to.
    for (int step = 1; step <= 6; ++step) move(from + (to - from) * step / 6);
    xdotool({QStringLiteral("mouseup"), QString::number(button)});
    if (!modifier.isEmpty()) xdotool({QStringLiteral("keyup"), modifier});
}

void X11Program::key(const QString& keys)
{
    // Keys are addressed to the program's window by id rather than to whatever has focus.
    xdotool({QStringLiteral("key"), QStringLiteral("--window"), windowId, keys});
}

bool X11Program::quit(int timeoutMs)
{
    // The script takes the window id as a decimal number, so xdotool's id text is converted.
    const ToolOutput sent = session.python(QString::fromLatin1(kCloseWindowScript), {QString::number(windowId.toULongLong())});
    if (sent.exitCode != 0) {
        problem = QStringLiteral("could not close the window: ") + sent.err;
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        problem = QStringLiteral("the program still runs after its window was closed");
        return false;
    }
    // A crash or any nonzero code fails, with both status and code in problem.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        problem = QStringLiteral("the program ended with status %1 code %2").arg(int(process.exitStatus())).arg(process.exitCode());
        return false;
    }
    return true;
}

bool X11Program::isDetailed(const QImage& image, const QRect& area)
{
    // Samples every third pixel of the area clipped to the image; a 30 by 30 area gives 100
    // samples, and an area outside the image gives none and returns false.
    QSet<int> levels;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 3) {
        for (int x = inside.left(); x <= inside.right(); x += 3) levels.insert(qGray(image.pixel(x, y)));
    }
    return levels.size() >= 3;
}

bool X11Program::differs(const QImage& a, const QImage& b, const QRect& area)
{
    // Different sizes count as different without sampling.
    if (a.size() != b.size()) return true;
    int changed = 0;
    const QRect inside = area.intersected(a.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 2) {
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            // Samples every second pixel; a sample counts when its grey level moves by more than
            // 24 of 255.
            if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 24) ++changed;
        }
    }
    // 20 counted samples suffice, such as a changed block of about 10 by 8 pixels.
    return changed >= 20;
}

} // namespace e2e
