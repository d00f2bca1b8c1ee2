#pragma once

// A private X server for the launch benchmarks (Xvfb on a display of its own, so nothing else
// draws on it), read back through the root window, the test for "a picture is on screen", and
// one timed start of a program on it.
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace launchbench {

class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // Starts Xvfb (1920 x 1080, 24 bits) and connects to it; false with a reason otherwise.
    bool start(QString* problem);
    // ":N", for the DISPLAY of the programs started on it.
    QString name() const { return displayName; }
    // The whole root window as it is now; a null image when the server cannot be read.
    QImage grabRoot() const;

private:
    struct Connection;
    QProcess server;
    QString displayFile;
    QString displayName;
    std::unique_ptr<Connection> connection;
};

// Whether the screen shows a grey-scale picture of some size: at least eight blocks of
// 16 x 16 pixels that are almost all neutral mid-grey. Text, icons and flat panels do not
// fill such blocks; a CT slice in a soft-tissue window does.
bool showsGreyPicture(const QImage& screen);

struct LaunchTimes {
    double loggedSeconds = -1; // the program's own stamp of its first painted image
    double screenSeconds = -1; // the first root-window grab that shows a picture
    double pollSeconds = 0;    // mean time between two grabs
};

// One start of program on the display, with the benchmark's private home and the viewer's
// launch log on: polls the screen (and, when logged is set, the program's output for the
// viewer's "first image painted" stamp) until the picture is seen and the stamp was read, or
// the time runs out; then stops the program and waits for an empty screen.
LaunchTimes timeOneLaunch(const PrivateDisplay& display, const QString& program, const QStringList& arguments,
                          bool logged);

} // namespace launchbench
