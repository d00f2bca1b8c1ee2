#pragma once

// Copying the voxels of a NIfTI image into a labelmap.
#include <QList>

#include <array>

class vtkImageData;

namespace services::nifti {

struct VoxelScan {
    qint64 writes = 0;  // voxels of 1 or more written
    QList<int> values;  // distinct values written, ascending
};

// Where voxel (x, y, z) of the image goes in the labelmap's list:
// base + x * step[0] + y * step[1] + z * step[2]. sliceSize is the labelmap's width × height.
struct VoxelPlacement {
    qsizetype base = 0;
    std::array<qsizetype, 3> step{1, 0, 0};
    qsizetype sliceSize = 1;
};

// The order of the app's own files: voxel (x, y, z) goes to labelmap[x, height-1-y, depth-1-z].
VoxelPlacement reversedRowsAndSlices(int width, int height, int depth);

// Rounds the first scalar component of every voxel (halves away from zero); values below 1
// are background. Each other voxel goes where the placement says: the rounded value itself
// when fixedValue is 0, else fixedValue. Values beyond the int range are clamped.
// *firstNonZeroSlice, while negative, takes the labelmap slice of the first write. The
// placement must keep every voxel of the image inside the labelmap.
VoxelScan scanIntoLabelmap(vtkImageData* image, const VoxelPlacement& placement, int fixedValue, QList<int>& labelmap,
                           int* firstNonZeroSlice);

} // namespace services::nifti
