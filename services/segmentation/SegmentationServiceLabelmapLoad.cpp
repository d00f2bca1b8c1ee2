// Reading a segmentation's stored labelmap file back into the segmentation state.
#include "services/segmentation/SegmentationService.h"

#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/NiftiLabelmapImport.h"
#include "services/standalone/StandaloneDicomDatabase.h"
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

// This one log line serves both the reader's no-voxel error and a read that returns no voxels.
void logEmpty(const QString& segmentationId, const QString& path)
{
    qInfo() << "分割持久化体素懒加载失败：NIfTI 为空" << "segmentationId=" << segmentationId << "path=" << path;
}

// The reader's key for a file that declares more voxels than allowed.
constexpr char kTooLargeKey[] = "dialog.niftiImport.error.tooManyVoxels";

// TooLarge is the only outcome that makes the loader report failure.
enum class StoredRead { Read, Unreadable, TooLarge };

// The stored file read on this thread; nothing, after a log line, when it cannot be read.
// An unreadable file counts as an empty labelmap: it must never stop the caller.
StoredRead readStoredLabelmap(const QString& segmentationId, const QString& path, qint64 maxVoxels,
                              TotalSegmentatorLabelmapImportResult* read)
{
    try {
        *read = segmentationImport::importTotalSegmentatorLabelmap(path, std::nullopt, maxVoxels);
        return StoredRead::Read;
    } catch (const std::exception& error) {
        if (qstrcmp(error.what(), kNoVoxelKey) == 0) {
            // There is no return here, so this case ends as Unreadable, which the caller treats as
            // success with nothing loaded.
            logEmpty(segmentationId, path); // all erased: an empty labelmap
        } else if (qstrcmp(error.what(), kTooLargeKey) == 0) {
            qWarning() << "分割持久化体素懒加载失败：NIfTI 声明的体素数超出上限，文件保留未读" << "segmentationId=" << segmentationId
                       << "path=" << path << "maxVoxels=" << maxVoxels;
            return StoredRead::TooLarge;
        } else {
            qWarning() << "分割持久化体素懒加载失败：NIfTI 无法读取，按空标签图处理" << "segmentationId=" << segmentationId
                       << "path=" << path << "reason=" << QString::fromUtf8(error.what());
        }
    } catch (...) {
        qWarning() << "分割持久化体素懒加载失败：NIfTI 无法读取，按空标签图处理" << "segmentationId=" << segmentationId
                   << "path=" << path;
    }
    return StoredRead::Unreadable;
}

} // namespace

// This returns false only when the file declares more voxels than maxVoxels. An empty id or path,
// a missing, unreadable or empty file, a labelmap that cannot be ensured, or a size mismatch all
// return true and leave the state unchanged.
bool SegmentationService::loadPersistedLabelmapVoxels(const QString& segmentationId,
                                                      const standalone::StandaloneSegmentationRecord& row,
                                                      qint64 maxVoxels) const
{
    const QString& path = row.labelmapPath;
    if (segmentationId.isEmpty() || path.isEmpty()) return true;
    if (!QFileInfo(path).isFile()) {
        qInfo() << "分割持久化体素懒加载跳过：文件不存在" << "segmentationId=" << segmentationId << "path=" << path;
        return true;
    }
    TotalSegmentatorLabelmapImportResult read;
    switch (readStoredLabelmap(segmentationId, path, maxVoxels, &read)) {
    case StoredRead::TooLarge:
        return false;
    case StoredRead::Unreadable:
        return true;
    case StoredRead::Read:
        break;
    }
    if (read.voxels.isEmpty()) {
        logEmpty(segmentationId, path);
        return true;
    }

    seg::SegmentationStateManager& manager = seg::SegmentationStateManager::instance();
    // The labelmap is sized from the file's width, height and depth, with no volume id attached.
    if (!manager.ensureVolumeLabelmap(segmentationId, segmentationId, QString(), {read.width, read.height, read.depth})) {
        return true;
    }
    QList<int>* scalars = manager.mutableVolumeLabelmapScalarData(segmentationId);
    // The buffer is replaced only when it holds exactly as many voxels as were read, so an
    // existing labelmap with another size is kept.
    if (scalars == nullptr || scalars->size() != read.voxels.size()) return true;
    *scalars = std::move(read.voxels);
    qInfo() << "分割持久化体素懒加载完成" << "segmentationId=" << segmentationId << "path=" << path
            << "nonZeroVoxels=" << read.nonZeroVoxels;
    return true;
}

bool SegmentationService::loadStoredLabelmapOfRow(const QString& segmentationId, qint64 maxVoxels) const
{
    const std::optional<standalone::StandaloneSegmentationRecord> row =
        standalone::StandaloneDicomDatabase::instance().loadSegmentation(segmentationId);
    // A missing row, or a row without a labelmap path, counts as nothing to load.
    if (!row || row->labelmapPath.isEmpty()) return true;
    return loadPersistedLabelmapVoxels(segmentationId, *row, maxVoxels);
}

} // namespace services
