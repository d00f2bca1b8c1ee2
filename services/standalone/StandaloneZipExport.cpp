/*
 * Runs one series export by looking up the series' stored file paths, turning them into uniquely
 * named zip entries and handing them to the zip writer. The writer's outcome is then folded into a
 * result that also names the series and the target file. exportSeriesToZip is the asynchronous
 * entry point, and runExport does the same work on the calling thread.
 */
#include "services/standalone/StandaloneZipExport.h"

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneLibraryTasks.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace services::standalone {

StandaloneDicomExportService& StandaloneDicomExportService::instance()
{
    static StandaloneDicomExportService service;
    return service;
}

QFuture<StandaloneDicomExportSeriesResult> StandaloneDicomExportService::exportSeriesToZip(
    const QString& seriesInstanceUid, const QString& zipPath)
{
    // The returned future resolves to runExport's result, and the task runs on the pool that
    // libraryTaskPool() returns.
    return QtConcurrent::run(libraryTaskPool(), &StandaloneDicomExportService::runExport, seriesInstanceUid, zipPath);
}

StandaloneDicomExportSeriesResult StandaloneDicomExportService::runExport(const QString& seriesInstanceUid,
                                                                          const QString& zipPath)
{
    StandaloneDicomExportSeriesResult result;
    result.seriesInstanceUid = seriesInstanceUid;
    result.zipFilePath = zipPath;
    // Blank or whitespace-only arguments fail before the database is queried, so no paths are
    // counted as skipped.
    if (seriesInstanceUid.trimmed().isEmpty() || zipPath.trimmed().isEmpty()) {
        result.errorCode = static_cast<int>(StandaloneDicomExportErrorCode::InvalidParameters);
        return result;
    }

    const QStringList filePaths = StandaloneDicomDatabase::instance().loadSeriesFilePaths(seriesInstanceUid);
    // skippedFileCount is filled here and kept in the result even when the write fails later.
    const QList<zip::ExportEntry> entries = zip::buildExportEntries(filePaths, &result.skippedFileCount);
    const zip::WriteOutcome outcome = zip::writeArchive(entries, zipPath);
    result.errorCode = outcome.errorCode;
    result.errorDetail = outcome.errorDetail;
    result.success = outcome.errorCode == 0;
    // The count comes only from a committed archive, so any failure reports 0 exported files.
    result.exportedFileCount = result.success ? outcome.entryCount : 0;
    return result;
}

} // namespace services::standalone
