/*
 * Places, raises and recolours the six overlays of one viewport cell. Each function walks the
 * set's members and skips null ones. Placement also skips hidden overlays, so visibility has to be
 * applied before placing, as the viewport widget does. Each overlay is pinned a fixed margin from
 * its edges and clamped to zero when the host is smaller than the overlay.
 */
#include "ui/center/overlay/StackViewportOverlaySet.h"

#include "ui/center/overlay/StackViewportLeftBottomOverlay.h"
#include "ui/center/overlay/StackViewportLeftTopOverlay.h"
#include "ui/center/overlay/StackViewportOrientationOverlays.h"
#include "ui/center/overlay/StackViewportRightTopOverlay.h"
#include "ui/center/overlay/StackViewportSegmentationOverlay.h"

#include <QSize>

#include <algorithm>
#include <array>

namespace {

// The gap in pixels between an overlay and the host edges it is pinned to.
constexpr int kMargin = 14;

// The overlays in the order they are placed and raised.
std::array<QWidget*, 6> widgetsOf(const StackViewportOverlaySet& overlays)
{
    // Segmentation comes last, so when raising in this order it ends up above the other overlays.
    return {overlays.leftTop,        overlays.leftBottom,      overlays.rightTop,
            overlays.topOrientation, overlays.leftOrientation, overlays.segmentation};
}

} // namespace

void raiseStackViewportOverlays(const StackViewportOverlaySet& overlays)
{
    for (QWidget* overlay : widgetsOf(overlays)) {
        if (overlay) overlay->raise();
    }
}

void updateStackViewportOverlaysInverted(const StackViewportOverlaySet& overlays, bool inverted)
{
    if (overlays.leftTop) overlays.leftTop->updateInverted(inverted);
    if (overlays.leftBottom) overlays.leftBottom->updateInverted(inverted);
    if (overlays.rightTop) overlays.rightTop->updateInverted(inverted);
    if (overlays.topOrientation) overlays.topOrientation->updateInverted(inverted);
    if (overlays.leftOrientation) overlays.leftOrientation->updateInverted(inverted);
    if (overlays.segmentation) overlays.segmentation->updateInverted(inverted);
}

void placeStackViewportOverlay(const StackViewportOverlaySet& overlays, QWidget* overlay, const QSize& hostSize,
                               int segmentationMinimumWidth)
{
    // A hidden overlay keeps its old geometry; it is placed on the next call after it is shown.
    if (!overlay || overlay->isHidden()) return;
    const int w = hostSize.width();
    const int h = hostSize.height();
    if (overlay == overlays.leftTop) {
        overlays.leftTop->adjustSize();
        overlays.leftTop->move(kMargin, kMargin);
    } else if (overlay == overlays.leftBottom) {
        overlays.leftBottom->adjustSize();
        // With a host 100 pixels tall and a block 120 pixels tall, the y would be negative, so it
        // is clamped to 0.
        overlays.leftBottom->move(kMargin, std::max(0, h - overlays.leftBottom->height() - kMargin));
    } else if (overlay == overlays.rightTop) {
        // The text limit is the right half minus the margin: for a host 801 wide that is 801 - 400
        // - 14 = 387.
        overlays.rightTop->updateMaximumTextWidth(std::max(0, w - w / 2 - kMargin));
        overlays.rightTop->adjustSize();
        overlays.rightTop->move(std::max(0, w - overlays.rightTop->width() - kMargin), kMargin);
    } else if (overlay == overlays.topOrientation) {
        overlays.topOrientation->adjustSize();
        overlays.topOrientation->move(std::max(0, (w - overlays.topOrientation->width()) / 2), kMargin);
    } else if (overlay == overlays.leftOrientation) {
        overlays.leftOrientation->adjustSize();
        overlays.leftOrientation->move(kMargin, std::max(0, (h - overlays.leftOrientation->height()) / 2));
    } else if (overlay == overlays.segmentation) {
        // The width cap is half the host but never below the minimum: a host 600 wide gives 300,
        // and one 200 wide gives 150.
        overlays.segmentation->setMaximumWidth(std::max(segmentationMinimumWidth, w / 2));
        overlays.segmentation->adjustSize();
        overlays.segmentation->move(std::max(0, w - overlays.segmentation->width() - kMargin),
                                    std::max(0, h - overlays.segmentation->height() - kMargin));
        // Raised again here so that placing it on its own also keeps it above the other overlays.
        overlays.segmentation->raise();
    }
}

void placeStackViewportOverlays(const StackViewportOverlaySet& overlays, const QSize& hostSize,
                                int segmentationMinimumWidth)
{
    // Sizes and positions depend only on the host size and each overlay's own content, so the
    // order here does not change the result.
    for (QWidget* overlay : widgetsOf(overlays)) {
        placeStackViewportOverlay(overlays, overlay, hostSize, segmentationMinimumWidth);
    }
}
