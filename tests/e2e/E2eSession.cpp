/*
 * Runs the test side of a journey. A Session gives the journey an empty home and output folder,
 * then starts this test binary again as a child, filtered to one gtest test, passing the phase,
 * home, output folder and JSON parameters through environment variables. After each start it keeps
 * the child's merged output as a log and reads back the phase's report file. Between starts,
 * checks look at what the program left through sqlite3 on the library database, the system Python
 * and file listings. The session built last is current while it lives.
 */
#include "tests/e2e/E2eSession.h"

#include "tests/e2e/E2eProtocol.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

namespace e2e {

// Blocks until the tool ends; a tool past the timeout is killed, its exitCode keeps ToolOutput's
// default and err says why.
ToolOutput runTool(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    ToolOutput output;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        output.err = QStringLiteral("%1 did not finish within %2 ms").arg(program).arg(timeoutMs);
        return output;
    }
    // A crash gives -1, so it never counts as a clean exit.
    output.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    output.out = QString::fromUtf8(process.readAllStandardOutput());
    output.err = QString::fromUtf8(process.readAllStandardError());
    return output;
}

namespace {

Session*& currentSession()
{
    static Session* session = nullptr;
    return session;
}

} // namespace

Session::Session(const QString& journey)
    : journeyName(journey)
    // A home of its own under the test's temporary one, so journeys run in one process do not
    // share a library.
    , homePath(qEnvironmentVariable("HOME") + QStringLiteral("/journey-") + journey)
    , outputPath(QStringLiteral(SEREVIN_TEST_BINARY_DIR) + QStringLiteral("/e2e-output/") + journey)
{
    // The output folder holds the files a journey's starts hand back (reports, exports): one
    // run of a journey at a time uses it.
    QDir().mkpath(QFileInfo(outputPath).absolutePath());
    outputLock = std::make_unique<QLockFile>(outputPath + QStringLiteral(".lock"));
    outputLock->setStaleLockTime(0);
    // lock() waits while another run of this journey holds the lock, so runs of one journey use
    // the output folder one after another.
    EXPECT_TRUE(outputLock->lock()) << "cannot lock " << outputPath.toStdString();
    // Home and output are emptied on each construction, so a journey starts with no library,
    // settings or leftover reports.
    QDir(homePath).removeRecursively();
    QDir().mkpath(homePath);
    QDir(outputPath).removeRecursively();
    QDir().mkpath(outputPath);
    currentSession() = this;
}

Session::~Session()
{
    if (currentSession() == this) currentSession() = nullptr;
}

Session* Session::current()
{
    return currentSession();
}

void Session::importIntoLibrary(const QStringList& folders) const
{
    // The import runs in a child start of this binary, filtered to the test that takes the folders
    // from the environment, for up to 5 minutes.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kHomeVariable), homePath);
    environment.insert(QString::fromLatin1(kImportVariable), folders.join(u'\n'));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=E2eChild.ImportsFolders")});
    const bool finished = child.waitForFinished(300000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const QString output = QString::fromUtf8(child.readAll());
    // Success needs a normal exit with code 0 and gtest's line for one passed test, so a child
    // whose filter matched no test still fails.
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                output.contains(QStringLiteral("[  PASSED  ] 1 test")))
        << "the import into " << homePath.toStdString() << " failed:\n" << output.toStdString();
}

QString Session::dataDir() const
{
    // The library folder under the journey's home; the database and managed files are looked for
    // inside it.
    return homePath + QStringLiteral("/.local/share/quorvane/marlith-app");
}

QString Session::databasePath() const
{
    return dataDir() + QStringLiteral("/standalone_dicom_library.sqlite");
}

QString Session::managedDicomDir() const
{
    return dataDir() + QStringLiteral("/managed-dicom");
}

QString Session::settingsFile() const
{
    return homePath + QStringLiteral("/.config/quorvane/marlith-app.conf");
}

StartResult Session::start(const QString& phase, const QJsonObject& parameters, int timeoutMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPhaseVariable), phase);
    environment.insert(QString::fromLatin1(kHomeVariable), homePath);
    environment.insert(QString::fromLatin1(kOutputVariable), outputPath);
    environment.insert(QString::fromLatin1(kParametersVariable),
                       QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact)));
    // A report left by an earlier start of the same phase is removed first, so an empty report
    // means this start wrote none.
    const QString reportPath = outputPath + QLatin1Char('/') + phase + QStringLiteral(".report.json");
    QFile::remove(reportPath);
    if (unprivileged) {
        const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        // Every folder from the test's home down to the library folder can be entered.
        for (QString folder = dataDir(); folder.startsWith(homePath); folder = QFileInfo(folder).absolutePath()) {
            if (QFileInfo(folder).isDir()) QFile::setPermissions(folder, open);
        }
        QFile::setPermissions(QFileInfo(homePath).absolutePath(), open);
        // The config, cache and output folders are handed to the unprivileged user so the start
        // can write its settings and reports.
        for (const QString& folder : {homePath + QStringLiteral("/.config"), homePath + QStringLiteral("/.cache"), outputPath}) {
            QDir().mkpath(folder);
            EXPECT_TRUE(testsupport::handToUnprivilegedUser(folder)) << folder.toStdString();
        }
        environment.insert(QString::fromLatin1(kUnprivilegedVariable), QStringLiteral("1"));
    }

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList arguments{QStringLiteral("--gtest_filter=E2eChild.RunsOnePhase")};
    // SEREVIN_E2E_GDB=1 runs each start under gdb, whose backtrace then lands in the phase's log.
    if (qEnvironmentVariableIntValue("SEREVIN_E2E_GDB") == 1) {
        // gdb -batch runs the binary with the gtest filter after --args, prints up to 30 frames
        // once the run stops, and quits.
        child.start(QStringLiteral("gdb"), QStringList{QStringLiteral("-batch"), QStringLiteral("-ex"), QStringLiteral("run"),
                                                       QStringLiteral("-ex"), QStringLiteral("bt 30"), QStringLiteral("--args"),
                                                       QCoreApplication::applicationFilePath()} +
                                               arguments);
    } else {
        child.start(QCoreApplication::applicationFilePath(), arguments);
    }
    StartResult result;
    // A child past the timeout is killed and finished stays false.
    result.finished = child.waitForFinished(timeoutMs);
    if (!result.finished) {
        child.kill();
        child.waitForFinished();
    }
    result.output = QString::fromUtf8(child.readAll());
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    // Exit 0 without gtest's line for one passed test becomes -2, as when the filter ran no test.
    if (result.exitCode == 0 && !result.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) result.exitCode = -2;
    // The merged output is kept as <phase>.log beside the report, whatever the outcome.
    QFile log(outputPath + QLatin1Char('/') + phase + QStringLiteral(".log"));
    if (log.open(QIODevice::WriteOnly)) log.write(result.output.toUtf8());
    QFile report(reportPath);
    // With no report file, or one that does not parse, report stays an empty object.
    if (report.open(QIODevice::ReadOnly)) result.report = QJsonDocument::fromJson(report.readAll()).object();
    return result;
}

QStringList Session::sql(const QString& query) const
{
    // -bail stops at the first error, the 5 s busy timeout waits out a locked database, and NULL
    // marks null columns; each output line is one row.
    const ToolOutput output = runTool(QStringLiteral("sqlite3"),
                                      {QStringLiteral("-batch"), QStringLiteral("-bail"), QStringLiteral("-cmd"),
                                       QStringLiteral(".timeout 5000"), QStringLiteral("-nullvalue"),
                                       QStringLiteral("NULL"), databasePath(), query},
                                      30000);
    // A failure comes back as one row holding the error text, so a check that compares rows shows
    // it.
    if (output.exitCode != 0) return {QStringLiteral("sqlite3 failed: ") + output.err.trimmed()};
    const QString out = output.out.trimmed();
    // No output gives an empty list rather than one empty row.
    return out.isEmpty() ? QStringList() : out.split(u'\n');
}

QString Session::sqlValue(const QString& query) const
{
    const QStringList rows = sql(query);
    return rows.isEmpty() ? QString() : rows.first();
}

ToolOutput Session::python(const QString& script, const QStringList& arguments) const
{
    // Runs the script with python -c; the arguments follow as sys.argv[1:].
    return runTool(testsupport::systemPython(), QStringList{QStringLiteral("-c"), script} + arguments);
}

QStringList Session::filesUnder(const QString& folder)
{
    QStringList files;
    const QDir root(folder);
    // Hidden files count too; the paths are relative to the folder and sorted, so two listings can
    // be compared directly.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) files << root.relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace e2e
