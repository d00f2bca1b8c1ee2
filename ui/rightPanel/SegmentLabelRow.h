#pragma once

// One segment of a segmentation card: colour swatch, number and name; eye, rename and delete
// buttons while the mouse is over it; the delete confirmed in place.

#include "ui/rightPanel/SegmentationPreview.h"

#include <functional>

class QWidget;

namespace segmentationPanel {

struct SegmentNameEditState;

using SegmentSelectCallback = std::function<void(const QString& segmentationId, int segmentIndex)>;
using SegmentRenameCallback =
    std::function<void(const QString& segmentationId, int segmentIndex, const QString& name)>;
using SegmentDeleteCallback = std::function<void(const QString& segmentationId, int segmentIndex)>;
using SegmentVisibilityCallback =
    std::function<void(const QString& segmentationId, int segmentIndex, bool visible)>;

QWidget* createLabelRow(QWidget* parent, const SegmentLabelPreview& labelPreview,
                        const SegmentSelectCallback& onSelectSegment, const SegmentRenameCallback& onRenameSegment,
                        const SegmentDeleteCallback& onDeleteSegment,
                        const SegmentVisibilityCallback& onSegmentVisibilityChanged, bool confirming,
                        std::function<void()> onBeginConfirmation, std::function<void()> onCancelConfirmation,
                        bool revealSuppressed, std::function<void()> onSuppressReveal,
                        std::function<void()> onReleaseReveal);

// Opens the name editor of the row again with an edit taken over from an earlier row of the
// same segment; false when the widget is not that segment's row.
bool resumeLabelRowNameEdit(QWidget* row, const SegmentNameEditState& state);

} // namespace segmentationPanel
