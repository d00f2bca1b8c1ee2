// Connection handling, schema and migrations of the library database.
#include "tests/services/StandaloneDicomDatabaseTestSupport.h"

#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QThreadPool>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <future>
#include <map>

using namespace dbtest;
using services::standalone::StandaloneMeasurementRecord;
using services::standalone::StandaloneSegmentationRecord;
using services::standalone::StandaloneSeriesNoteRecord;

namespace {

// name|type|notnull|default|pk of every column, in declaration order.
const std::map<QString, QStringList> kExpectedColumns = {
    {"standalone_studies",
     {"study_instance_uid|TEXT|0|NULL|1", "patient_name|TEXT|0|NULL|0", "patient_id|TEXT|0|NULL|0",
      "study_description|TEXT|0|NULL|0", "study_date|TEXT|0|NULL|0", "study_time|TEXT|0|NULL|0"}},
    {"standalone_series",
     {"series_instance_uid|TEXT|0|NULL|1", "study_instance_uid|TEXT|1|NULL|0", "frame_of_reference_uid|TEXT|0|NULL|0",
      "modality|TEXT|0|NULL|0", "series_number|TEXT|0|NULL|0", "series_description|TEXT|0|NULL|0",
      "series_date|TEXT|0|NULL|0", "series_time|TEXT|0|NULL|0"}},
    {"standalone_instances",
     {"sop_instance_uid|TEXT|0|NULL|1", "series_instance_uid|TEXT|1|NULL|0", "sop_class_uid|TEXT|0|NULL|0",
      "instance_number|TEXT|0|NULL|0", "number_of_frames|INTEGER|1|NULL|0", "file_path|TEXT|1|NULL|0",
      "file_uri|TEXT|1|NULL|0", "transfer_syntax_uid|TEXT|0|NULL|0"}},
    {"standalone_frames",
     {"image_id|TEXT|0|NULL|1", "sop_instance_uid|TEXT|1|NULL|0", "frame_number|INTEGER|1|NULL|0",
      "sort_index|INTEGER|1|NULL|0"}},
    {"standalone_measurements",
     {"id|TEXT|0|NULL|1", "study_instance_uid|TEXT|0|NULL|0", "series_instance_uid|TEXT|0|NULL|0",
      "frame_of_reference_uid|TEXT|0|NULL|0", "referenced_image_id|TEXT|1|NULL|0", "tool_name|TEXT|1|NULL|0",
      "label|TEXT|0|NULL|0", "note|TEXT|0|NULL|0", "contour_closed|INTEGER|1|0|0", "cached_stat_json|TEXT|0|NULL|0",
      "created_at|TEXT|1|NULL|0", "updated_at|TEXT|1|NULL|0"}},
    {"standalone_measurement_points",
     {"record_id|TEXT|1|NULL|1", "point_index|INTEGER|1|NULL|2", "x|REAL|1|NULL|0", "y|REAL|1|NULL|0",
      "z|REAL|1|NULL|0"}},
    {"standalone_series_notes",
     {"series_instance_uid|TEXT|0|NULL|1", "study_instance_uid|TEXT|0|NULL|0", "note_text|TEXT|1|NULL|0",
      "created_at|TEXT|1|NULL|0", "updated_at|TEXT|1|NULL|0"}},
    {"standalone_segmentations",
     {"segmentation_id|TEXT|0|NULL|1", "study_instance_uid|TEXT|0|NULL|0", "series_instance_uid|TEXT|1|NULL|0",
      "label|TEXT|0|NULL|0", "segment_list_json|TEXT|1|NULL|0", "active_segment_index|INTEGER|1|1|0",
      "visible|INTEGER|1|1|0", "labelmap_path|TEXT|0|NULL|0", "created_at|TEXT|1|NULL|0",
      "updated_at|TEXT|1|NULL|0"}},
};

const QStringList kExpectedIndexes = {
    "idx_standalone_frames_display_order|standalone_frames|sop_instance_uid",
    "idx_standalone_frames_display_order|standalone_frames|sort_index",
    "idx_standalone_frames_display_order|standalone_frames|image_id",
    "idx_standalone_frames_instance|standalone_frames|sop_instance_uid",
    "idx_standalone_instances_display_order|standalone_instances|series_instance_uid",
    "idx_standalone_instances_display_order|standalone_instances|NULL", // the instance number as an integer
    "idx_standalone_instances_display_order|standalone_instances|sop_instance_uid",
    "idx_standalone_instances_series|standalone_instances|series_instance_uid",
    "idx_standalone_measurement_points_record|standalone_measurement_points|record_id",
    "idx_standalone_measurements_image|standalone_measurements|referenced_image_id",
    "idx_standalone_measurements_series|standalone_measurements|series_instance_uid",
    "idx_standalone_segmentations_series|standalone_segmentations|series_instance_uid",
    "idx_standalone_segmentations_study|standalone_segmentations|study_instance_uid",
    "idx_standalone_series_notes_study|standalone_series_notes|study_instance_uid",
    "idx_standalone_series_study|standalone_series|study_instance_uid",
};

// Returns one "name|type|notnull|default|pk" line per column in declaration order, the same shape
// as kExpectedColumns. A NULL default prints as NULL through the sqlite3 -nullvalue option, and pk
// is the column's position in the primary key, so the composite key of the points table reads 1
// and 2.
QStringList tableColumns(const QString& table)
{
    return sqlite(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('%1')")
                      .arg(table));
}

QStringList indexes()
{
    // Yields one "index|table|column" line per indexed column, grouped by index name. The idx_
    // prefix leaves out SQLite's automatic indexes, and the UNIQUE filter leaves out unique
    // indexes. An expression key has no column name, so it prints as NULL.
    return sqlite(QStringLiteral(
        "SELECT m.name, m.tbl_name, i.name FROM sqlite_master m, pragma_index_info(m.name) i "
        "WHERE m.type = 'index' AND m.name LIKE 'idx_%' AND m.sql NOT LIKE '%UNIQUE%' ORDER BY m.name"));
}

// Collects info lines so migrations can be counted.
QMutex capturedMutex;
// Guarded by capturedMutex because Qt can call the handler on any thread, and init also runs on a
// thread of its own here.
QStringList captured;
// The handler that was installed before the capture began. captureMessages forwards to it so
// output still appears, and ~MessageCapture puts it back.
QtMessageHandler previousHandler = nullptr;

void captureMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        // The lock is released before forwarding, so the previous handler never runs while
        // capturedMutex is held.
        QMutexLocker locker(&capturedMutex);
        captured.append(message);
    }
    if (previousHandler) previousHandler(type, context, message);
}

// Counts messages that contain the fragment, not occurrences within them. One message that holds
// the fragment twice still counts as 1.
qsizetype capturedCount(const QString& fragment)
{
    QMutexLocker locker(&capturedMutex);
    return std::count_if(captured.cbegin(), captured.cend(), [&](const QString& m) { return m.contains(fragment); });
}

// Installs captureMessages for the lifetime of the object. Only one instance may be alive at a
// time, because previousHandler is a single global.
class MessageCapture {
public:
    MessageCapture()
    {
        QMutexLocker locker(&capturedMutex);
        // Clearing under the lock before installing means counts cover only messages logged during
        // this capture.
        captured.clear();
        previousHandler = qInstallMessageHandler(captureMessages);
    }
    // Restores the earlier handler but keeps captured, so counts can still be read after a capture
    // ends.
    ~MessageCapture() { qInstallMessageHandler(previousHandler); }
};

// Fills only what the measurement table requires: id, referenced image, tool name and both
// timestamps, plus two points. Study, series and frame of reference are left empty. The legacy
// test relies on the frame of reference then being stored as NULL.
StandaloneMeasurementRecord makeMeasurement(const QString& id, const QString& imageId)
{
    StandaloneMeasurementRecord record;
    record.id = id;
    record.referencedImageId = imageId;
    record.toolName = QStringLiteral("Length");
    record.createdAt = QDateTime::currentDateTime();
    // Both timestamps are the same instant, as for a record that was never edited.
    record.updatedAt = record.createdAt;
    record.points = {{0, 1.0, 2.0, 3.0}, {1, 4.0, 5.0, 6.0}};
    return record;
}

} // namespace

TEST_F(StandaloneDicomDatabaseTest, FileLivesInTheApplicationDataFolder)
{
    const QString expected = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                 .absoluteFilePath(QStringLiteral("standalone_dicom_library.sqlite"));
    EXPECT_EQ(db().databasePath(), expected);
    // The path must fall under the temporary HOME so the test never touches a real user library.
    EXPECT_TRUE(expected.startsWith(QDir::homePath())) << "the test's temporary HOME holds the library";
    // The database file is checked only after init, so a passing run shows init opened the file at
    // the expected path.
    ASSERT_TRUE(db().init());
    EXPECT_TRUE(QFileInfo::exists(expected));
}

TEST_F(StandaloneDicomDatabaseTest, InitCreatesEveryTableAndIndex)
{
    ASSERT_TRUE(db().init());
    // Column order is compared exactly, so a fresh database must declare columns in the same order
    // as kExpectedColumns.
    for (const auto& [table, columns] : kExpectedColumns) {
        EXPECT_EQ(tableColumns(table), columns) << table.toStdString();
    }
    // The whole index list is compared, so an added or renamed index fails this test.
    EXPECT_EQ(indexes(), kExpectedIndexes);
    // Only the eight tables exist (no leftover of the measurement rebuild).
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'").value(0), "8");
}

TEST_F(StandaloneDicomDatabaseTest, LegacyDatabaseIsUpgradedOnceWithEveryRowKept)
{
    // Builds the legacy layout before init runs. Studies lack both patient columns and
    // segmentations lack their last three columns. Measurements still require a frame of reference
    // and have no cached statistics. There is no series-notes table and there are no indexes.
    sqlite(QStringLiteral(
        "CREATE TABLE standalone_studies (study_instance_uid TEXT PRIMARY KEY,study_description TEXT,study_date "
        "TEXT,study_time TEXT);"
        "INSERT INTO standalone_studies VALUES ('1.1','Legacy study','20200101','080000');"
        "CREATE TABLE standalone_series (series_instance_uid TEXT PRIMARY KEY,study_instance_uid TEXT NOT "
        "NULL,frame_of_reference_uid TEXT,modality TEXT,series_number TEXT,series_description TEXT,series_date "
        "TEXT,series_time TEXT);"
        "INSERT INTO standalone_series VALUES ('1.1.1','1.1','9.9','MR','3','Axial','20200101','080000');"
        "CREATE TABLE standalone_instances (sop_instance_uid TEXT PRIMARY KEY,series_instance_uid TEXT NOT "
        "NULL,sop_class_uid TEXT,instance_number TEXT,number_of_frames INTEGER NOT NULL,file_path TEXT NOT "
        "NULL,file_uri TEXT NOT NULL,transfer_syntax_uid TEXT);"
        "INSERT INTO standalone_instances VALUES ('1.1.1.1','1.1.1','1.2','1',1,'/store/a.dcm','file:///store/"
        "a.dcm','1.2.840.10008.1.2');"
        "CREATE TABLE standalone_frames (image_id TEXT PRIMARY KEY,sop_instance_uid TEXT NOT NULL,frame_number "
        "INTEGER NOT NULL,sort_index INTEGER NOT NULL);"
        "INSERT INTO standalone_frames VALUES ('wadouri:file:///store/a.dcm?frame=1','1.1.1.1',1,1);"
        "CREATE TABLE standalone_measurements (id TEXT PRIMARY KEY,study_instance_uid TEXT,series_instance_uid "
        "TEXT,frame_of_reference_uid TEXT NOT NULL,referenced_image_id TEXT NOT NULL,tool_name TEXT NOT NULL,label "
        "TEXT,note TEXT,contour_closed INTEGER NOT NULL DEFAULT 0,created_at TEXT NOT NULL,updated_at TEXT NOT "
        "NULL);"
        "INSERT INTO standalone_measurements VALUES ('m1','1.1','1.1.1','9.9','wadouri:file:///store/"
        "a.dcm?frame=1','Length','L1','old note',1,'2021-05-06T07:08:09.010','2021-05-06T07:08:09.010');"
        "INSERT INTO standalone_measurements VALUES ('m2','1.1','1.1.1','9.9','wadouri:file:///store/"
        "a.dcm?frame=1','Angle','','',0,'2021-05-07T07:08:09.010','2021-05-07T07:08:09.010');"
        "CREATE TABLE standalone_measurement_points (record_id TEXT NOT NULL,point_index INTEGER NOT NULL,x REAL "
        "NOT NULL,y REAL NOT NULL,z REAL NOT NULL,PRIMARY KEY(record_id, point_index));"
        "INSERT INTO standalone_measurement_points VALUES ('m1',0,1.5,2.5,3.5),('m1',1,4,5,6),('m2',0,0,0,0);"
        "CREATE TABLE standalone_segmentations (segmentation_id TEXT PRIMARY KEY,study_instance_uid "
        "TEXT,series_instance_uid TEXT NOT NULL,label TEXT,segment_list_json TEXT NOT NULL,created_at TEXT NOT "
        "NULL,updated_at TEXT NOT NULL);"
        "INSERT INTO standalone_segmentations VALUES ('s1','1.1','1.1.1','Liver','[{}]','2021-01-01T00:00:00.000',"
        "'2021-01-01T00:00:00.000');"));

    // Installed before init so the migration's own log lines are caught.
    MessageCapture capture;
    ASSERT_TRUE(db().init());
    // Exactly one start line and one finish line show that the measurement rebuild ran once during
    // this init.
    EXPECT_EQ(capturedCount(QStringLiteral("单机测量表结构迁移开始")), 1);
    EXPECT_EQ(capturedCount(QStringLiteral("单机测量表结构迁移完成")), 1);

    // Every expected column is there with its declaration, added ones at the end.
    for (const auto& [table, columns] : kExpectedColumns) {
        // Columns added to an existing table land after the old ones, so both sides are sorted and
        // only the sets are compared.
        QStringList actual = tableColumns(table);
        QStringList expected = columns;
        actual.sort();
        expected.sort();
        EXPECT_EQ(actual, expected) << table.toStdString();
    }
    EXPECT_EQ(indexes(), kExpectedIndexes);
    // The helper table used while rebuilding measurements must be gone once init returns.
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM sqlite_master WHERE name = 'standalone_measurements_migration'").value(0),
              "0");

    // Rows survive: added columns are NULL, or take their default.
    EXPECT_EQ(sqlite("SELECT study_instance_uid, patient_name, patient_id, study_description FROM standalone_studies"),
              QStringList{"1.1|NULL|NULL|Legacy study"});
    // The migrated segmentation keeps its label and takes the defaults 1 and 1, while
    // labelmap_path stays NULL.
    EXPECT_EQ(sqlite("SELECT segmentation_id, label, active_segment_index, visible, labelmap_path FROM "
                     "standalone_segmentations"),
              QStringList{"s1|Liver|1|1|NULL"});
    // The empty label and note of m2 stay empty strings rather than NULL, shown as nothing between
    // the pipes. The created_at text is copied unchanged.
    EXPECT_EQ(sqlite("SELECT id, frame_of_reference_uid, label, note, contour_closed, created_at FROM "
                     "standalone_measurements ORDER BY id"),
              (QStringList{"m1|9.9|L1|old note|1|2021-05-06T07:08:09.010",
                           "m2|9.9|||0|2021-05-07T07:08:09.010"}));
    // All three points survive: two of m1 and one of m2.
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM standalone_measurement_points").value(0), "3");

    // The library reads the upgraded rows, and a measurement without a frame of reference fits now.
    const auto groups = db().loadStudyDisplaySetGroups();
    // The single legacy frame row forms one study group whose first display set holds that frame.
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].displaySets.value(0).imageIds, QStringList{"wadouri:file:///store/a.dcm?frame=1"});
    const auto measurements = db().loadAllMeasurements();
    ASSERT_EQ(measurements.size(), 2);
    // With two rows, index 1 being m1 puts m2, the one with the later created_at, first in the
    // load order.
    EXPECT_EQ(measurements[1].id, "m1");
    EXPECT_EQ(measurements[1].points.size(), 2);
    // cached_stat_json did not exist in the legacy table, so the column is NULL and the loaded
    // field is empty.
    EXPECT_TRUE(measurements[1].cachedStatJson.isEmpty());
    // m3 has no frame of reference. The write succeeds and stores NULL only because the rebuild
    // dropped the NOT NULL constraint.
    EXPECT_TRUE(db().upsertMeasurement(makeMeasurement("m3", "img")));
    EXPECT_EQ(sqliteValue("SELECT frame_of_reference_uid IS NULL FROM standalone_measurements WHERE id = 'm3'"), "1");

    // The rebuild happens once per database, on any thread.
    ASSERT_TRUE(db().init());
    // The other thread opens its own connection. The start count staying at 1 shows that the
    // rebuild check goes by the database's contents, not by the connection.
    ASSERT_TRUE(onOwnThread([] { return db().init(); }));
    EXPECT_EQ(capturedCount(QStringLiteral("单机测量表结构迁移开始")), 1);
}

TEST_F(StandaloneDicomDatabaseTest, MeasurementRebuildKeepsStatisticsText)
{
    // A library of an earlier version: the core tables, and a measurement table that still
    // requires a frame of reference.
    ASSERT_TRUE(db().init());
    // Replaces the fresh measurement table with one that already has cached_stat_json but still
    // requires a frame of reference. This leaves the constraint as the only reason to rebuild.
    sqlite(QStringLiteral(
        "DROP TABLE standalone_measurements;"
        "CREATE TABLE standalone_measurements (id TEXT PRIMARY KEY,study_instance_uid TEXT,series_instance_uid "
        "TEXT,frame_of_reference_uid TEXT NOT NULL,referenced_image_id TEXT NOT NULL,tool_name TEXT NOT NULL,label "
        "TEXT,note TEXT,contour_closed INTEGER NOT NULL DEFAULT 0,cached_stat_json TEXT,created_at TEXT NOT "
        "NULL,updated_at TEXT NOT NULL);"
        "INSERT INTO standalone_measurements VALUES ('m1',NULL,NULL,'for','img','Length','','',0,'{\"length\":2}',"
        "'2021-05-06T07:08:09.010','2021-05-06T07:08:09.010');"));
    // A second init on an existing library must notice the old constraint and rebuild the table.
    ASSERT_TRUE(db().init());
    // The statistics JSON is copied into the rebuilt table byte for byte.
    EXPECT_EQ(sqlite("SELECT id, cached_stat_json FROM standalone_measurements"), QStringList{"m1|{\"length\":2}"});
    EXPECT_EQ(sqliteValue("SELECT \"notnull\" FROM pragma_table_info('standalone_measurements') WHERE name = "
                          "'frame_of_reference_uid'"),
              "0");
}

TEST_F(StandaloneDicomDatabaseTest, FailingCoreStatementFailsAndLaterCallRetries)
{
    // A view in the place of a core table makes its index statement fail.
    sqlite(QStringLiteral("CREATE VIEW standalone_frames AS SELECT 1 AS image_id"));
    // A view cannot be indexed, so the index statement for standalone_frames fails and init
    // reports false.
    EXPECT_FALSE(db().init());
    // Core operations fail too while the schema is incomplete.
    EXPECT_FALSE(db().upsertInstance(makeInstance("1", "1.1", "1.1.1")));
    // The statements after the failing one did not run.
    EXPECT_EQ(sqliteValue("SELECT COUNT(*) FROM sqlite_master WHERE name = 'standalone_measurements'"), "0");

    // The view has to go before the next init; DROP TABLE in the fixture setup does not remove a
    // view.
    sqlite(QStringLiteral("DROP VIEW standalone_frames"));
    // After the obstacle is removed, init succeeds. An earlier failure is not remembered as
    // permanent.
    EXPECT_TRUE(db().init());
    EXPECT_TRUE(db().upsertInstance(makeInstance("1", "1.1", "1.1.1")));
}

TEST_F(StandaloneDicomDatabaseTest, BrokenSideTablesDoNotStopTheCoreLibrary)
{
    // Views in the place of the side tables break their schema routines.
    sqlite(QStringLiteral("CREATE VIEW standalone_measurements AS SELECT 1 AS id WHERE 0;"
                          "CREATE VIEW standalone_series_notes AS SELECT 1 AS series_instance_uid WHERE 0;"
                          "CREATE VIEW standalone_segmentations AS SELECT 1 AS segmentation_id WHERE 0;"));
    // init still returns true, because failures in the side-table routines do not fail the core
    // schema.
    EXPECT_TRUE(db().init());
    EXPECT_TRUE(db().upsertInstance(makeInstance("1", "1.1", "1.1.1")));
    EXPECT_EQ(db().loadStudyDisplaySetGroups().size(), 1);
    // Each side-table write fails against its view instead of throwing or succeeding silently.
    EXPECT_FALSE(db().upsertMeasurement(makeMeasurement("m1", "img")));
    EXPECT_FALSE(db().upsertSeriesNote({"1", "1.1", "note", {}, {}}));
    StandaloneSegmentationRecord segmentation;
    segmentation.segmentationId = "s";
    segmentation.seriesInstanceUid = "1.1";
    segmentation.segmentListJson = "[]";
    EXPECT_FALSE(db().upsertSegmentation(segmentation));
    // Deleting and clearing touch the broken tables, so they fail and change nothing.
    EXPECT_FALSE(db().deleteSeries("1.1"));
    EXPECT_FALSE(db().clearAllLocalData());
    // The instance written before the failed delete and clear is still there, so neither call
    // removed part of the data.
    EXPECT_EQ(db().localDataSummary().instanceCount, 1);
    EXPECT_EQ(db().localDataSummary().measurementCount, 0);
    // Removed here because the fixture's DROP TABLE IF EXISTS fails on a view, and sqlite()
    // expects exit code 0.
    sqlite(QStringLiteral("DROP VIEW standalone_measurements; DROP VIEW standalone_series_notes; "
                          "DROP VIEW standalone_segmentations;"));
}

TEST_F(StandaloneDicomDatabaseTest, EachThreadHasItsOwnConnectionToTheSameFile)
{
    ASSERT_TRUE(db().init());
    const QString mine = db().connectionName();
    // Repeated calls on one thread return the same connection name.
    EXPECT_EQ(db().connectionName(), mine);
    EXPECT_TRUE(mine.startsWith(QStringLiteral("standalone-dicom-library-")));
    // The per-thread connection opens the same file as databasePath.
    EXPECT_EQ(db().currentDatabase().databaseName(), db().databasePath());

    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "1.1", "1.1.1")));
    // The other thread's connection has its own name but sees the row committed here, giving 1
    // group.
    const auto [otherName, otherGroups] = onOwnThread([] {
        return std::make_pair(db().connectionName(), db().loadStudyDisplaySetGroups().size());
    });
    EXPECT_NE(otherName, mine);
    EXPECT_EQ(otherGroups, 1);
}

TEST_F(StandaloneDicomDatabaseTest, ThreadsThatEndLeaveNoConnectionAndNewThreadsStillWork)
{
    // Finished threads' identifiers are handed out again; every new thread must still get
    // a usable connection of its own.
    QStringList names;
    for (int round = 0; round < 4; ++round) {
        // Each round writes series 1.0 to 1.3 of study "1" and a note for it, so the rounds never
        // overwrite each other.
        const auto [name, ok] = onOwnThread([round] {
            const QString series = QStringLiteral("1.%1").arg(round);
            const bool written = db().upsertInstance(makeInstance("1", series, series + ".1"))
                && db().upsertSeriesNote({"1", series, "note", {}, {}});
            // QSqlDatabase::contains is checked while the thread is still alive, when its
            // connection must exist.
            return std::make_pair(db().connectionName(), written && QSqlDatabase::contains(db().connectionName()));
        });
        EXPECT_TRUE(ok) << "round " << round;
        // onOwnThread has joined the thread, so its connection must already be gone.
        EXPECT_FALSE(QSqlDatabase::contains(name)) << "connection of a finished thread is removed";
        EXPECT_FALSE(names.contains(name)) << "names are never reused";
        names.append(name);
    }
    // Four series under one study give one group with four display sets.
    EXPECT_EQ(db().loadStudyDisplaySetGroups().value(0).displaySets.size(), 4);
    EXPECT_EQ(db().loadAllSeriesNotes().size(), 4);
}

TEST_F(StandaloneDicomDatabaseTest, EveryOperationWorksOnPoolThreadsAfterExpiryAndReplacement)
{
    // Each operation runs on a pool thread that then expires, so the next one runs on a
    // replacement thread (whose system identifier is often the expired one's).
    QThreadPool* pool = QThreadPool::globalInstance();
    // A 20 ms expiry lets each pool thread end between steps, so the next step usually runs on a
    // new thread.
    const int savedExpiry = pool->expiryTimeout();
    pool->setExpiryTimeout(20);

    StandaloneSegmentationRecord segmentation;
    segmentation.segmentationId = "seg";
    segmentation.seriesInstanceUid = "2.1";
    segmentation.segmentListJson = "[]";
    const QDateTime now = QDateTime::currentDateTime();
    // Steps run in order, and later ones depend on earlier ones. For example,
    // updateMeasurementNote needs m, and loadSegmentation needs the labelmap path set just before
    // it. The list ends by clearing all data.
    const std::vector<std::pair<const char*, std::function<bool()>>> steps = {
        {"init", [] { return db().init(); }},
        {"upsertInstance", [] { return db().upsertInstance(makeInstance("2", "2.1", "2.1.1")); }},
        {"loadStudyDisplaySetGroups", [] { return db().loadStudyDisplaySetGroups().size() == 1; }},
        {"loadSeriesFilePaths", [] { return db().loadSeriesFilePaths("2.1").size() == 1; }},
        {"upsertMeasurement", [] { return db().upsertMeasurement(makeMeasurement("m", "img")); }},
        {"updateMeasurementNote", [now] { return db().updateMeasurementNote("m", "note", now); }},
        {"loadAllMeasurements", [] { return db().loadAllMeasurements().value(0).note == "note"; }},
        {"loadMeasurementsForImageIds", [] { return db().loadMeasurementsForImageIds({"img"}).size() == 1; }},
        {"upsertSeriesNote", [] { return db().upsertSeriesNote({"2", "2.1", "text", {}, {}}); }},
        {"loadAllSeriesNotes", [] { return db().loadAllSeriesNotes().size() == 1; }},
        {"upsertSegmentation", [segmentation] { return db().upsertSegmentation(segmentation); }},
        {"updateSegmentationLabelmapPath", [now] { return db().updateSegmentationLabelmapPath("seg", "/l", now); }},
        {"loadSegmentation", [] { return db().loadSegmentation("seg").value_or(StandaloneSegmentationRecord{})
                                             .labelmapPath == "/l"; }},
        {"loadAllSegmentations", [] { return db().loadAllSegmentations().size() == 1; }},
        {"localDataSummary", [] { return db().localDataSummary().measurementCount == 1; }},
        {"deleteMeasurement", [] { return db().deleteMeasurement("m"); }},
        {"deleteSeriesNote", [] { return db().deleteSeriesNote("2.1"); }},
        {"deleteSegmentation", [] { return db().deleteSegmentation("seg"); }},
        {"deleteSeries", [] { return db().deleteSeries("2.1") && db().localDataSummary().studyCount == 0; }},
        {"upsertInstance again", [] { return db().upsertInstance(makeInstance("2", "2.2", "2.2.1")); }},
        {"clearAllLocalData", [] { return db().clearAllLocalData(); }},
    };

    QStringList names;
    for (const auto& [operation, run] : steps) {
        std::promise<std::pair<QString, bool>> promise;
        auto result = promise.get_future();
        // Capturing by reference works because result.get() below blocks until set_value has run
        // on the pool thread.
        pool->start([&promise, &run] {
            const bool ok = run();
            // connectionName is read on the pool thread after the operation, so it names the
            // connection that operation used.
            promise.set_value({db().connectionName(), ok});
        });
        const auto [name, ok] = result.get();
        EXPECT_TRUE(ok) << operation;
        EXPECT_FALSE(names.contains(name)) << operation;
        names.append(name);
        // The pool thread expires; its connection goes with it.
        EXPECT_TRUE(QTest::qWaitFor([&name] { return !QSqlDatabase::contains(name); }, 10000)) << operation;
    }
    // The expiry is restored so later tests use the pool's usual behaviour.
    pool->setExpiryTimeout(savedExpiry);

    // The GUI thread's own connection sees the result.
    EXPECT_TRUE(db().upsertInstance(makeInstance("3", "3.1", "3.1.1")));
    // After clearAllLocalData only study "3" from this write exists, so the count is exactly 1.
    EXPECT_EQ(db().localDataSummary().studyCount, 1);
}

TEST_F(StandaloneDicomDatabaseTest, ConcurrentWritersFromPoolAndGuiThread)
{
    // 4 writers × 15 instances give 60 instances in total, each writer in its own series 3.0 to
    // 3.3 of study "3".
    constexpr int kWriters = 4;
    constexpr int kInstances = 15;
    std::vector<std::future<int>> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        auto promise = std::make_shared<std::promise<int>>();
        writers.push_back(promise->get_future());
        QThreadPool::globalInstance()->start([promise, writer] {
            int written = 0;
            for (int i = 0; i < kInstances; ++i) {
                const QString series = QStringLiteral("3.%1").arg(writer);
                // Instance numbers run 0 to 14, and each successful upsert adds 1 to the writer's
                // count.
                written += db().upsertInstance(makeInstance("3", series, QStringLiteral("%1.%2").arg(series).arg(i),
                                                            QString::number(i)))
                    ? 1
                    : 0;
            }
            promise->set_value(written);
        });
    }
    // Reads on the GUI thread meanwhile see whole instances only: one frame each.
    for (int i = 0; i < 10; ++i) {
        for (const auto& group : db().loadStudyDisplaySetGroups()) {
            for (const auto& displaySet : group.displaySets) {
                // A series never shows more than its 15 instances while writes are still in
                // progress.
                EXPECT_LE(displaySet.imageIds.size(), kInstances);
                // Comparing the list size with its set size shows that no image id appears twice
                // within a display set.
                EXPECT_EQ(displaySet.imageIds.size(), QSet<QString>(displaySet.imageIds.cbegin(),
                                                                    displaySet.imageIds.cend()).size());
            }
        }
    }
    // Every writer reports all 15 writes as successful, despite contention with the other writers
    // and with the GUI thread.
    for (auto& writer : writers) EXPECT_EQ(writer.get(), kInstances);
    EXPECT_EQ(db().localDataSummary().instanceCount, kWriters * kInstances);
    // All four series belong to study "3", so the first group holds exactly four display sets.
    EXPECT_EQ(db().loadStudyDisplaySetGroups().value(0).displaySets.size(), kWriters);
}
