/*
 * Imports DICOM files into the managed store and the library, and loads the library along with a
 * record of what is wrong with it. runImport first checks whether the library is read-only, then
 * clears abandoned import files and walks the given paths. Each candidate file is made readable
 * through the import journal, checked by one of two reader processes, and only then read in this
 * process. Each file it reads goes to an ImportBatchStore, which writes on its own thread. At the
 * end the library is reloaded, and the series snapshot the store took before writing tells which
 * series changed. The service keeps no state between calls; each call works through the database
 * singleton and the folders derived from the standard locations.
 */
#include "services/standalone/StandaloneDicomImportService.h"

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportJournal.h"
#include "services/standalone/StandaloneDicomImportProbe.h"
#include "services/standalone/StandaloneDicomImportStore.h"
#include "services/standalone/StandaloneDicomImportSupport.h"
#include "services/standalone/StandaloneDicomImportWalk.h"
#include "services/standalone/StandaloneLibraryTasks.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace services::standalone {
namespace {

// Falls back to a "data" folder under the working directory when Qt reports no writable app-data
// location, or only whitespace.
QString appDataFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.trimmed().isEmpty()) {
        folder = QDir::currentPath() + QStringLiteral("/data");
    }
    return folder;
}

// Shared by the walk's refusals and the journal's refusals; the caller does the counting.
void logRefused(const QString& path, const QString& reason)
{
    qWarning() << "DICOM 文件不能导入" << "path=" << path << "reason=" << reason;
}

} // namespace

// A function-local static is built once, on first use, and C++ makes that initialisation
// thread-safe.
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
    StandaloneLibraryProblems found;
    // The window waits neither for the clean-up nor for another program that holds the store.
    found.cleanUp = importing::removeAbandonedImportFilesWhenStoreIsFree(managedDicomDir());
    QList<models::StudyDisplaySetGroup> groups = database.loadStudyDisplaySetGroups();
    // The states are checked in order and only the first one found is reported: damaged, then not
    // openable, then not writable.
    if (database.isDamaged()) {
        found.damagedDatabasePath = database.databasePath();
        found.damageReason = database.damageReason();
    } else if (database.cannotBeOpened()) {
        found.unopenedDatabasePath = database.databasePath();
    } else if (database.cannotBeWritten()) {
        found.unwritableFolder = database.libraryFolder();
    }
    // Frames whose stored file is gone are dropped from groups, and their paths are gathered in
    // found.missingFilePaths; the log names only the count and the first path.
    removeFramesOfMissingFiles(groups, found.missingFilePaths);
    if (!found.missingFilePaths.isEmpty()) {
        qWarning() << "影像库中有存储文件丢失" << "count=" << found.missingFilePaths.size()
                   << "path=" << found.missingFilePaths.first();
    }
    // problems is optional; found is copied out only when a target is given.
    if (problems) *problems = found;
    return groups;
}

QStringList StandaloneDicomImportService::takeJournalsSetAside() const
{
    return importing::takeJournalsSetAside();
}

// runImport is static, so QtConcurrent calls it with no object, on the pool from libraryTaskPool,
// and the future carries its result.
QFuture<StandaloneDicomImportResult> StandaloneDicomImportService::importPaths(const QStringList& paths)
{
    return QtConcurrent::run(libraryTaskPool(), &StandaloneDicomImportService::runImport, paths);
}

// The store always sits in a "managed-dicom" folder under the app-data folder, and the path is
// returned absolute even when the folders could not be, or were not, created.
QString StandaloneDicomImportService::managedDicomDir() const
{
    const QString base = appDataFolder();
    QDir baseDir(base);
    // Nothing is made in the folder of a read-only library.
    const bool readOnly = StandaloneDicomDatabase::instance().isReadOnly();
    if (!baseDir.exists() && !readOnly) {
        baseDir.mkpath(QStringLiteral("."));
    }
    const QString root = QFileInfo(QDir(baseDir.absolutePath()).absoluteFilePath(QStringLiteral("managed-dicom")))
                             .absoluteFilePath();
    QDir rootDir(root);
    if (!rootDir.exists() && !readOnly) {
        rootDir.mkpath(QStringLiteral("."));
    }
    return rootDir.absolutePath();
}

// Cache location, or "cache" under the working directory, followed by the fixed subfolder path;
// QDir::filePath only joins the parts.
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
    // init runs on this worker thread before isReadOnly is consulted.
    database.init();

    StandaloneDicomImportResult result;
    // Every count stays zero here, but the groups are still loaded so the caller can show the
    // library as it is.
    if (database.isReadOnly()) {
        // Nothing is read or stored that the library could not record.
        qWarning() << "DICOM 导入已跳过：影像库为只读" << "path=" << database.databasePath();
        result.readOnlyDatabasePath = database.databasePath();
        result.groups = database.loadStudyDisplaySetGroups();
        return result;
    }
    // Stays empty when the walk yields no files, and then no series is reported as changed.
    importing::SeriesSnapshot before;
    // runImport is static, so the store root comes through the singleton.
    const QString root = instance().managedDicomDir();
    // Unlike the load path, this clean-up runs inline before anything of this import is written.
    importing::removeAbandonedImportFiles(root);

    const importing::CandidateWalk walk = importing::walkCandidates(paths);
    for (const importing::RefusedEntry& refused : walk.refused) logRefused(refused.path, refused.reason);
    // Walk refusals count as failed and refused from the start, so total = imported + failed holds
    // at the end; 5 files and 2 refused give a total of 7 and 2 failed.
    result.totalFileCount = int(walk.files.size() + walk.refused.size());
    result.failedFileCount = int(walk.refused.size());
    result.refusedFileCount = int(walk.refused.size());
    if (!walk.files.isEmpty()) {
        importing::ImportJournal journal(root);
        QStringList candidates;
        candidates.reserve(walk.files.size());
        for (const QByteArray& file : walk.files) {
            QString reason;
            // An empty path, given with a reason, means the journal refused the file; it counts as
            // both failed and refused and never reaches a probe.
            const QString candidate = journal.readablePath(file, &reason);
            if (candidate.isEmpty()) {
                logRefused(QFile::decodeName(file), reason);
                ++result.failedFileCount;
                ++result.refusedFileCount;
            } else {
                candidates.append(candidate);
            }
        }
        // Two reader processes take alternate files, so the check keeps pace with the rest.
        QStringList alternate[2];
        // With candidates 0 to 4, the even probe gets 0, 2 and 4 and the odd probe gets 1 and 3;
        // index / 2 is then the file's place in its own probe's list, so candidate 3 is the odd
        // probe's entry 1.
        for (int index = 0; index < candidates.size(); ++index) alternate[index % 2].append(candidates.at(index));
        StandaloneDicomImportProbe evenProbe(alternate[0]);
        StandaloneDicomImportProbe oddProbe(alternate[1]);
        importing::ImportBatchStore store(root, journal);
        for (int index = 0; index < candidates.size(); ++index) {
            const QString& candidate = candidates.at(index);
            // GDCM reads an outside file in this process only after it survived a reader process.
            StandaloneDicomImportProbe& probe = index % 2 == 0 ? evenProbe : oddProbe;
            std::optional<StandaloneDicomInstanceRecord> record;
            // The file is read in this process only when its probe reports that it passed.
            if (probe.passed(index / 2)) {
                record = importing::readInstanceRecord(candidate);
            }
            // A probe or read failure still polls the store, so a pending batch that is old enough
            // is handed over even while files keep failing.
            if (!record) {
                ++result.failedFileCount;
                ++result.refusedFileCount;
                store.poll();
            } else {
                store.add(candidate, std::move(*record));
            }
        }
        // finish flushes the last batch and waits for the writer; its failures are files that
        // could not be copied or whose rows were not written.
        const importing::ImportBatchStore::Outcome stored = store.finish();
        result.importedFileCount += stored.importedFileCount;
        result.failedFileCount += stored.failedFileCount;
        before = stored.before;
    }

    // Reloaded only after the writer has finished, so the comparison sees every committed row.
    result.groups = database.loadStudyDisplaySetGroups();
    result.changedSeriesInstanceUids = importing::changedSeriesInstanceUids(before, result.groups);
    return result;
}

} // namespace services::standalone
