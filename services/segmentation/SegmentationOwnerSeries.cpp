#include "services/segmentation/SegmentationOwnerSeries.h"

namespace services {

// A function-local static map, created on first call and shared by every caller.
QHash<QString, QString>& segmentationOwnerSeries()
{
    static QHash<QString, QString> owners;
    return owners;
}

} // namespace services
