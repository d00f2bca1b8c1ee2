// Summary, series deletion and clearing of the library database.
#include "tests/services/StandaloneDicomDatabaseTestSupport.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace dbtest;
using services::standalone::StandaloneMeasurementRecord;
using services::standalone::StandaloneSegmentationRecord;

namespace {

// One series of two instances with a measurement, a note and a segmentation.
void addSeries(const QString& study, const QString& series)
{
    ASSERT_TRUE(db().upsertInstance(makeInstance(study, series, series + ".1", "1", 2)));
    ASSERT_TRUE(db().upsertInstance(makeInstance(study, series, series + ".2", "2", 1)));
    StandaloneMeasurementRecord measurement;
    measurement.id = "m-" + series;
    measurement.seriesInstanceUid = series;
    measurement.referencedImageId = "img-" + series;
    measurement.toolName = "Length";
    measurement.points = {{0, 1, 2, 3}, {1, 4, 5, 6}};
    ASSERT_TRUE(db().upsertMeasurement(measurement));
    ASSERT_TRUE(db().upsertSeriesNote({study, series, "note", {}, {}}));
    StandaloneSegmentationRecord segmentation;
    segmentation.segmentationId = "seg-" + series;
    segmentation.seriesInstanceUid = series;
    segmentation.segmentListJson = "[]";
    ASSERT_TRUE(db().upsertSegmentation(segmentation));
}

// Row counts of the eight tables, in a fixed order.
QString tableCounts()
{
    return sqliteValue(
        "SELECT (SELECT COUNT(*) FROM standalone_studies) || ' ' || (SELECT COUNT(*) FROM standalone_series) || ' ' "
        "|| (SELECT COUNT(*) FROM standalone_instances) || ' ' || (SELECT COUNT(*) FROM standalone_frames) || ' ' "
        "|| (SELECT COUNT(*) FROM standalone_measurements) || ' ' || (SELECT COUNT(*) FROM "
        "standalone_measurement_points) || ' ' || (SELECT COUNT(*) FROM standalone_series_notes) || ' ' || (SELECT "
        "COUNT(*) FROM standalone_segmentations)");
}

} // namespace

TEST_F(StandaloneDicomDatabaseTest, SummaryCountsTheLibrary)
{
    const auto empty = db().localDataSummary();
    EXPECT_EQ(empty.studyCount + empty.seriesCount + empty.instanceCount + empty.measurementCount, 0);
    addSeries("1", "1.1");
    addSeries("1", "1.2");
    addSeries("2", "2.1");
    const auto summary = db().localDataSummary();
    EXPECT_EQ(summary.studyCount, 2);
    EXPECT_EQ(summary.seriesCount, 3);
    EXPECT_EQ(summary.instanceCount, 6);
    EXPECT_EQ(summary.measurementCount, 3);
}

TEST_F(StandaloneDicomDatabaseTest, SummaryKeepsOtherCountsWhenOneFails)
{
    addSeries("1", "1.1");
    // A view over a missing table in the place of the measurement table: its count fails.
    sqlite("DROP TABLE standalone_measurements;"
           "CREATE VIEW standalone_measurements AS SELECT id FROM missing_table;");
    const auto summary = db().localDataSummary();
    EXPECT_EQ(summary.studyCount, 1);
    EXPECT_EQ(summary.seriesCount, 1);
    EXPECT_EQ(summary.instanceCount, 2);
    EXPECT_EQ(summary.measurementCount, 0);
    sqlite("DROP VIEW standalone_measurements");
}

TEST_F(StandaloneDicomDatabaseTest, DeletingSeriesRemovesEveryDependentRow)
{
    addSeries("1", "1.1");
    addSeries("1", "1.2");
    addSeries("2", "2.1");
    EXPECT_EQ(tableCounts(), "2 3 6 9 3 6 3 3");

    QStringList paths = {"stale"};
    ASSERT_TRUE(db().deleteSeries("1.1", &paths));
    EXPECT_EQ(paths, (QStringList{makeInstance("1", "1.1", "1.1.1").filePath,
                                  makeInstance("1", "1.1", "1.1.2").filePath}));
    // The study stays while another of its series remains; nothing of other series goes.
    EXPECT_EQ(tableCounts(), "2 2 4 6 2 4 2 2");
    EXPECT_EQ(sqlite("SELECT series_instance_uid FROM standalone_series ORDER BY 1"), (QStringList{"1.2", "2.1"}));
    EXPECT_EQ(sqlite("SELECT DISTINCT record_id FROM standalone_measurement_points ORDER BY 1"),
              (QStringList{"m-1.2", "m-2.1"}));

    ASSERT_TRUE(db().deleteSeries("1.2", &paths));
    EXPECT_EQ(paths.size(), 2);
    EXPECT_EQ(sqlite("SELECT study_instance_uid FROM standalone_studies"), QStringList{"2"});
    EXPECT_EQ(tableCounts(), "1 1 2 3 1 2 1 1");
    ASSERT_EQ(db().loadStudyDisplaySetGroups().size(), 1);
}

TEST_F(StandaloneDicomDatabaseTest, DeletingUnknownOrEmptySeries)
{
    addSeries("1", "1.1");
    QStringList paths = {"stale"};
    EXPECT_TRUE(db().deleteSeries("not-in-library", &paths));
    EXPECT_TRUE(paths.isEmpty());
    paths = {"stale"};
    EXPECT_FALSE(db().deleteSeries("", &paths));
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_TRUE(db().deleteSeries("not-in-library"));
    EXPECT_EQ(tableCounts(), "1 1 2 3 1 2 1 1");
}

TEST_F(StandaloneDicomDatabaseTest, DeletingSeriesGivesSharedPathsOnceAndRollsBackOnFailure)
{
    auto first = makeInstance("1", "1.1", "a");
    auto second = makeInstance("1", "1.1", "b");
    second.filePath = first.filePath;
    ASSERT_TRUE(db().upsertInstance(first));
    ASSERT_TRUE(db().upsertInstance(second));

    // A failing step rolls back every earlier one and hands back no paths.
    sqlite("CREATE TRIGGER refuse_series_delete BEFORE DELETE ON standalone_series BEGIN SELECT RAISE(ABORT, "
           "'refused'); END;");
    QStringList paths = {"stale"};
    EXPECT_FALSE(db().deleteSeries("1.1", &paths));
    EXPECT_TRUE(paths.isEmpty());
    // Both instances name one file, so they share one frame key.
    EXPECT_EQ(tableCounts(), "1 1 2 1 0 0 0 0");
    sqlite("DROP TRIGGER refuse_series_delete");

    ASSERT_TRUE(db().deleteSeries("1.1", &paths));
    EXPECT_EQ(paths, QStringList{first.filePath});
    EXPECT_EQ(tableCounts(), "0 0 0 0 0 0 0 0");
}

TEST_F(StandaloneDicomDatabaseTest, ClearingEmptiesEveryTableAndKeepsTheSchema)
{
    EXPECT_TRUE(db().clearAllLocalData());
    addSeries("1", "1.1");
    addSeries("2", "2.1");
    ASSERT_TRUE(db().clearAllLocalData());
    EXPECT_EQ(tableCounts(), "0 0 0 0 0 0 0 0");
    EXPECT_EQ(sqliteValue("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), "11");
    EXPECT_TRUE(db().loadStudyDisplaySetGroups().isEmpty());

    // A failure part way rolls everything back.
    addSeries("3", "3.1");
    sqlite("CREATE TRIGGER refuse_clear BEFORE DELETE ON standalone_studies BEGIN SELECT RAISE(ABORT, 'refused'); "
           "END;");
    EXPECT_FALSE(db().clearAllLocalData());
    EXPECT_EQ(tableCounts(), "1 1 2 3 1 2 1 1");
    sqlite("DROP TRIGGER refuse_clear");
}

// Another connection on the file: a reader keeps the write-ahead log from being emptied, so
// the rows are gone but the clearing reports failure, as deleted rows may still be read from
// the file; a writer keeps the rows from being deleted at all. Once the other connection is
// done, clearing again succeeds and leaves no free page behind.
TEST_F(StandaloneDicomDatabaseTest, ClearingReportsAFileThatCouldNotBeRebuilt)
{
    struct Case {
        const char* name;
        const char* begin;
    };
    for (const Case& blocker : {Case{"reader", "BEGIN"}, Case{"writer", "BEGIN IMMEDIATE"}}) {
        SCOPED_TRACE(blocker.name);
        addSeries("1", "1.1");
        const QString connection = QStringLiteral("clear-blocker-%1").arg(QLatin1String(blocker.name));
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            other.setDatabaseName(db().databasePath());
            ASSERT_TRUE(other.open());
            QSqlQuery hold(other);
            ASSERT_TRUE(hold.exec(QString::fromLatin1(blocker.begin)));
            ASSERT_TRUE(hold.exec(QStringLiteral("SELECT COUNT(*) FROM standalone_studies")) && hold.next());
            hold.finish();

            bool rowsCleared = false;
            EXPECT_FALSE(db().clearAllLocalData(&rowsCleared));
            // A writer holds the lock before the rows are deleted; a reader lets them go.
            EXPECT_EQ(rowsCleared, QByteArray(blocker.name) == "reader");
            ASSERT_TRUE(hold.exec(QStringLiteral("ROLLBACK")));
            other.close();
        }
        QSqlDatabase::removeDatabase(connection);

        bool rowsCleared = false;
        EXPECT_TRUE(db().clearAllLocalData(&rowsCleared));
        EXPECT_TRUE(rowsCleared);
        EXPECT_EQ(tableCounts(), "0 0 0 0 0 0 0 0");
        EXPECT_EQ(sqliteValue("PRAGMA freelist_count"), "0");
    }
}
