// Test and benchmark processes work on a home of their own: started with HOME on a folder that
// holds a real library, settings and caches (and no XDG variables, so the defaults would lie in
// that folder), a process that imports, clears the library and writes settings leaves every
// byte of that folder as it was. The benchmark program is checked too when its path is given
// (SEREVIN_PRIVATE_HOME_BENCH, set by its ctest entry), with the deletion benchmark that clears
// the library before it deletes.
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using services::standalone::StandaloneDicomDatabase;
using services::standalone::StandaloneDicomImportService;

const char kLibraryChildVariable[] = "SEREVIN_TEST_SENTINEL_DATA";
const char kClearingChildVariable[] = "SEREVIN_TEST_SENTINEL_HOME";
const char kBenchVariable[] = "SEREVIN_PRIVATE_HOME_BENCH";

// Every entry below the folder: folders by name, files by size, modification time and content.
QMap<QString, QString> snapshot(const QString& root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = QDir(root).relativeFilePath(path);
        if (info.isDir() && !info.isSymLink()) {
            entries.insert(name, QStringLiteral("folder"));
            continue;
        }
        QFile file(path);
        const QByteArray hash = file.open(QIODevice::ReadOnly)
                                    ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                                    : QByteArrayLiteral("unreadable");
        entries.insert(name, QStringLiteral("%1 bytes, modified %2, sha256 %3")
                                 .arg(info.size())
                                 .arg(info.lastModified().toMSecsSinceEpoch())
                                 .arg(QString::fromLatin1(hash)));
    }
    return entries;
}

struct ProgramRun {
    int exitCode = -1;
    QString output;
};

// Runs the program to its end in the environment; exit code -1 when it did not end or crashed.
ProgramRun runProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

// A process started as a user starts one: HOME on the folder, no XDG variable of this process.
QProcessEnvironment startedIn(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        environment.remove(QString::fromLatin1(variable));
    }
    environment.insert(QStringLiteral("HOME"), home);
    return environment;
}

// One test of this binary in a child process; expects it to pass.
void runChildTest(const QString& test, const QProcessEnvironment& environment)
{
    const ProgramRun run = runProgram(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test},
                               environment, 120000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

QString ctSmall()
{
    return testsupport::pydicomFile(QStringLiteral("CT_small.dcm"));
}

} // namespace

// Child: makes the library the folder keeps as the one a user's home holds.
TEST(PrivateHomeChild, MakesTheSentinelLibrary)
{
    if (qEnvironmentVariableIsEmpty(kLibraryChildVariable)) GTEST_SKIP() << "runs only as a child of PrivateHome";
    qputenv("XDG_DATA_HOME", qgetenv(kLibraryChildVariable));
    const auto result = StandaloneDicomImportService::runImport({ctSmall()});
    EXPECT_EQ(result.importedFileCount, 1);
}

// Child: started in the folder with the library, does what wipes a library and its settings.
TEST(PrivateHomeChild, ClearsTheLibraryAndWritesSettings)
{
    const QString sentinel = qEnvironmentVariable(kClearingChildVariable);
    if (sentinel.isEmpty()) GTEST_SKIP() << "runs only as a child of PrivateHome";
    StandaloneDicomDatabase& database = StandaloneDicomDatabase::instance();
    EXPECT_FALSE(database.databasePath().startsWith(sentinel)) << database.databasePath().toStdString();
    EXPECT_EQ(StandaloneDicomImportService::runImport({ctSmall()}).importedFileCount, 1);
    EXPECT_TRUE(database.clearAllLocalData());
    EXPECT_TRUE(QDir(StandaloneDicomImportService::instance().managedDicomDir()).removeRecursively());
    QSettings settings;
    settings.setValue(QStringLiteral("standalone/general/language"), QStringLiteral("de"));
    settings.sync();
    EXPECT_EQ(settings.status(), QSettings::NoError);
}

TEST(PrivateHome, TestAndBenchmarkProcessesLeaveTheHomeTheyStartInAlone)
{
    ASSERT_FALSE(ctSmall().isEmpty()) << "pydicom's CT_small.dcm is missing";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A user's home: a library with one stored file, the settings and a cache.
    QProcessEnvironment makeLibrary = QProcessEnvironment::systemEnvironment();
    makeLibrary.insert(QString::fromLatin1(kLibraryChildVariable), home.filePath(QStringLiteral(".local/share")));
    runChildTest(QStringLiteral("PrivateHomeChild.MakesTheSentinelLibrary"), makeLibrary);
    const QString library = home.filePath(QStringLiteral(".local/share/quorvane/marlith-app"));
    ASSERT_FALSE(QDir(library + QStringLiteral("/managed-dicom")).isEmpty(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        << "no stored file in " << library.toStdString();
    for (const QString& name : {QStringLiteral(".config/quorvane/marlith-app.conf"),
                                QStringLiteral(".cache/quorvane/marlith-app/kept.bin")}) {
        QDir().mkpath(QFileInfo(home.filePath(name)).absolutePath());
        QFile file(home.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[standalone]\ngeneral\\language=en\n");
    }
    const QMap<QString, QString> before = snapshot(home.path());
    ASSERT_GT(before.size(), 6);

    QProcessEnvironment clearing = startedIn(home.path());
    clearing.insert(QString::fromLatin1(kClearingChildVariable), home.path());
    runChildTest(QStringLiteral("PrivateHomeChild.ClearsTheLibraryAndWritesSettings"), clearing);
    EXPECT_EQ(snapshot(home.path()), before) << "a test process changed the home it was started in";

    const QString bench = qEnvironmentVariable(kBenchVariable);
    if (bench.isEmpty()) return;
    const ProgramRun run = runProgram(bench, {QStringLiteral("--benchmark_filter=^BM_DeleteSeries5000/")},
                               startedIn(home.path()), 900000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // The figure only a whole run of the benchmark reports.
    EXPECT_TRUE(run.output.contains(QStringLiteral("delete_vs_rm_r="))) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("ERROR OCCURRED"))) << run.output.toStdString();
    EXPECT_EQ(snapshot(home.path()), before) << "the benchmark program changed the home it was started in";
}
