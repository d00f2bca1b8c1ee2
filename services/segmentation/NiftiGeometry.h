#pragma once

// Placing the voxels of a NIfTI file that carries an affine on the index grid of a series volume.
#include "services/segmentation/NiftiHeader.h"
#include "services/segmentation/NiftiVoxelScan.h"

#include <array>
#include <optional>

namespace services::nifti {

// The index grid of a series volume in DICOM patient space (LPS, millimetres).
struct VolumeGrid {
    std::array<int, 3> dimensions{0, 0, 0};
    std::array<double, 3> spacing{1.0, 1.0, 1.0};
    std::array<double, 3> origin{0.0, 0.0, 0.0};
    std::array<double, 9> direction{1, 0, 0, 0, 1, 0, 0, 0, 1}; // unit vectors of the i, j and k axes in turn
};

// File axis a runs along grid axis gridAxis[a], backwards when reversed[a].
struct AxisMapping {
    std::array<int, 3> gridAxis{0, 1, 2};
    std::array<bool, 3> reversed{false, false, false};
};

enum class GridFit {
    Fits,
    DimensionMismatch, // the axes map, but the sizes differ
    GeometryMismatch,  // an axis lies on no grid axis or has another spacing, or the file is shifted
};

// Fits a file onto the grid without resampling: every file axis must lie along one grid axis
// (a permutation, each forwards or backwards) with that axis' spacing, the sizes must match,
// and the file's first voxel must sit on the grid corner its axes start from.
GridFit fitFileOnGrid(const FileAffine& affine, const std::array<int, 3>& fileDimensions, const VolumeGrid& grid,
                      AxisMapping* mapping);

// The voxel order of a labelmap file written on the grid, dcm2niix's for a series with these
// axes: file voxel (i, j, k) is grid voxel (i, height-1-j, k), with the rows reversed and the
// slices ascending along the row x column normal. A grid whose slices run against that normal
// has them reversed too: file slice k is then grid slice depth-1-k.
bool labelmapSlicesReversed(const VolumeGrid& grid);

// The affine of a labelmap file written in that order on the grid: file voxel indices to the
// RAS position of the voxel's centre. None when the grid cannot place voxels (a spacing that
// is not positive, a value that is not finite, or axis directions that span no volume).
std::optional<FileAffine> labelmapFileAffine(const VolumeGrid& grid);

// Where the voxels of the image VTK read from a fitted file go in the grid's labelmap. With
// slicesReversed, image slice z is file slice fileDimensions[2]-1-z.
VoxelPlacement placementOnGrid(const AxisMapping& mapping, const std::array<int, 3>& gridDimensions,
                               const std::array<int, 3>& fileDimensions, bool slicesReversed);

} // namespace services::nifti
