#pragma once

class QSize;
class QWidget;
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

// Raises every overlay of the set above its siblings, in the set's order.
void raiseStackViewportOverlays(const StackViewportOverlaySet& overlays);

// Switches every overlay of the set to its colours for an inverted image, or back.
void updateStackViewportOverlaysInverted(const StackViewportOverlaySet& overlays, bool inverted);

// Sizes a shown overlay of the set and moves it to its corner of a viewport host of
// `hostSize`; the segmentation overlay is at most half the host wide, but never narrower
// than `segmentationMinimumWidth`. A hidden overlay, or one not of the set, stays as it is.
void placeStackViewportOverlay(const StackViewportOverlaySet& overlays, QWidget* overlay, const QSize& hostSize,
                               int segmentationMinimumWidth);

// Places every overlay of the set so.
void placeStackViewportOverlays(const StackViewportOverlaySet& overlays, const QSize& hostSize,
                                int segmentationMinimumWidth);
