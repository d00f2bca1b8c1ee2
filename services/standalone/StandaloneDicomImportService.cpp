#include "services/standalone/StandaloneDicomImportService.h"

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportProbe.h"
#include "services/standalone/StandaloneDicomImportSupport.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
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
    const QList<models::StudyDisplaySetGroup> before = database.loadStudyDisplaySetGroups();

    StandaloneDicomImportResult result;
    const QStringList candidates = importing::collectCandidates(paths);
    result.totalFileCount = static_cast<int>(candidates.size());
    if (!candidates.isEmpty()) {
        const QString root = instance().managedDicomDir();
        StandaloneDicomImportProbe probe(candidates);
        for (int index = 0; index < candidates.size(); ++index) {
            const QString& candidate = candidates.at(index);
            // GDCM reads an outside file in this process only after it survived the reader process.
            std::optional<StandaloneDicomInstanceRecord> record;
            if (probe.passed(index)) {
                record = importing::readInstanceRecord(candidate);
            }
            if (!record) {
                ++result.failedFileCount;
                continue;
            }
            record->filePath = storeCandidate(candidate, *record, root);
            if (record->filePath.isEmpty()) {
                ++result.failedFileCount;
                continue;
            }
            record->fileUri = QUrl::fromLocalFile(record->filePath).toString(QUrl::FullyEncoded);
            if (database.upsertInstance(*record)) {
                ++result.importedFileCount;
            } else {
                ++result.failedFileCount;
            }
        }
    }

    result.groups = database.loadStudyDisplaySetGroups();
    result.changedSeriesInstanceUids = importing::changedSeriesInstanceUids(before, result.groups);
    return result;
}

} // namespace services::standalone
