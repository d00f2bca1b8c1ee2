// Merging a contour conversion's result into the labelmap as it is by then.

#include "render/polymorphicSegmentation/labelmap/ContourLabelmapOwnership.h"
#include "render/polymorphicSegmentation/labelmap/ContourToLabelmap.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <QDebug>

namespace render::polymorphicSegmentation::labelmap {

namespace state = render::tools::stateManagement::segmentation;

ContourLabelmapMergeSummary mergeContourToLabelmapResult(const QString& segmentationId,
                                                         const ConvertContourToLabelmapResult& result)
{
    ContourLabelmapMergeSummary summary;
    state::SegmentationStateManager& manager = state::SegmentationStateManager::instance();
    const state::VolumeLabelmapData* labelmap = manager.volumeLabelmapData(segmentationId);
    QList<int>* labels = manager.mutableVolumeLabelmapScalarData(segmentationId);
    // The count comes from the result's dimensions, so a refused result with zero dimensions gives
    // 0 and is not applied.
    const qint64 count = state::labelmapVoxelCount(result.dimensions);
    // The labelmap must still have the result's dimensions and size, otherwise the stored indices
    // would name different voxels.
    if (!labelmap || !labels || labelmap->dimensions != result.dimensions || count < 1 || labels->size() != count) {
        qWarning() << "轮廓转 Labelmap 结果未合并：labelmap 已不存在或尺寸已变化"
                   << "segmentationId=" << segmentationId;
        return summary;
    }

    int* voxels = labels->data();
    const qint64 sliceSize = qint64(result.dimensions[0]) * result.dimensions[1];
    for (const LabelmapVoxelChange& change : result.changedVoxels) {
        if (change.index < 0 || change.index >= count) continue;
        int& voxel = voxels[change.index];
        // Example: a change from 0 to 3 where the voxel now holds 5 counts as a kept edit, and 5
        // stays.
        if (voxel != change.previousValue) {
            ++summary.keptEditCount; // edited since the snapshot: the edit stays
            continue;
        }
        voxel = change.value;
        ++summary.writtenCount;
        const int z = static_cast<int>(change.index / sliceSize);
        // changedVoxels is ascending by index, so z never decreases, and skipping a repeat of the
        // last z leaves the slices distinct and ascending.
        if (summary.modifiedSlices.isEmpty() || summary.modifiedSlices.last() != z) summary.modifiedSlices.append(z);
    }
    summary.applied = true;
    // Ownership is replaced with the result's list even when some of its changes were kept out as
    // edits.
    setContourOwnedVoxels(segmentationId, result.ownedVoxels);

    qInfo() << "轮廓转 Labelmap 结果已合并:"
            << "segmentationId=" << segmentationId << "writtenCount=" << summary.writtenCount
            << "keptEditCount=" << summary.keptEditCount << "modifiedSlices=" << summary.modifiedSlices.size();
    // The modified event is raised only when at least one voxel was written.
    if (summary.writtenCount > 0) manager.triggerSegmentationDataModified(segmentationId, summary.modifiedSlices, {});
    return summary;
}

} // namespace render::polymorphicSegmentation::labelmap
