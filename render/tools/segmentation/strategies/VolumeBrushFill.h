#pragma once

#include <QList>

#include <array>
#include <optional>

// The voxel work of the brush: a capsule (the disc or ball swept from the previous to the
// current pointer index) written into a label volume, x fastest. Distances are measured in
// spacing-scaled index space; only the capsule's bounding box, widened by ceil(radius /
// spacing) per axis and clamped, is scanned, and a voxel is written only when its label
// differs. Both return the z slices that changed, each once, ascending.
namespace render::tools::segmentation::strategies {

using VoxelIndex = std::array<double, 3>;

// A disc in the plane of `orientation` (0 axial keeps z, 1 coronal keeps y, 2 sagittal keeps
// x at the current index). Nothing for invalid dimensions, a negative radius, a short list,
// a fixed coordinate outside the volume or another orientation.
QList<int> fillVolumeCircle(QList<int>& voxels, const std::array<int, 3>& dimensions,
                            const std::array<double, 3>& spacing, int orientation, const VoxelIndex& currentIndex,
                            const std::optional<VoxelIndex>& previousIndex, int value, double radius);

// A ball; the current index (rounded) must lie inside the volume. The capsule's ends are the
// fractional indices.
QList<int> fillVolumeSphere(QList<int>& voxels, const std::array<int, 3>& dimensions,
                            const std::array<double, 3>& spacing, const VoxelIndex& currentIndex,
                            const std::optional<VoxelIndex>& previousIndex, int value, double radius);

} // namespace render::tools::segmentation::strategies
