/*
 * Hides each corner overlay of a cell when its own switch or the master switch is off, and hands
 * the combined readout switches to the segmentation overlay. Null entries in the overlay set are
 * skipped.
 */
#include "ui/center/overlay/StackViewportOverlayVisibility.h"

#include "ui/center/CenterViewData.h"
#include "ui/center/overlay/StackViewportLeftBottomOverlay.h"
#include "ui/center/overlay/StackViewportLeftTopOverlay.h"
#include "ui/center/overlay/StackViewportOrientationOverlays.h"
#include "ui/center/overlay/StackViewportRightTopOverlay.h"
#include "ui/center/overlay/StackViewportSegmentationOverlay.h"

namespace {

// Only ever hides: a true `allowed` leaves the overlay as it is, so an overlay that has no content
// stays hidden.
void hideUnless(QWidget* overlay, bool allowed)
{
    if (overlay && !allowed) overlay->hide();
}

} // namespace

void applyStackViewportOverlayVisibility(const StackViewportOverlayVisibilityConfig& config,
                                         const StackViewportOverlaySet& overlays)
{
    const bool master = config.overlayVisible;
    hideUnless(overlays.leftTop, master && config.patientInfoVisible);
    hideUnless(overlays.rightTop, master && config.studyInfoVisible);
    hideUnless(overlays.leftBottom, master && config.viewportStatusVisible);
    // Both orientation markers follow the one orientation switch.
    hideUnless(overlays.topOrientation, master && config.orientationMarkerVisible);
    hideUnless(overlays.leftOrientation, master && config.orientationMarkerVisible);
    if (overlays.segmentation) {
        overlays.segmentation->updateReadoutVisibility(master && config.mousePositionVisible,
                                                       master && config.mouseValueVisible);
    }
}
