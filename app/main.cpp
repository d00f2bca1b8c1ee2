/*
 * Entry point of the GUI program. It sets the default surface format, creates the application and
 * names it, then runs the launcher. File-open requests from the operating system are routed to the
 * launcher.
 */
#include "app/ApplicationLauncher.h"
#include "render/core/VtkRenderWidget.h"

#include <QApplication>
#include <QFileOpenEvent>
#include <QSurfaceFormat>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

// Hands the operating system's file-open requests to a handler before the toolkit sees them.
class FileOpenAwareApplication : public QApplication {
public:
    FileOpenAwareApplication(int& argc, char** argv)
        : QApplication(argc, argv)
    {
    }
    ~FileOpenAwareApplication() override = default;

    // While this is empty, every event goes to QApplication unchanged.
    std::function<bool(const QUrl&)> fileOpenHandler;

protected:
    bool event(QEvent* event) override
    {
        if (event != nullptr && event->type() == QEvent::FileOpen && fileOpenHandler) {
            const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
            // True consumes the event. False lets QApplication handle it as usual.
            if (fileOpenHandler(url)) return true;
        }
        return QApplication::event(event);
    }
};

} // namespace

// The program takes no options of its own: the arguments go to the toolkit only.
int main(int argc, char** argv)
{
    // Set before the application object exists, so every surface created later uses it.
    QSurfaceFormat::setDefaultFormat(render::core::VtkRenderWidget::defaultFormat(false));
    FileOpenAwareApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("marlith-app"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Serevin"));

    std::unique_ptr<app::ApplicationLauncher> launcher = app::createApplicationLauncher();
    // Captures launcher by reference and checks it on each call, because it is null when creation
    // failed and after the reset below.
    application.fileOpenHandler = [&launcher](const QUrl& url) { return launcher && launcher->handleFileOpen(url); };
    int exitCode = 1;
    if (launcher) {
        exitCode = launcher->run(application);
        // The launcher is destroyed while the application still exists. Without a launcher the
        // exit code stays 1.
        launcher.reset();
    }
    return exitCode;
}
