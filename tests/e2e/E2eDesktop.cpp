/*
 * Gives a journey a real X11 desktop. WindowManager starts openbox and waits until its start-up
 * command touches a marker file. The free functions send pointer input through xdotool and read
 * the root window's pixels, and ScreenWatch polls a screen rectangle from a thread of its own. The
 * waits on other processes poll through Driver::waitFor, so the program's event loop keeps running
 * while the tools work.
 */
#include "tests/e2e/E2eDesktop.h"

#include "tests/e2e/E2eDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>

#include <xcb/xcb.h>

namespace e2e {

namespace {

// Polls instead of blocking in waitForFinished, so the GUI thread keeps handling events while the
// tool runs; false when the timeout passes first.
bool waitForProcess(QProcess& process, int timeoutMs)
{
    return Driver::waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
}

} // namespace

WindowManager::WindowManager()
{
    // Openbox runs the start-up command once it manages the screen.
    const QString ready = QDir::temp().filePath(QStringLiteral("serevin-openbox-%1.ready").arg(QCoreApplication::applicationPid()));
    // The marker carries this process's id, and a leftover one is removed first so it cannot count
    // as ready.
    QFile::remove(ready);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openbox"),
                  {QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("touch ") + ready});
    if (!process.waitForStarted(10000)) {
        problem = QStringLiteral("openbox did not start: ") + process.errorString();
        return;
    }
    // Ready means the marker appeared while openbox still runs; an exit before or after it counts
    // as failure, and the merged output then goes into the problem text.
    started = Driver::waitFor([&] { return QFile::exists(ready) || process.state() == QProcess::NotRunning; }, 20000) &&
              process.state() == QProcess::Running;
    QFile::remove(ready);
    if (!started) problem = QStringLiteral("openbox did not take the screen: ") + QString::fromLocal8Bit(process.readAll());
    // Let it frame the windows already shown.
    Driver::settle();
}

WindowManager::~WindowManager()
{
    if (process.state() == QProcess::NotRunning) return;
    // Terminate first, then kill after 10 s, so a hung window manager cannot hold up the end of
    // the phase.
    process.terminate();
    if (!waitForProcess(process, 10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    Driver::settle();
}

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // False when xdotool cannot start, runs past 30 s, crashes or exits non-zero.
    if (!process.waitForStarted(10000) || !waitForProcess(process, 30000)) return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool xClick(QPoint global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())}) &&
           xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// Example: notches -3 moves the pointer, then clicks button 5 three times, 60 ms apart.
bool xWheel(QPoint global, int notches)
{
    // Button 4 turns the wheel up, 5 down.
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())}) &&
           xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(std::abs(notches)),
                    QStringLiteral("--delay"), QStringLiteral("60"),
                    notches < 0 ? QStringLiteral("5") : QStringLiteral("4")});
}

QImage screenPixels(const QRect& global)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    // Window id 0 grabs the root window; converting to RGB32 gives callers one pixel format to
    // test.
    return screen->grabWindow(0, global.x(), global.y(), global.width(), global.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The thread starts in the member initializer; held and stop are declared before worker, so they
// are already built when it reads them.
ScreenWatch::ScreenWatch(const QRect& global, std::function<bool(const QImage&)> condition)
    : worker([this, global, condition = std::move(condition)] {
          QElapsedTimer clock;
          clock.start();
          // A connection of its own to the default display, so a busy GUI thread cannot hold up
          // these reads; on a connection error the thread ends and heldAfterMs stays -1.
          xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
          if (xcb_connection_has_error(connection)) {
              xcb_disconnect(connection);
              return;
          }
          const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
          while (!stop.load()) {
              xcb_get_image_reply_t* reply = xcb_get_image_reply(
                  connection,
                  xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(global.x()), int16_t(global.y()),
                                uint16_t(global.width()), uint16_t(global.height()), ~0u),
                  nullptr);
              if (reply) {
                  // 24-bit depth comes as 32-bit pixels, blue first.
                  const QImage image(xcb_get_image_data(reply), global.width(), global.height(), QImage::Format_RGB32);
                  // The length check keeps the condition from reading past a short reply: a 100 x
                  // 50 rectangle needs at least 20000 bytes.
                  const bool holds = xcb_get_image_data_length(reply) >= global.width() * global.height() * 4 &&
                                     condition(image);
                  // The image only wraps the reply's bytes, so the condition has to run before the
                  // reply is freed.
                  free(reply);
                  if (holds) {
                      held.store(clock.elapsed());
                      break;
                  }
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          xcb_disconnect(connection);
      })
{
}

ScreenWatch::~ScreenWatch()
{
    // The loop checks the flag before each read, so the join waits for at most one read, condition
    // call and 10 ms pause.
    stop.store(true);
    if (worker.joinable()) worker.join();
}

} // namespace e2e
