#pragma once

// Saving a segmentation's labelmap file on the global thread pool: the request is captured
// on the GUI thread, the task writes it and then records the file's path in the
// segmentation's metadata row. Nobody waits for the task; its outcome is logged.

#include "services/segmentation/LabelmapAtomicWrite.h"
#include "services/segmentation/NiftiLabelmapExport.h"

#include <QFuture>
#include <QString>

#include <optional>

namespace services {

// Everything a save task needs, owned by the task. The voxels are a snapshot the task only
// reads: input.voxels is an implicitly shared list, so handing it over copies no voxel; a
// caller that keeps its own per-slice snapshot hands it over as input.voxelSlices, where an
// edit detaches only the slices it touches. Requests of one file taken in a row while a
// write runs collapse into the newest one (see the ticket).
struct LabelmapWriteRequest {
    segmentationExport::NiftiLabelmapExportInput input; // path = finalPath
    QString finalPath;
    QString segmentationId;
    QString reason; // names the occasion of a persist request in the log
    LabelmapWriteTicket ticket;
};

// The log lines of one kind of save task: success (info), failure and exception (warning).
struct LabelmapSaveWording {
    QString done;
    QString failed;
    QString exception;
};

// The request for the segmentation's current volume labelmap, with its place in the write
// order taken now; nothing when the segmentation has no volume labelmap or no voxels.
// GUI thread.
std::optional<LabelmapWriteRequest> makeLabelmapWriteRequest(const QString& segmentationId);

// The task's body: writes the file, then sets the row's labelmap path on this thread's own
// database connection. Logs the outcome and never throws. False when the file could not be
// written (a write dropped for a newer one counts as done).
bool runLabelmapSaveTask(const LabelmapWriteRequest& request, const LabelmapSaveWording& wording);

// Runs the task on the global thread pool; the future holds the task's result.
QFuture<bool> startLabelmapSaveTask(LabelmapWriteRequest request, LabelmapSaveWording wording);

// Rewrites the segmentation's labelmap file from its current voxels, logging with the reason
// followed by "完成", "失败" or "异常". Does nothing for a segmentation without voxels; writes
// also for one without owner series. GUI thread; the callers drop the future.
QFuture<void> persistCurrentLabelmapAsync(const QString& segmentationId, const QString& reason);

} // namespace services
