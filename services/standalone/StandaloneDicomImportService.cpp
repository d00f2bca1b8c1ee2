#include "services/standalone/StandaloneDicomImportService.h"

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportProbe.h"
#include "services/standalone/StandaloneDicomImportSupport.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace services::standalone {
namespace {

QString appDataFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.trimmed().isEmpty()) {
        folder = QDir::currentPath() + QStringLiteral("/data");
    }
    return folder;
}

// A stored file is replaced only by the same SOP instance (an unreadable one may be replaced).
bool replacesOnlyItsOwnInstance(const QString& destination, const QString& sopInstanceUid)
{
    if (!QFileInfo::exists(destination)) {
        return true;
    }
    const std::optional<QString> stored = importing::storedSopInstanceUid(destination);
    if (stored && *stored != sopInstanceUid) {
        qWarning() << "存储文件属于另一个 SOP 实例，未覆盖" << "path=" << destination << "sopInstanceUid=" << sopInstanceUid
                   << "storedSopInstanceUid=" << *stored;
        return false;
    }
    return true;
}

// Copies one candidate into the store; the empty text when it could not be stored.
QString storeCandidate(const QString& candidate, const StandaloneDicomInstanceRecord& record, const QString& root)
{
    const QString studyName = importing::sanitizeName(record.studyInstanceUid);
    const QString seriesName = importing::sanitizeName(record.seriesInstanceUid);
    const QString sopName = importing::storedInstanceName(record.sopInstanceUid);
    const QString folder = QDir::cleanPath(QDir(root).absoluteFilePath(studyName + QLatin1Char('/') + seriesName));
    const QString destination = QDir::cleanPath(QDir(folder).absoluteFilePath(QStringLiteral("%1.dcm").arg(sopName)));
    // Nothing is written outside the store, whatever the file's UIDs say...
    if (!importing::isInsideDirectory(destination, root)) {
        return {};
    }
    // ...nor through a study or series folder that is a link leading out of it.
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    QString level = QDir::cleanPath(root);
    for (const QString& name : {studyName, seriesName}) {
        level += QLatin1Char('/') + name;
        if (!QFileInfo::exists(level)) {
            QDir().mkdir(level);
        }
        const QString realLevel = QFileInfo(level).canonicalFilePath();
        if (realRoot.isEmpty() || realLevel.isEmpty() || !importing::isInsideDirectory(realLevel, realRoot)) {
            return {};
        }
    }
    if (candidate == destination) {
        return destination;
    }
    if (!replacesOnlyItsOwnInstance(destination, record.sopInstanceUid)) {
        return {};
    }
    if (!importing::copyIntoPlace(candidate, destination)) {
        return {};
    }
    return QFileInfo(destination).absoluteFilePath();
}

// Files read and waiting to be stored; stored and written in one transaction when the
// batch is full or old enough, so other writers of the library never wait long.
constexpr qsizetype kBatchFileCount = 64;
constexpr qint64 kBatchAgeMs = 250;

struct PendingBatch {
    QStringList candidates;
    QList<StandaloneDicomInstanceRecord> records;
    QElapsedTimer age;

    void add(const QString& candidate, StandaloneDicomInstanceRecord record)
    {
        if (records.isEmpty()) age.start();
        candidates.append(candidate);
        records.append(std::move(record));
    }
    bool due() const
    {
        return records.size() >= kBatchFileCount || (!records.isEmpty() && age.hasExpired(kBatchAgeMs));
    }
};

// Copies the batch's files into the store and writes their rows, holding the store against
// deletions meanwhile, and counts each file as imported or failed.
void storeBatch(PendingBatch& batch, const QString& root, importing::SeriesSnapshot& before,
                StandaloneDicomImportResult& result)
{
    if (batch.records.isEmpty()) return;
    QMutexLocker storeLock(&importing::managedStoreMutex());
    importing::captureSeriesBeforeWrite(before, batch.records);
    QList<StandaloneDicomInstanceRecord> stored;
    stored.reserve(batch.records.size());
    for (qsizetype i = 0; i < batch.records.size(); ++i) {
        StandaloneDicomInstanceRecord& record = batch.records[i];
        record.filePath = storeCandidate(batch.candidates.at(i), record, root);
        if (record.filePath.isEmpty()) {
            ++result.failedFileCount;
            continue;
        }
        record.fileUri = QUrl::fromLocalFile(record.filePath).toString(QUrl::FullyEncoded);
        stored.append(record);
    }
    const int written = StandaloneDicomDatabase::instance().upsertInstances(stored);
    result.importedFileCount += written;
    result.failedFileCount += int(stored.size()) - written;
    batch = PendingBatch();
}

} // namespace

StandaloneDicomImportService& StandaloneDicomImportService::instance()
{
    static StandaloneDicomImportService service;
    return service;
}

QList<models::StudyDisplaySetGroup> StandaloneDicomImportService::loadStudyDisplaySetGroups()
{
    StandaloneDicomDatabase& database = StandaloneDicomDatabase::instance();
    database.init();
    return database.loadStudyDisplaySetGroups();
}

QFuture<StandaloneDicomImportResult> StandaloneDicomImportService::importPaths(const QStringList& paths)
{
    return QtConcurrent::run(QThreadPool::globalInstance(), &StandaloneDicomImportService::runImport, paths);
}

QString StandaloneDicomImportService::managedDicomDir() const
{
    const QString base = appDataFolder();
    QDir baseDir(base);
    if (!baseDir.exists()) {
        baseDir.mkpath(QStringLiteral("."));
    }
    const QString root = QFileInfo(QDir(baseDir.absolutePath()).absoluteFilePath(QStringLiteral("managed-dicom")))
                             .absoluteFilePath();
    QDir rootDir(root);
    if (!rootDir.exists()) {
        rootDir.mkpath(QStringLiteral("."));
    }
    return rootDir.absolutePath();
}

QString StandaloneDicomImportService::aiSegmentationOutputDir() const
{
    QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.trimmed().isEmpty()) {
        cache = QDir::currentPath() + QStringLiteral("/cache");
    }
    return QDir(cache).filePath(QStringLiteral("ai/totalsegmentator/outputs"));
}

StandaloneDicomImportResult StandaloneDicomImportService::runImport(const QStringList& paths)
{
    StandaloneDicomDatabase& database = StandaloneDicomDatabase::instance();
    database.init();

    StandaloneDicomImportResult result;
    importing::SeriesSnapshot before;
    const QStringList candidates = importing::collectCandidates(paths);
    result.totalFileCount = static_cast<int>(candidates.size());
    if (!candidates.isEmpty()) {
        const QString root = instance().managedDicomDir();
        StandaloneDicomImportProbe probe(candidates);
        PendingBatch batch;
        for (int index = 0; index < candidates.size(); ++index) {
            const QString& candidate = candidates.at(index);
            // GDCM reads an outside file in this process only after it survived the reader process.
            std::optional<StandaloneDicomInstanceRecord> record;
            if (probe.passed(index)) {
                record = importing::readInstanceRecord(candidate);
            }
            if (!record) {
                ++result.failedFileCount;
                ++result.refusedFileCount;
            } else {
                batch.add(candidate, std::move(*record));
            }
            if (batch.due()) storeBatch(batch, root, before, result);
        }
        storeBatch(batch, root, before, result);
    }

    result.groups = database.loadStudyDisplaySetGroups();
    result.changedSeriesInstanceUids = importing::changedSeriesInstanceUids(before, result.groups);
    return result;
}

} // namespace services::standalone
