#pragma once

#include "services/models/SegmentListItem.h"
#include "services/segmentation/NiftiGeometry.h"

#include <QList>
#include <QString>

namespace services::segmentationExport {

// One labelmap to write as a NIfTI-1 file.
struct NiftiLabelmapExportInput {
    QString path; // a name ending in ".gz" (any case) selects gzip
    int width = 0;
    int height = 0;
    int depth = 0;
    QList<int> voxels; // x fastest, then y, then z: index x + width * (y + height * z)
    // Instead of voxels, when not empty: depth slices of width * height values each, slice z
    // holding voxels[width * height * z ...]. Each slice is shared on its own, so a snapshot
    // whose slices mostly stay unchanged between writes costs no copy of the whole labelmap.
    QList<QList<int>> voxelSlices;
    QList<models::SegmentListItem> labels; // label table; only label and segmentIndex are read
    // The image volume the labelmap lies on; its dimensions must be width, height and depth.
    // Without it (or when it cannot place voxels) the file carries no geometry.
    std::optional<nifti::VolumeGrid> grid;
};

// Writes the labelmap: the 348-byte header, the extender, the XML label table extension
// (when labels is not empty) and int32 voxels. Without a grid (or with one that cannot place
// voxels) y and z are reversed and the header carries no geometry. With a grid the voxels go
// in dcm2niix's order for it (y reversed, z only when labelmapSlicesReversed), and the header
// carries its voxel spacing and, as sform and qform, the affine of that order on it
// (labelmapFileAffine). The file replaces an existing one atomically. False without writing
// when a dimension is 0 or less, the path is empty, the voxel count is not
// width * height * depth (for slices: not depth slices of width * height values) or the
// grid has other dimensions. Throws std::runtime_error with a
// "dialog.niftiExport.error." text key when a dimension exceeds 32,767 ("dimensionTooLarge")
// or the file cannot be written.
bool exportNiftiLabelmap(const NiftiLabelmapExportInput& input);

} // namespace services::segmentationExport
