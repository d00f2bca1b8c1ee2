#pragma once

// The test side of a journey: one user's home folder kept across starts of the program, the
// journey's output folder, starts of the program in child processes, and the peer tools that
// check what the program left behind (sqlite3, python with pydicom and nibabel, unzip, file).
#include "tests/support/FutureWait.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;

namespace e2e {

struct ToolOutput {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end (at most timeoutMs); exitCode -1 when it did not end or crashed.
ToolOutput runTool(const QString& program, const QStringList& arguments, int timeoutMs = 120000);

struct StartResult {
    bool finished = false;
    int exitCode = -1;
    QString output;
    QJsonObject report; // what the phase reported with Driver::report
};

class Session {
public:
    // The journey's name names its output folder (build/e2e-output/<journey>), emptied here. A
    // second run of the same journey (another test process) waits until this session ends.
    explicit Session(const QString& journey);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The journey's session while it lives (a journey has one); nullptr outside a journey.
    static Session* current();

    // Fills this home's library with the folders through the import service, in a child process
    // of this test binary (this process never opens a library of its own); expects no failed file.
    void importIntoLibrary(const QStringList& folders) const;

    QString home() const { return homePath; }
    QString outputDir() const { return outputPath; }
    // Where the program keeps its library, managed files and settings for this home.
    QString dataDir() const;
    QString databasePath() const;
    QString managedDicomDir() const;
    QString settingsFile() const;

    // One start of the real program (its launcher, in a child process of this test binary, on
    // this home); the named phase drives it through its window and ends by closing the window.
    StartResult start(const QString& phase, const QJsonObject& parameters = {}, int timeoutMs = 180000);
    // Later starts run as the unprivileged user "nobody" (only root can make them): the home's
    // settings and caches and the output folder are handed to it, the home is opened for it to
    // enter and read, and the library stays root's.
    void startUnprivileged() { unprivileged = true; }

    // Rows of a query run by the sqlite3 tool on the library file ("a|b" per row).
    QStringList sql(const QString& query) const;
    QString sqlValue(const QString& query) const;
    // Runs a python script with the system interpreter (pydicom, numpy, nibabel); stdout back.
    ToolOutput python(const QString& script, const QStringList& arguments = {}) const;

    // Every regular file under a folder, relative paths, sorted.
    static QStringList filesUnder(const QString& folder);

private:
    std::unique_ptr<QLockFile> outputLock;
    QString journeyName;
    QString homePath;
    QString outputPath;
    bool unprivileged = false;
};

// Checks a start of the program ended well, printing its output otherwise.
#define E2E_EXPECT_STARTED_WELL(result)                                                                             \
    EXPECT_TRUE((result).finished && (result).exitCode == 0)                                                       \
        << "exit=" << (result).exitCode << " finished=" << (result).finished << "\n"                                \
        << (result).output.toStdString()

} // namespace e2e
