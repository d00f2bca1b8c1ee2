#include "render/core/VtkRenderWidget.h"

#include <QApplication>
#include <QMainWindow>
#include <QSurfaceFormat>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkNew.h>
#include <vtkRenderer.h>

int main(int argc, char** argv)
{
    QSurfaceFormat::setDefaultFormat(render::core::VtkRenderWidget::defaultFormat(false));
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("quorvane"));
    QApplication::setApplicationName(QStringLiteral("marlith-app"));
    QApplication::setApplicationDisplayName(QStringLiteral("Serevin"));

    QMainWindow window;
    window.setObjectName(QStringLiteral("StandaloneBrowserWindow"));
    window.setStyleSheet(QStringLiteral("QMainWindow { background: #111418; }"));
    auto* view = new render::core::VtkRenderWidget(&window);
    vtkNew<vtkRenderer> renderer;
    renderer->SetBackground(0x11 / 255.0, 0x14 / 255.0, 0x18 / 255.0);
    view->renderWindow()->AddRenderer(renderer);
    window.setCentralWidget(view);
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
