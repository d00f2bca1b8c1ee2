#pragma once

#include "services/models/SegmentListItem.h"

#include <QList>
#include <QString>

namespace services {

// The segment list of a metadata row: one compact JSON array of objects with the keys
// "label", "segmentIndex", "segmentationId" and "visible" (always true), in that order, for
// the items whose index is above 0, in list order. Non-ASCII text is written as it is.
QString segmentListJson(const QList<models::SegmentListItem>& items);

} // namespace services
