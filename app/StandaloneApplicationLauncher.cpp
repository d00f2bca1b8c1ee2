#include "app/ApplicationLauncher.h"

#include "app/controllers/StandaloneAppController.h"
#include "ui/common/ReadableToolTips.h"

#include <QApplication>
#include <QTimer>

namespace app {

int StandaloneApplicationLauncher::run(QApplication& application)
{
    ::ui::installReadableToolTips(application);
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
