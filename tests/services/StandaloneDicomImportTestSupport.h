#pragma once

// Shared helpers of the import, deletion and zip export tests: a clean library per test,
// generated DICOM series (pydicom) and peer tools (dcmdump, cmp, unzip).

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportJournal.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "tests/services/StandaloneDicomDatabaseTestSupport.h" // readable QString failures
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

namespace importtest {

using services::standalone::StandaloneDicomDatabase;
using services::standalone::StandaloneDicomImportService;

struct ProcessOutput {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ProcessOutput runTool(const QString& program, const QStringList& arguments, int timeoutMs = 120000)
{
    QProcess process;
    process.start(program, arguments);
    ProcessOutput output;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return output;
    }
    output.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    output.out = process.readAllStandardOutput();
    output.err = process.readAllStandardError();
    return output;
}

inline void runPython(const QString& script, const QStringList& arguments)
{
    const ProcessOutput output =
        runTool(testsupport::systemPython(), QStringList{QStringLiteral("-c"), script} + arguments);
    ASSERT_EQ(output.exitCode, 0) << output.err.toStdString();
}

// Writes count slices of CT_small into folder as slice0000.dcm, ... with the given study and
// series UIDs; SOP UIDs are "<series>.<n>" and instance numbers run backwards.
inline void generateSeries(const QString& folder, const QString& studyUid, const QString& seriesUid, int count)
{
    QDir().mkpath(folder);
    static const QString script = QStringLiteral(R"(
import copy, sys, pydicom
src, out, study, series, count = sys.argv[1:6]
count = int(count)
base = pydicom.dcmread(src)
for i in range(count):
    ds = copy.deepcopy(base)
    ds.StudyInstanceUID = study
    ds.SeriesInstanceUID = series
    ds.SOPInstanceUID = f"{series}.{i + 1}"
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    ds.InstanceNumber = count - i
    ds.save_as(f"{out}/slice{i:04d}.dcm", write_like_original=True)
)");
    runPython(script, {testsupport::pydicomFile(QStringLiteral("CT_small.dcm")), folder, studyUid, seriesUid,
                       QString::number(count)});
}

// The library and the managed store emptied.
inline void resetLibrary()
{
    StandaloneDicomDatabase::instance().init();
    ASSERT_TRUE(StandaloneDicomDatabase::instance().clearAllLocalData());
    // A store behind a link loses the link, never what it leads to.
    const QString root = StandaloneDicomImportService::instance().managedDicomDir();
    if (QFileInfo(root).isSymLink()) {
        QFile::remove(root);
    } else {
        QDir(root).removeRecursively();
    }
    StandaloneDicomImportService::instance().managedDicomDir();
}

// A clean library per test and a temporary work folder.
class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        resetLibrary();
    }

    QString path(const QString& relative) const { return work.path() + QLatin1Char('/') + relative; }

    QTemporaryDir work;
};

template <typename T>
T resultOf(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

inline bool sameBytes(const QString& a, const QString& b)
{
    return runTool(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}).exitCode == 0;
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QString managedRoot()
{
    return StandaloneDicomImportService::instance().managedDicomDir();
}

// A series stored as an import leaves it, written straight into the store and the library:
// count instances of one slice of CT_small, each stored file a hard link to one copy of it in
// work (a copy where links cannot be made). Returns the stored paths in instance order.
inline QStringList storeLinkedSeries(const QString& work, const QString& studyUid, const QString& seriesUid,
                                     int count)
{
    const QString slice = work + QStringLiteral("/linked-slice.dcm");
    if (!QFileInfo::exists(slice)) QFile::copy(testsupport::pydicomFile(QStringLiteral("CT_small.dcm")), slice);
    const QString folder = managedRoot() + QLatin1Char('/') + studyUid + QLatin1Char('/') + seriesUid;
    QDir().mkpath(folder);
    QList<services::standalone::StandaloneDicomInstanceRecord> records;
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        services::standalone::StandaloneDicomInstanceRecord record;
        record.studyInstanceUid = studyUid;
        record.seriesInstanceUid = seriesUid;
        record.modality = QStringLiteral("CT");
        record.sopClassUid = QStringLiteral("1.2.840.10008.5.1.4.1.1.2");
        record.sopInstanceUid = QStringLiteral("%1.%2").arg(seriesUid).arg(i + 1);
        record.instanceNumber = QString::number(i + 1);
        record.numberOfFrames = 1;
        record.transferSyntaxUid = QStringLiteral("1.2.840.10008.1.2.1");
        record.filePath = folder + QLatin1Char('/') + record.sopInstanceUid + QStringLiteral(".dcm");
        record.fileUri = QUrl::fromLocalFile(record.filePath).toString(QUrl::FullyEncoded);
        if (::link(QFile::encodeName(slice).constData(), QFile::encodeName(record.filePath).constData()) != 0) {
            QFile::copy(slice, record.filePath);
        }
        paths.append(record.filePath);
        records.append(record);
    }
    EXPECT_EQ(StandaloneDicomDatabase::instance().upsertInstances(records), count);
    return paths;
}

// Another program holding the store's lock, as its import, deletion or clearing does, from
// construction until release(), or until it has held it for 90 s, so that a test whose code
// under test waits for the lock fails instead of hanging.
class StoreLockHolder {
public:
    explicit StoreLockHolder(const QString& managedRoot)
    {
        const QString lockFile =
            services::standalone::importing::importJournalFolder(managedRoot) + QStringLiteral("/store.lock");
        QDir().mkpath(QFileInfo(lockFile).absolutePath());
        process.start(testsupport::systemPython(), {QStringLiteral("-c"), QStringLiteral(R"(
import fcntl, select, sys
with open(sys.argv[1], "a") as lock:
    fcntl.flock(lock, fcntl.LOCK_EX)
    print("locked", flush=True)
    select.select([sys.stdin], [], [], 90)
)"),
                                                    lockFile});
        holding_ = process.waitForReadyRead(30000);
        EXPECT_TRUE(holding_) << process.readAllStandardError().toStdString();
    }
    ~StoreLockHolder() { release(); }
    StoreLockHolder(const StoreLockHolder&) = delete;
    StoreLockHolder& operator=(const StoreLockHolder&) = delete;

    // Whether it took the lock and still runs, so still holds it.
    bool holding() { return holding_ && !process.waitForFinished(0) && process.state() == QProcess::Running; }
    void release()
    {
        if (process.state() == QProcess::NotRunning) return;
        process.closeWriteChannel();
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(30000);
        }
    }

private:
    QProcess process;
    bool holding_ = false;
};

} // namespace importtest
