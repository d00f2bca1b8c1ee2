#pragma once

#include "services/models/SegmentListItem.h"
#include "services/segmentation/NiftiGeometry.h"

#include <QList>
#include <QString>

#include <optional>

namespace services::segmentationImport {

// One labelmap read from a NIfTI file or from a folder of per-structure masks.
struct TotalSegmentatorLabelmapImportResult {
    QString name;
    int width = 0;
    int height = 0;
    int depth = 0;
    QList<models::SegmentListItem> segments; // one per value written, ascending per file
    int maxSegmentIndex = 0;
    bool hasLabelNames = false; // any file read carried a non-empty label table
    QList<int> voxels;          // same order as the export input; 0 where nothing was written
    int firstNonZeroSlice = -1;
    int nonZeroVoxels = 0;
};

// The most voxels a file read without a grid may declare (over all its dimensions): 1 GiB of
// int32 labels, for example 512 x 512 x 1024.
inline constexpr qint64 kMaxVoxelsWithoutGrid = qint64(1) << 28;

// Reads a ".nii" or ".nii.gz" file (any case), or every such file of a folder in name order.
// One file with a label table keeps its values and names; otherwise each file that holds
// voxels of 1 or more becomes the next segment, named after the file. Throws
// std::runtime_error with a "dialog.niftiImport.error." text key on every failure.
//
// Without a grid, voxel (x, y, z) of a file goes to labelmap[x, height-1-y, depth-1-z], the
// order of the app's own files without geometry; in a file whose qfac is -1 (the app's files
// with geometry, dcm2niix's) the slices count the other way: to labelmap[x, height-1-y, z].
// With the grid of the series the labelmap is for, every file is checked from its header
// alone, before any voxel is read or allocated, and the labelmap takes the grid's size: a
// file whose header carries an affine (sform, else qform) is placed through it when its axes
// fit the grid ("dimensionMismatch" for other sizes, "geometryMismatch" for other axes,
// spacings or positions); a file without one keeps the app's order and must have the grid's
// size ("dimensionMismatch"). Without a grid, a file that declares more than maxVoxels voxels
// fails with "tooManyVoxels". Either check is made from the header, before the file's voxels
// are inflated or any memory for them is allocated.
TotalSegmentatorLabelmapImportResult importTotalSegmentatorLabelmap(
    const QString& path, const std::optional<nifti::VolumeGrid>& grid = std::nullopt,
    qint64 maxVoxels = kMaxVoxelsWithoutGrid);

} // namespace services::segmentationImport
