#pragma once

#include "services/models/SegmentListItem.h"

#include <QList>
#include <QString>

namespace services::models {

// One segmentation as the segmentation service lists it.
struct SegmentationListItem {
    QString segmentationId;
    QString seriesId; // owning series instance UID; empty when none is recorded
    QString label;
    bool visible = true;
    bool notStored = false; // made or changed while the library is read-only
    QList<SegmentListItem> segments; // segment indices above 0, ascending
};

} // namespace services::models
