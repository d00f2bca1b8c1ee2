#pragma once

#include "render/polymorphicSegmentation/labelmap/ContourToLabelmap.h"

#include <QList>
#include <QString>

// Which voxels of a segmentation's labelmap the contour conversions drew, so that the next
// conversion clears those and nothing else. GUI thread; held for the life of the labelmap
// the voxels were drawn into, and forgotten when that labelmap is removed or replaced.
namespace render::polymorphicSegmentation::labelmap {

// The voxels drawn into the segmentation's current labelmap, ascending by index; empty when
// none were, or the labelmap was replaced or resized since.
QList<ContourOwnedVoxel> contourOwnedVoxels(const QString& segmentationId);
// Records the voxels for the segmentation's current labelmap.
void setContourOwnedVoxels(const QString& segmentationId, QList<ContourOwnedVoxel> voxels);

} // namespace render::polymorphicSegmentation::labelmap
