/*
 * Wraps the 3D viewport widget in a top-level window that forwards volume requests and language
 * changes to it and keeps its title translated.
 */
#include "ui/volume3d/Volume3DWindow.h"

#include "services/language/LanguageService.h"
#include "ui/volume3d/Volume3DControlStyle.h"
#include "ui/volume3d/Volume3DViewportWidget.h"

Volume3DWindow::Volume3DWindow(QWidget* parent) : QMainWindow(parent)
{
    // The flag makes the window top-level even when it has a parent.
    setWindowFlag(Qt::Window);
    // Run before the viewport widget exists, so only the title is set; the null check skips the
    // widget.
    refreshTexts();
    resize(960, 760);
    setStyleSheet(ui::volume3d::windowStyleSheet());
    viewportWidget = new Volume3DViewportWidget(this);
    setCentralWidget(viewportWidget);
}

Volume3DWindow::~Volume3DWindow() = default;

void Volume3DWindow::refreshTexts()
{
    setWindowTitle(services::LanguageService::instance().text(QStringLiteral("window.volume3d.title")));
    if (viewportWidget) viewportWidget->refreshTexts();
}

void Volume3DWindow::updateVolumeData(const QString& seriesId, const QList<QString>& imageIds)
{
    if (viewportWidget) viewportWidget->updateVolumeData(seriesId, imageIds);
}
