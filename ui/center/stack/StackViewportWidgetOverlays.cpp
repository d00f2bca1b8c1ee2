// The stack cell's corner overlays: their records from the image's metadata and the view,
// the user's switches, their placement, and the mouse readout.
#include "ui/center/stack/StackViewportWidget.h"

#include "render/core/stack/StackViewport.h"
#include "render/core/utilities/VolumeImageDataAccess.h"
#include "ui/center/frame/ViewportCellSupport.h"
#include "ui/center/overlay/StackViewportLeftBottomOverlay.h"
#include "ui/center/overlay/StackViewportLeftTopOverlay.h"
#include "ui/center/overlay/StackViewportOrientationOverlays.h"
#include "ui/center/overlay/StackViewportOverlayVisibility.h"
#include "ui/center/overlay/StackViewportRightTopOverlay.h"
#include "ui/center/overlay/StackViewportSegmentationOverlay.h"
#include "ui/center/overlay/ViewportMouseReadout.h"
#include "ui/center/overlay/ViewportDrawnOverlay.h"
#include "ui/center/playback/CinePlaybackWidget.h"
#include "ui/center/stack/StackViewportOrientationLabels.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

using ui::center::cell::windowCenterOf;
using ui::center::cell::windowWidthOf;

// The segmentation label may take half the cell, but no less than this.
constexpr int kSegmentationOverlayMinimumWidth = 120;

// The zoom readout: only while the viewport holds a stack, so an empty cell shows none.
std::optional<double> shownZoomPercent(const render::core::StackViewport* viewport)
{
    if (!viewport || viewport->imageIds().isEmpty()) return std::nullopt;
    return viewport->getZoom() * 100.0;
}

// Hands the record over unless it equals the one handed last; returns whether it did.
template <class Overlay, class Record>
bool handOver(Overlay* overlay, std::optional<Record>& handed, const Record& record)
{
    if (handed && *handed == record) return false;
    handed = record;
    overlay->update(record);
    return true;
}

} // namespace

const StackViewportImageOverlayMetadata& StackViewportWidget::currentImageMetadata()
{
    return overlayMetadataCache.get(currentFrameImageId());
}

// Only the overlay whose record changed is placed again: the others keep their size, and a
// cine frame then lays out one corner instead of all of them.
void StackViewportWidget::afterOverlayUpdate(QWidget* changedOverlay)
{
    applyViewportOverlayVisibility();
    placeOverlay(changedOverlay);
}

void StackViewportWidget::forgetHandedOverlayData()
{
    handedLeftTopData.reset();
    handedLeftBottomData.reset();
    handedRightTopData.reset();
    handedTopOrientationData.reset();
    handedLeftOrientationData.reset();
}

// --- records ---

void StackViewportWidget::updateLeftTopOverlayData()
{
    if (!leftTopOverlay) return;
    if (handOver(leftTopOverlay, handedLeftTopData, currentImageMetadata().leftTop)) afterOverlayUpdate(leftTopOverlay);
}

void StackViewportWidget::updateLeftBottomOverlayData()
{
    if (!leftBottomOverlay) return;
    const StackViewportImageOverlayMetadata& metadata = currentImageMetadata();
    StackViewportLeftBottomOverlayData record;

    std::optional<render::core::VoiRange> range;
    if (stackViewport) range = stackViewport->getProperties().voiRange;
    if (range) {
        record.windowWidth = windowWidthOf(*range);
        record.windowCenter = windowCenterOf(*range);
    } else {
        // Before the first render: the file's own first window.
        record.windowWidth = metadata.leftBottom.windowWidth;
        record.windowCenter = metadata.leftBottom.windowCenter;
    }
    record.rows = metadata.leftBottom.rows;
    record.columns = metadata.leftBottom.columns;
    record.rowSpacing = metadata.leftBottom.rowSpacing;
    record.columnSpacing = metadata.leftBottom.columnSpacing;
    record.zoomPercent = shownZoomPercent(stackViewport);

    leftBottomOverlayData = record;
    handOverLeftBottomOverlayData();
}

void StackViewportWidget::handOverLeftBottomOverlayData()
{
    if (!leftBottomOverlay) return;
    if (handOver(leftBottomOverlay, handedLeftBottomData, leftBottomOverlayData)) afterOverlayUpdate(leftBottomOverlay);
}

void StackViewportWidget::updateRightTopOverlayData()
{
    if (!rightTopOverlay) return;
    StackViewportRightTopOverlayData record = currentImageMetadata().rightTop;
    record.imageNumber.reset();
    record.imageCount.reset();
    if (stackViewport) {
        const int index = stackViewport->currentImageIndex();
        const int count = int(stackViewport->imageIds().size());
        if (index >= 0 && count >= 1) {
            record.imageNumber = index + 1;
            record.imageCount = count;
        }
    }
    if (handOver(rightTopOverlay, handedRightTopData, record)) afterOverlayUpdate(rightTopOverlay);
}

void StackViewportWidget::updateOrientationOverlayData()
{
    if (!topOrientationOverlay && !leftOrientationOverlay) return;
    const StackViewportImageOverlayMetadata& metadata = currentImageMetadata();

    // The letters follow the camera once an image is on screen, so a rotated or mirrored
    // view never shows the sides of the patient mislabelled.
    // The camera belongs to this stack once one of its images has been on screen (the
    // viewport then holds its initial camera).
    std::optional<render::core::Camera> camera;
    std::optional<std::array<double, 9>> direction;
    if (stackViewport && stackViewport->initialCamera()) {
        camera = stackViewport->getCamera();
        // Straight from the shown image: this runs on every cine frame, and the full image
        // description would query the image's metadata each time.
        if (vtkImageData* shown = stackViewport->displayedImageData()) {
            direction = render::core::utilities::directionColumns(shown);
        } else if (metadata.rowCosines && metadata.columnCosines) {
            // While the next image loads: its axes are its cosines, as the decoder places it.
            const auto& r = *metadata.rowCosines;
            const auto& c = *metadata.columnCosines;
            direction = std::array<double, 9>{r[0], r[1], r[2], c[0], c[1], c[2], 0.0, 0.0, 0.0};
        }
    }
    const StackViewportOrientationLabels labels = computeStackViewportOrientationLabels(
        metadata.rowCosines, metadata.columnCosines, camera ? &*camera : nullptr, direction);

    if (topOrientationOverlay && handOver(topOrientationOverlay, handedTopOrientationData,
                                          StackViewportTopOrientationOverlayData{labels.top})) {
        afterOverlayUpdate(topOrientationOverlay);
    }
    if (leftOrientationOverlay && handOver(leftOrientationOverlay, handedLeftOrientationData,
                                           StackViewportLeftOrientationOverlayData{labels.left})) {
        afterOverlayUpdate(leftOrientationOverlay);
    }
}

void StackViewportWidget::updateOverlayDataForCurrentFrame()
{
    updateLeftTopOverlayData();
    updateLeftBottomOverlayData();
    updateRightTopOverlayData();
    updateOrientationOverlayData();
}

void StackViewportWidget::updateLeftTopOverlayVoi(const render::core::VoiRange& range)
{
    if (!leftBottomOverlay) return;
    leftBottomOverlayData.windowWidth = windowWidthOf(range);
    leftBottomOverlayData.windowCenter = windowCenterOf(range);
    if (stackViewport) leftBottomOverlayData.zoomPercent = shownZoomPercent(stackViewport);
    handOverLeftBottomOverlayData();
}

void StackViewportWidget::updateLeftTopOverlayZoom()
{
    if (!leftBottomOverlay || !stackViewport) return;
    leftBottomOverlayData.zoomPercent = shownZoomPercent(stackViewport);
    handOverLeftBottomOverlayData();
}

void StackViewportWidget::handleVoiModified(const render::core::VoiRange& range, bool invert)
{
    updateLeftTopOverlayVoi(range);
    updateInvertPresentation(invert);
}

void StackViewportWidget::handleCameraModified(bool directionChanged)
{
    updateLeftTopOverlayZoom();
    if (directionChanged) updateOrientationOverlayData();
}

// --- switches, placement, colours ---

void StackViewportWidget::applyViewportOverlayVisibility()
{
    applyStackViewportOverlayVisibility(overlayVisibility, overlaySet());
    requestViewportDrawnOverlayRepaint();
}

// While playing, the top-right corner ("Im:", "SL:") changes with every frame. Repainted as
// a widget together with the frame, it would make Qt repaint and upload the whole window
// behind the viewport on every frame; drawn by the viewport over the frame, it reaches the
// screen with the frame alone. It is a widget again once playback stops.
void StackViewportWidget::syncPlaybackOverlayDrawing()
{
    if (!stackViewport || !rightTopOverlay) return;
    const bool drawnByViewport = stackViewport->isPlaying();
    if (drawnByViewport == rightTopDrawnByViewport) return;
    rightTopDrawnByViewport = drawnByViewport;
    ui::center::viewportdrawn::setDrawnByViewport(rightTopOverlay, drawnByViewport);
    if (drawnByViewport) {
        stackViewport->setForegroundPainter([this](QPainter& painter) {
            ui::center::viewportdrawn::paintOnto(painter, stackViewport, rightTopOverlay);
        });
    } else {
        stackViewport->setForegroundPainter(nullptr);
    }
}

void StackViewportWidget::requestViewportDrawnOverlayRepaint()
{
    // A playback step renders its frame right after its overlay refresh.
    if (rightTopDrawnByViewport && !inPlaybackStep && stackViewport) stackViewport->update();
}

void StackViewportWidget::scheduleOverlayPositionsUpdate()
{
    QTimer::singleShot(0, this, [this] {
        applyViewportOverlayVisibility();
        updateOverlayPositions();
    });
}

void StackViewportWidget::updateOverlayPositions()
{
    if (viewportHost) placeStackViewportOverlays(overlaySet(), viewportHost->size(), kSegmentationOverlayMinimumWidth);
    placeOverlay(cinePlaybackWidget);
    requestViewportDrawnOverlayRepaint();
}

void StackViewportWidget::placeOverlay(QWidget* overlay)
{
    if (!viewportHost || !overlay || overlay->isHidden()) return;
    if (overlay != cinePlaybackWidget) {
        placeStackViewportOverlay(overlaySet(), overlay, viewportHost->size(), kSegmentationOverlayMinimumWidth);
        return;
    }
    const int w = viewportHost->width();
    const int h = viewportHost->height();
    cinePlaybackWidget->adjustSize();
    cinePlaybackWidget->move(std::max(0, (w - cinePlaybackWidget->width()) / 2),
                             std::max(h - cinePlaybackWidget->height(), 32) - 32);
    cinePlaybackWidget->raise();
}

void StackViewportWidget::updateInvertPresentation(bool inverted)
{
    if (inverted == invertPresented) return;
    invertPresented = inverted;
    updateStackViewportOverlaysInverted(overlaySet(), inverted);
    applyViewportOverlayVisibility();
    updateOverlayPositions();
}

// --- mouse readout ---

void StackViewportWidget::updateMouseReadout(const QMouseEvent* event)
{
    if (!event || !stackViewport || !segmentationOverlay) return;
    const std::optional<ViewportVoxelReadout> voxel = viewportVoxelReadoutAt(*stackViewport, event->position());
    if (!voxel) {
        clearMouseReadout();
        return;
    }
    showViewportMouseReadout(segmentationOverlay, overlayVisibility,
                             QStringLiteral("X: %1  Y: %2").arg(voxel->ijk[0]).arg(voxel->ijk[1]), voxel->valueLine);
    updateOverlayPositions();
}

void StackViewportWidget::clearMouseReadout()
{
    if (segmentationOverlay) segmentationOverlay->updateReadout(QString(), QString());
    updateOverlayPositions();
}
