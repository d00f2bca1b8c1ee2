// Stored series notes and segmentation records.
#include "tests/services/StandaloneDicomDatabaseTestSupport.h"

using namespace dbtest;
using services::standalone::StandaloneSegmentationRecord;
using services::standalone::StandaloneSeriesNoteRecord;

namespace {

// The 5 ms show as ".005" in the stored text.
const QDateTime kBase(QDate(2024, 6, 1), QTime(12, 0, 0, 5));

// Fields left unset here read back as active segment index 1, visible, and no labelmap path, as
// the load test below expects.
StandaloneSegmentationRecord makeSegmentation(const QString& id, const QString& series,
                                              const QDateTime& stamp = kBase)
{
    StandaloneSegmentationRecord record;
    record.segmentationId = id;
    record.seriesInstanceUid = series;
    record.label = "Segmentation 1";
    record.segmentListJson = R"([{"segmentIndex":1,"label":"Liver"}])";
    record.createdAt = stamp;
    record.updatedAt = stamp;
    return record;
}

} // namespace

TEST_F(StandaloneDicomDatabaseTest, SeriesNotesAreWrittenReplacedListedAndDeleted)
{
    ASSERT_TRUE(db().init());
    // A note needs a series UID and non-empty text; either missing, nothing is written.
    EXPECT_FALSE(db().upsertSeriesNote({"1", "", "text", kBase, kBase}));
    EXPECT_FALSE(db().upsertSeriesNote({"1", "1.1", "", kBase, kBase}));
    EXPECT_EQ(sqliteValue("SELECT COUNT(*) FROM standalone_series_notes"), "0");

    ASSERT_TRUE(db().upsertSeriesNote({"1", "1.1", "first", kBase, kBase}));
    // The series UID is the key, so this write replaces the first. The empty study is stored as
    // empty text, not NULL, and both times come from the new record.
    ASSERT_TRUE(db().upsertSeriesNote({"", "1.1", "second", kBase.addDays(1), kBase.addDays(2)}));
    // Columns run series, study, text, created, updated.
    EXPECT_EQ(sqlite("SELECT * FROM standalone_series_notes"),
              QStringList{"1.1||second|2024-06-02T12:00:00.005|2024-06-03T12:00:00.005"});

    // Newest update first; equal times by series UID.
    ASSERT_TRUE(db().upsertSeriesNote({"2", "2.b", "b", kBase, kBase}));
    ASSERT_TRUE(db().upsertSeriesNote({"2", "2.a", "a", kBase, kBase}));
    const auto notes = db().loadAllSeriesNotes();
    QStringList order;
    for (const auto& note : notes) order.append(note.seriesInstanceUid);
    // 1.1 was updated two days after kBase, so it comes first; 2.a and 2.b tie at kBase and sort
    // by UID.
    EXPECT_EQ(order, (QStringList{"1.1", "2.a", "2.b"}));
    EXPECT_EQ(notes[0].noteText, "second");
    // A replaced note takes the new creation time, unlike a resaved segmentation.
    EXPECT_EQ(notes[0].createdAt, kBase.addDays(1));
    EXPECT_EQ(notes[1].studyInstanceUid, "2");

    EXPECT_FALSE(db().deleteSeriesNote(""));
    // A missing series deletes nothing but still succeeds.
    EXPECT_TRUE(db().deleteSeriesNote("no-such-series"));
    EXPECT_TRUE(db().deleteSeriesNote("1.1"));
    EXPECT_EQ(sqlite("SELECT series_instance_uid FROM standalone_series_notes ORDER BY 1"),
              (QStringList{"2.a", "2.b"}));
}

TEST_F(StandaloneDicomDatabaseTest, StoredNoteRowsWithoutTextAreNotListed)
{
    ASSERT_TRUE(db().upsertSeriesNote({"1", "1.1", "kept", kBase, kBase}));
    // A raw row with empty note text and non-date times exists in the table, yet is not listed.
    sqlite("INSERT INTO standalone_series_notes VALUES ('1.2', '1', '', 'x', 'y')");
    const auto notes = db().loadAllSeriesNotes();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].seriesInstanceUid, "1.1");
}

TEST_F(StandaloneDicomDatabaseTest, SegmentationWithoutKeyFieldsIsRefused)
{
    ASSERT_TRUE(db().init());
    auto noId = makeSegmentation("", "1.1");
    auto noSeries = makeSegmentation("s", "");
    auto blankJson = makeSegmentation("s", "1.1");
    // Whitespace-only JSON counts as blank and is refused.
    blankJson.segmentListJson = " \t\n ";
    for (const auto& record : {noId, noSeries, blankJson}) EXPECT_FALSE(db().upsertSegmentation(record));
    EXPECT_EQ(sqliteValue("SELECT COUNT(*) FROM standalone_segmentations"), "0");
}

TEST_F(StandaloneDicomDatabaseTest, SegmentationStudyIsTakenFromTheLibraryWhenMissing)
{
    ASSERT_TRUE(db().upsertInstance(makeInstance("study-1", "1.1", "1.1.1")));
    ASSERT_TRUE(db().upsertSegmentation(makeSegmentation("in-library", "1.1")));
    ASSERT_TRUE(db().upsertSegmentation(makeSegmentation("elsewhere", "9.9")));
    auto explicitStudy = makeSegmentation("explicit", "1.1");
    explicitStudy.studyInstanceUid = "given";
    ASSERT_TRUE(db().upsertSegmentation(explicitStudy));
    // Series 1.1 takes its study from the stored instance, series 9.9 has no instance and gets
    // NULL, and an explicit study is kept.
    EXPECT_EQ(sqlite("SELECT segmentation_id, study_instance_uid FROM standalone_segmentations ORDER BY 1"),
              (QStringList{"elsewhere|NULL", "explicit|given", "in-library|study-1"}));
}

TEST_F(StandaloneDicomDatabaseTest, SegmentationResaveKeepsCreationTimeAndStoredPath)
{
    auto record = makeSegmentation("s1", "1.1");
    record.labelmapPath = "/labelmaps/s1.nii.gz";
    ASSERT_TRUE(db().upsertSegmentation(record));

    struct Case {
        const char* path;
        const char* expectedPath;
    };
    int step = 0;
    // Empty text keeps the stored path, a new path replaces it, and a null string keeps the path
    // again, so steps 1 to 3 expect s1, s1-v2, s1-v2.
    for (const Case& c : {Case{"", "/labelmaps/s1.nii.gz"}, Case{"/labelmaps/s1-v2.nii.gz", "/labelmaps/s1-v2.nii.gz"},
                          Case{nullptr, "/labelmaps/s1-v2.nii.gz"}}) {
        ++step;
        auto resave = makeSegmentation("s1", "1.2", kBase.addDays(step));
        resave.label = QStringLiteral("label %1").arg(step);
        resave.activeSegmentIndex = step + 1;
        resave.visible = step % 2 == 0;
        resave.labelmapPath = QString::fromUtf8(c.path); // "" binds as empty text, nullptr as NULL
        // Padded JSON passes the blank check and is stored untrimmed.
        resave.segmentListJson = "  []  ";
        ASSERT_TRUE(db().upsertSegmentation(resave));
        // The series, label, index and visibility take the new values. created_at stays at the
        // first save, while updated_at moves to kBase plus step days.
        EXPECT_EQ(sqlite("SELECT series_instance_uid, label, segment_list_json, active_segment_index, visible, "
                         "labelmap_path, created_at, updated_at FROM standalone_segmentations"),
                  QStringList{QStringLiteral("1.2|label %1|  []  |%2|%3|%4|2024-06-01T12:00:00.005|%5")
                                  .arg(step)
                                  .arg(step + 1)
                                  .arg(step % 2 == 0 ? 1 : 0)
                                  .arg(c.expectedPath, kBase.addDays(step).toString(Qt::ISODateWithMs))})
            << "step " << step;
    }
}

TEST_F(StandaloneDicomDatabaseTest, SegmentationInvalidTimesBecomeTheCurrentTime)
{
    // Both times are invalid; each becomes a time between the two clock readings.
    auto record = makeSegmentation("s1", "1.1", QDateTime());
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    ASSERT_TRUE(db().upsertSegmentation(record));
    const auto loaded = db().loadSegmentation("s1");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_GE(loaded->createdAt, before);
    EXPECT_GE(loaded->updatedAt, before);
    EXPECT_LE(loaded->createdAt, QDateTime::currentDateTime());
}

TEST_F(StandaloneDicomDatabaseTest, SegmentationsAreListedLoadedUpdatedAndDeleted)
{
    ASSERT_TRUE(db().upsertSegmentation(makeSegmentation("b", "1.1", kBase)));
    ASSERT_TRUE(db().upsertSegmentation(makeSegmentation("a", "1.1", kBase)));
    ASSERT_TRUE(db().upsertSegmentation(makeSegmentation("early", "1.2", kBase.addSecs(-5))));
    QStringList order;
    for (const auto& record : db().loadAllSegmentations()) order.append(record.segmentationId);
    // "early" is five seconds older and comes first; a and b tie at kBase and follow by id.
    EXPECT_EQ(order, (QStringList{"early", "a", "b"}));

    EXPECT_FALSE(db().loadSegmentation("").has_value());
    EXPECT_FALSE(db().loadSegmentation("missing").has_value());
    auto loaded = db().loadSegmentation("a");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->seriesInstanceUid, "1.1");
    EXPECT_EQ(loaded->segmentListJson, makeSegmentation("a", "1.1").segmentListJson);
    EXPECT_EQ(loaded->activeSegmentIndex, 1);
    EXPECT_TRUE(loaded->visible);
    EXPECT_TRUE(loaded->labelmapPath.isEmpty());
    EXPECT_EQ(loaded->createdAt, kBase);

    const QDateTime later = kBase.addSecs(3600);
    // The path setter refuses an empty path, an empty id and an unknown id. Unlike the measurement
    // note update, an unknown id here returns false.
    EXPECT_FALSE(db().updateSegmentationLabelmapPath("a", "", later));
    EXPECT_FALSE(db().updateSegmentationLabelmapPath("", "/p", later));
    EXPECT_FALSE(db().updateSegmentationLabelmapPath("missing", "/p", later));
    EXPECT_TRUE(db().updateSegmentationLabelmapPath("a", "/labelmaps/a.nii.gz", later));
    loaded = db().loadSegmentation("a");
    EXPECT_EQ(loaded->labelmapPath, "/labelmaps/a.nii.gz");
    // The path update moves updated_at to the given time and keeps created_at.
    EXPECT_EQ(loaded->updatedAt, later);
    EXPECT_EQ(loaded->createdAt, kBase);

    EXPECT_FALSE(db().deleteSegmentation(""));
    // Deleting a missing segmentation fails, and so does a second delete of "a", unlike note
    // deletion.
    EXPECT_FALSE(db().deleteSegmentation("missing"));
    EXPECT_TRUE(db().deleteSegmentation("a"));
    EXPECT_FALSE(db().deleteSegmentation("a"));
    EXPECT_EQ(sqlite("SELECT segmentation_id FROM standalone_segmentations ORDER BY 1"),
              (QStringList{"b", "early"}));
}
