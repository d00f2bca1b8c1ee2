#pragma once

struct StackViewportOverlayVisibilityConfig;
class StackViewportLeftTopOverlay;
class StackViewportRightTopOverlay;
class StackViewportLeftBottomOverlay;
class StackViewportTopOrientationOverlay;
class StackViewportLeftOrientationOverlay;
class StackViewportSegmentationOverlay;

// The six corner overlays of one viewport cell; any of them may be missing.
struct StackViewportOverlaySet {
    StackViewportLeftTopOverlay* leftTop = nullptr;
    StackViewportRightTopOverlay* rightTop = nullptr;
    StackViewportLeftBottomOverlay* leftBottom = nullptr;
    StackViewportTopOrientationOverlay* topOrientation = nullptr;
    StackViewportLeftOrientationOverlay* leftOrientation = nullptr;
    StackViewportSegmentationOverlay* segmentation = nullptr;
};

// Applies the user's overlay switches to a cell's overlays. A switch only hides: an
// overlay with content shows itself again at its next update once its switches are on.
// The segmentation label and its clear button follow no switch; only the readout does.
void applyStackViewportOverlayVisibility(const StackViewportOverlayVisibilityConfig& config,
                                         const StackViewportOverlaySet& overlays);
