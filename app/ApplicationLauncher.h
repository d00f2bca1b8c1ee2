#pragma once

#include <memory>

class QApplication;
class QUrl;

namespace app {

// Runs the program inside an application object: builds what the program needs, schedules its
// start and runs the event loop.
class ApplicationLauncher {
public:
    virtual ~ApplicationLauncher() = default;
    // The process exit code: the value the event loop ended with.
    virtual int run(QApplication& application) = 0;
    // An operating-system request to open a file; true when it was handled.
    virtual bool handleFileOpen(const QUrl& url) = 0;
};

// Builds the application controller, launches it on the first turn of the event loop and runs
// the loop. It declines every file-open request.
class StandaloneApplicationLauncher : public ApplicationLauncher {
public:
    int run(QApplication& application) override;
    bool handleFileOpen(const QUrl& url) override;
};

std::unique_ptr<ApplicationLauncher> createApplicationLauncher();

} // namespace app
