#pragma once

// A private X server for the launch benchmark (Xvfb on a display of its own, so nothing else
// draws on it), read back through the root window, and the test for "a picture is on screen".
#include <QImage>
#include <QProcess>
#include <QString>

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

} // namespace launchbench
