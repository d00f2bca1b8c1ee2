#pragma once

#include <QFuture>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// Contour annotations of a segmentation drawn into its volume labelmap: a snapshot taken on
// the GUI thread, a pure rasterisation, the rasterisation as a task on the global thread
// pool, and a merge of its result into the labelmap as it is by then.
namespace render::polymorphicSegmentation::labelmap {

struct ConvertContourToLabelmapOptions {
    // Clear what earlier conversions drew (and nothing else) before drawing the contours.
    bool resetLabelmap = true;
};

struct ComputeLabelmapDataOptions {
    bool resetLabelmap = true;
};

// Continuous voxel index (i, j, k) of the reference volume; integers are voxel centres.
using LabelmapContourPoint = std::array<double, 3>;

// One polygon of one segment, with the polygons of its child annotations as holes.
struct LabelmapContour {
    int segmentIndex = 0;
    QList<LabelmapContourPoint> points;
    QList<QList<LabelmapContourPoint>> holes;
};

// A voxel that a conversion drew, with the label it drew there.
struct ContourOwnedVoxel {
    qint64 index = 0;
    int value = 0;
};

// One voxel whose label the conversion changed.
struct LabelmapVoxelChange {
    qint64 index = 0;
    int previousValue = 0;
    int value = 0;
};

struct ConvertContourToLabelmapInput {
    QString segmentationId;
    std::array<int, 3> dimensions{0, 0, 0};
    // Copy of the labelmap, x fastest; shares storage with it until written.
    QList<int> scalarData;
    QList<LabelmapContour> contours;
    ConvertContourToLabelmapOptions options;
    // Voxels earlier conversions drew, ascending by index. A reset clears only those that
    // still hold the label drawn there, so voxels painted by other tools are never cleared.
    QList<ContourOwnedVoxel> ownedVoxels;
};

struct ConvertContourToLabelmapResult {
    bool modified = false; // writtenVoxelCount > 0
    QList<int> scalarData; // the rasterised labelmap; empty when the input was refused
    int writtenVoxelCount = 0;
    QList<int> modifiedSlices; // distinct z written, ascending
    std::array<int, 3> dimensions{0, 0, 0};
    // Where scalarData differs from the snapshot, ascending by index: what a merge applies.
    QList<LabelmapVoxelChange> changedVoxels;
    // The voxels the contours own after this conversion, ascending by index.
    QList<ContourOwnedVoxel> ownedVoxels;
};

// Snapshot of the segmentation's contours in voxel index space of its reference volume, with
// a copy of its labelmap. Empty when there is nothing to convert or the labelmap and its
// reference volume disagree. GUI thread.
std::optional<ConvertContourToLabelmapInput> createConvertContourToLabelmapInput(
    const QString& segmentationId, ConvertContourToLabelmapOptions options = {});
std::optional<ConvertContourToLabelmapInput> createComputeLabelmapDataInput(const QString& segmentationId,
                                                                            ComputeLabelmapDataOptions options = {});

// Fills each contour's polygon on its slice with its segment index, holes excepted; later
// contours overwrite earlier ones. Any thread.
ConvertContourToLabelmapResult convertContourToLabelmap(const ConvertContourToLabelmapInput& input);

// convertContourToLabelmap as a task on the global thread pool; an exception inside completes
// the future with it.
QFuture<ConvertContourToLabelmapResult> convertContourToLabelmapAsync(const ConvertContourToLabelmapInput& input);
QFuture<ConvertContourToLabelmapResult> computeLabelmapDataAsync(const ConvertContourToLabelmapInput& input);

struct ContourLabelmapMergeSummary {
    bool applied = false;    // false when the labelmap is gone or no longer has the result's size
    qint64 writtenCount = 0; // voxels changed now
    qint64 keptEditCount = 0;   // voxels left as edited since the snapshot
    QList<int> modifiedSlices;  // distinct z changed now, ascending
};

// Applies the result's changes to the segmentation's labelmap as it is now: a voxel still
// holding its snapshot value takes the new value; a voxel edited since the snapshot keeps the
// edit. Remembers which voxels the contours own for the next reset and raises the
// data-modified event with the changed slices when anything changed. GUI thread.
ContourLabelmapMergeSummary mergeContourToLabelmapResult(const QString& segmentationId,
                                                         const ConvertContourToLabelmapResult& result);

} // namespace render::polymorphicSegmentation::labelmap
