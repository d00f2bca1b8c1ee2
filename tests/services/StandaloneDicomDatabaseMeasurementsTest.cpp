// Stored measurements and their points.
#include "tests/services/StandaloneDicomDatabaseTestSupport.h"

#include <QRegularExpression>

#include <algorithm>

using namespace dbtest;
using services::standalone::StandaloneMeasurementPointRecord;
using services::standalone::StandaloneMeasurementRecord;

namespace {

// The milliseconds make every stored time show a three-digit fraction, and with no zone given the
// stored text has no suffix, as in "2024-03-04T05:06:07.890".
const QDateTime kBase(QDate(2024, 3, 4), QTime(5, 6, 7, 890));

// Builds a fully filled record on study "1" and series "1.1" whose point i has index i and
// coordinates (i + 0.25, -1.5 i, 0.001 i). Point 2 is therefore (2.25, -3.0, 0.002). A count of
// zero gives a record with no points, which the store refuses.
StandaloneMeasurementRecord makeMeasurement(const QString& id, const QString& imageId, int pointCount = 2,
                                            const QDateTime& stamp = kBase)
{
    StandaloneMeasurementRecord record;
    record.id = id;
    record.studyInstanceUid = "1";
    record.seriesInstanceUid = "1.1";
    record.frameOfReferenceUid = "9.9";
    record.referencedImageId = imageId;
    record.toolName = "Length";
    record.label = "L";
    record.note = "n";
    record.contourClosed = true;
    record.cachedStatJson = R"({"length":12.5})";
    record.createdAt = stamp;
    record.updatedAt = stamp;
    for (int i = 0; i < pointCount; ++i) record.points.append({i, i + 0.25, -i * 1.5, 1e-3 * i});
    return record;
}

// Keeps the order of the loaded records, so tests can compare the order a reader returns.
QStringList ids(const QList<StandaloneMeasurementRecord>& records)
{
    QStringList result;
    for (const auto& record : records) result.append(record.id);
    return result;
}

} // namespace

TEST_F(StandaloneDicomDatabaseTest, MeasurementRoundTripsWithItsPoints)
{
    auto record = makeMeasurement("m1", "img-1", 3);
    // Created one minute before updated, so a swap of the two columns would show in the stored
    // text.
    record.createdAt = kBase.addSecs(-60);
    // A cleared frame-of-reference UID is stored as NULL and reads back empty.
    record.frameOfReferenceUid.clear();
    ASSERT_TRUE(db().upsertMeasurement(record));
    EXPECT_EQ(sqlite("SELECT id, frame_of_reference_uid, contour_closed, created_at, updated_at FROM "
                     "standalone_measurements"),
              QStringList{"m1|NULL|1|2024-03-04T05:05:07.890|2024-03-04T05:06:07.890"});
    EXPECT_EQ(sqlite("SELECT record_id, point_index, x, y, z FROM standalone_measurement_points ORDER BY point_index"),
              (QStringList{"m1|0|0.25|0.0|0.0", "m1|1|1.25|-1.5|0.001", "m1|2|2.25|-3.0|0.002"}));

    // Both readers, all rows and by image id, must rebuild the same record, so each pass checks
    // one reader's result.
    for (const auto& loaded : {db().loadAllMeasurements(), db().loadMeasurementsForImageIds({"img-1"})}) {
        ASSERT_EQ(loaded.size(), 1);
        const auto& back = loaded[0];
        EXPECT_EQ(back.id, record.id);
        EXPECT_EQ(back.studyInstanceUid, record.studyInstanceUid);
        EXPECT_EQ(back.seriesInstanceUid, record.seriesInstanceUid);
        EXPECT_TRUE(back.frameOfReferenceUid.isEmpty());
        EXPECT_EQ(back.referencedImageId, record.referencedImageId);
        EXPECT_EQ(back.toolName, record.toolName);
        EXPECT_EQ(back.label, record.label);
        EXPECT_EQ(back.note, record.note);
        EXPECT_TRUE(back.contourClosed);
        EXPECT_EQ(back.cachedStatJson, record.cachedStatJson);
        EXPECT_EQ(back.createdAt, record.createdAt);
        EXPECT_EQ(back.updatedAt, record.updatedAt);
        ASSERT_EQ(back.points.size(), 3);
        EXPECT_EQ(back.points[2].pointIndex, 2);
        EXPECT_DOUBLE_EQ(back.points[2].x, 2.25);
        EXPECT_DOUBLE_EQ(back.points[2].y, -3.0);
        EXPECT_DOUBLE_EQ(back.points[2].z, 0.002);
    }
}

TEST_F(StandaloneDicomDatabaseTest, MeasurementWithoutKeyFieldsIsRefused)
{
    // The schema is made here because every write below is refused, yet the counts at the end
    // still query both tables.
    ASSERT_TRUE(db().init());
    auto noId = makeMeasurement("", "img");
    auto noImage = makeMeasurement("m", "");
    auto noTool = makeMeasurement("m", "img");
    noTool.toolName.clear();
    auto noPoints = makeMeasurement("m", "img", 0);
    // Each record lacks one key field: id, referenced image, tool name, or any point. None may
    // leave a row in either table.
    for (const auto& record : {noId, noImage, noTool, noPoints}) EXPECT_FALSE(db().upsertMeasurement(record));
    EXPECT_EQ(sqliteValue("SELECT COUNT(*) FROM standalone_measurements"), "0");
    EXPECT_EQ(sqliteValue("SELECT COUNT(*) FROM standalone_measurement_points"), "0");
}

TEST_F(StandaloneDicomDatabaseTest, RewritingMeasurementReplacesRowAndPoints)
{
    // Four points are stored first, so the rewrite must drop two of them rather than append.
    ASSERT_TRUE(db().upsertMeasurement(makeMeasurement("m1", "img", 4)));
    auto second = makeMeasurement("m1", "img-2", 2, kBase.addDays(1));
    second.contourClosed = false;
    second.label = "second";
    // The same id replaces the row's fields, image, label and closed flag, and leaves exactly the
    // new two points.
    ASSERT_TRUE(db().upsertMeasurement(second));
    EXPECT_EQ(sqlite("SELECT referenced_image_id, label, contour_closed FROM standalone_measurements"),
              QStringList{"img-2|second|0"});
    EXPECT_EQ(sqliteValue("SELECT COUNT(*) FROM standalone_measurement_points WHERE record_id = 'm1'"), "2");

    // Duplicate point indices fail the write; the stored row and points stay.
    auto broken = makeMeasurement("m1", "img-3", 3);
    broken.points[2].pointIndex = 0;
    EXPECT_FALSE(db().upsertMeasurement(broken));
    EXPECT_EQ(sqlite("SELECT referenced_image_id, label FROM standalone_measurements"), QStringList{"img-2|second"});
    EXPECT_EQ(sqliteValue("SELECT COUNT(*) FROM standalone_measurement_points WHERE record_id = 'm1'"), "2");
}

TEST_F(StandaloneDicomDatabaseTest, DateTimesAreStoredAsIsoTextWithMilliseconds)
{
    auto record = makeMeasurement("m1", "img");
    record.createdAt = QDateTime();
    record.updatedAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    ASSERT_TRUE(db().upsertMeasurement(record));
    // The helper joins the columns of a row with '|', so splitting gives the two time texts.
    const QStringList row = sqliteValue("SELECT created_at, updated_at FROM standalone_measurements").split(u'|');
    ASSERT_EQ(row.size(), 2);
    // An invalid time becomes the current local time; a zone shows only when the value has one.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)").match(row[0]).hasMatch()) << row[0].toStdString();
    // The current time comes from the clock, so only a lower bound is checked.
    EXPECT_GE(QDateTime::fromString(row[0], Qt::ISODateWithMs), before);
    // The UTC value keeps its zone as a 'Z' suffix, and 6 ms is written as ".006".
    EXPECT_EQ(row[1], "2024-01-02T03:04:05.006Z");

    // Empty or NULL texts read back as invalid date-times.
    sqlite("UPDATE standalone_measurements SET created_at = '', updated_at = ''");
    const auto loaded = db().loadAllMeasurements();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_FALSE(loaded[0].createdAt.isValid());
    EXPECT_FALSE(loaded[0].updatedAt.isValid());
}

TEST_F(StandaloneDicomDatabaseTest, MeasurementReadsOrderRowsAndSkipThoseWithoutPoints)
{
    // created_at and updated_at run in opposite directions so the two orders differ.
    ASSERT_TRUE(db().upsertMeasurement(makeMeasurement("a", "img-1", 2, kBase)));
    ASSERT_TRUE(db().upsertMeasurement(makeMeasurement("b", "img-1", 2, kBase)));
    ASSERT_TRUE(db().upsertMeasurement(makeMeasurement("c", "img-2", 2, kBase.addSecs(10))));
    ASSERT_TRUE(db().upsertMeasurement(makeMeasurement("d", "img-3", 2, kBase.addSecs(20))));
    // Saved with one point at +30 s, then stripped of its points by SQL below. Were it listed, it
    // would come second in the full list.
    ASSERT_TRUE(db().upsertMeasurement(makeMeasurement("no-points", "img-1", 1, kBase.addSecs(30))));
    sqlite("UPDATE standalone_measurements SET updated_at = '2030-01-01T00:00:00.000' WHERE id = 'd';"
           "DELETE FROM standalone_measurement_points WHERE record_id = 'no-points';");

    // Newest update first: d (2030), then c (+10 s), then b and a, whose update times tie, b
    // before a.
    EXPECT_EQ(ids(db().loadAllMeasurements()), (QStringList{"d", "c", "b", "a"}));
    // Repeated, empty and unknown ids add nothing. Here the order runs oldest first with ties by
    // id ascending: a, b at kBase, then c, then d.
    EXPECT_EQ(ids(db().loadMeasurementsForImageIds({"img-3", "img-1", "img-2", "img-1", "", "unknown"})),
              (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(ids(db().loadMeasurementsForImageIds({"img-2"})), QStringList{"c"});
    // An empty id list yields an empty result.
    EXPECT_TRUE(db().loadMeasurementsForImageIds({}).isEmpty());
}

TEST_F(StandaloneDicomDatabaseTest, MeasurementLookupAcceptsMoreIdsThanTheParameterLimit)
{
    // The list is longer than the limit on bound parameters of the SQLite library in use
    // (32,766 by default, raised by some builds); matching images lie across the whole
    // list, and the result keeps the update-time order across chunks.
    const int limit = std::max(32766, sqliteValue(".limit variable_number").section(u' ', -1).toInt());
    // A thousand more ids than the limit forces at least two chunks.
    const int count = limit + 1000;
    QStringList imageIds;
    imageIds.reserve(count + 1);
    for (int i = 0; i < count; ++i) imageIds.append(QStringLiteral("wadouri:file:///store/%1.dcm?frame=1").arg(i));
    // m0's image now appears at both ends of the list, yet m0 is returned once.
    imageIds.append(imageIds.first()); // repeated ids match once
    const int last = count - 1;
    // The matches sit at the last, first, middle, 501st and past-the-limit positions. They are
    // saved at +0 s to +4 s in this listed order, so the result follows this order, not their
    // place in the list.
    const int matching[] = {last, 0, count / 2, 501, limit + 1};
    for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(db().upsertMeasurement(
            makeMeasurement(QStringLiteral("m%1").arg(matching[k]), imageIds[matching[k]], 1, kBase.addSecs(k))));
    }
    // Shares +2 s with the middle match. On the tie, "m…" sorts before "tie", so it comes right
    // after that match.
    ASSERT_TRUE(db().upsertMeasurement(makeMeasurement("tie", imageIds[last], 1, kBase.addSecs(2))));
    // Its image is not in the list, so it must not be returned.
    ASSERT_TRUE(db().upsertMeasurement(makeMeasurement("other", "not-listed", 1, kBase)));

    const auto id = [](int index) { return QStringLiteral("m%1").arg(index); };
    EXPECT_EQ(ids(db().loadMeasurementsForImageIds(imageIds)),
              (QStringList{id(last), id(0), id(count / 2), "tie", id(501), id(limit + 1)}));
}

TEST_F(StandaloneDicomDatabaseTest, MeasurementNoteUpdateAndDelete)
{
    ASSERT_TRUE(db().upsertMeasurement(makeMeasurement("m1", "img", 3)));
    ASSERT_TRUE(db().upsertMeasurement(makeMeasurement("m2", "img", 2)));
    const QDateTime later = kBase.addDays(2);

    // An empty id is refused, while an unknown id reports success and changes nothing.
    EXPECT_FALSE(db().updateMeasurementNote("", "x", later));
    EXPECT_TRUE(db().updateMeasurementNote("missing", "x", later));
    // The apostrophe checks that the text is bound as a value and not spliced into the SQL.
    EXPECT_TRUE(db().updateMeasurementNote("m1", "it's new", later));
    // Only the note and updated_at change: updated_at becomes kBase plus two days, created_at
    // stays, and m2 is untouched.
    EXPECT_EQ(sqlite("SELECT id, note, updated_at, created_at FROM standalone_measurements ORDER BY id"),
              (QStringList{"m1|it's new|2024-03-06T05:06:07.890|2024-03-04T05:06:07.890",
                           "m2|n|2024-03-04T05:06:07.890|2024-03-04T05:06:07.890"}));
    // The note update keeps all three points of m1.
    EXPECT_EQ(sqliteValue("SELECT COUNT(*) FROM standalone_measurement_points WHERE record_id = 'm1'"), "3");

    EXPECT_FALSE(db().deleteMeasurement(""));
    // Deleting an unknown id succeeds, like the note update above.
    EXPECT_TRUE(db().deleteMeasurement("missing"));
    EXPECT_TRUE(db().deleteMeasurement("m1"));
    EXPECT_EQ(sqlite("SELECT id FROM standalone_measurements"), QStringList{"m2"});
    // Deleting m1 also removes its points.
    EXPECT_EQ(sqlite("SELECT DISTINCT record_id FROM standalone_measurement_points"), QStringList{"m2"});
}
