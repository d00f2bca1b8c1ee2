/*
 * Hosts a Segmentation3DViewportWidget as the central widget of a separate top-level window; this
 * window only sets the window title and passes text refreshes and surface requests on to that
 * widget.
 */
#include "ui/volume3d/Segmentation3DWindow.h"

#include "services/language/LanguageService.h"
#include "ui/volume3d/Segmentation3DViewportWidget.h"
#include "ui/volume3d/Volume3DControlStyle.h"

Segmentation3DWindow::Segmentation3DWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowFlag(Qt::Window);
    // Runs before viewportWidget exists, so only the window title is set; the null check skips the
    // widget.
    refreshTexts();
    resize(960, 760);
    setStyleSheet(ui::volume3d::windowStyleSheet());
    viewportWidget = new Segmentation3DViewportWidget(this);
    setCentralWidget(viewportWidget);
}

Segmentation3DWindow::~Segmentation3DWindow() = default;

void Segmentation3DWindow::refreshTexts()
{
    setWindowTitle(services::LanguageService::instance().text(QStringLiteral("window.segmentation3d.title")));
    if (viewportWidget) viewportWidget->refreshTexts();
}

void Segmentation3DWindow::updateSegmentationSurfaceData(
    const QString& seriesId, const QList<QString>& imageIds, const QString& segmentationId,
    const QList<render::polymorphicSegmentation::surface::SurfaceData>& surfaces)
{
    if (viewportWidget) viewportWidget->updateSegmentationSurfaceData(seriesId, imageIds, segmentationId, surfaces);
}
