// Deleting series and clearing local data: members of StandaloneDicomImportService.
#include "services/standalone/StandaloneDicomImportService.h"

#include "data/dicom/cache/DiskCache.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportJournal.h"
#include "services/standalone/StandaloneDicomImportSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace services::standalone {

QFuture<StandaloneDicomDeleteSeriesResult> StandaloneDicomImportService::deleteSeries(const QString& seriesInstanceUid)
{
    return QtConcurrent::run(QThreadPool::globalInstance(), &StandaloneDicomImportService::runDeleteSeries,
                             seriesInstanceUid);
}

QFuture<StandaloneDicomDeleteSeriesBatchResult> StandaloneDicomImportService::deleteSeriesBatch(
    const QStringList& seriesInstanceUids)
{
    return QtConcurrent::run(QThreadPool::globalInstance(), &StandaloneDicomImportService::runDeleteSeriesBatch,
                             seriesInstanceUids);
}

QFuture<StandaloneDicomClearLocalDataResult> StandaloneDicomImportService::clearAllLocalData()
{
    return QtConcurrent::run(QThreadPool::globalInstance(), &StandaloneDicomImportService::runClearAllLocalData);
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
        QStringList filePaths;
        result.success = database.deleteSeries(seriesInstanceUid, &filePaths);
        if (result.success) {
            importing::removeStoredFiles(filePaths, root, result.deletedFileCount, result.failedFileCount);
        }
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
        QStringList filePaths;
        if (!database.deleteSeries(uid, &filePaths)) {
            continue;
        }
        result.deletedSeriesInstanceUids.append(uid);
        importing::removeStoredFiles(filePaths, root, result.deletedFileCount, result.failedFileCount);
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
    QMutexLocker storeLock(&importing::managedStoreMutex());
    auto processLock =
        std::make_unique<importing::StoreWriteLock>(importing::importJournalFolder(instance().managedDicomDir()));
    result.success = database.clearAllLocalData(&result.rowsCleared);
    // Once the rows are gone the stored files go too, even when the file could not be rebuilt.
    if (!result.rowsCleared) {
        processLock.reset();
        storeLock.unlock();
        result.groups = database.loadStudyDisplaySetGroups();
        return result;
    }

    const QStringList folders = {instance().managedDicomDir(), instance().aiSegmentationOutputDir()};
    for (const QString& folder : folders) {
        const int count = importing::countFolderFiles(folder);
        if (folder.trimmed().isEmpty()) {
            result.failedFileCount += count;
            continue;
        }
        QDir dir(folder);
        if (!dir.exists() || dir.removeRecursively()) {
            if (QDir().mkpath(folder)) {
                result.removedFileCount += count;
            } else {
                result.failedFileCount += count;
            }
        } else {
            result.failedFileCount += count;
        }
    }

    processLock.reset();
    storeLock.unlock();

    data::dicom::cache::DiskCache* frameCache = data::dicom::cache::DiskCache::instance();
    const int cachedCount = importing::countFolderFiles(frameCache->cacheDirPath());
    if (frameCache->purge()) {
        result.removedFileCount += cachedCount;
    } else {
        result.failedFileCount += cachedCount;
    }

    result.groups = database.loadStudyDisplaySetGroups();
    return result;
}

} // namespace services::standalone
