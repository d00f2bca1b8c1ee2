/*
 * Builds, starts and runs background saves of a segmentation's volume labelmap.
 * makeLabelmapWriteRequest reads the segmentation state on the calling thread and gathers
 * everything the write needs into one request, including a reserved write ticket.
 * startLabelmapSaveTask moves that request into a task on the global thread pool. The task's body,
 * runLabelmapSaveTask, writes the file atomically and then records its path in the standalone
 * database. persistCurrentLabelmapAsync chains these steps and derives the three log texts from
 * one reason string. Every failure ends as a log line and a false or empty result, never as an
 * exception leaving the task.
 */
#include "services/segmentation/LabelmapSaveTask.h"

#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/SegmentationLabelmapGrid.h"
#include "services/segmentation/SegmentationService.h"
#include "services/standalone/StandaloneDicomDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace services {
namespace {

namespace seg = render::tools::stateManagement::segmentation;

} // namespace

// Returns nullopt when the segmentation is unknown, its stored entry is null, it has no volume
// labelmap or no voxels, the library is read-only, or the service gives no file path. Because the
// ticket is reserved last, only a complete request takes a place in the write order.
std::optional<LabelmapWriteRequest> makeLabelmapWriteRequest(const QString& segmentationId)
{
    const seg::SegmentationStateManager& manager = seg::SegmentationStateManager::instance();
    const auto stored = manager.state().segmentations.constFind(segmentationId);
    // The value is tested as well as the key, since a present id may map to a null entry.
    if (stored == manager.state().segmentations.cend() || !stored.value()) return std::nullopt;
    const seg::VolumeLabelmapData* volume = manager.volumeLabelmapData(segmentationId);
    if (volume == nullptr || volume->scalarData.isEmpty()) return std::nullopt;

    // Nothing is written under the folder of a read-only library.
    if (SegmentationService::libraryIsReadOnly()) return std::nullopt;
    const SegmentationService& service = SegmentationService::instance();
    LabelmapWriteRequest request;
    request.finalPath = service.segmentationLabelmapFilePath(segmentationId);
    if (request.finalPath.isEmpty()) return std::nullopt;
    request.segmentationId = segmentationId;
    request.input.path = request.finalPath;
    request.input.width = volume->dimensions[0];
    request.input.height = volume->dimensions[1];
    request.input.depth = volume->dimensions[2];
    request.input.voxels = volume->scalarData;
    request.input.labels = service.segmentListItems(*stored.value());
    request.input.grid = labelmapGrid(segmentationId, volume->dimensions);
    // Reserving on the calling thread, in the order requests are made, lets a later request for
    // the same path supersede this one while its write still waits.
    request.ticket = reserveLabelmapWrite(request.finalPath);
    return request;
}

bool runLabelmapSaveTask(const LabelmapWriteRequest& request, const LabelmapSaveWording& wording)
{
    // Read-only is checked again when the task runs, since the request may have been made before
    // the library's state changed.
    if (SegmentationService::libraryIsReadOnly()) {
        qWarning() << qUtf8Printable(wording.failed) << "reason=影像库为只读" << "segmentationId="
                   << request.segmentationId;
        return false;
    }
    try {
        // Each enumerator returns from its own case; control leaves the switch only for a value
        // outside the enum, and that ends in the final false.
        switch (writeLabelmapAtomically(request.input, request.finalPath, request.ticket)) {
        case LabelmapWriteOutcome::Written: {
            // The row is updated only after the file is in place. A failed update is logged as
            // metadataUpdated=false, but the save still counts as done.
            const bool updated = standalone::StandaloneDicomDatabase::instance().updateSegmentationLabelmapPath(
                request.segmentationId, request.finalPath, QDateTime::currentDateTime());
            qInfo() << qUtf8Printable(wording.done) << "segmentationId=" << request.segmentationId
                    << "path=" << request.finalPath << "metadataUpdated=" << (updated ? "true" : "false");
            return true;
        }
        // Counts as done, because a later request for this path holds the newer voxels.
        case LabelmapWriteOutcome::Superseded:
            qInfo() << "分割标签图保存跳过：已有更新的保存排在其后" << "segmentationId=" << request.segmentationId
                    << "path=" << request.finalPath;
            return true;
        case LabelmapWriteOutcome::Failed:
            qWarning() << qUtf8Printable(wording.failed) << "segmentationId=" << request.segmentationId
                       << "path=" << request.finalPath;
            return false;
        }
    } catch (const std::exception& error) {
        qWarning() << qUtf8Printable(wording.exception) << "segmentationId=" << request.segmentationId
                   << "reason=" << QString::fromUtf8(error.what());
    } catch (...) {
        qWarning() << qUtf8Printable(wording.exception) << "segmentationId=" << request.segmentationId;
    }
    return false;
}

QFuture<bool> startLabelmapSaveTask(LabelmapWriteRequest request, LabelmapSaveWording wording)
{
    // The lambda owns the moved request and wording, so they live as long as the task, whatever
    // becomes of the caller's objects.
    return QtConcurrent::run(QThreadPool::globalInstance(),
                             [request = std::move(request), wording = std::move(wording)] {
                                 return runLabelmapSaveTask(request, wording);
                             });
}

QFuture<void> persistCurrentLabelmapAsync(const QString& segmentationId, const QString& reason)
{
    std::optional<LabelmapWriteRequest> request = makeLabelmapWriteRequest(segmentationId);
    // A default future means nothing was started.
    if (!request) return QFuture<void>();
    request->reason = reason;
    LabelmapSaveWording wording{reason + QStringLiteral("完成"), reason + QStringLiteral("失败"),
                                reason + QStringLiteral("异常")};
    // Converting to QFuture<void> drops the bool result; the task runs whether or not the future
    // is kept.
    return QFuture<void>(startLabelmapSaveTask(std::move(*request), std::move(wording)));
}

} // namespace services
