// Deleting series and clearing local data: members of StandaloneDicomImportService.
#include "services/standalone/StandaloneDicomImportService.h"

#include "data/dicom/cache/DiskCache.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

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

    {
        // An import into the series waits until its rows and files are gone, or finishes first.
        QMutexLocker storeLock(&importing::managedStoreMutex());
        QStringList filePaths;
        result.success = database.deleteSeries(seriesInstanceUid, &filePaths);
        if (result.success) {
            const QString root = instance().managedDicomDir();
            for (const QString& path : filePaths) {
                importing::removeStoredFile(path, root, result.deletedFileCount, result.failedFileCount);
            }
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

    QStringList uids = seriesInstanceUids;
    uids.removeDuplicates();
    const QString root = instance().managedDicomDir();
    for (const QString& uid : uids) {
        if (uid.isEmpty()) {
            continue;
        }
        QMutexLocker storeLock(&importing::managedStoreMutex());
        QStringList filePaths;
        if (!database.deleteSeries(uid, &filePaths)) {
            continue;
        }
        result.deletedSeriesInstanceUids.append(uid);
        for (const QString& path : filePaths) {
            importing::removeStoredFile(path, root, result.deletedFileCount, result.failedFileCount);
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
    QMutexLocker storeLock(&importing::managedStoreMutex());
    result.success = database.clearAllLocalData(&result.rowsCleared);
    // Once the rows are gone the stored files go too, even when the file could not be rebuilt.
    if (!result.rowsCleared) {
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
