#include "render/core/VtkRenderWidget.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QSurfaceFormat>

int main(int argc, char** argv)
{
    QSurfaceFormat::setDefaultFormat(render::core::VtkRenderWidget::defaultFormat(false));
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("quorvane"));
    QApplication::setApplicationName(QStringLiteral("marlith-app"));
    QApplication::setApplicationDisplayName(QStringLiteral("Serevin"));

    QMainWindow window;
    window.setObjectName(QStringLiteral("StandaloneBrowserWindow"));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
