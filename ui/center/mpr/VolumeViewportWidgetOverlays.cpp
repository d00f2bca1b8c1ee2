// The MPR cell's corner overlays: their records from the source image nearest the current
// slice and from the view, their placement, the spinner, and the voxel readout.
#include "ui/center/mpr/VolumeViewportWidget.h"

#include "data/dicom/MetaData.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/utilities/orientation/OrientationStrings.h"
#include "services/metadata/MetaDataService.h"
#include "ui/center/frame/StackViewportFrameWidget.h"
#include "ui/center/overlay/StackViewportLeftBottomOverlay.h"
#include "ui/center/overlay/StackViewportLeftTopOverlay.h"
#include "ui/center/overlay/StackViewportOrientationOverlays.h"
#include "ui/center/overlay/StackViewportOverlayFormat.h"
#include "ui/center/overlay/StackViewportOverlayVisibility.h"
#include "ui/center/overlay/StackViewportRightTopOverlay.h"
#include "ui/center/overlay/StackViewportSegmentationOverlay.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Vec3 = std::array<double, 3>;

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The patient side that lies towards a screen edge, from the direction pointing away from
// that edge: its letters, turned round.
QString edgeLetters(const Vec3& oppositeOfEdge)
{
    return render::tools::utilities::orientation::invertOrientationStringLPS(
        render::tools::utilities::orientation::getOrientationStringLPS(oppositeOfEdge));
}

} // namespace

void VolumeViewportWidget::afterOverlayUpdate()
{
    applyViewportOverlayVisibility();
    updateOverlayPositions();
}

// --- records ---

void VolumeViewportWidget::updateLeftTopOverlayData()
{
    if (!leftTopOverlay) return;
    leftTopOverlay->update(overlayMetadataCache.get(currentImageId()).leftTop);
    afterOverlayUpdate();
}

void VolumeViewportWidget::updateLeftBottomOverlayData()
{
    if (!leftBottomOverlay) return;
    StackViewportLeftBottomOverlayData record;
    if (volumeViewport) {
        record.zoomPercent = volumeViewport->getZoom() * 100.0;
        // The window comes only from the view, never from the file's window tags.
        if (const std::optional<render::core::VoiRange> range = volumeViewport->getProperties().voiRange) {
            record.windowWidth = std::abs(range->upper - range->lower) + 1.0;
            record.windowCenter = (range->lower + range->upper + 1.0) / 2.0;
        }
        const QString imageId = currentImageId();
        const StackViewportImageOverlayMetadata metadata = overlayMetadataCache.get(imageId);
        record.rows = metadata.leftBottom.rows;
        record.columns = metadata.leftBottom.columns;
        if (!imageId.isEmpty()) {
            const auto plane =
                data::dicom::getImagePlaneModuleMetadata(services::MetaDataService::instance().metaData(), imageId);
            if (plane && plane->pixelSpacing) {
                const std::vector<double>& spacing = *plane->pixelSpacing;
                if (!spacing.empty()) record.rowSpacing = spacing[0];
                if (spacing.size() >= 2) record.columnSpacing = spacing[1];
            }
        }
    }
    leftBottomOverlayData = record;
    leftBottomOverlay->update(leftBottomOverlayData);
    afterOverlayUpdate();
}

void VolumeViewportWidget::updateRightTopOverlayData()
{
    if (!rightTopOverlay) return;
    StackViewportRightTopOverlayData record;
    if (volumeViewport) {
        const int index = volumeViewport->getSliceIndex();
        const int count = volumeViewport->getNumberOfSlices();
        if (index >= 0 && count > 0) {
            record.imageNumber = index + 1;
            record.imageCount = count;
        }
        const StackViewportRightTopOverlayData series = overlayMetadataCache.get(currentImageId()).rightTop;
        record.modality = series.modality;
        record.seriesNumber = series.seriesNumber;
        record.seriesDescription = series.seriesDescription;
        record.seriesDateTime = series.seriesDateTime;
        record.sliceThickness = series.sliceThickness;
        record.sliceLocation = series.sliceLocation;
    }
    rightTopOverlay->update(record);
    afterOverlayUpdate();
}

void VolumeViewportWidget::updateOrientationOverlayData()
{
    StackViewportTopOrientationOverlayData top;
    StackViewportLeftOrientationOverlayData left;
    // The camera describes a view only once a volume is shown; before that (or after a
    // failed load) no letters are shown rather than those of a default camera.
    const bool showsVolume = volumeViewport && !volumeViewport->volumeId().isEmpty();
    if (const std::optional<render::core::Camera> camera = showsVolume ? volumeViewport->getCamera() : std::nullopt) {
        const Vec3& up = camera->viewUp;
        const Vec3 right = cross(up, camera->viewPlaneNormal);
        top.label = edgeLetters({-up[0], -up[1], -up[2]});
        left.label = edgeLetters(right);
    }
    if (topOrientationOverlay) topOrientationOverlay->update(top);
    if (leftOrientationOverlay) leftOrientationOverlay->update(left);
    afterOverlayUpdate();
}

void VolumeViewportWidget::updateOverlayDataForCurrentSlice()
{
    updateLeftTopOverlayData();
    updateLeftBottomOverlayData();
    updateRightTopOverlayData();
    updateOrientationOverlayData();
}

void VolumeViewportWidget::updateLeftTopOverlayZoom()
{
    if (!leftBottomOverlay || !volumeViewport) return;
    leftBottomOverlayData.zoomPercent = volumeViewport->getZoom() * 100.0;
    leftBottomOverlay->update(leftBottomOverlayData);
    afterOverlayUpdate();
}

void VolumeViewportWidget::updateLeftTopOverlayVoi(const render::core::VoiRange& range)
{
    if (!leftBottomOverlay) return;
    leftBottomOverlayData.windowWidth = std::abs(range.upper - range.lower) + 1.0;
    leftBottomOverlayData.windowCenter = (range.lower + range.upper + 1.0) / 2.0;
    if (volumeViewport) leftBottomOverlayData.zoomPercent = volumeViewport->getZoom() * 100.0;
    leftBottomOverlay->update(leftBottomOverlayData);
    afterOverlayUpdate();
}

// --- switches, colours, placement ---

void VolumeViewportWidget::applyViewportOverlayVisibility()
{
    applyStackViewportOverlayVisibility(
        overlayVisibility, StackViewportOverlaySet{leftTopOverlay, rightTopOverlay, leftBottomOverlay,
                                                   topOrientationOverlay, leftOrientationOverlay, segmentationOverlay});
}

void VolumeViewportWidget::updateInvertPresentation(bool inverted)
{
    if (inverted == invertPresented) return;
    invertPresented = inverted;
    if (leftTopOverlay) leftTopOverlay->updateInverted(inverted);
    if (leftBottomOverlay) leftBottomOverlay->updateInverted(inverted);
    if (rightTopOverlay) rightTopOverlay->updateInverted(inverted);
    if (topOrientationOverlay) topOrientationOverlay->updateInverted(inverted);
    if (leftOrientationOverlay) leftOrientationOverlay->updateInverted(inverted);
    if (segmentationOverlay) segmentationOverlay->updateInverted(inverted);
}

void VolumeViewportWidget::scheduleOverlayPositionsUpdate()
{
    QTimer::singleShot(0, this, [this] { updateOverlayPositions(); });
}

void VolumeViewportWidget::updateOverlayPositions()
{
    if (!viewportHost) return;
    const int w = viewportHost->width();
    const int h = viewportHost->height();
    constexpr int kMargin = 14;
    const auto placeable = [](QWidget* overlay) { return overlay && !overlay->isHidden(); };

    if (placeable(leftTopOverlay)) {
        leftTopOverlay->adjustSize();
        leftTopOverlay->move(kMargin, kMargin);
    }
    if (placeable(leftBottomOverlay)) {
        leftBottomOverlay->adjustSize();
        leftBottomOverlay->move(kMargin, std::max(0, h - leftBottomOverlay->height() - kMargin));
    }
    if (placeable(rightTopOverlay)) {
        rightTopOverlay->updateMaximumTextWidth(std::max(0, w - w / 2 - kMargin));
        rightTopOverlay->adjustSize();
        rightTopOverlay->move(std::max(0, w - rightTopOverlay->width() - kMargin), kMargin);
    }
    if (placeable(topOrientationOverlay)) {
        topOrientationOverlay->adjustSize();
        topOrientationOverlay->move(std::max(0, (w - topOrientationOverlay->width()) / 2), kMargin);
    }
    if (placeable(leftOrientationOverlay)) {
        leftOrientationOverlay->adjustSize();
        leftOrientationOverlay->move(kMargin, std::max(0, (h - leftOrientationOverlay->height()) / 2));
    }
    if (placeable(segmentationOverlay)) {
        segmentationOverlay->setMaximumWidth(std::max(150, w / 2));
        segmentationOverlay->adjustSize();
        segmentationOverlay->move(std::max(0, w - segmentationOverlay->width() - kMargin),
                                  std::max(0, h - segmentationOverlay->height() - kMargin));
        segmentationOverlay->raise();
    }
    for (QWidget* overlay :
         {static_cast<QWidget*>(leftTopOverlay), static_cast<QWidget*>(leftBottomOverlay),
          static_cast<QWidget*>(rightTopOverlay), static_cast<QWidget*>(topOrientationOverlay),
          static_cast<QWidget*>(leftOrientationOverlay), static_cast<QWidget*>(segmentationOverlay)}) {
        if (overlay) overlay->raise();
    }
    if (loadingVisible) updateLoadingVisible(true);
    placeStatusLabel();
}

void VolumeViewportWidget::updateLoadingVisible(bool visible)
{
    if (!loadingIndicator || !frameWidget) return;
    loadingVisible = visible;
    const QSize indicatorSize = loadingIndicator->size();
    if (visible && frameWidget->width() > indicatorSize.width() && frameWidget->height() > indicatorSize.height()) {
        const QPoint centre = frameWidget->mapTo(this, QPoint(frameWidget->width() / 2, frameWidget->height() / 2));
        loadingIndicator->move(centre.x() - indicatorSize.width() / 2, centre.y() - indicatorSize.height() / 2);
        loadingIndicator->show();
        loadingIndicator->raise();
    } else {
        loadingIndicator->hide();
    }
}

// --- mouse readout ---

void VolumeViewportWidget::updateMouseReadout(const QMouseEvent* event)
{
    if (!event || !volumeViewport || !segmentationOverlay) return;
    const std::optional<Vec3> world = volumeViewport->canvasToWorld(event->position());
    const std::optional<render::core::IImageData> image = volumeViewport->getImageData();
    if (!world || !image || !image->worldToIndex) {
        clearMouseReadout();
        return;
    }
    const std::optional<Vec3> index = image->worldToIndex(*world);
    if (!index) {
        clearMouseReadout();
        return;
    }
    long long ijk[3];
    for (int axis = 0; axis < 3; ++axis) {
        const double value = (*index)[axis];
        if (!std::isfinite(value)) {
            clearMouseReadout();
            return;
        }
        ijk[axis] = std::llround(value);
        if (ijk[axis] < 0 || ijk[axis] >= image->dimensions[axis]) {
            clearMouseReadout();
            return;
        }
    }

    QString valueLine;
    if (image->scalarValueAt) {
        const std::optional<double> value = image->scalarValueAt(int(ijk[0]), int(ijk[1]), int(ijk[2]));
        if (value && !std::isnan(*value)) valueLine = formatReadoutValueText(*value, readoutValueUnit(*image));
    }
    const QString positionLine = QStringLiteral("I: %1  J: %2  K: %3").arg(ijk[0]).arg(ijk[1]).arg(ijk[2]);
    segmentationOverlay->updateReadout(positionLine, valueLine);
    segmentationOverlay->updateReadoutVisibility(
        overlayVisibility.overlayVisible && overlayVisibility.mousePositionVisible,
        overlayVisibility.overlayVisible && overlayVisibility.mouseValueVisible);
    updateOverlayPositions();
}

void VolumeViewportWidget::clearMouseReadout()
{
    if (segmentationOverlay) segmentationOverlay->updateReadout(QString(), QString());
    updateOverlayPositions();
}
