#pragma once

#include "services/models/StudyDisplaySetGroup.h"
#include "services/standalone/StandaloneDicomImportResult.h"
#include "services/standalone/StandaloneLibraryProblems.h"
#include "services/standalone/StandaloneLocalDataDeletionResults.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

namespace services::standalone {

// Brings DICOM files into the managed store and the library, and takes series and all
// local data out again. Long work runs as one task on the global thread pool; the
// service itself holds no state.
class StandaloneDicomImportService {
public:
    static StandaloneDicomImportService& instance();

    // The library's study list, read on the calling thread as the program starts, and frames
    // whose stored file is gone are left out. Files that imports and deletions killed midway
    // left without rows are removed meanwhile on a thread of its own, as soon as the store is
    // free (never waited for here). What is wrong with the library goes to problems when given.
    QList<models::StudyDisplaySetGroup> loadStudyDisplaySetGroups(StandaloneLibraryProblems* problems = nullptr);

    // Files and folders (searched recursively, hidden names skipped).
    QFuture<StandaloneDicomImportResult> importPaths(const QStringList& paths);

    QFuture<StandaloneDicomDeleteSeriesResult> deleteSeries(const QString& seriesInstanceUid);
    QFuture<StandaloneDicomDeleteSeriesBatchResult> deleteSeriesBatch(const QStringList& seriesInstanceUids);
    QFuture<StandaloneDicomClearLocalDataResult> clearAllLocalData();

    // Root of the managed store; missing folders are created unless the library is read-only.
    QString managedDicomDir() const;
    // Output folder of the outside segmentation tool; nothing is created.
    QString aiSegmentationOutputDir() const;

    // Journals of the clean-up that were set aside (renamed, kept) because they could not be
    // read, each handed out once, for the window to name.
    QStringList takeJournalsSetAside() const;

    // The task bodies, run on the calling thread.
    static StandaloneDicomImportResult runImport(const QStringList& paths);
    static StandaloneDicomDeleteSeriesResult runDeleteSeries(const QString& seriesInstanceUid);
    static StandaloneDicomDeleteSeriesBatchResult runDeleteSeriesBatch(const QStringList& seriesInstanceUids);
    static StandaloneDicomClearLocalDataResult runClearAllLocalData();

    StandaloneDicomImportService(const StandaloneDicomImportService&) = delete;
    StandaloneDicomImportService& operator=(const StandaloneDicomImportService&) = delete;

private:
    StandaloneDicomImportService() = default;
};

} // namespace services::standalone
