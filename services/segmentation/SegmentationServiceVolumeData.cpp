// A segmentation's volume data for the 3D view, and what is derived from it: contours
// rasterised into the labelmap, segment volumes and surfaces.
#include "services/segmentation/SegmentationService.h"

#include "data/dicom/loaders/FutureForwarding.h"
#include "render/cache/ImageRecords.h"
#include "render/cache/VolumeAssembly.h"
#include "render/polymorphicSegmentation/labelmap/ContourToLabelmap.h"
#include "render/polymorphicSegmentation/surface/LabelmapToSurface.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "render/tools/utilities/segmentation/SegmentStatistics.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPromise>

#include <algorithm>

namespace services {
namespace {

namespace seg = render::tools::stateManagement::segmentation;
using data::dicom::loaders::makeFinishedFuture;
namespace labelmap = render::polymorphicSegmentation::labelmap;
namespace statistics = render::tools::utilities::segmentation;

seg::SegmentationStateManager& manager()
{
    return seg::SegmentationStateManager::instance();
}

} // namespace

// Resolves to true once the segmentation's labelmap refers to input.volumeId. Resolves to false
// for an unknown id, a labelmap bound to another volume, or a volume that cannot be loaded.
QFuture<bool> SegmentationService::prepareSegmentationVolumeData(const PrepareSegmentationVolumeInput& input) const
{
    const QString& id = input.segmentationId;
    if (id.isEmpty() || !manager().hasSegmentation(id)) return makeFinishedFuture(false);
    // Loading needs both a volume id and the images that build the volume.
    const bool canLoad = !input.volumeId.isEmpty() && !input.imageIds.isEmpty();
    // As when a segmentation is applied: with a volume, the stored voxels are read once it is there.
    if (!canLoad && manager().volumeLabelmapData(id) == nullptr) loadStoredLabelmapOfRow(id);
    // Read again, because the stored-row load above may have just created the labelmap.
    const seg::VolumeLabelmapData* volume = manager().volumeLabelmapData(id);
    if (volume != nullptr && !volume->referencedVolumeId.isEmpty()) {
        // A labelmap already bound to the target volume needs no work. One bound to another volume
        // is refused without loading anything.
        if (volume->referencedVolumeId == input.volumeId) return makeFinishedFuture(true);
        qInfo() << "准备分割体数据失败：分割参考 volume 与目标序列不一致" << "segmentationId=" << id
                << "referencedVolumeId=" << volume->referencedVolumeId << "targetVolumeId=" << input.volumeId;
        return makeFinishedFuture(false);
    }
    // An unbound labelmap cannot be bound without a volume to bind it to.
    if (!canLoad) return makeFinishedFuture(false);
    return render::cache::createAndCacheVolume(input.volumeId, input.imageIds)
        .then(QCoreApplication::instance(), [input](const render::cache::IImageVolume& loaded) {
            const SegmentationService& service = SegmentationService::instance();
            const std::array<int, 3> dimensions{loaded.dimensions[0], loaded.dimensions[1], loaded.dimensions[2]};
            // The stored row is loaded only if no labelmap exists yet. The voxel count expected is
            // derived from the loaded volume's dimensions, and a failed load gives false.
            if (manager().volumeLabelmapData(input.segmentationId) == nullptr &&
                !service.loadStoredLabelmapOfRow(input.segmentationId, seg::labelmapVoxelCount(dimensions))) {
                return false;
            }
            // A labelmap that exists now, whether it was there before or was just loaded, is bound
            // as stored. Otherwise a new one is created for the volume.
            if (manager().volumeLabelmapData(input.segmentationId) != nullptr) {
                return service.bindStoredVolumeLabelmap(input.segmentationId, input.seriesId, input.volumeId, loaded);
            }
            return service.bindNewVolumeLabelmap(input.segmentationId, input.seriesId, input.volumeId, loaded);
        });
}

QFuture<bool> SegmentationService::convertContourToLabelmap(const QString& segmentationId) const
{
    // Unknown segmentations finish with false, and nothing is computed.
    if (!manager().hasSegmentation(segmentationId)) return makeFinishedFuture(false);
    labelmap::ComputeLabelmapDataOptions options;
    options.resetLabelmap = true;
    const std::optional<labelmap::ConvertContourToLabelmapInput> input =
        labelmap::createComputeLabelmapDataInput(segmentationId, options);
    // No computation input means nothing to rasterise, so the result is a finished false.
    if (!input) {
        qInfo() << "轮廓转 Labelmap 未创建计算输入:" << segmentationId;
        return makeFinishedFuture(false);
    }
    return labelmap::computeLabelmapDataAsync(*input).then(
        QCoreApplication::instance(), [segmentationId](const labelmap::ConvertContourToLabelmapResult& result) {
            // A result that wrote no voxel is not merged, so the current labelmap stays as it is.
            if (result.writtenVoxelCount <= 0 || result.scalarData.isEmpty()) {
                qInfo() << "轮廓转 Labelmap 计算未写入体素:" << segmentationId
                        << "writtenVoxelCount=" << result.writtenVoxelCount;
                return false;
            }
            // Merged against the labelmap as it is now, so voxels painted while the contours
            // were rasterised are kept; the data-modified event names the changed slices.
            return labelmap::mergeContourToLabelmapResult(segmentationId, result).applied;
        });
}

QFuture<bool> SegmentationService::updateStatistics(const QString& segmentationId) const
{
    // Only segment keys above 0 are measured. They are sorted ascending before the statistics
    // input is built.
    const std::optional<seg::Segmentation> segmentation = manager().getSegmentation(segmentationId);
    if (!segmentation) return makeFinishedFuture(false);
    QList<int> indices;
    for (auto it = segmentation->segments.cbegin(); it != segmentation->segments.cend(); ++it) {
        if (it.key() > 0) indices.append(it.key());
    }
    std::sort(indices.begin(), indices.end());
    const std::optional<statistics::GetStatisticsInput> input =
        indices.isEmpty() ? std::nullopt
                          : statistics::createGetStatisticsInput(segmentationId, indices, statistics::StatisticsMode(1));
    if (!input) {
        qInfo() << "分割统计未创建计算输入:" << segmentationId;
        return makeFinishedFuture(false);
    }
    return statistics::getStatisticsAsync(*input).then(
        QCoreApplication::instance(), [segmentationId](const statistics::GetStatisticsResult& result) {
            if (!result.computed) {
                qInfo() << "分割统计计算无结果:" << segmentationId;
                return false;
            }
            // The segmentation is read again after the computation, since it may have changed
            // meanwhile. Segments removed in between are skipped.
            std::optional<seg::Segmentation> current = manager().getSegmentation(segmentationId);
            if (!current) return false;
            for (auto it = result.segments.cbegin(); it != result.segments.cend(); ++it) {
                const auto segment = current->segments.find(it.key());
                if (segment == current->segments.end()) continue;
                // Only the volume's value and unit are stored in each segment's cachedStats.
                segment->cachedStats.insert(QStringLiteral("volumeValue"), it->volume.value);
                segment->cachedStats.insert(QStringLiteral("volumeUnit"), it->volume.unit);
            }
            return manager().updateSegmentation(*current, false);
        });
}

QFuture<QList<render::polymorphicSegmentation::surface::SurfaceData>>
SegmentationService::computeSurfaceData(const QString& segmentationId) const
{
    // An unknown id finishes at once with an empty list.
    if (!manager().hasSegmentation(segmentationId)) {
        return makeFinishedFuture(QList<render::polymorphicSegmentation::surface::SurfaceData>{});
    }
    return render::polymorphicSegmentation::surface::updateSurfaceDataAsync(segmentationId);
}

} // namespace services
