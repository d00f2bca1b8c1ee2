#include "services/standalone/StandaloneDicomImportService.h"

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportJournal.h"
#include "services/standalone/StandaloneDicomImportProbe.h"
#include "services/standalone/StandaloneDicomImportSupport.h"
#include "services/standalone/StandaloneDicomImportWalk.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

// Where a candidate is stored, its folders made; the empty text when it cannot be stored there.
QString prepareDestination(const StandaloneDicomInstanceRecord& record, const QString& root)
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
    return destination;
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
// deletions meanwhile, and counts each file as imported or failed. The files are noted in the
// journal before they are copied, so a kill before the commit leaves nothing unaccounted for.
void storeBatch(PendingBatch& batch, const QString& root, importing::ImportJournal& journal,
                importing::SeriesSnapshot& before, StandaloneDicomImportResult& result)
{
    if (batch.records.isEmpty()) return;
    QMutexLocker storeLock(&importing::managedStoreMutex());
    importing::StoreWriteLock processLock(importing::importJournalFolder(root));
    importing::captureSeriesBeforeWrite(before, batch.records);

    QStringList destinations(batch.records.size());
    QStringList copied;
    for (qsizetype i = 0; i < batch.records.size(); ++i) {
        destinations[i] = prepareDestination(batch.records.at(i), root);
        if (!destinations.at(i).isEmpty() && batch.candidates.at(i) != destinations.at(i)) {
            copied.append(destinations.at(i));
        }
    }
    const bool noted = journal.notePending(copied);

    QList<StandaloneDicomInstanceRecord> stored;
    stored.reserve(batch.records.size());
    for (qsizetype i = 0; i < batch.records.size(); ++i) {
        StandaloneDicomInstanceRecord& record = batch.records[i];
        const QString& candidate = batch.candidates.at(i);
        const QString& destination = destinations.at(i);
        const bool inPlace = !destination.isEmpty() && candidate == destination;
        const bool storable = inPlace
            || (!destination.isEmpty() && noted && replacesOnlyItsOwnInstance(destination, record.sopInstanceUid)
                && importing::copyIntoPlace(candidate, destination));
        if (!storable) {
            ++result.failedFileCount;
            continue;
        }
        record.filePath = QFileInfo(destination).absoluteFilePath();
        record.fileUri = QUrl::fromLocalFile(record.filePath).toString(QUrl::FullyEncoded);
        stored.append(record);
    }
    const int written = StandaloneDicomDatabase::instance().upsertInstances(stored);
    journal.clearPending();
    result.importedFileCount += written;
    result.failedFileCount += int(stored.size()) - written;
    batch = PendingBatch();
}

void logRefused(const QString& path, const QString& reason)
{
    qWarning() << "DICOM 文件不能导入" << "path=" << path << "reason=" << reason;
}

} // namespace

StandaloneDicomImportService& StandaloneDicomImportService::instance()
{
    static StandaloneDicomImportService service;
    return service;
}

QList<models::StudyDisplaySetGroup> StandaloneDicomImportService::loadStudyDisplaySetGroups(
    StandaloneLibraryProblems* problems)
{
    StandaloneDicomDatabase& database = StandaloneDicomDatabase::instance();
    database.init();
    importing::removeAbandonedImportFiles(managedDicomDir());
    QList<models::StudyDisplaySetGroup> groups = database.loadStudyDisplaySetGroups();
    StandaloneLibraryProblems found;
    if (database.isDamaged()) {
        found.damagedDatabasePath = database.databasePath();
        found.damageReason = database.damageReason();
    }
    removeFramesOfMissingFiles(groups, found.missingFilePaths);
    if (!found.missingFilePaths.isEmpty()) {
        qWarning() << "影像库中有存储文件丢失" << "count=" << found.missingFilePaths.size()
                   << "path=" << found.missingFilePaths.first();
    }
    if (problems) *problems = found;
    return groups;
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
    const QString root = instance().managedDicomDir();
    importing::removeAbandonedImportFiles(root);

    const importing::CandidateWalk walk = importing::walkCandidates(paths);
    for (const importing::RefusedEntry& refused : walk.refused) logRefused(refused.path, refused.reason);
    result.totalFileCount = int(walk.files.size() + walk.refused.size());
    result.failedFileCount = int(walk.refused.size());
    if (!walk.files.isEmpty() && database.isDamaged()) {
        // Nothing is stored that the damaged library could not record.
        qWarning() << "DICOM 导入已跳过：影像库数据库文件已损坏" << "path=" << database.databasePath();
        result.failedFileCount = result.totalFileCount;
    } else if (!walk.files.isEmpty()) {
        importing::ImportJournal journal(root);
        QStringList candidates;
        candidates.reserve(walk.files.size());
        for (const QByteArray& file : walk.files) {
            QString reason;
            const QString candidate = journal.readablePath(file, &reason);
            if (candidate.isEmpty()) {
                logRefused(QFile::decodeName(file), reason);
                ++result.failedFileCount;
            } else {
                candidates.append(candidate);
            }
        }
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
            } else {
                batch.add(candidate, std::move(*record));
            }
            if (batch.due()) storeBatch(batch, root, journal, before, result);
        }
        storeBatch(batch, root, journal, before, result);
    }

    result.groups = database.loadStudyDisplaySetGroups();
    result.changedSeriesInstanceUids = importing::changedSeriesInstanceUids(before, result.groups);
    return result;
}

} // namespace services::standalone
