#pragma once

// Shared fixture of the library database tests: every test starts from a database
// file without tables, and the file is checked with the sqlite3 command-line tool.

#include "services/standalone/StandaloneDicomDatabase.h"
#include "tests/support/FutureWait.h" // readable QString values in failure messages

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <future>
#include <ostream>
#include <thread>

namespace dbtest {

using services::standalone::StandaloneDicomDatabase;
using services::standalone::StandaloneDicomInstanceRecord;

inline StandaloneDicomDatabase& db()
{
    return StandaloneDicomDatabase::instance();
}

// Runs SQL through the sqlite3 tool on the library file; rows come back as
// "a|b|c" lines, NULL as "NULL".
inline QStringList sqlite(const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"),
                                              QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"),
                                              QStringLiteral("-nullvalue"), QStringLiteral("NULL"),
                                              db().databasePath(), sql});
    const bool finished = process.waitForFinished(30000);
    EXPECT_TRUE(finished) << sql.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << sql.toStdString() << ": " << process.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return out.isEmpty() ? QStringList() : out.split(u'\n');
}

inline QString sqliteValue(const QString& sql)
{
    const QStringList rows = sqlite(sql);
    return rows.isEmpty() ? QString() : rows.first();
}

inline void dropAllTables()
{
    sqlite(QStringLiteral(
        "DROP TABLE IF EXISTS standalone_studies; DROP TABLE IF EXISTS standalone_series; "
        "DROP TABLE IF EXISTS standalone_instances; DROP TABLE IF EXISTS standalone_frames; "
        "DROP TABLE IF EXISTS standalone_measurements; DROP TABLE IF EXISTS standalone_measurement_points; "
        "DROP TABLE IF EXISTS standalone_series_notes; DROP TABLE IF EXISTS standalone_segmentations; "
        "DROP TABLE IF EXISTS standalone_measurements_migration;"));
}

// One single-frame instance; the managed copy need not exist for the database.
inline StandaloneDicomInstanceRecord makeInstance(const QString& study, const QString& series, const QString& sop,
                                                  const QString& instanceNumber = QStringLiteral("1"),
                                                  int frames = 1)
{
    StandaloneDicomInstanceRecord record;
    record.studyInstanceUid = study;
    record.patientName = QStringLiteral("DOE^JANE");
    record.patientId = QStringLiteral("P-1");
    record.studyDescription = QStringLiteral("Chest");
    record.studyDate = QStringLiteral("20240102");
    record.studyTime = QStringLiteral("101500");
    record.seriesInstanceUid = series;
    record.modality = QStringLiteral("CT");
    record.seriesNumber = QStringLiteral("1");
    record.sopClassUid = QStringLiteral("1.2.840.10008.5.1.4.1.1.2");
    record.sopInstanceUid = sop;
    record.instanceNumber = instanceNumber;
    record.numberOfFrames = frames;
    record.filePath = QDir::tempPath() + QStringLiteral("/managed-dicom/%1/%2/%3.dcm").arg(study, series, sop);
    record.fileUri = QStringLiteral("file://") + record.filePath;
    record.transferSyntaxUid = QStringLiteral("1.2.840.10008.1.2.1");
    return record;
}

// Runs a function on a fresh thread that ends before this returns.
template <typename F>
auto onOwnThread(F&& function)
{
    std::packaged_task<decltype(function())()> task(std::forward<F>(function));
    auto result = task.get_future();
    std::thread thread(std::move(task));
    thread.join();
    return result.get();
}

class StandaloneDicomDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { dropAllTables(); }
};

} // namespace dbtest
