// Applying a segmentation to viewports: its labelmap is bound to the volume they show (a new
// zero labelmap, or the stored one read back from its file) before it is attached.
#include "services/segmentation/SegmentationService.h"

#include "data/dicom/loaders/FutureForwarding.h"
#include "render/cache/ImageRecords.h"
#include "render/cache/VolumeAssembly.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/LabelmapSaveTask.h"
#include "services/segmentation/SegmentationLabelmapGrid.h"
#include "services/segmentation/SegmentationOwnerSeries.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPromise>

#include <algorithm>

namespace services {
namespace {

namespace seg = render::tools::stateManagement::segmentation;
using data::dicom::loaders::makeFinishedFuture;

seg::SegmentationStateManager& manager()
{
    return seg::SegmentationStateManager::instance();
}

std::array<int, 3> dimensionsOf(const render::cache::IImageVolume& volume)
{
    return {volume.dimensions[0], volume.dimensions[1], volume.dimensions[2]};
}

QString dimensionsText(const std::array<int, 3>& dimensions)
{
    return QStringLiteral("%1 %2 %3").arg(dimensions[0]).arg(dimensions[1]).arg(dimensions[2]);
}

} // namespace

bool SegmentationService::bindNewVolumeLabelmap(const QString& segmentationId, const QString& seriesId,
                                                const QString& volumeId,
                                                const render::cache::IImageVolume& volume) const
{
    if (!manager().hasSegmentation(segmentationId)) return false;
    const std::array<int, 3> dimensions = dimensionsOf(volume);
    if (!manager().ensureVolumeLabelmap(segmentationId, segmentationId, volumeId, dimensions)) return false;
    rememberLabelmapGrid(segmentationId, volume);
    linkStackLabelmapImages(segmentationId, volume.imageIds, dimensions);
    if (!seriesId.isEmpty()) segmentationOwnerSeries().insert(segmentationId, seriesId);
    manager().triggerSegmentationDataModified(segmentationId, {}, std::nullopt);
    // Binding changes nothing the user made; a read-only library keeps what it stores.
    if (!libraryIsReadOnly()) saveSegmentationMetadata(segmentationId, QString());
    return true;
}

bool SegmentationService::bindStoredVolumeLabelmap(const QString& segmentationId, const QString& seriesId,
                                                   const QString& volumeId,
                                                   const render::cache::IImageVolume& volume) const
{
    const seg::VolumeLabelmapData* labelmap = manager().volumeLabelmapData(segmentationId);
    if (labelmap == nullptr || labelmap->scalarData.isEmpty()) return false;
    if (!labelmap->referencedVolumeId.isEmpty()) {
        if (labelmap->referencedVolumeId == volumeId) return true;
        qInfo() << "应用分割失败：分割已绑定到其他 volume" << "segmentationId=" << segmentationId
                << "referencedVolumeId=" << labelmap->referencedVolumeId << "targetVolumeId=" << volumeId;
        return false;
    }
    const std::array<int, 3> dimensions = dimensionsOf(volume);
    if (labelmap->dimensions != dimensions) {
        qInfo() << "应用 NIfTI 分割失败：labelmap 维度与当前 volume 不一致" << "segmentationId=" << segmentationId
                << "labelmap=" << qUtf8Printable(dimensionsText(labelmap->dimensions))
                << "volume=" << qUtf8Printable(dimensionsText(dimensions));
        return false;
    }
    // Same dimensions: ensureVolumeLabelmap keeps the voxels in place and only binds them,
    // so no copy of the labelmap is needed to carry them over.
    const QList<int> kept = labelmap->scalarData; // shared, not copied
    if (!manager().ensureVolumeLabelmap(segmentationId, segmentationId, volumeId, dimensions)) return false;
    QList<int>* voxels = manager().mutableVolumeLabelmapScalarData(segmentationId);
    if (voxels == nullptr || voxels->size() != kept.size()) return false;
    if (voxels->constData() != kept.constData()) *voxels = kept;
    rememberLabelmapGrid(segmentationId, volume);

    linkStackLabelmapImages(segmentationId, volume.imageIds, dimensions);
    if (!seriesId.isEmpty()) segmentationOwnerSeries().insert(segmentationId, seriesId);
    manager().triggerSegmentationDataModified(segmentationId, {}, std::nullopt);
    if (!libraryIsReadOnly()) saveSegmentationMetadata(segmentationId, QString());
    persistCurrentLabelmapAsync(segmentationId, QStringLiteral("导入分割绑定后持久化保存"));
    return true;
}

QFuture<bool> SegmentationService::applySegmentationToViewports(const ApplySegmentationInput& input,
                                                                bool activate) const
{
    const QString& id = input.segmentationId;
    if (id.isEmpty() || input.viewportIds.isEmpty() || !manager().hasSegmentation(id)) return makeFinishedFuture(false);

    const bool canLoad = !input.volumeId.isEmpty() && !input.imageIds.isEmpty();
    // Without a volume the stored voxels are only read; with one they are read once it is
    // there, refused unread when the file declares more voxels than it has.
    if (!canLoad && manager().volumeLabelmapData(id) == nullptr) loadStoredLabelmapOfRow(id);
    const seg::VolumeLabelmapData* labelmap = manager().volumeLabelmapData(id);

    if (labelmap != nullptr && !labelmap->referencedVolumeId.isEmpty()) {
        if (labelmap->referencedVolumeId == input.volumeId) {
            return makeFinishedFuture(attachSegmentationToViewports(id, input.viewportIds, activate));
        }
        qInfo() << "应用分割失败：分割参考 volume 与当前视图不一致" << "segmentationId=" << id
                << "referencedVolumeId=" << labelmap->referencedVolumeId << "targetVolumeId=" << input.volumeId;
        return makeFinishedFuture(false);
    }
    if (!canLoad) return makeFinishedFuture(false);
    return render::cache::createAndCacheVolume(input.volumeId, input.imageIds)
        .then(QCoreApplication::instance(), [input, activate](const render::cache::IImageVolume& volume) {
            const SegmentationService& service = SegmentationService::instance();
            const QString& segmentationId = input.segmentationId;
            // The segmentation may have been deleted, or its labelmap loaded or bound, while
            // the volume loaded: decide on what is there now.
            if (manager().volumeLabelmapData(segmentationId) == nullptr &&
                !service.loadStoredLabelmapOfRow(segmentationId, seg::labelmapVoxelCount(dimensionsOf(volume)))) {
                return false;
            }
            const bool hasLabelmap = manager().volumeLabelmapData(segmentationId) != nullptr;
            const bool bound =
                hasLabelmap
                    ? service.bindStoredVolumeLabelmap(segmentationId, input.seriesId, input.volumeId, volume)
                    : service.bindNewVolumeLabelmap(segmentationId, input.seriesId, input.volumeId, volume);
            return bound && service.attachSegmentationToViewports(segmentationId, input.viewportIds, activate);
        });
}

} // namespace services
