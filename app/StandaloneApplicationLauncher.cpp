#include "app/ApplicationLauncher.h"

#include "app/controllers/StandaloneAppController.h"
#include "common/utils/ResourcePath.h"
#include "render/core/OpenGLDriverLoad.h"
#include "ui/common/ReadableToolTips.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QOpenGLWidget>
#include <QSqlDatabase>
#include <QTimer>

namespace app {

namespace {

// The OpenGL driver is loaded on a thread of its own while the window is built. A library this
// thread loads meanwhile would wait for the whole driver load (they share the loader's lock), so
// the plugins it loads before the window is shown are loaded first: the SQLite driver, the icon
// and image format plugins and the OpenGL integration (which the first OpenGL widget loads).
// A plugin missed here only waits. Platforms without OpenGL skip it.
void startOpenGLDriverLoad()
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("offscreen"))) return;
    const QString probe = QStringLiteral("serevin-plugin-load");
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), probe);
    QSqlDatabase::removeDatabase(probe);
    QImageReader::supportedImageFormats();
    // An icon the program ships, read once: a missing file would be complained about.
    const QString icon = common::utils::resolveIconPath(QStringLiteral("icon_chevron_right.svg"));
    if (!icon.isEmpty()) QIcon{icon};
    delete new QOpenGLWidget;
    render::core::loadOpenGLDriverInBackground();
}

} // namespace

int StandaloneApplicationLauncher::run(QApplication& application)
{
    ::ui::installReadableToolTips(application);
    startOpenGLDriverLoad();
    standalone::controllers::StandaloneAppController controller(&application);
    QTimer::singleShot(0, Qt::PreciseTimer, &application, [&controller] { controller.launch(); });
    return QApplication::exec();
}

bool StandaloneApplicationLauncher::handleFileOpen(const QUrl&)
{
    return false;
}

std::unique_ptr<ApplicationLauncher> createApplicationLauncher()
{
    return std::make_unique<StandaloneApplicationLauncher>();
}

} // namespace app
