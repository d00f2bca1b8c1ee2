/*
 * Starts a private Xvfb server, reads its root window back over xcb, decides whether a grey
 * picture is on it, and times one start of a program against it. PrivateDisplay::start must
 * succeed before name() or grabRoot() give anything; until then grabRoot returns a null image.
 * timeOneLaunch gives the program DISPLAY set to that server, polls grabRoot through
 * showsGreyPicture and, when asked, the program's merged output for its stamp, then stops the
 * program and waits for the picture to leave. The destructor drops the xcb connection before
 * stopping the server, then removes the display-number file.
 */
#include "benchmarks/LaunchScreen.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace launchbench {

namespace {

// The block threshold below works out to 16 * 16 * 3 / 4 = 192 of a block's 256 pixels.
constexpr int kBlock = 16;
constexpr int kPictureBlocks = 8;
// Pixels of a block that must be neutral mid-grey.
constexpr int kFilledPixels = kBlock * kBlock * 3 / 4;

// Neutral means the three channels lie within 3 of each other; mid means all lie in 40..215. For
// example (100, 102, 101) passes, (30, 30, 30) is too dark and (100, 110, 100) is too coloured.
bool neutralMidGrey(QRgb pixel)
{
    const int r = qRed(pixel);
    const int g = qGreen(pixel);
    const int b = qBlue(pixel);
    const int high = std::max({r, g, b});
    const int low = std::min({r, g, b});
    return high - low <= 3 && low >= 40 && high <= 215;
}

constexpr int kLaunchTimeoutMs = 60000;
constexpr int kPollMs = 10;

// The subtraction in timeOneLaunch only makes sense when the program's logged stamp counts on this
// same steady clock.
qint64 steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QProcessEnvironment programEnvironment(const PrivateDisplay& display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these, an inherited platform setting or Wayland socket could send the child's
    // windows somewhere other than the private display named by DISPLAY.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    // HOME and the XDG folders stay the benchmark's private ones: the library both programs read.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("serevin.launch.debug=true"));
    return environment;
}

// Polite stop first; a program still running after 10 s is killed and waited on for up to 10 s
// more.
void stopProgram(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

} // namespace

struct PrivateDisplay::Connection {
    xcb_connection_t* link = nullptr;
    xcb_window_t root = 0;
    int width = 0;
    int height = 0;
    ~Connection()
    {
        if (link) xcb_disconnect(link);
    }
};

PrivateDisplay::PrivateDisplay() = default;

PrivateDisplay::~PrivateDisplay()
{
    // The xcb connection goes first, so it is closed while the server it talks to still runs.
    connection.reset();
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        if (!server.waitForFinished(10000)) {
            server.kill();
            server.waitForFinished(10000);
        }
    }
    // The display-number file was created with auto-removal off, so it has to be removed here.
    if (!displayFile.isEmpty()) QFile::remove(displayFile);
}

bool PrivateDisplay::start(QString* problem)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        *problem = QStringLiteral("Xvfb is not installed");
        return false;
    }
    {
        QTemporaryFile file;
        // The file is only created to reserve a name; it closes at the end of this block and the
        // shell redirect reopens it by that name, passed as $0.
        file.setAutoRemove(false);
        if (!file.open()) {
            *problem = QStringLiteral("no temporary file for the display number");
            return false;
        }
        displayFile = file.fileName();
    }
    // Xvfb picks a free display itself and writes its number to descriptor 3.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>\"$0\" 2>/dev/null"),
                  displayFile});
    const QDeadlineTimer deadline(20000);
    // Xvfb ends the number with a newline, so a read without one may be partial and is retried;
    // "99\n" becomes ":99".
    while (displayName.isEmpty()) {
        QFile file(displayFile);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            if (text.endsWith('\n')) displayName = QStringLiteral(":") + QString::fromLatin1(text.trimmed());
        }
        if (displayName.isEmpty()) {
            // Gives up after 20 s, or at once if the server process has already exited.
            if (deadline.hasExpired() || server.state() == QProcess::NotRunning) {
                *problem = QStringLiteral("Xvfb did not start");
                return false;
            }
            QThread::msleep(10);
        }
    }
    auto link = std::make_unique<Connection>();
    int screenNumber = 0;
    // xcb_connect fills screenNumber from the display name; ":99" gives screen 0.
    link->link = xcb_connect(displayName.toLatin1().constData(), &screenNumber);
    if (!link->link || xcb_connection_has_error(link->link)) {
        *problem = QStringLiteral("cannot connect to ") + displayName;
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(link->link));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    link->root = screens.data->root;
    link->width = screens.data->width_in_pixels;
    link->height = screens.data->height_in_pixels;
    connection = std::move(link);
    return true;
}

QImage PrivateDisplay::grabRoot() const
{
    if (!connection) return {};
    // In strips: libxcb assembles one huge reply slowly (it moves the data over and over), so
    // many small requests, all sent before the first answer is read, are much faster.
    constexpr int kStrip = 40;
    const int width = connection->width;
    const int height = connection->height;
    std::vector<xcb_get_image_cookie_t> cookies;
    // One request per 40-row strip, the last one shorter: a height of 1080 gives 27 requests.
    for (int top = 0; top < height; top += kStrip) {
        cookies.push_back(xcb_get_image(connection->link, XCB_IMAGE_FORMAT_Z_PIXMAP, connection->root, 0,
                                        static_cast<int16_t>(top), static_cast<uint16_t>(width),
                                        static_cast<uint16_t>(std::min(kStrip, height - top)), ~0u));
    }
    // 24-bit depth arrives as 32-bit pixels, blue first: the layout of QImage::Format_RGB32.
    QImage image(width, height, QImage::Format_RGB32);
    bool complete = true;
    for (std::size_t strip = 0; strip < cookies.size(); ++strip) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection->link, cookies[strip], nullptr);
        const int top = static_cast<int>(strip) * kStrip;
        const int rows = std::min(kStrip, height - top);
        // A missing reply, another depth or an unexpected length in any strip makes the whole grab
        // null rather than partly filled.
        if (!reply || reply->depth != 24 || xcb_get_image_data_length(reply) != width * rows * 4) {
            complete = false;
        } else {
            const uint8_t* data = xcb_get_image_data(reply);
            for (int row = 0; row < rows; ++row) std::memcpy(image.scanLine(top + row), data + row * width * 4, width * 4);
        }
        // The reply is a malloc'd block owned by the caller; freeing a null reply does nothing.
        std::free(reply);
    }
    return complete ? image : QImage();
}

bool showsGreyPicture(const QImage& screen)
{
    if (screen.isNull() || screen.format() != QImage::Format_RGB32) return false;
    int blocks = 0;
    // Only whole blocks are tested; partial blocks at the right and bottom edges are skipped, so
    // 1920 x 1080 gives 120 x 67 blocks.
    for (int top = 0; top + kBlock <= screen.height(); top += kBlock) {
        for (int left = 0; left + kBlock <= screen.width(); left += kBlock) {
            int grey = 0;
            for (int y = top; y < top + kBlock; ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
                for (int x = left; x < left + kBlock; ++x) grey += neutralMidGrey(line[x]) ? 1 : 0;
            }
            // Blocks are counted only when filled, and the scan stops at the eighth.
            if (grey >= kFilledPixels && ++blocks >= kPictureBlocks) return true;
        }
    }
    return false;
}

LaunchTimes timeOneLaunch(const PrivateDisplay& display, const QString& program, const QStringList& arguments,
                          bool logged)
{
    static const QRegularExpression stamp(QStringLiteral("first image painted: .*steady clock (\\d+) ns"));
    QProcess process;
    process.setProcessEnvironment(programEnvironment(display));
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Both times stay -1 when not seen before the 60 s deadline or before the program exits.
    LaunchTimes times;
    QString output;
    int grabs = 0;
    qint64 lastGrab = 0;
    // Taken just before the start, so both measured times include process creation.
    const qint64 started = steadyNanoseconds();
    process.start(program, arguments);
    const QDeadlineTimer deadline(kLaunchTimeoutMs);
    while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        // After the stamp is found, output is still drained by readAll so the pipe does not fill.
        if (logged && times.loggedSeconds < 0) {
            process.waitForReadyRead(0);
            output += QString::fromLocal8Bit(process.readAll());
            // The whole accumulated output is matched, so a stamp split across two reads is still
            // found.
            const QRegularExpressionMatch match = stamp.match(output);
            if (match.hasMatch()) times.loggedSeconds = (match.captured(1).toLongLong() - started) / 1e9;
        } else {
            process.readAll();
        }
        if (times.screenSeconds < 0) {
            // The time is taken before the grab, so screenSeconds is the start of the grab that
            // first saw the picture.
            const qint64 grabbed = steadyNanoseconds();
            ++grabs;
            lastGrab = grabbed;
            if (showsGreyPicture(display.grabRoot())) times.screenSeconds = (grabbed - started) / 1e9;
        }
        if (times.screenSeconds >= 0 && (!logged || times.loggedSeconds >= 0)) break;
        // Waits for output for at most 10 ms, which also paces the screen grabs.
        process.waitForReadyRead(kPollMs);
    }
    // For example 11 grabs with the last at 0.5 s after the start give 0.05 s between grabs.
    if (grabs > 1) times.pollSeconds = (lastGrab - started) / 1e9 / (grabs - 1);
    stopProgram(process);
    // The next start begins on an empty screen.
    const QDeadlineTimer cleared(10000);
    while (!cleared.hasExpired() && showsGreyPicture(display.grabRoot())) QThread::msleep(kPollMs);
    return times;
}

} // namespace launchbench
