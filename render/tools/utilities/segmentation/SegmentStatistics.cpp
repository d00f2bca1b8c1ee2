/*
 * Measures segment volumes in two steps. On the GUI thread, a snapshot of the segmentation's
 * labelmap labels is taken together with the voxel spacing of its reference volume. A count over
 * that snapshot, touching no shared state, then gives each requested segment's voxel count and
 * volume. The asynchronous variant runs the same count on a copy of the snapshot in the global
 * thread pool.
 */
#include "render/tools/utilities/segmentation/SegmentStatistics.h"

#include "render/cache/IImageVolumeCache.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <QDebug>
#include <QSet>

#include <algorithm>
#include <limits>

namespace render::tools::utilities::segmentation {

namespace state = render::tools::stateManagement::segmentation;

QList<int> cleanSegmentIndices(const QList<int>& segmentIndices)
{
    QList<int> cleaned;
    for (int index : segmentIndices) {
        // For example [3, 0, 1, 3, -2] becomes [1, 3]: background 0, negatives and repeats are
        // dropped.
        if (index > 0 && !cleaned.contains(index)) cleaned.append(index);
    }
    std::sort(cleaned.begin(), cleaned.end());
    return cleaned;
}

std::optional<GetStatisticsInput> createGetStatisticsInput(const QString& segmentationId,
                                                           const QList<int>& segmentIndices, StatisticsMode mode)
{
    if (segmentationId.isEmpty()) return std::nullopt;
    const QList<int> indices = cleanSegmentIndices(segmentIndices);
    if (indices.isEmpty()) return std::nullopt;

    const state::SegmentationStateManager& manager = state::SegmentationStateManager::instance();
    const state::VolumeLabelmapData* labelmap = manager.volumeLabelmapData(segmentationId);
    const QList<int>* scalars = manager.volumeLabelmapScalarData(segmentationId);
    if (!labelmap || !scalars) return std::nullopt;
    if (labelmap->referencedVolumeId.isEmpty()) return std::nullopt;
    const qint64 voxelCount = state::labelmapVoxelCount(labelmap->dimensions);
    // The label list must hold exactly one value per voxel, or the count would read past the
    // volume or stop short of it.
    if (voxelCount < 1 || voxelCount != scalars->size()) return std::nullopt;

    const std::optional<render::cache::IImageVolume> volume =
        render::cache::IImageVolumeCache::instance()->getVolume(labelmap->referencedVolumeId);
    // The spacing is taken from the reference volume, so it only applies when both grids have the
    // same dimensions.
    if (!volume || volume->dimensions[0] != labelmap->dimensions[0] ||
        volume->dimensions[1] != labelmap->dimensions[1] || volume->dimensions[2] != labelmap->dimensions[2]) {
        qInfo() << "分割统计跳过：reference volume 未命中或维度不一致" << segmentationId
                << labelmap->referencedVolumeId;
        return std::nullopt;
    }

    GetStatisticsInput input;
    input.segmentationId = segmentationId;
    input.segmentIndices = indices;
    input.dimensions = labelmap->dimensions;
    input.scalarData = *scalars;
    input.spacing = {volume->spacing[0], volume->spacing[1], volume->spacing[2]};
    input.mode = mode;
    return input;
}

GetStatisticsResult getStatistics(const GetStatisticsInput& input)
{
    GetStatisticsResult result;
    const QList<int> indices = cleanSegmentIndices(input.segmentIndices);
    const qint64 voxelCount = state::labelmapVoxelCount(input.dimensions);
    // The input is checked again because it may be built without createGetStatisticsInput.
    if (input.segmentationId.isEmpty() || indices.isEmpty() || voxelCount <= 0 ||
        voxelCount != input.scalarData.size()) {
        return result;
    }

    // Every requested segment gets an entry up front, so one with no voxels reports a count and
    // volume of 0.
    for (int index : indices) {
        SegmentStatistics entry;
        entry.segmentIndex = index;
        result.segments.insert(index, entry);
    }

    // The labels run in long stretches of one value: look the value up only when it changes.
    const QSet<int> requested(indices.cbegin(), indices.cend());
    QHash<int, qint64> counts;
    const int* voxel = input.scalarData.constData();
    const int* const end = voxel + input.scalarData.size();
    while (voxel != end) {
        const int value = *voxel;
        const int* runEnd = voxel + 1;
        while (runEnd != end && *runEnd == value) ++runEnd;
        // For labels [0, 2, 2, 2, 5] with segment 2 requested, the run of three 2s adds 3 after
        // one set lookup.
        if (value > 0 && requested.contains(value)) counts[value] += runEnd - voxel;
        voxel = runEnd;
    }

    // Spacing of 0.5, 0.5 and 2 mm gives 0.5 mm³ per voxel, so 1000 voxels make 500 mm³.
    const double voxelVolume = input.spacing[0] * input.spacing[1] * input.spacing[2];
    for (auto it = result.segments.begin(); it != result.segments.end(); ++it) {
        const qint64 count = counts.value(it.key());
        // Labelmaps are capped far below 2^31 voxels; the clamp only guards the record's type.
        it->voxelCount = static_cast<int>(std::min<qint64>(count, std::numeric_limits<int>::max()));
        // The volume uses the unclamped count.
        it->volume.value = voxelVolume * static_cast<double>(count);
    }
    result.computed = true;
    qInfo() << "分割体积统计完成:"
            << "segmentationId=" << input.segmentationId << "segments=" << result.segments.size();
    return result;
}

QFuture<GetStatisticsResult> getStatisticsAsync(const GetStatisticsInput& input)
{
    // The ready future holds its own copy of the input, so the task does not depend on the
    // caller's object staying alive.
    return QtFuture::makeReadyFuture(input).then(QtFuture::Launch::Async,
                                                 [](const GetStatisticsInput& copy) { return getStatistics(copy); });
}

} // namespace render::tools::utilities::segmentation
