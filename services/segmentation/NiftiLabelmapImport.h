#pragma once

#include "services/models/SegmentListItem.h"

#include <QList>
#include <QString>

#include <array>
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

// Reads a ".nii" or ".nii.gz" file (any case), or every such file of a folder in name order.
// One file with a label table keeps its values and names; otherwise each file that holds
// voxels of 1 or more becomes the next segment, named after the file. Throws
// std::runtime_error with a "dialog.niftiImport.error." text key on every failure. With
// expected dimensions, a file of any other size fails with "dimensionMismatch" from its header
// alone, before any voxel is read or allocated.
TotalSegmentatorLabelmapImportResult importTotalSegmentatorLabelmap(
    const QString& path, const std::optional<std::array<int, 3>>& expectedDimensions = std::nullopt);

} // namespace services::segmentationImport
