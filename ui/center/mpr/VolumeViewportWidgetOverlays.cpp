// The MPR cell's corner overlays: their records from the source image nearest the current
// slice and from the view, their placement, the spinner, and the voxel readout.
#include "ui/center/mpr/VolumeViewportWidget.h"

#include "data/dicom/MetaData.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/utilities/orientation/OrientationStrings.h"
#include "services/metadata/MetaDataService.h"
#include "ui/center/frame/StackViewportFrameWidget.h"
#include "ui/center/frame/ViewportCellSupport.h"
#include "ui/center/overlay/StackViewportLeftBottomOverlay.h"
#include "ui/center/overlay/StackViewportLeftTopOverlay.h"
#include "ui/center/overlay/StackViewportOrientationOverlays.h"
#include "ui/center/overlay/StackViewportOverlayVisibility.h"
#include "ui/center/overlay/StackViewportRightTopOverlay.h"
#include "ui/center/overlay/StackViewportSegmentationOverlay.h"
#include "ui/center/overlay/ViewportMouseReadout.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <array>

namespace {

using Vec3 = std::array<double, 3>;

// Right-handed cross product; `updateOrientationOverlayData` uses it to get the screen's rightward
// direction from the view-up and view-plane normal.
Vec3 cross(const Vec3& a, const Vec3& b)
{
    // For example, a = (0,0,1) and b = (1,0,0) give (0·0−1·0, 1·1−0·0, 0·0−0·1) = (0,1,0).
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The patient side that lies towards a screen edge, from the direction pointing away from
// that edge: its letters, turned round.
QString edgeLetters(const Vec3& oppositeOfEdge)
{
    // The letters of the direction pointing away from the edge are turned round, which gives the
    // side of the patient that faces that edge.
    return render::tools::utilities::orientation::invertOrientationStringLPS(
        render::tools::utilities::orientation::getOrientationStringLPS(oppositeOfEdge));
}

// The segmentation label may take half the cell, but no less than this.
constexpr int kSegmentationOverlayMinimumWidth = 150;

} // namespace

// Visibility is applied first because placement skips hidden overlays; if the order were swapped,
// a newly shown overlay would stay at its old position.
void VolumeViewportWidget::afterOverlayUpdate()
{
    applyViewportOverlayVisibility();
    updateOverlayPositions();
}

// --- records ---

void VolumeViewportWidget::updateLeftTopOverlayData()
{
    if (!leftTopOverlay) return;
    // The cached metadata is looked up by the current image id, so the patient block follows the
    // source image nearest the slice.
    leftTopOverlay->update(overlayMetadataCache.get(currentImageId()).leftTop);
    afterOverlayUpdate();
}

void VolumeViewportWidget::updateLeftBottomOverlayData()
{
    if (!leftBottomOverlay) return;
    // A new record is built on each call, so a field missing for this slice clears what an earlier
    // slice had set.
    StackViewportLeftBottomOverlayData record;
    if (volumeViewport) {
        // The viewport's zoom factor becomes a percentage: 1.0 reads as 100 and 2.5 as 250.
        record.zoomPercent = volumeViewport->getZoom() * 100.0;
        // The window comes only from the view, never from the file's window tags.
        if (const std::optional<render::core::VoiRange> range = volumeViewport->getProperties().voiRange) {
            record.windowWidth = ui::center::cell::windowWidthOf(*range);
            record.windowCenter = ui::center::cell::windowCenterOf(*range);
        }
        const QString imageId = currentImageId();
        const StackViewportImageOverlayMetadata metadata = overlayMetadataCache.get(imageId);
        record.rows = metadata.leftBottom.rows;
        record.columns = metadata.leftBottom.columns;
        // Without an image id, spacing stays unset and the spacing line is hidden.
        if (!imageId.isEmpty()) {
            const auto plane =
                data::dicom::getImagePlaneModuleMetadata(services::MetaDataService::instance().metaData(), imageId);
            if (plane && plane->pixelSpacing) {
                const std::vector<double>& spacing = *plane->pixelSpacing;
                // The first value goes to row spacing and the second to column spacing; a list
                // with only one value leaves column spacing unset, which hides the spacing line.
                if (!spacing.empty()) record.rowSpacing = spacing[0];
                if (spacing.size() >= 2) record.columnSpacing = spacing[1];
            }
        }
    }
    // The record is kept so that zoom and VOI changes can patch one field without rebuilding the
    // rest.
    leftBottomOverlayData = record;
    leftBottomOverlay->update(leftBottomOverlayData);
    afterOverlayUpdate();
}

void VolumeViewportWidget::updateRightTopOverlayData()
{
    if (!rightTopOverlay) return;
    StackViewportRightTopOverlayData record;
    // This is reset to {-1, 0} first, so without a viewport the shown-slice state means "no
    // slice".
    shownSliceState = {-1, 0};
    if (volumeViewport) {
        const int index = volumeViewport->getSliceIndex();
        const int count = volumeViewport->getNumberOfSlices();
        shownSliceState = {index, count};
        // The number shown is 1-based: index 0 of 40 slices reads as image 1 of 40. A negative
        // index or a zero count leaves both fields unset.
        if (index >= 0 && count > 0) {
            record.imageNumber = index + 1;
            record.imageCount = count;
        }
        // Slice numbering comes from the viewport; only the series fields are taken from the
        // cached metadata.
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
        // Right is up × normal; it points away from the left edge, so it gives the letters for the
        // left overlay.
        const Vec3 right = cross(up, camera->viewPlaneNormal);
        // The direction pointing away from the top edge is screen-down, which is the negated up.
        top.label = edgeLetters({-up[0], -up[1], -up[2]});
        left.label = edgeLetters(right);
    }
    // Empty records are also passed on, so the letters are hidden whenever no camera is available.
    if (topOrientationOverlay) topOrientationOverlay->update(top);
    if (leftOrientationOverlay) leftOrientationOverlay->update(left);
    afterOverlayUpdate();
}

// Each of these updates ends in `afterOverlayUpdate`, so visibility and placement run once after
// each of the four blocks.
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
    // Only the zoom of the stored record changes; window, size and spacing keep their last values.
    leftBottomOverlayData.zoomPercent = volumeViewport->getZoom() * 100.0;
    leftBottomOverlay->update(leftBottomOverlayData);
    afterOverlayUpdate();
}

void VolumeViewportWidget::updateLeftTopOverlayVoi(const render::core::VoiRange& range)
{
    if (!leftBottomOverlay) return;
    leftBottomOverlayData.windowWidth = ui::center::cell::windowWidthOf(range);
    leftBottomOverlayData.windowCenter = ui::center::cell::windowCenterOf(range);
    // The zoom is refreshed too, and the window fields are replaced by values derived from the
    // range passed in.
    if (volumeViewport) leftBottomOverlayData.zoomPercent = volumeViewport->getZoom() * 100.0;
    leftBottomOverlay->update(leftBottomOverlayData);
    afterOverlayUpdate();
}

// --- switches, colours, placement ---

void VolumeViewportWidget::applyViewportOverlayVisibility()
{
    applyStackViewportOverlayVisibility(overlayVisibility, overlaySet());
}

void VolumeViewportWidget::updateInvertPresentation(bool inverted)
{
    // Restyling runs only when the inverted state actually changes.
    if (inverted == invertPresented) return;
    invertPresented = inverted;
    updateStackViewportOverlaysInverted(overlaySet(), inverted);
}

void VolumeViewportWidget::scheduleOverlayPositionsUpdate()
{
    // A zero-delay single shot runs the placement once control returns to the Qt event loop;
    // because `this` is the context object, the call is dropped if the widget is destroyed first.
    QTimer::singleShot(0, this, [this] { updateOverlayPositions(); });
}

void VolumeViewportWidget::updateOverlayPositions()
{
    // Positions are computed relative to the host's size, so without a host nothing is moved.
    if (!viewportHost) return;
    placeStackViewportOverlays(overlaySet(), viewportHost->size(), kSegmentationOverlayMinimumWidth);
    raiseStackViewportOverlays(overlaySet());
    // The spinner is re-centred whenever placement runs, because the frame may have been resized.
    if (loadingVisible) updateLoadingVisible(true);
    placeStatusLabel();
}

void VolumeViewportWidget::updateLoadingVisible(bool visible)
{
    // If either widget is missing, the call returns before `loadingVisible` is recorded.
    if (!loadingIndicator || !frameWidget) return;
    loadingVisible = visible;
    const QSize indicatorSize = loadingIndicator->size();
    // The spinner is shown only if the frame is strictly larger than it in both directions;
    // otherwise it is hidden even when `visible` is true.
    if (visible && frameWidget->width() > indicatorSize.width() && frameWidget->height() > indicatorSize.height()) {
        // The frame's centre is mapped into this widget's coordinates: a 400×300 frame at (10,20)
        // gives (210,170), so a 40×40 indicator moves to (190,150).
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
    // The readout is drawn on the segmentation overlay, so without that overlay nothing is
    // computed.
    if (!event || !volumeViewport || !segmentationOverlay) return;
    const std::optional<ViewportVoxelReadout> voxel = viewportVoxelReadoutAt(*volumeViewport, event->position());
    // When no voxel lies under the cursor, the previous readout is cleared instead of being left
    // stale.
    if (!voxel) {
        clearMouseReadout();
        return;
    }
    const auto& ijk = voxel->ijk;
    showViewportMouseReadout(segmentationOverlay, overlayVisibility,
                             QStringLiteral("I: %1  J: %2  K: %3").arg(ijk[0]).arg(ijk[1]).arg(ijk[2]),
                             voxel->valueLine);
    // The readout text changes the segmentation overlay's size, so it is placed again.
    updateOverlayPositions();
}

void VolumeViewportWidget::clearMouseReadout()
{
    // Both readout lines are emptied, and the overlay is placed again for its new size.
    if (segmentationOverlay) segmentationOverlay->updateReadout(QString(), QString());
    updateOverlayPositions();
}
