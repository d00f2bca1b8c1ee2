#pragma once

#include "services/models/SegmentationListItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace services::models {

// The segmentations of the current series as the segmentation tab shows them, pushed whole
// on every change.
struct SegmentationListData {
    QList<SegmentationListItem> segmentations; // in the segmentation service's order
    QString activeSegmentationId;               // empty when no viewport shows one
    std::optional<int> activeSegmentIndex;      // active segment of that segmentation
    bool loading = false;                       // never set by the controller; not shown
};

} // namespace services::models
