// Library files found in a state the program must not write into: damaged with a write-ahead log
// left behind by a killed writer, a core table dropped, a folder at the file's path, a file of
// 0 bytes beside stored files or beside a log, the page of the study rows overwritten. Each start
// runs in a child process of its own (the file is judged at its first opening in a process); the
// files are checked with sqlite3 and by their bytes. And a sound library that another viewer
// keeps opening, writing and closing is judged sound by every look. A library in a folder the
// user cannot write is listed, told and left as it is: its start runs as the unprivileged user
// "nobody" when the test runs as root (which no permission stops), else under permissions taken
// away by chmod.
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "tests/support/FileHashes.h"
#include "tests/services/StandaloneDicomImportTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>

#include <unistd.h>

using namespace importtest;

using testsupport::fileHash;
using testsupport::filesAndHashes;

namespace librarystates {

const char kDataVariable[] = "SEREVIN_TEST_LIBRARY_STATE_DATA";
const char kFolderVariable[] = "SEREVIN_TEST_LIBRARY_STATE_FOLDER";
const char kKillVariable[] = "SEREVIN_TEST_LIBRARY_STATE_KILL";
const char kUnprivilegedVariable[] = "SEREVIN_TEST_LIBRARY_STATE_UNPRIVILEGED";
const char kReportMarker[] = "LIBRARY-STATE ";

const QString kStudy = QStringLiteral("1.2.826.0.1.3680043.8.498.710");
const QString kSeries = kStudy + QStringLiteral(".1");

// The program's folder and library file under a data home.
QString appDataDir(const QString& dataHome)
{
    return dataHome + QStringLiteral("/quorvane/marlith-app");
}
QString libraryFile(const QString& dataHome)
{
    return appDataDir(dataHome) + QStringLiteral("/standalone_dicom_library.sqlite");
}

QStringList storedFiles(const QString& dataDir)
{
    QStringList files;
    QDirIterator it(dataDir + QStringLiteral("/managed-dicom"), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    files.sort();
    return files;
}

// One start of the library in a child process on the data folder; returns what it reported.
// When unprivileged, the child becomes the user "nobody" before it opens anything.
QJsonObject startOn(const QString& dataHome, const QString& test, const QString& folder = {}, bool kill = false,
                    bool unprivileged = false)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kDataVariable), dataHome);
    if (!folder.isEmpty()) environment.insert(QString::fromLatin1(kFolderVariable), folder);
    if (kill) environment.insert(QString::fromLatin1(kKillVariable), QStringLiteral("1"));
    if (unprivileged) environment.insert(QString::fromLatin1(kUnprivilegedVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LibraryStateChild.") + test});
    EXPECT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    if (kill) {
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << output.toStdString();
    } else {
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    }
    const qsizetype at = output.indexOf(QLatin1String(kReportMarker));
    if (at < 0) return {};
    const QString line = output.mid(at + qsizetype(qstrlen(kReportMarker))).section(QLatin1Char('\n'), 0, 0);
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

} // namespace librarystates

using namespace librarystates;

// Child: imports the folder into the library, then ends by SIGKILL when asked, so committed
// frames stay in the write-ahead log.
TEST(LibraryStateChild, FillsTheLibrary)
{
    if (qEnvironmentVariableIsEmpty(kDataVariable)) GTEST_SKIP() << "runs only as a child of LibraryStates";
    qputenv("XDG_DATA_HOME", qgetenv(kDataVariable));
    const auto result = StandaloneDicomImportService::runImport({qEnvironmentVariable(kFolderVariable)});
    std::printf("%s{\"imported\":%d}\n", kReportMarker, result.importedFileCount);
    std::fflush(stdout);
    if (!qEnvironmentVariableIsEmpty(kKillVariable)) ::kill(::getpid(), SIGKILL);
}

// Child: writes a note on the series, then ends by SIGKILL when asked, so the note stays in the
// write-ahead log.
TEST(LibraryStateChild, NotesTheSeries)
{
    if (qEnvironmentVariableIsEmpty(kDataVariable)) GTEST_SKIP() << "runs only as a child of LibraryStates";
    qputenv("XDG_DATA_HOME", qgetenv(kDataVariable));
    const bool written = services::standalone::StandaloneDicomDatabase::instance().upsertSeriesNote(
        {kStudy, kSeries, QStringLiteral("left by a killed writer"), QDateTime::currentDateTime(),
         QDateTime::currentDateTime()});
    std::printf("%s{\"written\":%s}\n", kReportMarker, written ? "true" : "false");
    std::fflush(stdout);
    if (!qEnvironmentVariableIsEmpty(kKillVariable)) ::kill(::getpid(), SIGKILL);
}

// Child: another viewer at work. Opens the library, writes a note and closes it again, over and
// over, each time on a thread of its own whose connection closes as it ends, so the last close
// folds the log into the file and removes the log and its shared memory. The first write
// creates the file named by the folder variable with ".started" added; the writes stop once that
// file is removed (or after two minutes).
TEST(LibraryStateChild, WritesTheLibraryOverAndOver)
{
    if (qEnvironmentVariableIsEmpty(kDataVariable)) GTEST_SKIP() << "runs only as a child of LibraryStates";
    qputenv("XDG_DATA_HOME", qgetenv(kDataVariable));
    const QString started = qEnvironmentVariable(kFolderVariable) + QStringLiteral(".started");
    auto& database = services::standalone::StandaloneDicomDatabase::instance();
    int writes = 0;
    int failures = 0;
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        bool written = false;
        std::thread writer([&] {
            written = database.upsertSeriesNote({kStudy, kSeries, QStringLiteral("note %1").arg(writes),
                                                 QDateTime::currentDateTime(), QDateTime::currentDateTime()});
        });
        writer.join();
        written ? ++writes : ++failures;
        if (writes == 1 && !writeFile(started, QByteArray())) break;
        if (writes > 1 && !QFileInfo::exists(started)) break;
    }
    std::printf("%s{\"writes\":%d,\"failures\":%d,\"damaged\":%s}\n", kReportMarker, writes, failures,
                database.isReadOnly() ? "true" : "false");
    std::fflush(stdout);
}

namespace librarystates {

// The start-up load's findings, the list and the library's counts.
QJsonObject reportStart()
{
    services::standalone::StandaloneLibraryProblems problems;
    const auto groups = StandaloneDicomImportService::instance().loadStudyDisplaySetGroups(&problems);
    QJsonObject report;
    report.insert(QStringLiteral("damaged"), problems.damagedDatabasePath);
    report.insert(QStringLiteral("reason"), problems.damageReason);
    report.insert(QStringLiteral("unopened"), problems.unopenedDatabasePath);
    report.insert(QStringLiteral("unwritable"), problems.unwritableFolder);
    report.insert(QStringLiteral("studies"), int(groups.size()));
    int series = 0;
    int images = 0;
    for (const auto& group : groups) {
        series += int(group.displaySets.size());
        for (const auto& displaySet : group.displaySets) images += int(displaySet.imageIds.size());
    }
    report.insert(QStringLiteral("series"), series);
    report.insert(QStringLiteral("images"), images);
    const auto summary = services::standalone::StandaloneDicomDatabase::instance().localDataSummary();
    report.insert(QStringLiteral("counts"), QStringLiteral("%1/%2/%3")
                                                .arg(summary.studyCount)
                                                .arg(summary.seriesCount)
                                                .arg(summary.instanceCount));
    return report;
}

// An import, a deletion, a batch deletion and a clear, each with the read-only library it names.
void reportLibraryWrites(QJsonObject& report)
{
    const auto imported = StandaloneDicomImportService::runImport({qEnvironmentVariable(kFolderVariable)});
    report.insert(QStringLiteral("imported"), imported.importedFileCount);
    report.insert(QStringLiteral("importReadOnly"), imported.readOnlyDatabasePath);
    report.insert(QStringLiteral("deleteReadOnly"),
                  StandaloneDicomImportService::runDeleteSeries(kSeries).readOnlyDatabasePath);
    report.insert(QStringLiteral("batchReadOnly"),
                  StandaloneDicomImportService::runDeleteSeriesBatch({kSeries}).readOnlyDatabasePath);
    report.insert(QStringLiteral("clearReadOnly"),
                  StandaloneDicomImportService::runClearAllLocalData().readOnlyDatabasePath);
}

} // namespace librarystates

// Child: the start-up load alone, reported.
TEST(LibraryStateChild, OpensTheLibrary)
{
    if (qEnvironmentVariableIsEmpty(kDataVariable)) GTEST_SKIP() << "runs only as a child of LibraryStates";
    qputenv("XDG_DATA_HOME", qgetenv(kDataVariable));
    const QJsonObject report = reportStart();
    std::printf("%s%s\n", kReportMarker, QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// Child: the start-up load, then an import, a deletion and a clear, each reported.
TEST(LibraryStateChild, StartsOnTheLibrary)
{
    if (qEnvironmentVariableIsEmpty(kDataVariable)) GTEST_SKIP() << "runs only as a child of LibraryStates";
    qputenv("XDG_DATA_HOME", qgetenv(kDataVariable));
    QJsonObject report = reportStart();
    reportLibraryWrites(report);
    std::printf("%s%s\n", kReportMarker, QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// Child: the start-up load as a user who may not write the library (as "nobody" when asked, with
// the process's own home handed over), the stored notes, measurements and segmentations it
// reads, then every kind of write: import, deletions, clear, a note, a measurement and a
// segmentation, each reported.
TEST(LibraryStateChild, StartsWithoutWritePermission)
{
    if (qEnvironmentVariableIsEmpty(kDataVariable)) GTEST_SKIP() << "runs only as a child of LibraryStates";
    if (!qEnvironmentVariableIsEmpty(kUnprivilegedVariable)) {
        ASSERT_TRUE(testsupport::becomeUnprivilegedUser({qEnvironmentVariable("HOME")}));
    }
    qputenv("XDG_DATA_HOME", qgetenv(kDataVariable));
    auto& database = services::standalone::StandaloneDicomDatabase::instance();
    QJsonObject report = reportStart();
    report.insert(QStringLiteral("notes"), int(database.loadAllSeriesNotes().size()));
    reportLibraryWrites(report);
    const QDateTime now = QDateTime::currentDateTime();
    report.insert(QStringLiteral("noteWritten"),
                  database.upsertSeriesNote({kStudy, kSeries, QStringLiteral("written without permission"), now, now}));
    services::standalone::StandaloneMeasurementRecord measurement;
    measurement.id = QStringLiteral("length-1");
    measurement.seriesInstanceUid = kSeries;
    measurement.referencedImageId = QStringLiteral("wadouri:file:///nowhere.dcm?frame=0");
    measurement.toolName = QStringLiteral("Length");
    measurement.createdAt = measurement.updatedAt = now;
    measurement.points = {{0, 1.0, 2.0, 3.0}, {1, 4.0, 5.0, 6.0}};
    report.insert(QStringLiteral("measurementWritten"), database.upsertMeasurement(measurement));
    report.insert(QStringLiteral("segmentationWritten"),
                  database.upsertSegmentation({QStringLiteral("segmentation-1"), kStudy, kSeries, QStringLiteral("S"),
                                               QStringLiteral("[]"), 1, true, QString(), now, now}));
    report.insert(QStringLiteral("notesAfter"), int(database.loadAllSeriesNotes().size()));
    std::printf("%s%s\n", kReportMarker, QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

class LibraryStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        series = work.filePath(QStringLiteral("series"));
        ASSERT_NO_FATAL_FAILURE(generateSeries(series, kStudy, kSeries, 4));
    }

    QTemporaryDir work;
    QString series;
};

TEST_F(LibraryStates, ALibraryThatMustNotBeWrittenIsToldAndLeftByteForByte)
{
    struct Case {
        const char* name;
        // Makes the state in the data folder's library folder; false when it could not.
        std::function<bool(const QString& dataHome, const QString& library)> make;
        bool damaged;
        bool unopened;
        // Studies, series and images listed, as "1/1/4", which the library's counts of studies,
        // series and instances must match; not checked when empty.
        QString listed = {};
    };
    // A library of the series, its log folded into the file.
    const auto fill = [this](const QString& dataHome, const QString& library) {
        return startOn(dataHome, QStringLiteral("FillsTheLibrary"), series).value(QStringLiteral("imported")).toInt() == 4
            && runTool(QStringLiteral("sqlite3"), {library, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")}).exitCode
            == 0;
    };
    // The series imported again by a writer killed before it closed the library.
    const auto killImport = [&](const QString& dataHome, const QString& library) {
        return startOn(dataHome, QStringLiteral("FillsTheLibrary"), series, true).value(QStringLiteral("imported")).toInt()
            == 4
            && QFileInfo(library + QStringLiteral("-wal")).size() > 0;
    };
    // The library filled, then the page holding the study rows overwritten; with a note on the
    // series left in the log by a killed writer when asked.
    const auto loseStudyRows = [&](const QString& dataHome, const QString& library, bool log) {
        if (!fill(dataHome, library)) return false;
        const QStringList page =
            QString::fromUtf8(runTool(QStringLiteral("sqlite3"),
                                      {library, QStringLiteral("SELECT rootpage, (SELECT page_size FROM "
                                                               "pragma_page_size) FROM sqlite_master WHERE name = "
                                                               "'standalone_studies'")})
                                  .out)
                .trimmed()
                .split(u'|');
        if (page.size() != 2 || page.first().toInt() < 2) return false;
        if (log && startOn(dataHome, QStringLiteral("NotesTheSeries"), {}, true).value(QStringLiteral("written")) != true) {
            return false;
        }
        const qint64 pageSize = page.last().toInt();
        QFile file(library);
        return file.open(QIODevice::ReadWrite) && file.seek((page.first().toInt() - 1) * pageSize)
            && file.write(QByteArray(pageSize, '\x5a')) == pageSize;
    };
    const Case cases[] = {
        {"damaged, with committed frames left in the log by a killed writer",
         [&](const QString& dataHome, const QString& library) {
             // The series imported again by a writer killed before it closed the library.
             if (!fill(dataHome, library)
                 || startOn(dataHome, QStringLiteral("FillsTheLibrary"), series, true)
                            .value(QStringLiteral("imported"))
                            .toInt()
                     != 4
                 || QFileInfo(library + QStringLiteral("-wal")).size() == 0) {
                 return false;
             }
             // Every page of the file but the first overwritten.
             QFile file(library);
             const qint64 size = file.size();
             return size > 8192 && file.open(QIODevice::ReadWrite) && file.seek(4096)
                 && file.write(QByteArray(size - 4096, '\x5a')) == size - 4096;
         },
         true, false},
        {"a sound library whose instance table was dropped",
         [&](const QString& dataHome, const QString& library) {
             return fill(dataHome, library)
                 && runTool(QStringLiteral("sqlite3"), {library, QStringLiteral("DROP TABLE standalone_instances")})
                        .exitCode
                 == 0;
         },
         true, false},
        {"a folder at the library's path",
         [](const QString&, const QString& library) { return QDir().mkpath(library); }, false, true},
        {"a file of 0 bytes beside stored files",
         [&](const QString& dataHome, const QString& library) {
             return fill(dataHome, library) && QFile::resize(library, 0)
                 && !QFileInfo::exists(library + QStringLiteral("-wal"));
         },
         true, false},
        // SQLite deletes the log of an empty file as it opens it, even to read.
        {"a file of 0 bytes beside the log of a killed writer, with stored files",
         [&](const QString& dataHome, const QString& library) {
             return fill(dataHome, library) && killImport(dataHome, library) && QFile::resize(library, 0);
         },
         true, false, QStringLiteral("0/0/0")},
        {"a file of 0 bytes beside the log of a killed writer, with an empty store",
         [&](const QString& dataHome, const QString& library) {
             return fill(dataHome, library) && killImport(dataHome, library) && QFile::resize(library, 0)
                 && QDir(QFileInfo(library).absolutePath() + QStringLiteral("/managed-dicom")).removeRecursively();
         },
         true, false, QStringLiteral("0/0/0")},
        {"the study rows unreadable",
         [&](const QString& dataHome, const QString& library) { return loseStudyRows(dataHome, library, false); },
         true, false, QStringLiteral("1/1/4")},
        {"the study rows unreadable, with a note left in the log by a killed writer",
         [&](const QString& dataHome, const QString& library) { return loseStudyRows(dataHome, library, true); },
         true, false, QStringLiteral("1/1/4")},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dataHome = work.filePath(QStringLiteral("home%1").arg(index++));
        const QString dataDir = appDataDir(dataHome);
        const QString library = libraryFile(dataHome);
        QDir().mkpath(dataDir);
        ASSERT_TRUE(c.make(dataHome, library));
        const QStringList suffixes = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
        QList<QByteArray> before;
        for (const QString& suffix : suffixes) before << fileHash(library + suffix);
        const QStringList storedBefore = storedFiles(dataDir);

        const QJsonObject report = startOn(dataHome, QStringLiteral("StartsOnTheLibrary"), series);
        ASSERT_FALSE(report.isEmpty());
        EXPECT_EQ(report.value(QStringLiteral("damaged")).toString(), c.damaged ? library : QString())
            << report.value(QStringLiteral("reason")).toString().toStdString();
        EXPECT_EQ(report.value(QStringLiteral("unopened")).toString(), c.unopened ? library : QString());
        if (!c.listed.isEmpty()) {
            EXPECT_EQ(QStringLiteral("%1/%2/%3")
                          .arg(report.value(QStringLiteral("studies")).toInt())
                          .arg(report.value(QStringLiteral("series")).toInt())
                          .arg(report.value(QStringLiteral("images")).toInt()),
                      c.listed);
            EXPECT_EQ(report.value(QStringLiteral("counts")).toString(), c.listed) << "the counts and the list differ";
        }
        for (const char* operation : {"importReadOnly", "deleteReadOnly", "batchReadOnly", "clearReadOnly"}) {
            EXPECT_EQ(report.value(QLatin1String(operation)).toString(), library) << operation;
        }
        EXPECT_EQ(report.value(QStringLiteral("imported")).toInt(), 0);

        for (qsizetype i = 0; i < suffixes.size(); ++i) {
            EXPECT_EQ(fileHash(library + suffixes.at(i)), before.at(i)) << "changed: library" << suffixes.at(i).toStdString();
        }
        EXPECT_EQ(storedFiles(dataDir), storedBefore);
        if (c.unopened) {
            EXPECT_TRUE(QDir(library).isEmpty());
        }
    }
}

TEST_F(LibraryStates, AFileOf0BytesBesideAnEmptyStoreBecomesANewLibrary)
{
    const QString dataHome = work.filePath(QStringLiteral("home"));
    const QString library = libraryFile(dataHome);
    QDir().mkpath(QFileInfo(library).absolutePath());
    ASSERT_TRUE(writeFile(library, QByteArray()));

    const QJsonObject report = startOn(dataHome, QStringLiteral("StartsOnTheLibrary"), series);
    EXPECT_EQ(report.value(QStringLiteral("damaged")).toString(), QString());
    EXPECT_EQ(report.value(QStringLiteral("unopened")).toString(), QString());
    EXPECT_EQ(report.value(QStringLiteral("imported")).toInt(), 4);
    EXPECT_EQ(report.value(QStringLiteral("importReadOnly")).toString(), QString());
    // The clear that followed the import emptied the new library.
    EXPECT_EQ(runTool(QStringLiteral("sqlite3"), {library, QStringLiteral("SELECT COUNT(*) FROM standalone_studies")})
                  .out.trimmed(),
              "0");
}

TEST_F(LibraryStates, ASoundLibraryThatAnotherViewerKeepsWritingIsJudgedSoundByEveryLook)
{
    const QString dataHome = work.filePath(QStringLiteral("home"));
    const QString library = libraryFile(dataHome);
    ASSERT_EQ(startOn(dataHome, QStringLiteral("FillsTheLibrary"), series).value(QStringLiteral("imported")).toInt(), 4);

    // The other viewer, in a process of its own, until its started file is taken away.
    const QString started = work.filePath(QStringLiteral("writer.started"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kDataVariable), dataHome);
    environment.insert(QString::fromLatin1(kFolderVariable), work.filePath(QStringLiteral("writer")));
    QProcess writer;
    writer.setProcessEnvironment(environment);
    writer.setProcessChannelMode(QProcess::MergedChannels);
    writer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=LibraryStateChild.WritesTheLibraryOverAndOver")});
    const QDeadlineTimer startDeadline(60000);
    while (!QFileInfo::exists(started) && !startDeadline.hasExpired() && writer.state() != QProcess::NotRunning) {
        writer.waitForFinished(10);
    }
    ASSERT_TRUE(QFileInfo::exists(started)) << QString::fromUtf8(writer.readAll()).toStdString();

    // Looks of this process at the file, and starts of the program beside them.
    QStringList misjudged;
    for (int look = 0; look < 200; ++look) {
        const auto finding = services::standalone::StandaloneDicomDatabase::examineLibraryFile(library);
        if (finding.verdict != services::standalone::StandaloneDicomDatabase::Verdict::Sound) {
            misjudged << QStringLiteral("look %1: %2").arg(look).arg(finding.reason);
        }
    }
    for (int start = 0; start < 3; ++start) {
        const QJsonObject report = startOn(dataHome, QStringLiteral("OpensTheLibrary"));
        const QString told = report.value(QStringLiteral("damaged")).toString()
            + report.value(QStringLiteral("unopened")).toString();
        if (!told.isEmpty() || report.value(QStringLiteral("studies")).toInt() != 1) {
            misjudged << QStringLiteral("start %1: %2 %3")
                             .arg(start)
                             .arg(told, report.value(QStringLiteral("reason")).toString());
        }
    }

    QFile::remove(started);
    ASSERT_TRUE(writer.waitForFinished(60000));
    const QString output = QString::fromUtf8(writer.readAll());
    const qsizetype at = output.indexOf(QLatin1String(kReportMarker));
    ASSERT_GE(at, 0) << output.toStdString();
    const QJsonObject written = QJsonDocument::fromJson(
        output.mid(at + qsizetype(qstrlen(kReportMarker))).section(QLatin1Char('\n'), 0, 0).toUtf8()).object();
    EXPECT_GT(written.value(QStringLiteral("writes")).toInt(), 1);
    EXPECT_EQ(written.value(QStringLiteral("failures")).toInt(), 0);
    EXPECT_FALSE(written.value(QStringLiteral("damaged")).toBool());
    EXPECT_TRUE(misjudged.isEmpty()) << misjudged.join(u'\n').toStdString();
    EXPECT_EQ(runTool(QStringLiteral("sqlite3"), {library, QStringLiteral("PRAGMA quick_check")}).out.trimmed(), "ok");
}

namespace librarystates {

bool setMode(const QString& path, QFileDevice::Permissions permissions)
{
    return QFile::setPermissions(path, permissions);
}

const QFileDevice::Permissions kReadOnlyFolder = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
const QFileDevice::Permissions kOpenFolder = kReadOnlyFolder | QFileDevice::WriteOwner;
const QFileDevice::Permissions kReadOnlyFile = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

} // namespace librarystates

TEST_F(LibraryStates, ALibraryTheUserCannotWriteIsListedToldAndLeftAsItIs)
{
    // Root writes whatever the permissions say: the library's start then runs as "nobody", to
    // whom the files of root are readable but not writable. Any other user meets permissions
    // taken away here.
    const bool root = testsupport::runsAsRoot();
    ASSERT_TRUE(setMode(work.path(), kOpenFolder));
    enum class Locked { Folder, FileAlone };
    struct Case {
        const char* name;
        // Makes the library in the data folder's library folder; false when it could not.
        std::function<bool(const QString& dataHome, const QString& library)> make;
        Locked locked;
        QString listed; // studies, series and images listed, and the library's counts
        int notes;
    };
    const auto fill = [this](const QString& dataHome, const QString& library) {
        return startOn(dataHome, QStringLiteral("FillsTheLibrary"), series).value(QStringLiteral("imported")).toInt() == 4
            && runTool(QStringLiteral("sqlite3"), {library, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")}).exitCode
            == 0;
    };
    const auto note = [](const QString& dataHome, bool kill) {
        return startOn(dataHome, QStringLiteral("NotesTheSeries"), {}, kill).value(QStringLiteral("written")) == true;
    };
    const Case cases[] = {
        {"a library closed as usual",
         [&](const QString& dataHome, const QString& library) { return fill(dataHome, library) && note(dataHome, false); },
         Locked::Folder, QStringLiteral("1/1/4"), 1},
        // Read through the log and its shared memory, which the folder cannot take again.
        {"a note left in the log by a killed writer",
         [&](const QString& dataHome, const QString& library) {
             return fill(dataHome, library) && note(dataHome, true)
                 && QFileInfo(library + QStringLiteral("-wal")).size() > 0
                 && QFileInfo::exists(library + QStringLiteral("-shm"));
         },
         Locked::Folder, QStringLiteral("1/1/4"), 1},
        {"a folder that holds no library yet", [](const QString&, const QString&) { return true; }, Locked::Folder,
         QStringLiteral("0/0/0"), 0},
        {"the library file alone",
         [&](const QString& dataHome, const QString& library) { return fill(dataHome, library) && note(dataHome, false); },
         Locked::FileAlone, QStringLiteral("1/1/4"), 1},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dataHome = work.filePath(QStringLiteral("home%1").arg(index++));
        const QString dataDir = appDataDir(dataHome);
        const QString library = libraryFile(dataHome);
        const QString store = dataDir + QStringLiteral("/managed-dicom");
        QDir().mkpath(dataDir);
        ASSERT_TRUE(c.make(dataHome, library));
        testsupport::openForReading(work.path());
        if (root) {
            // Root's files; the folders too, unless only the file is to be locked.
            if (c.locked == Locked::FileAlone) {
                ASSERT_TRUE(testsupport::handToUnprivilegedUser(dataDir));
                ASSERT_EQ(::lchown(QFile::encodeName(library).constData(), 0, 0), 0);
            }
        } else if (c.locked == Locked::Folder) {
            ASSERT_TRUE(setMode(dataDir, kReadOnlyFolder));
            if (QFileInfo(store).isDir()) {
                ASSERT_TRUE(setMode(store, kReadOnlyFolder));
            }
        } else {
            ASSERT_TRUE(setMode(library, kReadOnlyFile));
        }
        const QMap<QString, QByteArray> before = filesAndHashes(dataHome);

        const QJsonObject report = startOn(dataHome, QStringLiteral("StartsWithoutWritePermission"), series, false, root);

        if (!root) {
            setMode(dataDir, kOpenFolder);
            if (QFileInfo(store).isDir()) setMode(store, kOpenFolder);
        }
        ASSERT_FALSE(report.isEmpty());
        EXPECT_EQ(report.value(QStringLiteral("unwritable")).toString(), dataDir);
        EXPECT_EQ(report.value(QStringLiteral("damaged")).toString(), QString());
        EXPECT_EQ(report.value(QStringLiteral("unopened")).toString(), QString());
        EXPECT_EQ(QStringLiteral("%1/%2/%3")
                      .arg(report.value(QStringLiteral("studies")).toInt())
                      .arg(report.value(QStringLiteral("series")).toInt())
                      .arg(report.value(QStringLiteral("images")).toInt()),
                  c.listed);
        EXPECT_EQ(report.value(QStringLiteral("counts")).toString(), c.listed) << "the counts and the list differ";
        EXPECT_EQ(report.value(QStringLiteral("notes")).toInt(), c.notes);
        for (const char* operation : {"importReadOnly", "deleteReadOnly", "batchReadOnly", "clearReadOnly"}) {
            EXPECT_EQ(report.value(QLatin1String(operation)).toString(), library) << operation;
        }
        EXPECT_EQ(report.value(QStringLiteral("imported")).toInt(), 0);
        for (const char* write : {"noteWritten", "measurementWritten", "segmentationWritten"}) {
            EXPECT_EQ(report.value(QLatin1String(write)), false) << write;
        }
        EXPECT_EQ(report.value(QStringLiteral("notesAfter")).toInt(), c.notes);

        const QMap<QString, QByteArray> after = filesAndHashes(dataHome);
        EXPECT_EQ(after.keys(), before.keys()) << "files were added or removed";
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            EXPECT_EQ(after.value(it.key()), it.value()) << "changed: " << it.key().toStdString();
        }
    }
}
