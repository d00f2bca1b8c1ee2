// Reading a segmentation's stored labelmap file back into the segmentation state.
#include "services/segmentation/SegmentationService.h"

#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/NiftiLabelmapImport.h"
#include "services/standalone/StandaloneSegmentationRecord.h"

#include <QDebug>
#include <QFileInfo>

#include <exception>
#include <optional>

namespace services {
namespace {

namespace seg = render::tools::stateManagement::segmentation;
using segmentationImport::TotalSegmentatorLabelmapImportResult;

// The reader's key for a file without any voxel of 1 or more.
constexpr char kNoVoxelKey[] = "dialog.niftiImport.error.noValidMaskVoxel";

void logEmpty(const QString& segmentationId, const QString& path)
{
    qInfo() << "分割持久化体素懒加载失败：NIfTI 为空" << "segmentationId=" << segmentationId << "path=" << path;
}

// The stored file read on this thread; nothing, after a log line, when it cannot be read.
// An unreadable file counts as an empty labelmap: it must never stop the caller.
std::optional<TotalSegmentatorLabelmapImportResult> readStoredLabelmap(const QString& segmentationId,
                                                                       const QString& path)
{
    try {
        return segmentationImport::importTotalSegmentatorLabelmap(path);
    } catch (const std::exception& error) {
        if (qstrcmp(error.what(), kNoVoxelKey) == 0) {
            logEmpty(segmentationId, path); // all erased: an empty labelmap
        } else {
            qWarning() << "分割持久化体素懒加载失败：NIfTI 无法读取，按空标签图处理" << "segmentationId=" << segmentationId
                       << "path=" << path << "reason=" << QString::fromUtf8(error.what());
        }
    } catch (...) {
        qWarning() << "分割持久化体素懒加载失败：NIfTI 无法读取，按空标签图处理" << "segmentationId=" << segmentationId
                   << "path=" << path;
    }
    return std::nullopt;
}

} // namespace

void SegmentationService::loadPersistedLabelmapVoxels(const QString& segmentationId,
                                                      const standalone::StandaloneSegmentationRecord& row) const
{
    const QString& path = row.labelmapPath;
    if (segmentationId.isEmpty() || path.isEmpty()) return;
    if (!QFileInfo(path).isFile()) {
        qInfo() << "分割持久化体素懒加载跳过：文件不存在" << "segmentationId=" << segmentationId << "path=" << path;
        return;
    }
    std::optional<TotalSegmentatorLabelmapImportResult> read = readStoredLabelmap(segmentationId, path);
    if (!read) return;
    if (read->voxels.isEmpty()) {
        logEmpty(segmentationId, path);
        return;
    }

    seg::SegmentationStateManager& manager = seg::SegmentationStateManager::instance();
    if (!manager.ensureVolumeLabelmap(segmentationId, segmentationId, QString(),
                                      {read->width, read->height, read->depth})) {
        return;
    }
    QList<int>* scalars = manager.mutableVolumeLabelmapScalarData(segmentationId);
    if (scalars == nullptr || scalars->size() != read->voxels.size()) return;
    *scalars = std::move(read->voxels);
    qInfo() << "分割持久化体素懒加载完成" << "segmentationId=" << segmentationId << "path=" << path
            << "nonZeroVoxels=" << read->nonZeroVoxels;
}

} // namespace services
