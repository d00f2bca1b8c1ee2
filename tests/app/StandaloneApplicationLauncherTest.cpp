// The launcher in this process (launch runs once, inside the event loop, and the exit code is
// the loop's), and the real program started as a user starts it: with arguments it ignores,
// on a fresh home folder and on a library whose database file is garbage.
#include "app/ApplicationLauncher.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

using stacktest::waitUntil;

namespace {

QMainWindow* shownMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget); window && window->isVisible()) return window;
    }
    return nullptr;
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The real program on its own home folder, stopped once it reports that start-up is complete.
struct ProgramRun {
    QString log;
    bool started = false;
    bool crashed = false;
};

ProgramRun runProgram(const QString& home, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ExeOwner);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(SEREVIN_APP_BINARY), arguments);
    ProgramRun run;
    if (!process.waitForStarted(30000)) return run;
    QByteArray output;
    run.started = waitUntil(
        [&] {
            output += process.readAll();
            return output.contains("单机版启动完成") || process.state() == QProcess::NotRunning;
        },
        120000);
    run.started = run.started && output.contains("单机版启动完成");
    process.terminate();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(30000);
    }
    output += process.readAll();
    run.crashed = process.exitStatus() == QProcess::CrashExit && process.exitCode() != 15;
    run.log = QString::fromUtf8(output);
    return run;
}

} // namespace

TEST(StandaloneApplicationLauncherTest, LaunchRunsOnceInsideTheLoopAndTheLoopsValueIsReturned)
{
    std::unique_ptr<app::ApplicationLauncher> launcher = app::createApplicationLauncher();
    ASSERT_NE(launcher, nullptr);
    EXPECT_FALSE(launcher->handleFileOpen(QUrl::fromLocalFile(QStringLiteral("/tmp/a.dcm"))));

    bool shownBeforeLoop = shownMainWindow() != nullptr;
    int windowsSeen = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QMainWindow* window = shownMainWindow()) {
            ++windowsSeen;
            poll.stop();
            EXPECT_EQ(window->size(), QSize(1280, 820));
            QApplication::exit(7);
        }
    });
    poll.start();
    EXPECT_EQ(launcher->run(*qApp), 7);
    EXPECT_FALSE(shownBeforeLoop);
    EXPECT_EQ(windowsSeen, 1);
    // The controller and its window are gone with the run.
    EXPECT_EQ(shownMainWindow(), nullptr);
}

// `make run` on a fresh home: the program starts quietly, ignores its arguments, shows the empty
// library and leaves the settings file as it found it.
TEST(StandaloneApplicationLauncherTest, TheProgramStartsIgnoresArgumentsAndLeavesTheSettingsFileAlone)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString settingsFile = home.path() + QStringLiteral("/.config/quorvane/marlith-app.conf");
    QDir().mkpath(QFileInfo(settingsFile).absolutePath());
    {
        QFile file(settingsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[standalone]\nfoo=bar\n");
    }
    const QByteArray before = fileHash(settingsFile);
    const ProgramRun run = runProgram(home.path(), {QStringLiteral("--import"), QStringLiteral("/nonexistent.dcm"),
                                                    QStringLiteral("-x")});
    EXPECT_TRUE(run.started) << run.log.toStdString();
    EXPECT_FALSE(run.crashed) << run.log.toStdString();
    EXPECT_EQ(fileHash(settingsFile), before);
    EXPECT_TRUE(run.log.contains(QStringLiteral("studies=0"))) << run.log.toStdString();
    // The start reads no file that is not there.
    EXPECT_FALSE(run.log.contains(QStringLiteral("Cannot open file"))) << run.log.toStdString();
}

// A database file that is not a database: the program still starts and shows an empty library.
TEST(StandaloneApplicationLauncherTest, TheProgramStartsOnAGarbageDatabaseFile)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString dataDir = home.path() + QStringLiteral("/.local/share/quorvane/marlith-app");
    QDir().mkpath(dataDir);
    {
        QFile file(dataDir + QStringLiteral("/standalone_dicom_library.sqlite"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, '\x5a'));
    }
    const ProgramRun run = runProgram(home.path(), {});
    EXPECT_TRUE(run.started) << run.log.toStdString();
    EXPECT_FALSE(run.crashed) << run.log.toStdString();
    EXPECT_TRUE(run.log.contains(QStringLiteral("studies=0"))) << run.log.toStdString();
}

// The program users start runs serevin-viewer beside it, with its arguments, malloc on
// transparent huge pages and the tunables the user set; without the viewer it says so.
TEST(StandaloneApplicationLauncherTest, TheProgramRunsTheViewerBesideItOnHugePagesKeepingTheUsersTunables)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("serevin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SEREVIN_APP_BINARY), program));
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    const auto start = [&](const QByteArray& tunables, int* exitCode) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("GLIBC_TUNABLES"));
        if (!tunables.isEmpty()) environment.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromLatin1(tunables));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, {QStringLiteral("one"), QStringLiteral("two words")});
        EXPECT_TRUE(process.waitForFinished(30000));
        *exitCode = process.exitCode();
        return QString::fromUtf8(process.readAll());
    };

    int exitCode = 0;
    const QString missing = start({}, &exitCode);
    EXPECT_EQ(exitCode, 127);
    EXPECT_TRUE(missing.contains(folder.filePath(QStringLiteral("serevin-viewer")))) << missing.toStdString();

    // A stand-in viewer that writes down what it was given.
    const QString seen = folder.filePath(QStringLiteral("seen"));
    {
        QFile viewer(folder.filePath(QStringLiteral("serevin-viewer")));
        ASSERT_TRUE(viewer.open(QIODevice::WriteOnly));
        viewer.write("#!/bin/sh\nprintf '%s\\n' \"$GLIBC_TUNABLES\" \"$@\" > \"$(dirname \"$0\")/seen\"\n");
        viewer.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const struct {
        QByteArray set;
        QByteArray passed;
    } cases[] = {
        {{}, "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.tcache_count=7", "glibc.malloc.tcache_count=7:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set.toStdString());
        QFile::remove(seen);
        const QString output = start(c.set, &exitCode);
        EXPECT_EQ(exitCode, 0) << output.toStdString();
        QFile file(seen);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.passed + "\none\ntwo words\n");
    }
}
