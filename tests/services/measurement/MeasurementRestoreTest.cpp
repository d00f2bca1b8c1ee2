// Restoring stored measurements: rows written to a real library file come back as annotations
// in the store and as records, without being written again; rows that cannot be rebuilt are
// skipped with a warning and stay stored.

#include "tests/services/measurement/MeasurementServiceTestSupport.h"

using namespace measurementtest;
using dbtest::sqlite;
using dbtest::sqliteValue;

namespace {

class MeasurementRestoreTest : public MeasurementServiceFixture {
protected:
    // Gives every stored row a creation time on one fixed day at 10:minute:05.250, so a larger
    // minute means a newer row. The milliseconds also check that restored times keep their
    // fractional seconds.
    static QDateTime at(int minute) { return QDateTime(QDate(2026, 3, 4), QTime(10, minute, 5, 250)); }
};

} // namespace

TEST_F(MeasurementRestoreTest, StoredRowsComeBackAsAnnotationsAndRecordsNewestFirst)
{
    // The two points lie 14.0 − 1.5 = 12.5 mm apart along x, which matches the stored length
    // statistic.
    StandaloneMeasurementRecord length = storedRow(QStringLiteral("m-length"), QStringLiteral("Length"),
                                                   {{1.5, -2.25, 30.0}, {14.0, -2.25, 30.0}},
                                                   QStringLiteral(R"({"length":12.5,"unit":"mm"})"), at(1));
    length.label = QStringLiteral("Aorta");
    length.note = QStringLiteral("baseline");
    // The mean is stored as the string "40.5" and the modality unit as the number 3, so the
    // restore has to convert each to the type its record field holds.
    StandaloneMeasurementRecord spline =
        storedRow(QStringLiteral("m-spline"), QStringLiteral("SplineROI"), {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}},
                  QStringLiteral(R"({"area":8.0,"areaUnit":"mm²","mean":"40.5","modalityUnit":3})"), at(3));
    spline.contourClosed = true;
    spline.frameOfReferenceUid.clear(); // filed under its image
    // Its statistics text is a JSON array, not an object, so it is valid JSON that holds no named
    // values. It is created at minute 2, between the other two rows.
    const StandaloneMeasurementRecord angle = storedRow(QStringLiteral("m-angle"), QStringLiteral("Angle"),
                                                        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, QStringLiteral("[1,2]"), at(2));
    // The rows are written through the real database layer before any restore, so the service
    // starts with nothing held.
    for (const auto& row : {length, spline, angle}) ASSERT_TRUE(dbtest::db().upsertMeasurement(row));

    testsupport::MessageCapture messages;
    // Emissions from the fixture's setup are dropped, so the count below measures only the
    // restore.
    emitted.clear();
    service().restoreAllMeasurements();

    // Newest created first, one emission, and nothing written back.
    EXPECT_EQ(recordIds(service().data()),
              (QStringList{QStringLiteral("m-spline"), QStringLiteral("m-angle"), QStringLiteral("m-length")}));
    // All three records arrive in a single emission, not one emission per record.
    EXPECT_EQ(emitted.size(), 1);
    // A restored record must not queue a sync or rewrite its own row, because it came from that
    // row.
    EXPECT_EQ(messages.count(QStringLiteral("单机测量同步排队")), 0);
    EXPECT_EQ(messages.count(QStringLiteral("单机测量记录已写入 SQLite")), 0);
    EXPECT_EQ(messages.count(QStringLiteral("单机测量全量恢复完成 storedCount= 3 restoredCount= 3")), 1);
    // Events are drained and the check is repeated, so a write deferred through the event loop
    // would also be caught.
    testsupport::drainEvents();
    EXPECT_EQ(messages.count(QStringLiteral("单机测量记录已写入 SQLite")), 0);

    // The records keep every stored value.
    const MeasurementRecord restoredLength = service().data().records.at(2);
    EXPECT_EQ(restoredLength.toolDisplayName, QStringLiteral("长度"));
    EXPECT_EQ(restoredLength.points, (QList<Point>{{1.5, -2.25, 30.0}, {14.0, -2.25, 30.0}}));
    EXPECT_EQ(restoredLength.length, 12.5);
    EXPECT_EQ(restoredLength.unit, QStringLiteral("mm"));
    EXPECT_EQ(restoredLength.label, QStringLiteral("Aorta"));
    EXPECT_EQ(restoredLength.note, QStringLiteral("baseline"));
    EXPECT_EQ(restoredLength.createdAt, at(1));
    // Both times come back exactly as stored, and updatedAt stays distinct from createdAt.
    EXPECT_EQ(restoredLength.updatedAt, at(1).addSecs(60));
    EXPECT_FALSE(restoredLength.contourClosed);
    const MeasurementRecord restoredSpline = service().data().records.at(0);
    EXPECT_EQ(restoredSpline.area, 8.0);
    EXPECT_EQ(restoredSpline.areaUnit, QStringLiteral("mm²"));
    EXPECT_EQ(restoredSpline.mean, 40.5) << "a number given as a string";
    EXPECT_EQ(restoredSpline.modalityUnit, QStringLiteral("3")) << "a unit given as a number";
    EXPECT_TRUE(restoredSpline.contourClosed);
    const MeasurementRecord restoredAngle = service().data().records.at(1);
    EXPECT_FALSE(restoredAngle.angle.has_value()) << "a JSON array holds no statistics";

    // The annotations are in the store under their frame of reference, or their image.
    const AnnotationPtr lengthAnnotation = sm::getAnnotation(QStringLiteral("m-length"));
    ASSERT_NE(lengthAnnotation, nullptr);
    EXPECT_EQ(sm::getAnnotations(QStringLiteral("Length"), kFrameOfReference).size(), 1);
    EXPECT_EQ(lengthAnnotation->data.handles.points, restoredLength.points);
    EXPECT_EQ(lengthAnnotation->data.label, QStringLiteral("Aorta"));
    EXPECT_TRUE(lengthAnnotation->invalidated);
    EXPECT_TRUE(lengthAnnotation->isVisible);
    // The statistics sit under a single key built from the image id, in the same shape as for a
    // drawn annotation.
    EXPECT_EQ(lengthAnnotation->data.cachedStats.keys(), QList<QString>{QStringLiteral("imageId:") + kImageId});
    EXPECT_EQ(lengthAnnotation->data.cachedStats.value(QStringLiteral("imageId:") + kImageId).toMap(),
              lengthStatistics(12.5));
    // The splineClosed entry is added only for rows whose contour is closed, which the spline
    // below shows.
    EXPECT_FALSE(lengthAnnotation->data.cachedStats.contains(QStringLiteral("splineClosed")));
    EXPECT_EQ(sm::getAnnotations(QStringLiteral("SplineROI"), QStringLiteral("imageId:") + kImageId).size(), 1);
    const AnnotationPtr splineAnnotation = sm::getAnnotation(QStringLiteral("m-spline"));
    ASSERT_NE(splineAnnotation, nullptr);
    EXPECT_TRUE(splineAnnotation->data.contour.closed);
    EXPECT_EQ(splineAnnotation->data.cachedStats.value(QStringLiteral("splineClosed")), QVariant(true));
    // A row whose statistics hold no named values still restores, only with empty cached
    // statistics.
    EXPECT_TRUE(sm::getAnnotation(QStringLiteral("m-angle"))->data.cachedStats.isEmpty());

    // From now on the restored annotation behaves like a drawn one.
    lengthAnnotation->data.handles.points[1] = {20.0, -2.25, 30.0};
    // The statistics are set by hand because no tool runs in this test. The new end point gives
    // 20.0 − 1.5 = 18.5 mm.
    lengthAnnotation->data.cachedStats[QStringLiteral("imageId:") + kImageId] = lengthStatistics(18.5);
    // The modified event alone makes the service update the record and write the row again.
    sm::triggerAnnotationModified(lengthAnnotation, QStringLiteral("stack-1-1"));
    testsupport::drainEvents();
    // The record is still at index 2, because its creation time, which sets the order, has not
    // changed.
    EXPECT_EQ(service().data().records.at(2).length, 18.5);
    EXPECT_EQ(service().data().records.at(2).createdAt, at(1));
    EXPECT_EQ(service().data().records.at(2).note, QStringLiteral("baseline"));
    // The row now holds the new statistics but keeps its original created_at, stored as ISO text
    // with milliseconds.
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT cached_stat_json || '|' || created_at FROM standalone_measurements "
                                         "WHERE id = 'm-length'")),
              QStringLiteral(R"({"length":18.5,"unit":"mm"}|)") + at(1).toString(Qt::ISODateWithMs));
}

TEST_F(MeasurementRestoreTest, RowsThatCannotBeRebuiltAreSkippedWithAWarningAndStayStored)
{
    const QList<Point> points{{0, 0, 0}, {5, 0, 0}};
    const QString stats = QStringLiteral(R"({"length":5.0,"unit":"mm"})");
    // There are seven rows, created at minutes 1 to 7. All are valid when written, and the broken
    // ones are damaged afterwards.
    ASSERT_TRUE(dbtest::db().upsertMeasurement(storedRow(QStringLiteral("good"), QStringLiteral("Length"), points, stats, at(1))));
    ASSERT_TRUE(dbtest::db().upsertMeasurement(storedRow(QStringLiteral("no-tool"), QStringLiteral("Length"), points, stats, at(2))));
    ASSERT_TRUE(dbtest::db().upsertMeasurement(storedRow(QStringLiteral("unknown-tool"), QStringLiteral("NoSuchTool"), points, stats, at(3))));
    ASSERT_TRUE(dbtest::db().upsertMeasurement(storedRow(QStringLiteral("text-point"), QStringLiteral("Length"), points, stats, at(4))));
    ASSERT_TRUE(dbtest::db().upsertMeasurement(storedRow(QStringLiteral("blank-point"), QStringLiteral("Length"), points, stats, at(5))));
    ASSERT_TRUE(dbtest::db().upsertMeasurement(storedRow(QStringLiteral("bad-json"), QStringLiteral("Length"), points,
                                                         QStringLiteral("{length:"), at(6))));
    ASSERT_TRUE(dbtest::db().upsertMeasurement(storedRow(QStringLiteral("no-image"), QStringLiteral("Length"), points, stats, at(7))));
    // Damage the library the way another program or a broken disk might.
    sqlite(QStringLiteral("UPDATE standalone_measurements SET tool_name = '' WHERE id = 'no-tool'; "
                          "UPDATE standalone_measurements SET referenced_image_id = '' WHERE id = 'no-image'; "
                          "UPDATE standalone_measurement_points SET x = 'abc' WHERE record_id = 'text-point' AND point_index = 1; "
                          "UPDATE standalone_measurement_points SET y = '' WHERE record_id = 'blank-point' AND point_index = 0;"));

    testsupport::MessageCapture messages;
    service().restoreAllMeasurements();

    // A statistics text that is not JSON only loses the statistics.
    EXPECT_EQ(recordIds(service().data()), (QStringList{QStringLiteral("bad-json"), QStringLiteral("good")}));
    // Of the two surviving rows, bad-json is the newer one (minute 6), so it comes first, and it
    // has no length.
    EXPECT_FALSE(service().data().records.first().length.has_value());
    const QStringList warnings = messages.lines(QtWarningMsg, QStringLiteral("单机测量恢复失败：无法构造 annotation"));
    // Each of the five damaged rows, whether empty tool, unknown tool, text point, blank point or
    // empty image, gives exactly one warning.
    ASSERT_EQ(warnings.size(), 5) << warnings.join(u'\n').toStdString();
    for (const QString& id : {QStringLiteral("no-tool"), QStringLiteral("unknown-tool"), QStringLiteral("text-point"),
                              QStringLiteral("blank-point"), QStringLiteral("no-image")}) {
        EXPECT_EQ(warnings.filter(QStringLiteral("recordId= \"%1\"").arg(id)).size(), 1) << id.toStdString();
        // A skipped row leaves nothing in the annotation store.
        EXPECT_EQ(sm::getAnnotation(id), nullptr);
    }
    // The summary counts every stored row but only the ones that became records.
    EXPECT_EQ(messages.count(QStringLiteral("storedCount= 7 restoredCount= 2")), 1);
    // Nothing was deleted: the rows are tried again at the next start and still count for their images.
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT COUNT(*) FROM standalone_measurements")), QStringLiteral("7"));
    // There are still two points for each of the seven rows, so 7 × 2 = 14.
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT COUNT(*) FROM standalone_measurement_points")), QStringLiteral("14"));
    // Even though its annotation was skipped, the row is still found for its image through the
    // stored rows.
    EXPECT_TRUE(service().measurementRecordIdsForImageIds({kImageId}).contains(QStringLiteral("text-point")));
}

TEST_F(MeasurementRestoreTest, HeldRecordsAndAnnotationsAlreadyInTheStoreAreNotAddedTwice)
{
    const QList<Point> points{{0, 0, 0}, {5, 0, 0}};
    const QString stats = QStringLiteral(R"({"length":5.0,"unit":"mm"})");
    ASSERT_TRUE(dbtest::db().upsertMeasurement(storedRow(QStringLiteral("in-store"), QStringLiteral("Length"), points, stats, at(1))));
    ASSERT_TRUE(dbtest::db().upsertMeasurement(storedRow(QStringLiteral("twice"), QStringLiteral("Length"), points, stats, at(2))));

    // An annotation with the row's id is already in the store: it is kept and gets the row's record.
    const AnnotationPtr existing = makeAnnotation(QStringLiteral("Length"), {{9, 9, 9}, {10, 9, 9}});
    // Giving the annotation the stored row's id sets up a clash between the store and the library.
    existing->annotationUID = QStringLiteral("in-store");
    // The annotation is added straight to the store, bypassing the service's own restore or draw
    // path.
    sm::addAnnotation(existing, kFrameOfReference);
    testsupport::drainEvents();
    ASSERT_TRUE(service().data().records.isEmpty()) << "an added event alone makes no record";

    service().restoreAllMeasurements();
    // The annotation that was already present is kept, and the restore does not put a second one
    // in its place.
    EXPECT_EQ(sm::getAnnotation(QStringLiteral("in-store")), existing);
    // The store holds two annotations: the one already present and the one rebuilt for "twice".
    EXPECT_EQ(sm::getAllAnnotations().size(), 2);
    // in-store is the oldest row (minute 1), so its record is last. Its points come from the row,
    // not from the stored annotation's {9, 9, 9}.
    EXPECT_EQ(service().data().records.last().points, points) << "the record is built from the row";

    emitted.clear();
    // A second restore over records and annotations that are already held adds neither.
    service().restoreAllMeasurements();
    EXPECT_EQ(sm::getAllAnnotations().size(), 2);
    EXPECT_EQ(service().data().records.size(), 2);
    EXPECT_TRUE(emitted.isEmpty()) << "a restore that restores nothing emits nothing";
    // A row with an empty id is refused, and the call reports that with false.
    EXPECT_FALSE(service().restoreStoredMeasurementRecord(storedRow(QString(), QStringLiteral("Length"), points, stats, at(3))));
}
