#pragma once

// The card of one segmentation in the segmentation tab: header with the name and the label
// count (or a rename button under the mouse), the segment rows (five unless expanded), the
// expand button, the add button and the action bar (show in 3D, export, apply, delete).

#include "ui/rightPanel/SegmentLabelRow.h"
#include "ui/rightPanel/SegmentationPreview.h"

#include <functional>

class QWidget;

namespace segmentationPanel {

using SegmentationIdFunction = std::function<void(const QString& segmentationId)>;
using SegmentationRenameCallback = std::function<void(const QString& segmentationId, const QString& name)>;
using SegmentationPredicate = std::function<bool(const QString& segmentationId)>;
using SegmentPredicate = std::function<bool(const QString& segmentationId, int segmentIndex)>;
using SegmentFunction = std::function<void(const QString& segmentationId, int segmentIndex)>;

QWidget* createSegmentationCard(
    QWidget* parent, const SegmentationPreview& preview, bool expanded, const SegmentationIdFunction& onToggleExpanded,
    const SegmentationIdFunction& onAddSegment, const SegmentSelectCallback& onSelectSegment,
    const SegmentationRenameCallback& onRenameSegmentation, const SegmentRenameCallback& onRenameSegment,
    const SegmentDeleteCallback& onDeleteSegment, const SegmentVisibilityCallback& onSegmentVisibilityChanged,
    bool confirmingDelete, const SegmentationIdFunction& onBeginDeleteConfirmation,
    const SegmentationIdFunction& onCancelDeleteConfirmation, const SegmentationIdFunction& onDeleteSegmentation,
    const SegmentPredicate& isSegmentDeleteConfirming, const SegmentFunction& onBeginSegmentDeleteConfirmation,
    const SegmentFunction& onCancelSegmentDeleteConfirmation, const SegmentPredicate& isSegmentRevealSuppressed,
    const SegmentFunction& onSuppressSegmentReveal, const SegmentFunction& onReleaseSegmentReveal,
    const SegmentationPredicate& isHeaderRevealSuppressed, const SegmentationIdFunction& onSuppressHeaderReveal,
    const SegmentationIdFunction& onReleaseHeaderReveal, const SegmentationIdFunction& onApplySegmentation,
    const SegmentationIdFunction& onExportSegmentation, const SegmentationIdFunction& onShowSegmentation3D,
    const QString& openingSegmentation3DId);

// Sets the card's show-3D button to the state for that opening id (spinning when it names this
// card, disabled while any is set), in place.
void updateSegmentationCardOpening3D(QWidget* card, const QString& segmentationId,
                                     const QString& openingSegmentation3DId);

// Opens a name edit taken over from an earlier card of the same segmentation again, in the
// header or in the segment's row; false when the card has no place for it.
bool resumeSegmentationCardNameEdit(QWidget* card, const SegmentNameEditState& state);

} // namespace segmentationPanel
