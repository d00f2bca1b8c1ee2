#pragma once

#include <QHash>
#include <QString>

namespace services {

// Segmentation id -> series instance UID of the series that owns it. Process-wide, GUI
// thread only. A segmentation without an entry has no metadata row written for it.
QHash<QString, QString>& segmentationOwnerSeries();

} // namespace services
