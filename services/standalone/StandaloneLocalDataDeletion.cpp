// Deleting series and clearing local data: members of StandaloneDicomImportService.
#include "services/standalone/StandaloneDicomImportService.h"

#include "common/utils/NoFollowRemoval.h"
#include "data/dicom/cache/DiskCache.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportJournal.h"
#include "services/standalone/StandaloneDicomImportSupport.h"
#include "services/standalone/StandaloneLibraryTasks.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace services::standalone {
namespace {

// Deletes a series' rows, then its stored files, which are noted durably before the rows go so
// that a sweep finishes a deletion killed midway. The caller holds the store. True when the
// rows were deleted.
bool deleteSeriesRowsAndFiles(const QString& seriesInstanceUid, const QString& root, int& deletedCount,
                              int& failedCount)
{
    StandaloneDicomDatabase& database = StandaloneDicomDatabase::instance();
    importing::RemovalJournal journal(root);
    // While the store is held no import changes the series, so these are the paths its deletion hands back.
    const QStringList noted = database.loadSeriesFilePaths(seriesInstanceUid);
    journal.note(noted);
    QStringList filePaths;
    const bool deleted = database.deleteSeries(seriesInstanceUid, &filePaths);
    if (deleted) {
        const QSet<QString> notedSet(noted.cbegin(), noted.cend());
        QStringList unnoted;
        for (const QString& path : std::as_const(filePaths)) {
            if (!notedSet.contains(path)) unnoted.append(path);
        }
        if (!unnoted.isEmpty()) journal.note(unnoted);
        importing::removeStoredFiles(filePaths, root, deletedCount, failedCount);
    }
    journal.finish(deleted);
    return deleted;
}

// Every file below the folder, hidden ones too; links are not followed.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(it.next());
    return files;
}

} // namespace

QFuture<StandaloneDicomDeleteSeriesResult> StandaloneDicomImportService::deleteSeries(const QString& seriesInstanceUid)
{
    return QtConcurrent::run(libraryTaskPool(), &StandaloneDicomImportService::runDeleteSeries, seriesInstanceUid);
}

QFuture<StandaloneDicomDeleteSeriesBatchResult> StandaloneDicomImportService::deleteSeriesBatch(
    const QStringList& seriesInstanceUids)
{
    return QtConcurrent::run(libraryTaskPool(), &StandaloneDicomImportService::runDeleteSeriesBatch,
                             seriesInstanceUids);
}

QFuture<StandaloneDicomClearLocalDataResult> StandaloneDicomImportService::clearAllLocalData()
{
    return QtConcurrent::run(libraryTaskPool(), &StandaloneDicomImportService::runClearAllLocalData);
}

StandaloneDicomDeleteSeriesResult StandaloneDicomImportService::runDeleteSeries(const QString& seriesInstanceUid)
{
    StandaloneDicomDeleteSeriesResult result;
    result.seriesInstanceUid = seriesInstanceUid;
    StandaloneDicomDatabase& database = StandaloneDicomDatabase::instance();
    database.init();
    if (database.isReadOnly()) {
        result.readOnlyDatabasePath = database.databasePath();
        result.groups = database.loadStudyDisplaySetGroups();
        return result;
    }

    {
        // An import into the series, in this program or another, waits until its rows and files
        // are gone, or finishes first.
        const QString root = instance().managedDicomDir();
        QMutexLocker storeLock(&importing::managedStoreMutex());
        importing::StoreWriteLock processLock(importing::importJournalFolder(root));
        result.success =
            deleteSeriesRowsAndFiles(seriesInstanceUid, root, result.deletedFileCount, result.failedFileCount);
    }
    result.groups = database.loadStudyDisplaySetGroups();
    return result;
}

StandaloneDicomDeleteSeriesBatchResult StandaloneDicomImportService::runDeleteSeriesBatch(
    const QStringList& seriesInstanceUids)
{
    StandaloneDicomDeleteSeriesBatchResult result;
    StandaloneDicomDatabase& database = StandaloneDicomDatabase::instance();
    database.init();
    if (database.isReadOnly()) {
        result.readOnlyDatabasePath = database.databasePath();
        result.groups = database.loadStudyDisplaySetGroups();
        return result;
    }

    QStringList uids = seriesInstanceUids;
    uids.removeDuplicates();
    const QString root = instance().managedDicomDir();
    for (const QString& uid : uids) {
        if (uid.isEmpty()) {
            continue;
        }
        QMutexLocker storeLock(&importing::managedStoreMutex());
        importing::StoreWriteLock processLock(importing::importJournalFolder(root));
        if (deleteSeriesRowsAndFiles(uid, root, result.deletedFileCount, result.failedFileCount)) {
            result.deletedSeriesInstanceUids.append(uid);
        }
    }
    result.groups = database.loadStudyDisplaySetGroups();
    return result;
}

StandaloneDicomClearLocalDataResult StandaloneDicomImportService::runClearAllLocalData()
{
    StandaloneDicomClearLocalDataResult result;
    StandaloneDicomDatabase& database = StandaloneDicomDatabase::instance();
    database.init();
    if (database.isReadOnly()) {
        result.readOnlyDatabasePath = database.databasePath();
        result.groups = database.loadStudyDisplaySetGroups();
        return result;
    }
    // Imports in this program and in others wait until the rows and the stored files are gone.
    const QString root = instance().managedDicomDir();
    QMutexLocker storeLock(&importing::managedStoreMutex());
    auto processLock = std::make_unique<importing::StoreWriteLock>(importing::importJournalFolder(root));
    auto journal = std::make_unique<importing::RemovalJournal>(root);
    journal->note(filesBelow(root));
    result.success = database.clearAllLocalData(&result.rowsCleared);
    // Once the rows are gone the stored files go too, even when the file could not be rebuilt.
    if (!result.rowsCleared) {
        journal->finish(false);
        journal.reset();
        processLock.reset();
        storeLock.unlock();
        result.groups = database.loadStudyDisplaySetGroups();
        return result;
    }

    // What lies below each folder goes, links as links; the folders themselves stay (either may
    // be a link to another disk).
    const QStringList folders = {root, instance().aiSegmentationOutputDir()};
    for (const QString& folder : folders) {
        if (folder.trimmed().isEmpty()) continue;
        const common::utils::RemovedEntries removed = common::utils::removeFolderContents(folder);
        result.removedFileCount += removed.files;
        result.failedFileCount += removed.failed;
    }
    QDir().mkpath(root);

    journal->finish(true);
    journal.reset();
    processLock.reset();
    storeLock.unlock();

    common::utils::RemovedEntries purged;
    data::dicom::cache::DiskCache::instance()->purge(&purged);
    result.removedFileCount += purged.files;
    result.failedFileCount += purged.failed;

    result.groups = database.loadStudyDisplaySetGroups();
    return result;
}

} // namespace services::standalone
