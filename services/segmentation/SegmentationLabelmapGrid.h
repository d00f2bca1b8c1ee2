#pragma once

// The grid of the image volume a segmentation's labelmap is bound to, so that its NIfTI files
// carry the volume's spacing and position. The grid is remembered at binding, because the
// volume cache may drop the volume while the labelmap lives on. GUI thread only.
#include "services/segmentation/NiftiGeometry.h"

#include <QString>

#include <array>
#include <optional>

namespace render::cache {
struct IImageVolume;
} // namespace render::cache

namespace services {

nifti::VolumeGrid volumeGridOf(const render::cache::IImageVolume& volume);

// The segmentation's labelmap was bound to this volume.
void rememberLabelmapGrid(const QString& segmentationId, const render::cache::IImageVolume& volume);
void forgetLabelmapGrid(const QString& segmentationId);

// The grid of the volume the segmentation's volume labelmap is bound to, when it has these
// dimensions: the cached volume, else the one remembered at binding. None for an unbound
// labelmap.
std::optional<nifti::VolumeGrid> labelmapGrid(const QString& segmentationId, const std::array<int, 3>& dimensions);

} // namespace services
