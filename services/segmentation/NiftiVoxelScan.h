#pragma once

// Copying the voxels of a NIfTI image into a labelmap of the export order.
#include <QList>

class vtkImageData;

namespace services::nifti {

struct VoxelScan {
    qint64 writes = 0;  // voxels of 1 or more written
    QList<int> values;  // distinct values written, ascending
};

// Rounds the first scalar component of every voxel (halves away from zero); values below 1
// are background. Each other voxel (x, y, z) writes labelmap[x, height-1-y, depth-1-z]: the
// rounded value itself when fixedValue is 0, else fixedValue. Values beyond the int range
// are clamped. *firstNonZeroSlice, while negative, takes depth-1-z of the first write.
// The labelmap must hold the image's voxel count.
VoxelScan scanIntoLabelmap(vtkImageData* image, int fixedValue, QList<int>& labelmap, int* firstNonZeroSlice);

} // namespace services::nifti
