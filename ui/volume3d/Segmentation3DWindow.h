#pragma once

#include "render/polymorphicSegmentation/SurfaceData.h"

#include <QList>
#include <QMainWindow>
#include <QString>

class Segmentation3DViewportWidget;

// The top-level 3D segmentation window (960 x 760 px): the surfaces of one segmentation in
// the scene of its series. Closing only hides it; the next request reuses it.
class Segmentation3DWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit Segmentation3DWindow(QWidget* parent = nullptr);
    ~Segmentation3DWindow() override;

    void refreshTexts();
    void updateSegmentationSurfaceData(const QString& seriesId, const QList<QString>& imageIds,
                                       const QString& segmentationId,
                                       const QList<render::polymorphicSegmentation::surface::SurfaceData>& surfaces);

    Segmentation3DViewportWidget* centralViewport() const { return viewportWidget; }

private:
    Segmentation3DViewportWidget* viewportWidget = nullptr;
};
