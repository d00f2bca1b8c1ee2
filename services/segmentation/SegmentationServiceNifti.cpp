// NIfTI labelmaps in and out of the segmentation service, and volume segmentations.
#include "services/segmentation/SegmentationService.h"

#include "data/dicom/loaders/FutureForwarding.h"
#include "render/cache/ImageRecords.h"
#include "render/cache/VolumeAssembly.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/LabelmapSaveTask.h"
#include "services/segmentation/NiftiLabelmapExport.h"
#include "services/segmentation/NiftiLabelmapImport.h"
#include "services/segmentation/SegmentationLabelmapGrid.h"
#include "services/segmentation/SegmentationOwnerSeries.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace services {
namespace {

namespace seg = render::tools::stateManagement::segmentation;
using data::dicom::loaders::makeFinishedFuture;
using segmentationImport::TotalSegmentatorLabelmapImportResult;
using ImportResult = SegmentationService::ImportTotalSegmentatorLabelmapResult;
using ImportInput = SegmentationService::ImportTotalSegmentatorLabelmapInput;

seg::SegmentationStateManager& manager()
{
    return seg::SegmentationStateManager::instance();
}

// The reader's result turned into segmentation state (GUI thread).
ImportResult applyImportedLabelmap(const ImportInput& input, TotalSegmentatorLabelmapImportResult read)
{
    const SegmentationService& service = SegmentationService::instance();
    const QString id = input.segmentationId.isEmpty() ? SegmentationService::generateSegmentationId()
                                                      : input.segmentationId;
    ImportResult result;
    result.segmentationId = id;
    result.firstNonZeroSlice = read.firstNonZeroSlice;
    result.nonZeroVoxels = read.nonZeroVoxels;
    result.maxSegmentIndex = read.maxSegmentIndex;
    result.hasLabelNames = read.hasLabelNames;

    const QString label = input.label.isEmpty() ? read.name : input.label;
    QList<models::SegmentListItem> items = read.segments;
    for (models::SegmentListItem& item : items) item.segmentationId = id;
    if (!service.upsertLabelmapSegmentation(id, label, items)) return result;
    const std::array<int, 3> dimensions{read.width, read.height, read.depth};
    if (!manager().ensureVolumeLabelmap(id, id, QString(), dimensions)) return result;
    if (!input.imageIds.isEmpty()) service.linkStackLabelmapImages(id, input.imageIds, dimensions);
    QList<int>* voxels = manager().mutableVolumeLabelmapScalarData(id);
    if (voxels == nullptr || voxels->size() != read.voxels.size()) return result;
    *voxels = std::move(read.voxels);
    if (!input.viewportIds.isEmpty() && !service.attachSegmentationToViewports(id, input.viewportIds, true)) {
        return result;
    }
    if (!input.seriesId.isEmpty()) segmentationOwnerSeries().insert(id, input.seriesId);
    seg::SegmentationStateManager::instance().setActiveSegmentIndex(id, items.isEmpty() ? 1 : items.first().segmentIndex,
                                                                    true);
    manager().triggerSegmentationDataModified(id, {}, std::nullopt);
    service.saveSegmentationMetadata(id, QString());
    if (!segmentationOwnerSeries().value(id).isEmpty()) {
        persistCurrentLabelmapAsync(id, QStringLiteral("导入分割持久化保存"));
    }
    result.success = true;
    qInfo() << "TotalSegmentator 导入完成:" << "segmentationId=" << id << "segments=" << items.size()
            << "maxSegmentIndex=" << result.maxSegmentIndex << "hasLabelNames=" << (result.hasLabelNames ? "true" : "false")
            << "nonZeroVoxels=" << result.nonZeroVoxels << "firstNonZeroSlice=" << result.firstNonZeroSlice;
    return result;
}

} // namespace

// Resolves to the result of createSegmentationOnVolume once the volume is cached. The check fails
// at once if any of the three lists or ids is empty, because every later step needs all of them.
QFuture<bool> SegmentationService::addVolumeSegmentation(const AddSegmentationInput& input) const
{
    if (input.volumeId.isEmpty() || input.imageIds.isEmpty() || input.viewportIds.isEmpty()) {
        return makeFailedFuture(QStringLiteral("addVolumeSegmentation: volumeId、imageIds 和 viewportIds 不能为空"));
    }
    // The application object is the continuation's context, so createSegmentationOnVolume runs on
    // the application's thread. The volume passed in is not used; only its being cached matters.
    return render::cache::createAndCacheVolume(input.volumeId, input.imageIds)
        .then(QCoreApplication::instance(), [input](const render::cache::IImageVolume&) {
            return SegmentationService::instance().createSegmentationOnVolume(
                input, QStringLiteral("volume"), QStringLiteral("Volume Segmentation"), false);
        });
}

QFuture<SegmentationService::ImportTotalSegmentatorLabelmapResult>
SegmentationService::addVolumeSegmentationFromTotalSegmentatorPath(const ImportTotalSegmentatorLabelmapInput& input) const
{
    // An empty path gives a failed future at once, and no reader task is started.
    if (input.path.isEmpty()) {
        return data::dicom::loaders::makeFailedFuture<ImportResult>(
            QStringLiteral("addVolumeSegmentationFromTotalSegmentatorPath: path 不能为空"));
    }
    // read starts the reader on the global pool. The grid it is given, if any, lets the reader
    // reject files that do not fit it; std::nullopt means no grid check. Then, back on the
    // application's thread, read either rethrows the reader's message or applies the result.
    const auto read = [input](std::optional<nifti::VolumeGrid> expected) {
        // The reader's error travels as text: a pool task would wrap it and lose its key.
        return QtConcurrent::run(QThreadPool::globalInstance(),
                                 [path = input.path, expected]() -> std::pair<TotalSegmentatorLabelmapImportResult, QString> {
                                     try {
                                         return {segmentationImport::importTotalSegmentatorLabelmap(path, expected), {}};
                                     } catch (const std::exception& error) {
                                         return {{}, QString::fromUtf8(error.what())};
                                     }
                                 })
            .then(QCoreApplication::instance(),
                  [input](std::pair<TotalSegmentatorLabelmapImportResult, QString> read) {
                      // Rethrowing here makes the returned future fail with the reader's own
                      // message, so callers see it rather than a default-filled result.
                      if (!read.second.isEmpty()) throw std::runtime_error(read.second.toStdString());
                      // Applying happens in this continuation, not in the pool task, because it
                      // changes segmentation state.
                      return applyImportedLabelmap(input, std::move(read.first));
                  });
    };
    // Without both a volume id and image ids, no grid is known and the file is read as it is.
    // Otherwise the volume's continuation returns read's future, and unwrap flattens the two into
    // one.
    if (input.volumeId.isEmpty() || input.imageIds.isEmpty()) return read(std::nullopt);
    // With the series named, its volume gives the grid every file is placed on, checked from the
    // headers before any voxel is read or allocated.
    return render::cache::createAndCacheVolume(input.volumeId, input.imageIds)
        .then(QCoreApplication::instance(), [read](const render::cache::IImageVolume& volume) { return read(volumeGridOf(volume)); })
        .unwrap();
}

QFuture<bool> SegmentationService::exportSegmentationToNifti(const ExportSegmentationInput& input) const
{
    // Missing arguments make a failed future. A missing segmentation or labelmap, in contrast,
    // only makes a future that finishes with false.
    if (input.segmentationId.isEmpty() || input.path.isEmpty()) {
        return makeFailedFuture(QStringLiteral("exportSegmentationToNifti: segmentationId 和 path 不能为空"));
    }
    const std::optional<seg::Segmentation> segmentation = manager().getSegmentation(input.segmentationId);
    const seg::VolumeLabelmapData* volume = manager().volumeLabelmapData(input.segmentationId);
    // An empty voxel list counts as nothing to export, so no file is written for it.
    if (!segmentation || volume == nullptr || volume->scalarData.isEmpty()) return makeFinishedFuture(false);
    segmentationExport::NiftiLabelmapExportInput exportInput;
    exportInput.path = input.path;
    exportInput.width = volume->dimensions[0];
    exportInput.height = volume->dimensions[1];
    exportInput.depth = volume->dimensions[2];
    exportInput.voxels = volume->scalarData; // shared, not copied
    exportInput.labels = segmentListItems(*segmentation);
    // The grid comes from the segmentation id and the labelmap's dimensions, so it matches the
    // width, height and depth set above.
    exportInput.grid = labelmapGrid(input.segmentationId, volume->dimensions);
    // exportInput is captured by value, so the pool task reads no state manager data while it
    // runs. An exporter exception is turned into text, as in the import path.
    return QtConcurrent::run(QThreadPool::globalInstance(),
                             [exportInput]() -> std::pair<bool, QString> {
                                 try {
                                     return {segmentationExport::exportNiftiLabelmap(exportInput), {}};
                                 } catch (const std::exception& error) {
                                     return {false, QString::fromUtf8(error.what())};
                                 }
                             })
        .then([](const std::pair<bool, QString>& written) {
            // A non-empty message is rethrown so the future fails with it. Otherwise the
            // exporter's own bool is the result.
            if (!written.second.isEmpty()) throw std::runtime_error(written.second.toStdString());
            return written.first;
        });
}

} // namespace services
