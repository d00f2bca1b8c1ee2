// Instances, frames, the study list and series files of the library database.
#include "tests/services/StandaloneDicomDatabaseTestSupport.h"

#include "data/dicom/ImageId.h"

#include <QSqlQuery>

using namespace dbtest;
using data::dicom::wadouri::buildFileImageId;

namespace {

// Collects a study group's series UIDs in list order, so tests can compare series order as a plain
// list.
QStringList seriesUids(const services::models::StudyDisplaySetGroup& group)
{
    QStringList uids;
    for (const auto& displaySet : group.displaySets) uids.append(displaySet.seriesInstanceUid);
    return uids;
}

} // namespace

// Frame counts below 1 are written as one frame. Each frame row's image id is built from the file
// path and frame number, and that number is also its frame_number and sort_index.
TEST_F(StandaloneDicomDatabaseTest, InstanceIsWrittenWithOneFrameRowPerFrame)
{
    struct Case {
        int frames;
        int expectedFrames;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{-3, 1}, Case{4, 4}}) {
        // SOP UIDs differ per case, e.g. frames -3 gives 1.1.7 and 4 gives 1.1.14, so one case's
        // rows never replace another's.
        const QString sop = QStringLiteral("1.1.%1").arg(c.frames + 10);
        auto record = makeInstance("1", "1.1", sop, "1", c.frames);
        ASSERT_TRUE(db().upsertInstance(record));
        EXPECT_EQ(sqliteValue(QStringLiteral("SELECT number_of_frames FROM standalone_instances WHERE "
                                             "sop_instance_uid = '%1'")
                                  .arg(sop)),
                  QString::number(c.expectedFrames));
        QStringList expected;
        for (int n = 1; n <= c.expectedFrames; ++n) {
            // The helper joins columns with |, so frame 2 expects its id followed by |2|2.
            expected.append(QStringLiteral("%1|%2|%3").arg(buildFileImageId(record.filePath, n)).arg(n).arg(n));
        }
        EXPECT_EQ(sqlite(QStringLiteral("SELECT image_id, frame_number, sort_index FROM standalone_frames WHERE "
                                        "sop_instance_uid = '%1' ORDER BY frame_number")
                             .arg(sop)),
                  expected)
            << "frames " << c.frames;
        // The ids are file-based WADO-URI image ids.
        EXPECT_TRUE(expected.first().startsWith(QStringLiteral("wadouri:file://")));
    }
}

// One upsert fills one row in each of the study, series and instance tables from the record's
// fields.
TEST_F(StandaloneDicomDatabaseTest, InstanceRowsHoldTheRecord)
{
    auto record = makeInstance("1.2.3", "1.2.3.4", "1.2.3.4.5", "7", 2);
    record.frameOfReferenceUid = "9.8.7";
    record.seriesDescription = "Axial 5mm";
    record.seriesDate = "20240102";
    record.seriesTime = "101501";
    record.patientName = "Müller^Jürgen";
    ASSERT_TRUE(db().upsertInstance(record));
    EXPECT_EQ(sqlite("SELECT * FROM standalone_studies"),
              QStringList{"1.2.3|Müller^Jürgen|P-1|Chest|20240102|101500"});
    EXPECT_EQ(sqlite("SELECT * FROM standalone_series"),
              QStringList{"1.2.3.4|1.2.3|9.8.7|CT|1|Axial 5mm|20240102|101501"});
    EXPECT_EQ(sqlite("SELECT * FROM standalone_instances"),
              QStringList{QStringLiteral("1.2.3.4.5|1.2.3.4|1.2.840.10008.5.1.4.1.1.2|7|2|%1|%2|1.2.840.10008.1.2.1")
                              .arg(record.filePath, record.fileUri)});
}

// A relative path is made absolute against the current directory in the instance row, while the
// frame ids keep the path as given.
TEST_F(StandaloneDicomDatabaseTest, RelativeFilePathIsStoredAbsolute)
{
    auto record = makeInstance("1", "1.1", "1.1.1");
    record.filePath = "relative/dir/a.dcm";
    ASSERT_TRUE(db().upsertInstance(record));
    EXPECT_EQ(sqliteValue("SELECT file_path FROM standalone_instances"), QDir::current().filePath("relative/dir/a.dcm"));
    // The frame key is made from the path as given.
    EXPECT_EQ(sqliteValue("SELECT image_id FROM standalone_frames"), buildFileImageId(record.filePath, 1));
    // Series file paths come from the instance rows, so they are absolute as well.
    EXPECT_EQ(db().loadSeriesFilePaths("1.1"), QStringList{QDir::current().filePath("relative/dir/a.dcm")});
}

// Writing an instance again replaces its frames and its row without touching the other instances
// of the series.
TEST_F(StandaloneDicomDatabaseTest, ReimportReplacesFramesAndRowsOfThatInstanceOnly)
{
    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "1.1", "1.1.1", "1", 5)));
    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "1.1", "1.1.2", "2", 2)));
    // 1.1.1 goes from five frames to three; 1.1.2 keeps its two.
    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "1.1", "1.1.1", "1", 3)));
    EXPECT_EQ(sqliteValue("SELECT COUNT(*) FROM standalone_frames WHERE sop_instance_uid = '1.1.1'"), "3");
    EXPECT_EQ(sqliteValue("SELECT COUNT(*) FROM standalone_frames WHERE sop_instance_uid = '1.1.2'"), "2");
    EXPECT_EQ(sqliteValue("SELECT number_of_frames FROM standalone_instances WHERE sop_instance_uid = '1.1.1'"), "3");

    // The study row carries the texts of the instance written last, empty ones included.
    auto renamed = makeInstance("1", "1.2", "1.2.1");
    renamed.patientName = "ROE^RICHARD";
    renamed.studyDescription.clear();
    ASSERT_TRUE(db().upsertInstance(renamed));
    // The cleared description is stored as NULL, which the helper prints as the word NULL.
    EXPECT_EQ(sqlite("SELECT patient_name, study_description FROM standalone_studies"),
              QStringList{"ROE^RICHARD|NULL"});
    EXPECT_EQ(db().loadStudyDisplaySetGroups().value(0).patientName, "ROE^RICHARD");
}

// A record with an empty study, series or SOP UID, file path or file URI is refused and writes
// nothing to any table.
TEST_F(StandaloneDicomDatabaseTest, RecordsWithoutKeyFieldsAreRefused)
{
    using Field = QString services::standalone::StandaloneDicomInstanceRecord::*;
    // Pointers to members let one loop clear each key field in turn on an otherwise complete
    // record.
    for (Field field : {&StandaloneDicomInstanceRecord::studyInstanceUid,
                        &StandaloneDicomInstanceRecord::seriesInstanceUid,
                        &StandaloneDicomInstanceRecord::sopInstanceUid, &StandaloneDicomInstanceRecord::filePath,
                        &StandaloneDicomInstanceRecord::fileUri}) {
        auto record = makeInstance("1", "1.1", "1.1.1");
        (record.*field).clear();
        EXPECT_FALSE(db().upsertInstance(record));
    }
    for (const char* table : {"standalone_studies", "standalone_series", "standalone_instances", "standalone_frames"}) {
        EXPECT_EQ(sqliteValue(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), "0") << table;
    }
}

// Writing an instance is all or nothing: when one frame insert fails, the old frames, the instance
// row and the study row stay as they were.
TEST_F(StandaloneDicomDatabaseTest, FailedInstanceWriteLeavesTheLibraryAsBefore)
{
    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "1.1", "1.1.1", "1", 2)));
    // A trigger makes the third frame row fail half way through the instance.
    sqlite(QStringLiteral("CREATE TRIGGER refuse_third_frame BEFORE INSERT ON standalone_frames WHEN "
                          "NEW.frame_number = 3 BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    // The replacement has four frames, so the trigger stops it on the third, after two of its
    // frame rows were already inserted.
    auto replacement = makeInstance("1", "1.1", "1.1.1", "9", 4);
    replacement.patientName = "CHANGED";
    EXPECT_FALSE(db().upsertInstance(replacement));
    // The trigger is dropped at once so that it refuses only this write.
    sqlite(QStringLiteral("DROP TRIGGER refuse_third_frame"));
    // Two frames, instance number 1 and the old patient name show the whole write was undone.
    EXPECT_EQ(sqliteValue("SELECT COUNT(*) FROM standalone_frames"), "2");
    EXPECT_EQ(sqliteValue("SELECT instance_number || '|' || number_of_frames FROM standalone_instances"), "1|2");
    EXPECT_EQ(sqliteValue("SELECT patient_name FROM standalone_studies"), "DOE^JANE");
}

// upsertInstances lets each record succeed or fail on its own, returns how many were written and
// fills the optional flag list in record order.
TEST_F(StandaloneDicomDatabaseTest, InstancesWrittenTogetherAreEachWholeOrAbsent)
{
    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "1.1", "1.1.1", "1", 2)));
    sqlite(QStringLiteral("CREATE TRIGGER refuse_third_frame BEFORE INSERT ON standalone_frames WHEN "
                          "NEW.frame_number = 3 BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    auto replacement = makeInstance("1", "1.1", "1.1.1", "9", 4); // fails on its third frame
    replacement.patientName = "CHANGED";
    auto keyless = makeInstance("1", "1.1", "1.1.4");
    keyless.fileUri.clear();
    // Five records: a new one-frame instance, the replacement that fails on frame three, one
    // without file URI, a two-frame instance of a new series, and a five-frame instance of a new
    // study that also reaches the trigger.
    const QList<StandaloneDicomInstanceRecord> records = {
        makeInstance("1", "1.1", "1.1.2", "2"), replacement, keyless, makeInstance("1", "1.2", "1.2.1", "1", 2),
        makeInstance("2", "2.1", "2.1.1", "1", 5)}; // a new study that fails whole
    QList<bool> written;
    EXPECT_EQ(db().upsertInstances(records, &written), 2);
    EXPECT_EQ(written, (QList<bool>{true, false, false, true, false}));
    sqlite(QStringLiteral("DROP TRIGGER refuse_third_frame"));

    EXPECT_EQ(sqlite("SELECT sop_instance_uid || '|' || instance_number || '|' || number_of_frames || '|' || "
                     "(SELECT COUNT(*) FROM standalone_frames f WHERE f.sop_instance_uid = i.sop_instance_uid) "
                     "FROM standalone_instances i ORDER BY 1"),
              (QStringList{"1.1.1|1|2|2", "1.1.2|2|1|1", "1.2.1|1|2|2"}));
    // Study 2 left no row, and study 1 kept its name because the failed replacement was undone.
    EXPECT_EQ(sqlite("SELECT study_instance_uid || '|' || patient_name FROM standalone_studies"),
              QStringList{"1|DOE^JANE"});
    // Series 1.2 comes from the fourth record; no series of study 2 remains.
    EXPECT_EQ(sqlite("SELECT series_instance_uid FROM standalone_series ORDER BY 1"), (QStringList{"1.1", "1.2"}));
    // An empty batch writes nothing and returns 0, and the flag list may be left out.
    EXPECT_EQ(db().upsertInstances({}), 0);
}

// loadSeriesImageIds takes series UIDs and SOP UIDs and returns image ids keyed by series, adding
// the current series of each named instance.
TEST_F(StandaloneDicomDatabaseTest, ImageIdsBeforeAWriteOfTheSeriesAndOfTheInstancesItMoves)
{
    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "1.1", "1.1.1", "2")));
    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "1.1", "1.1.2", "1", 2)));
    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "1.2", "1.2.1", "1")));
    // Rebuilds an expected id from the path makeInstance gives for that series and SOP.
    const auto ids = [](const QString& series, const QString& sop, int frame) {
        return buildFileImageId(makeInstance("1", series, sop).filePath, frame);
    };
    // Asked for series 1.1, and for an instance that series 1.2 holds now.
    const QHash<QString, QStringList> listed = db().loadSeriesImageIds({"1.1", "9.9"}, {"1.2.1", "7.7.7"});
    // The unknown series 9.9 and instance 7.7.7 add no key.
    EXPECT_EQ(listed.keys().size(), 2);
    // Within 1.1, instance number 1 (1.1.2, two frames) comes before number 2 (1.1.1).
    EXPECT_EQ(listed.value("1.1"),
              (QStringList{ids("1.1", "1.1.2", 1), ids("1.1", "1.1.2", 2), ids("1.1", "1.1.1", 1)}));
    // Series 1.2 is listed because instance 1.2.1 lies in it, although 1.2 itself was not asked
    // for.
    EXPECT_EQ(listed.value("1.2"), QStringList{ids("1.2", "1.2.1", 1)});
    // Empty inputs give an empty map.
    EXPECT_TRUE(db().loadSeriesImageIds({}, {}).isEmpty());
}

TEST_F(StandaloneDicomDatabaseTest, ConnectionsLogAheadWithNormalSync)
{
    ASSERT_TRUE(db().init());
    EXPECT_EQ(sqliteValue("PRAGMA journal_mode"), "wal");
    QSqlQuery query(db().currentDatabase());
    ASSERT_TRUE(query.exec("PRAGMA synchronous") && query.next());
    EXPECT_EQ(query.value(0).toInt(), 1); // NORMAL
}

// loadStudyDisplaySetGroups orders studies, the series in each study and the frames in each
// series; the test builds each case and then sets study dates directly in SQL.
TEST_F(StandaloneDicomDatabaseTest, StudyListOrdersStudiesSeriesAndFrames)
{
    // Studies: newest date and time first, ties by UID, undated last.
    const struct {
        const char* uid;
        const char* date;
        const char* time;
    } studies[] = {{"s-old", "20200101", "090000"}, {"s-b", "20240101", "120000"}, {"s-a", "20240101", "120000"},
                   {"s-late", "20240101", "180000"}, {"s-none", "", ""}};
    for (const auto& study : studies) {
        ASSERT_TRUE(db().upsertInstance(
            makeInstance(study.uid, QStringLiteral("%1.se").arg(study.uid), QStringLiteral("%1.i").arg(study.uid))));
    }

    // Series of one study: by their number as an integer; no number first.
    for (const char* number : {"10", "9", "2", ""}) {
        // Series numbers 10, 9, 2 and an empty one all go to study s-old.
        auto record = makeInstance("s-old", QStringLiteral("n%1").arg(number), QStringLiteral("n%1.1").arg(number));
        record.seriesNumber = number;
        ASSERT_TRUE(db().upsertInstance(record));
    }
    // The empty number becomes NULL, the case that must come first.
    sqlite("UPDATE standalone_series SET series_number = NULL WHERE series_instance_uid = 'n'");
    // Removing s-old's first series leaves only the numbered series to check in that study.
    sqlite("DELETE FROM standalone_series WHERE series_instance_uid = 's-old.se'");

    // Frames: by instance number, then frame; a multi-frame instance keeps its frame order.
    auto second = makeInstance("s-a", "s-a.se", "i-second", "2", 3);
    auto first = makeInstance("s-a", "s-a.se", "i-first", "1", 1);
    auto tenth = makeInstance("s-a", "s-a.se", "i-tenth", "10", 1);
    for (const auto& record : {second, tenth, first}) ASSERT_TRUE(db().upsertInstance(record));
    // Dropping s-a's first instance leaves only the three numbered instances in its series.
    sqlite("DELETE FROM standalone_instances WHERE sop_instance_uid = 's-a.i'");
    // The study rows carry the last instance's date; set the dates under test afterwards.
    for (const auto& study : studies) {
        // Dates are set after all inserts because each upsert rewrites the study row.
        sqlite(QStringLiteral("UPDATE standalone_studies SET study_date = '%1', study_time = '%2' WHERE "
                              "study_instance_uid = '%3'")
                   .arg(study.date, study.time, study.uid));
    }
    // s-none gets NULL date and time rather than empty texts.
    sqlite("UPDATE standalone_studies SET study_date = NULL, study_time = NULL WHERE study_instance_uid = 's-none'");

    const auto groups = db().loadStudyDisplaySetGroups();
    QStringList order;
    for (const auto& group : groups) order.append(group.studyInstanceUid);
    // s-late is newest, s-a and s-b tie and go by UID, and the undated s-none is last.
    EXPECT_EQ(order, (QStringList{"s-late", "s-a", "s-b", "s-old", "s-none"}));
    ASSERT_EQ(groups.size(), 5);
    // Integer order puts n9 before n10; as text, 10 would sort before 2 and 9.
    EXPECT_EQ(seriesUids(groups[3]), (QStringList{"n", "n2", "n9", "n10"}));
    const auto& displaySet = groups[1].displaySets.value(0);
    // Instance numbers 1, 2, 10 go in integer order, and the second instance's three frames stay
    // in frame order.
    EXPECT_EQ(displaySet.imageIds,
              (QStringList{buildFileImageId(first.filePath, 1), buildFileImageId(second.filePath, 1),
                           buildFileImageId(second.filePath, 2), buildFileImageId(second.filePath, 3),
                           buildFileImageId(tenth.filePath, 1)}));
    EXPECT_EQ(displaySet.studyInstanceUid, "s-a");
    EXPECT_EQ(displaySet.modality, "CT");
    EXPECT_EQ(displaySet.seriesNumber, "1");
    EXPECT_EQ(groups[0].patientName, "DOE^JANE");
    EXPECT_EQ(groups[0].studyDate, "20240101");
    EXPECT_EQ(groups[0].studyTime, "180000");
    // The NULL date comes back as a null string.
    EXPECT_TRUE(groups[4].studyDate.isNull());
}

// A series whose instances have no frame rows is left out, and a study with no listed series
// disappears too.
TEST_F(StandaloneDicomDatabaseTest, SeriesWithoutFramesAndEmptyStudiesAreNotListed)
{
    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "1.1", "1.1.1")));
    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "1.2", "1.2.1")));
    ASSERT_TRUE(db().upsertInstance(makeInstance("2", "2.1", "2.1.1")));
    sqlite("DELETE FROM standalone_frames WHERE sop_instance_uid IN ('1.2.1', '2.1.1')");
    const auto groups = db().loadStudyDisplaySetGroups();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(seriesUids(groups[0]), QStringList{"1.1"});
}

// loadSeriesFilePaths orders by instance number and lists each path once; an empty or unknown
// series gives nothing.
TEST_F(StandaloneDicomDatabaseTest, SeriesFilePathsAreOrderedAndUnique)
{
    EXPECT_TRUE(db().loadSeriesFilePaths(QString()).isEmpty());
    auto third = makeInstance("1", "1.1", "c", "3");
    auto first = makeInstance("1", "1.1", "a", "1");
    auto copy = makeInstance("1", "1.1", "b", "2");
    // The copy shares the first file's path, so that path is expected only once.
    copy.filePath = first.filePath;
    for (const auto& record : {third, first, copy}) ASSERT_TRUE(db().upsertInstance(record));
    // An instance of another series in the same study must not appear.
    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "1.9", "z", "0")));
    // Instance numbers 1 then 3; the copy's number 2 adds no second entry for the shared path.
    EXPECT_EQ(db().loadSeriesFilePaths("1.1"), (QStringList{first.filePath, third.filePath}));
    EXPECT_TRUE(db().loadSeriesFilePaths("missing").isEmpty());
}

// Quotes and SQL text inside values are stored and read back unchanged, and a series UID
// containing quotes matches nothing rather than changing the query.
TEST_F(StandaloneDicomDatabaseTest, QuotesInValuesAreStoredAsText)
{
    auto record = makeInstance("1'; DROP TABLE standalone_series; --", "1.1", "1.1.1");
    record.seriesDescription = "O'Brien \"x\"";
    ASSERT_TRUE(db().upsertInstance(record));
    const auto groups = db().loadStudyDisplaySetGroups();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].studyInstanceUid, record.studyInstanceUid);
    EXPECT_EQ(groups[0].displaySets.value(0).seriesDescription, record.seriesDescription);
    EXPECT_EQ(db().loadSeriesFilePaths("1.1' OR '1'='1"), QStringList());
}

// Each series' frame order in the study list must equal one SQL ordering: instance number as
// integer, then sort index, then image id.
TEST_F(StandaloneDicomDatabaseTest, StudyListFramesFollowTheDisplayOrderOfEachSeries)
{
    // Instances sharing a number: their frames interleave by frame, then by id.
    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "tie", "t-b", "3", 3)));
    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "tie", "t-a", "3", 2)));
    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "tie", "t-c", "1")));
    // Numbers without a leading integer sort as 0, a NULL number first.
    for (const char* sop : {"n-null", "n-empty", "n-text", "n-lead"}) {
        ASSERT_TRUE(db().upsertInstance(makeInstance("1", "numbers", sop, "", 2)));
    }
    sqlite("UPDATE standalone_instances SET instance_number = CASE sop_instance_uid WHEN 'n-null' THEN NULL WHEN "
           "'n-text' THEN 'abc' WHEN 'n-lead' THEN '12abc' ELSE '' END WHERE series_instance_uid = 'numbers'");
    // Numbers as integers, not texts; a NULL id sorts first among its instance's equal frames.
    for (const char* number : {"10", "9", "2"}) {
        ASSERT_TRUE(db().upsertInstance(makeInstance("1", "plain", QStringLiteral("p-%1").arg(number), number, 2)));
    }
    // An extra p-9 frame with NULL image id and sort index 2 ties with p-9's frame 2 and comes
    // before it, since NULL sorts first.
    sqlite("INSERT INTO standalone_frames (image_id, sop_instance_uid, frame_number, sort_index) VALUES (NULL, "
           "'p-9', 3, 2)");
    // A frame without its instance, and instances whose series or study row is gone.
    sqlite("INSERT INTO standalone_frames VALUES ('orphan', 'missing', 1, 1)");
    // After the deletes below, g-1's series and l-1's study are gone, so neither instance is
    // listed, and the orphan frame above has no instance to list it under.
    ASSERT_TRUE(db().upsertInstance(makeInstance("1", "gone", "g-1")));
    ASSERT_TRUE(db().upsertInstance(makeInstance("2", "lost", "l-1")));
    sqlite("DELETE FROM standalone_series WHERE series_instance_uid = 'gone'; DELETE FROM standalone_studies WHERE "
           "study_instance_uid = '2'");

    const auto groups = db().loadStudyDisplaySetGroups();
    ASSERT_EQ(groups.size(), 1);
    ASSERT_EQ(seriesUids(groups[0]), (QStringList{"numbers", "plain", "tie"}));
    // Each series lists exactly what the statement for that one series gives.
    for (const auto& displaySet : groups[0].displaySets) {
        QStringList listed;
        // Brackets make a NULL or empty id show as [] in both lists.
        for (const QString& id : displaySet.imageIds) listed.append(u'[' + id + u']');
        EXPECT_EQ(listed, sqlite(QStringLiteral("SELECT '[' || IFNULL(f.image_id, '') || ']' FROM standalone_frames f "
                                                "JOIN standalone_instances i ON i.sop_instance_uid = f.sop_instance_uid "
                                                "WHERE i.series_instance_uid = '%1' ORDER BY CAST(i.instance_number "
                                                "AS INTEGER), f.sort_index, f.image_id")
                                     .arg(displaySet.seriesInstanceUid)))
            << displaySet.seriesInstanceUid.toStdString();
    }
    const auto id = [](const QString& series, const QString& sop, int frame) {
        return buildFileImageId(makeInstance("1", series, sop).filePath, frame);
    };
    // t-c (number 1) comes first; t-a and t-b share number 3 and alternate by sort index, t-a
    // before t-b on each tie by image id, and t-b's third frame comes last.
    EXPECT_EQ(groups[0].displaySets[2].imageIds,
              (QStringList{id("tie", "t-c", 1), id("tie", "t-a", 1), id("tie", "t-b", 1), id("tie", "t-a", 2),
                           id("tie", "t-b", 2), id("tie", "t-b", 3)}));
    // p-9's NULL frame appears as an empty string between its two frames.
    EXPECT_EQ(groups[0].displaySets[1].imageIds,
              (QStringList{id("plain", "p-2", 1), id("plain", "p-2", 2), id("plain", "p-9", 1), QString(),
                           id("plain", "p-9", 2), id("plain", "p-10", 1), id("plain", "p-10", 2)}));
}
