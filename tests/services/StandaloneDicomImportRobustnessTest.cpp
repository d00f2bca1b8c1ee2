// Import against hostile inputs and races: links to FIFOs and devices, a deletion racing two
// imports of its series (in this program and in another), an import killed while it writes,
// one whose rows cannot be committed, deletions killed while they remove files, and a sweep
// left for later racing this program's import. The library is checked with the sqlite3 tool
// against the files in the managed store.
#include "services/standalone/StandaloneDicomImportService.h"

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportJournal.h"
#include "services/standalone/StandaloneDicomImportSupport.h"
#include "services/standalone/StandaloneDicomImportWalk.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/services/StandaloneDicomImportTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace importtest;
namespace importing = services::standalone::importing;

namespace {

const QString kStudy = QStringLiteral("1.2.826.0.1.3680043.8.498.700");
const QString kSeries = kStudy + QStringLiteral(".1");

// Runs SQL on a library file with the sqlite3 tool; rows as "a|b" lines.
QStringList sqliteOn(const QString& databasePath, const QString& sql)
{
    const ProcessOutput output =
        runTool(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"), QStringLiteral("-cmd"),
                                            QStringLiteral(".timeout 10000"), databasePath, sql});
    EXPECT_EQ(output.exitCode, 0) << sql.toStdString() << ": " << output.err.toStdString();
    const QString out = QString::fromUtf8(output.out).trimmed();
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << QFileInfo(it.next()).absoluteFilePath();
    files.sort();
    return files;
}

// What must hold of a library at any moment, even right after its writer was killed: the file
// is sound, every instance has all its frames, its series and study rows and its stored file,
// and every file in the store belongs to an instance.
void expectConsistentLibrary(const QString& databasePath, const QString& storeRoot)
{
    EXPECT_EQ(sqliteOn(databasePath, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
    EXPECT_EQ(sqliteOn(databasePath,
                       QStringLiteral("SELECT sop_instance_uid FROM standalone_instances i WHERE number_of_frames != "
                                      "(SELECT COUNT(*) FROM standalone_frames f WHERE f.sop_instance_uid = "
                                      "i.sop_instance_uid) OR NOT EXISTS (SELECT 1 FROM standalone_series s WHERE "
                                      "s.series_instance_uid = i.series_instance_uid)")),
              QStringList());
    EXPECT_EQ(sqliteOn(databasePath, QStringLiteral("SELECT series_instance_uid FROM standalone_series s WHERE NOT "
                                                    "EXISTS (SELECT 1 FROM standalone_studies t WHERE "
                                                    "t.study_instance_uid = s.study_instance_uid)")),
              QStringList());
    const QStringList rows = sqliteOn(databasePath, QStringLiteral("SELECT file_path FROM standalone_instances"));
    const QSet<QString> referenced(rows.cbegin(), rows.cend());
    for (const QString& path : referenced) {
        EXPECT_TRUE(QFileInfo(path).isFile()) << "row without file " << path.toStdString();
    }
    for (const QString& file : filesBelow(storeRoot)) {
        EXPECT_TRUE(referenced.contains(file)) << "file without row " << file.toStdString();
    }
}

class StandaloneDicomImportRobustnessTest : public LibraryFixture {};

} // namespace

TEST_F(StandaloneDicomImportRobustnessTest, FifosDevicesAndLinksToThemAreRefusedBeforeAnythingReadsThem)
{
    const QString folder = path(QStringLiteral("input"));
    QDir().mkpath(folder);
    ASSERT_TRUE(
        QFile::copy(testsupport::pydicomFile(QStringLiteral("CT_small.dcm")), folder + QStringLiteral("/good.dcm")));
    const QString fifo = path(QStringLiteral("outside.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/inside.fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(fifo, folder + QStringLiteral("/link-to-fifo.dcm")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/link-to-zero.dcm")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/missing.dcm"), folder + QStringLiteral("/dangling.dcm")));

    struct Case {
        const char* name;
        QString path;
        bool regular;
    };
    const Case cases[] = {
        {"regular file", folder + QStringLiteral("/good.dcm"), true},
        {"FIFO", fifo, false},
        {"link to a FIFO", folder + QStringLiteral("/link-to-fifo.dcm"), false},
        {"link to a device", folder + QStringLiteral("/link-to-zero.dcm"), false},
        {"device", QStringLiteral("/dev/zero"), false},
        {"dangling link", folder + QStringLiteral("/dangling.dcm"), false},
        {"folder", folder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importing::isRegularFileAfterLinks(c.path), c.regular);
    }

    QElapsedTimer elapsed;
    elapsed.start();
    const auto result = resultOf(StandaloneDicomImportService::instance().importPaths(
        {folder, folder + QStringLiteral("/link-to-fifo.dcm"), folder + QStringLiteral("/link-to-zero.dcm"),
         QStringLiteral("/dev/zero"), fifo}));
    EXPECT_LT(elapsed.elapsed(), 30000); // the reader's 120 s stall limit was never reached
    // Four entries of the folder, and the device and FIFO given directly; the links given again
    // are counted once.
    EXPECT_EQ(result.totalFileCount, 7);
    EXPECT_EQ(result.importedFileCount, 1);
    EXPECT_EQ(result.failedFileCount, 6);
    EXPECT_EQ(result.refusedFileCount, 6);
    expectConsistentLibrary(StandaloneDicomDatabase::instance().databasePath(), managedRoot());
}

TEST_F(StandaloneDicomImportRobustnessTest, DeletingASeriesWhileTwoImportsWriteItLeavesNoFileWithoutRow)
{
    constexpr int kFiles = 40;
    generateSeries(path(QStringLiteral("a")), kStudy, kSeries, kFiles);
    ASSERT_NO_FATAL_FAILURE(generateSeries(path(QStringLiteral("b")), kStudy, kSeries, kFiles));
    auto& service = StandaloneDicomImportService::instance();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(resultOf(service.importPaths({path(QStringLiteral("a"))})).importedFileCount, kFiles);
        auto first = service.importPaths({path(QStringLiteral("a"))});
        auto second = service.importPaths({path(QStringLiteral("b"))});
        int deletions = 0;
        // Delete again and again for as long as the imports write.
        while (!(first.isFinished() && second.isFinished()) || deletions == 0) {
            const auto deleted = resultOf(service.deleteSeries(kSeries));
            EXPECT_TRUE(deleted.success);
            EXPECT_EQ(deleted.failedFileCount, 0); // every row it removed had its file
            ++deletions;
        }
        EXPECT_EQ(resultOf(first).failedFileCount, 0);
        EXPECT_EQ(resultOf(second).failedFileCount, 0);
        expectConsistentLibrary(StandaloneDicomDatabase::instance().databasePath(), managedRoot());
    }

    // A last deletion leaves neither rows nor files.
    const auto deleted = resultOf(service.deleteSeries(kSeries));
    EXPECT_TRUE(deleted.success);
    EXPECT_EQ(StandaloneDicomDatabase::instance().localDataSummary().instanceCount, 0);
    EXPECT_EQ(filesBelow(managedRoot()), QStringList());
}

// Run by KilledImportsLeaveASoundLibrary in a child process that is killed while it imports.
TEST(StandaloneDicomImportChild, ImportsTheFolderItIsGiven)
{
    const QString folder = qEnvironmentVariable("SEREVIN_TEST_IMPORT_CHILD_FOLDER");
    if (folder.isEmpty()) GTEST_SKIP() << "runs only as the child of KilledImportsLeaveASoundLibrary";
    // The parent's library, not the fresh one of this process.
    qputenv("XDG_DATA_HOME", qgetenv("SEREVIN_TEST_IMPORT_CHILD_DATA"));
    const auto result = StandaloneDicomImportService::runImport({folder});
    EXPECT_EQ(result.failedFileCount, 0);
}

// Run by KilledImportsLeaveASoundLibrary in a child process: the study list load of a start.
TEST(StandaloneDicomImportChild, LoadsTheLibraryAsAtStartUp)
{
    const QByteArray data = qgetenv("SEREVIN_TEST_IMPORT_CHILD_DATA");
    if (data.isEmpty() || !qEnvironmentVariableIsEmpty("SEREVIN_TEST_IMPORT_CHILD_FOLDER")) {
        GTEST_SKIP() << "runs only as the child of KilledImportsLeaveASoundLibrary";
    }
    qputenv("XDG_DATA_HOME", data);
    services::standalone::StandaloneLibraryProblems problems;
    StandaloneDicomImportService::instance().loadStudyDisplaySetGroups(&problems);
    problems.cleanUp.waitForFinished();
}

TEST_F(StandaloneDicomImportRobustnessTest, KilledImportsLeaveASoundLibraryAndTheNextImportCompletesIt)
{
    constexpr int kFiles = 300;
    const QString folder = path(QStringLiteral("series"));
    generateSeries(folder, kStudy, kSeries, kFiles);
    // The children's library, in a folder of its own.
    const QString home = path(QStringLiteral("child-data"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SEREVIN_TEST_IMPORT_CHILD_FOLDER"), folder);
    environment.insert(QStringLiteral("SEREVIN_TEST_IMPORT_CHILD_DATA"), home);
    QString databasePath;
    QString storeRoot;

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--gtest_filter=StandaloneDicomImportChild.*")});
        child.start();
        ASSERT_TRUE(child.waitForStarted());

        // Kill it once it has committed more than in the round before, while it still writes.
        const int killAt = 64 * (round + 1) + 1;
        QDeadlineTimer deadline(120000);
        while (child.state() == QProcess::Running && !deadline.hasExpired()) {
            if (databasePath.isEmpty()) {
                const QStringList found = filesBelow(home);
                for (const QString& file : found) {
                    if (file.endsWith(QStringLiteral("/standalone_dicom_library.sqlite"))) databasePath = file;
                }
            }
            if (!databasePath.isEmpty()) {
                // The tables may not exist yet: a failed count is no count.
                const ProcessOutput count = runTool(
                    QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"), databasePath,
                                                QStringLiteral("SELECT COUNT(*) FROM standalone_instances")});
                if (count.exitCode == 0 && count.out.trimmed().toInt() >= killAt) break;
            }
            child.waitForFinished(20);
        }
        ASSERT_EQ(child.state(), QProcess::Running) << "the import ended before it could be killed";
        child.kill();
        ASSERT_TRUE(child.waitForFinished(30000));
        ASSERT_FALSE(databasePath.isEmpty());
        storeRoot = QFileInfo(databasePath).absolutePath() + QStringLiteral("/managed-dicom");

        // Copied files whose rows were not committed yet are the only files without rows...
        QStringList rows = sqliteOn(databasePath, QStringLiteral("SELECT file_path FROM standalone_instances"));
        const QSet<QString> referenced(rows.cbegin(), rows.cend());
        EXPECT_GE(referenced.size(), killAt);
        int strays = 0;
        for (const QString& file : filesBelow(storeRoot)) strays += referenced.contains(file) ? 0 : 1;
        // ...and the next start removes them, touching no file a row references.
        QProcess start;
        QProcessEnvironment startEnvironment = environment;
        startEnvironment.remove(QStringLiteral("SEREVIN_TEST_IMPORT_CHILD_FOLDER"));
        start.setProcessEnvironment(startEnvironment);
        start.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=StandaloneDicomImportChild.LoadsTheLibraryAsAtStartUp")});
        ASSERT_TRUE(start.waitForFinished(120000));
        EXPECT_EQ(start.exitCode(), 0) << start.readAllStandardOutput().toStdString();
        SCOPED_TRACE(testing::Message() << strays << " files without rows after the kill");
        expectConsistentLibrary(databasePath, storeRoot);
        // Each stored file is whole: the copy of its source.
        for (const QString& stored : referenced) {
            const int number = QFileInfo(stored).completeBaseName().section(QLatin1Char('.'), -1).toInt();
            const QString source = folder + QStringLiteral("/slice%1.dcm").arg(number - 1, 4, 10, QLatin1Char('0'));
            EXPECT_TRUE(sameBytes(source, stored)) << stored.toStdString();
        }
    }

    // Left alone, the child finishes the import.
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StandaloneDicomImportChild.*")});
    ASSERT_TRUE(child.waitForFinished(300000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    EXPECT_EQ(sqliteOn(databasePath, QStringLiteral("SELECT COUNT(*) FROM standalone_instances")),
              QStringList{QString::number(kFiles)});
    expectConsistentLibrary(databasePath, storeRoot);
}

// Another program's import holds the store's lock from its first copy to its commit; a deletion or
// a clear here waits for it, so no import lands between their row deletion and their file removal.
TEST_F(StandaloneDicomImportRobustnessTest, DeletionAndClearingWaitWhileAnotherProgramHoldsTheStore)
{
    const QString folder = path(QStringLiteral("series"));
    generateSeries(folder, kStudy, kSeries, 3);
    auto& service = StandaloneDicomImportService::instance();
    const QString database = StandaloneDicomDatabase::instance().databasePath();

    struct Case {
        const char* name;
        std::function<QFuture<void>()> run;
    };
    const Case cases[] = {
        {"deletion", [&] { return QFuture<void>(service.deleteSeries(kSeries)); }},
        {"group deletion", [&] { return QFuture<void>(service.deleteSeriesBatch({kSeries})); }},
        {"clearing", [&] { return QFuture<void>(service.clearAllLocalData()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(resultOf(service.importPaths({folder})).importedFileCount, 3);
        // The other program takes the lock as its import does, and keeps it until told.
        StoreLockHolder holder(managedRoot());
        ASSERT_TRUE(holder.holding());
        QFuture<void> removal = c.run();
        QThread::msleep(1500);
        EXPECT_FALSE(removal.isFinished()) << "it did not wait for the other program";
        EXPECT_EQ(sqliteOn(database, QStringLiteral("SELECT COUNT(*) FROM standalone_instances")), QStringList{"3"});
        EXPECT_EQ(filesBelow(managedRoot()).size(), 3);
        holder.release();
        removal.waitForFinished();
        EXPECT_EQ(sqliteOn(database, QStringLiteral("SELECT COUNT(*) FROM standalone_instances")), QStringList{"0"});
        EXPECT_EQ(filesBelow(managedRoot()), QStringList());
    }
}

TEST_F(StandaloneDicomImportRobustnessTest, CopiesWhoseRowsCouldNotBeCommittedStayJournaledUntilASweep)
{
    const QString folder = path(QStringLiteral("series"));
    generateSeries(folder, kStudy, kSeries, 1);
    const QString database = StandaloneDicomDatabase::instance().databasePath();
    const QString journals = importing::importJournalFolder(managedRoot());
    const auto journalFiles = [&journals] {
        return QDir(journals).entryList({QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden);
    };

    // Another program holds the library's write lock until the import has given up waiting.
    QProcess holder;
    holder.start(testsupport::systemPython(), {QStringLiteral("-c"), QStringLiteral(R"(
import sqlite3, sys
con = sqlite3.connect(sys.argv[1], isolation_level=None)
con.execute("BEGIN IMMEDIATE")
print("locked", flush=True)
sys.stdin.read()
con.execute("ROLLBACK")
)"),
                                               database});
    ASSERT_TRUE(holder.waitForReadyRead(30000)) << holder.readAllStandardError().toStdString();
    const auto locked = resultOf(StandaloneDicomImportService::instance().importPaths({folder}));
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_EQ(locked.importedFileCount, 0);
    EXPECT_EQ(locked.failedFileCount, 1);

    // The copy is in the store without rows, named by the journal the import left behind...
    EXPECT_EQ(filesBelow(managedRoot()).size(), 1);
    EXPECT_EQ(sqliteOn(database, QStringLiteral("SELECT COUNT(*) FROM standalone_instances")), QStringList{"0"});
    EXPECT_EQ(journalFiles().size(), 1);
    // ...until the next sweep (at the next import or start) removes it with the journal.
    EXPECT_EQ(importing::removeAbandonedImportFiles(managedRoot()), 1);
    EXPECT_EQ(journalFiles(), QStringList());
    expectConsistentLibrary(database, managedRoot());
    EXPECT_EQ(filesBelow(managedRoot()), QStringList());

    // With the lock free the same file imports, and its journal goes with the import.
    EXPECT_EQ(resultOf(StandaloneDicomImportService::instance().importPaths({folder})).importedFileCount, 1);
    EXPECT_EQ(journalFiles(), QStringList());
    expectConsistentLibrary(database, managedRoot());
}

namespace {

// Wakes when a file is deleted from a folder, as soon as the kernel tells.
class DeletionWatch {
public:
    explicit DeletionWatch(const QString& folder)
        : fd_(::inotify_init1(IN_CLOEXEC))
    {
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_DELETE) >= 0;
    }
    ~DeletionWatch()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    bool watching() const { return watching_; }
    // True once a deletion was reported; false when none came within timeoutMs.
    bool waitForDeletion(int timeoutMs)
    {
        pollfd ready{fd_, POLLIN, 0};
        return ::poll(&ready, 1, timeoutMs) > 0;
    }

private:
    int fd_ = -1;
    bool watching_ = false;
};

int storedFileCount(const QString& folder)
{
    return int(QDir(folder).entryList(QDir::Files | QDir::Hidden).size());
}

} // namespace

// Run by ADeletionKilledWhileItRemovesFilesIsFinishedByTheNextStart in a child process that is
// killed while it removes files: a series deletion, a group deletion or a clearing.
TEST(StandaloneStoreRemovalChild, RemovesWhatItIsTold)
{
    const QString removal = qEnvironmentVariable("SEREVIN_TEST_REMOVAL_CHILD");
    if (removal.isEmpty()) GTEST_SKIP() << "runs only as the child of ADeletionKilledWhileItRemovesFiles...";
    qputenv("XDG_DATA_HOME", qgetenv("SEREVIN_TEST_IMPORT_CHILD_DATA"));
    if (removal == QStringLiteral("series")) {
        EXPECT_TRUE(StandaloneDicomImportService::runDeleteSeries(kSeries).success);
    } else if (removal == QStringLiteral("group")) {
        EXPECT_EQ(StandaloneDicomImportService::runDeleteSeriesBatch({kSeries}).deletedSeriesInstanceUids.size(), 1);
    } else {
        EXPECT_TRUE(StandaloneDicomImportService::runClearAllLocalData().success);
    }
}

// A removal killed after its rows went and before its last file did: the next start removes what
// it left, as noted before the rows went, and nothing that a row still names.
TEST_F(StandaloneDicomImportRobustnessTest, ADeletionKilledWhileItRemovesFilesIsFinishedByTheNextStart)
{
    constexpr int kFiles = 2000;
    const QString keptSeries = kStudy + QStringLiteral(".2");
    const QString database = StandaloneDicomDatabase::instance().databasePath();
    const QString seriesFolder = managedRoot() + QLatin1Char('/') + kStudy + QLatin1Char('/') + kSeries;
    const QString journals = importing::importJournalFolder(managedRoot());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child works on this process's library.
    environment.insert(QStringLiteral("SEREVIN_TEST_IMPORT_CHILD_DATA"), qEnvironmentVariable("XDG_DATA_HOME"));

    struct Case {
        const char* name;
        QString removal;
        bool keepsOtherSeries;
    };
    const Case cases[] = {
        {"deletion", QStringLiteral("series"), true},
        {"group deletion", QStringLiteral("group"), true},
        {"clearing", QStringLiteral("clear"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A kill lands where it lands: a few tries give one between the first and the last removal.
        int leftByKill = 0;
        QStringList kept;
        for (int attempt = 0; attempt < 4 && (leftByKill == 0 || leftByKill == kFiles); ++attempt) {
            resetLibrary();
            QDir(journals).removeRecursively();
            storeLinkedSeries(work.path(), kStudy, kSeries, kFiles);
            kept = storeLinkedSeries(work.path(), kStudy, keptSeries, 3);
            // A deletion of the other series killed before its commit left its journal: its
            // files are still named by rows.
            QByteArray noted;
            for (const QString& file : kept) noted += QDir(managedRoot()).relativeFilePath(file).toUtf8() + '\n';
            ASSERT_TRUE(writeFile(journals + QStringLiteral("/1-0123456789abcdef.journal"), noted));

            DeletionWatch watch(seriesFolder);
            ASSERT_TRUE(watch.watching());
            environment.insert(QStringLiteral("SEREVIN_TEST_REMOVAL_CHILD"), c.removal);
            QProcess child;
            child.setProcessEnvironment(environment);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=StandaloneStoreRemovalChild.*")});
            ASSERT_TRUE(child.waitForStarted());
            bool deleting = false;
            QDeadlineTimer deadline(120000);
            while (!deleting && child.state() == QProcess::Running && !deadline.hasExpired()) {
                deleting = watch.waitForDeletion(50);
                if (!deleting) child.waitForFinished(0);
            }
            if (deleting) ::kill(pid_t(child.processId()), SIGKILL);
            ASSERT_TRUE(child.waitForFinished(30000));
            ASSERT_TRUE(deleting) << "the child removed no file: " << child.readAllStandardOutput().toStdString();
            leftByKill = storedFileCount(seriesFolder);
        }
        ASSERT_GT(leftByKill, 0) << "no kill landed before the last removal";
        ASSERT_LT(leftByKill, kFiles) << "no kill landed after the first removal";
        // The rows went first: the files left are named by none.
        EXPECT_EQ(sqliteOn(database, QStringLiteral("SELECT COUNT(*) FROM standalone_instances WHERE "
                                                    "series_instance_uid = '%1'")
                                         .arg(kSeries)),
                  QStringList{QStringLiteral("0")});

        QProcess start;
        QProcessEnvironment startEnvironment = environment;
        startEnvironment.remove(QStringLiteral("SEREVIN_TEST_REMOVAL_CHILD"));
        start.setProcessEnvironment(startEnvironment);
        start.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=StandaloneDicomImportChild.LoadsTheLibraryAsAtStartUp")});
        ASSERT_TRUE(start.waitForFinished(120000));
        EXPECT_EQ(start.exitCode(), 0) << start.readAllStandardOutput().toStdString();

        SCOPED_TRACE(testing::Message() << leftByKill << " files left by the kill");
        expectConsistentLibrary(database, managedRoot());
        EXPECT_FALSE(QFileInfo::exists(seriesFolder));
        for (const QString& file : kept) EXPECT_EQ(QFileInfo::exists(file), c.keepsOtherSeries) << file.toStdString();
        EXPECT_EQ(QDir(journals).entryList({QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden), QStringList());
    }
}

// A sweep left for later, because another program held the store as this one started, takes the
// store as any sweep does: this program's import of the very files a killed import left copies
// of, and its deletion of another series, keep what they need whichever runs first.
TEST_F(StandaloneDicomImportRobustnessTest, ASweepLeftForLaterRemovesNothingThatThisProgramsImportNeeds)
{
    const QString folder = path(QStringLiteral("series"));
    generateSeries(folder, kStudy, kSeries, 3);
    const QString otherFolder = path(QStringLiteral("other"));
    const QString otherSeries = kStudy + QStringLiteral(".2");
    generateSeries(otherFolder, kStudy, otherSeries, 2);
    auto& service = StandaloneDicomImportService::instance();
    ASSERT_EQ(resultOf(service.importPaths({otherFolder})).importedFileCount, 2);

    // A killed import copied the first slice to where this import stores it, and one file of a
    // series that no import brings again.
    const QString seriesFolder = managedRoot() + QLatin1Char('/') + kStudy + QLatin1Char('/') + kSeries;
    const QString copied = seriesFolder + QLatin1Char('/') + kSeries + QStringLiteral(".1.dcm");
    const QString orphan = seriesFolder + QStringLiteral("/9.9.9.dcm");
    QDir().mkpath(seriesFolder);
    ASSERT_TRUE(QFile::copy(folder + QStringLiteral("/slice0000.dcm"), copied));
    ASSERT_TRUE(QFile::copy(folder + QStringLiteral("/slice0001.dcm"), orphan));
    const QDir root(managedRoot());
    ASSERT_TRUE(writeFile(importing::importJournalFolder(managedRoot()) + QStringLiteral("/1-fedcba9876543210.journal"),
                          (root.relativeFilePath(copied) + QLatin1Char('\n') + root.relativeFilePath(orphan) +
                           QLatin1Char('\n'))
                              .toUtf8()));

    StoreLockHolder holder(managedRoot());
    ASSERT_TRUE(holder.holding());
    const QFuture<int> sweep = importing::removeAbandonedImportFilesWhenStoreIsFree(managedRoot());
    auto imported = service.importPaths({folder});
    auto deleted = service.deleteSeries(otherSeries);
    EXPECT_TRUE(importing::abandonedImportFilesSweepPending());
    EXPECT_TRUE(QFileInfo::exists(orphan));
    holder.release();

    EXPECT_EQ(resultOf(imported).importedFileCount, 3);
    EXPECT_TRUE(resultOf(deleted).success);
    ASSERT_TRUE(stacktest::waitUntil([] { return !importing::abandonedImportFilesSweepPending(); }));
    EXPECT_EQ(sweep.results().size(), 1) << "the sweep ran";
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_TRUE(sameBytes(folder + QStringLiteral("/slice0000.dcm"), copied));
    expectConsistentLibrary(StandaloneDicomDatabase::instance().databasePath(), managedRoot());
    EXPECT_EQ(sqliteOn(StandaloneDicomDatabase::instance().databasePath(),
                       QStringLiteral("SELECT series_instance_uid, COUNT(*) FROM standalone_instances GROUP BY 1")),
              QStringList{kSeries + QStringLiteral("|3")});
}
