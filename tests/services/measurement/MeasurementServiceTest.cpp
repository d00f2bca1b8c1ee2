// The measurement service against the real annotation store and event bus and a real library
// file, checked with the sqlite3 tool.

#include "render/core/stack/StackViewport.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/services/measurement/MeasurementServiceTestSupport.h"

#include <QThread>

using namespace measurementtest;
using dbtest::sqlite;
using dbtest::sqliteValue;
using standalone::services::models::MeasurementInstanceData;

namespace {

// Each test inherits a fresh annotation store and library, a service emptied through its own
// operations, and `emitted`, which records every list the service hands to its listener.
class MeasurementServiceTest : public MeasurementServiceFixture {};

// The sqlite3 tool prints values as text, so the count comes back as a string such as "0" and is
// compared as one.
QString rowCount()
{
    return sqliteValue(QStringLiteral("SELECT COUNT(*) FROM standalone_measurements"));
}

} // namespace

TEST_F(MeasurementServiceTest, OnlyACompletedDrawingCreatesARecordStoredWithItsPointsAndStatistics)
{
    // The series number is 4 only for `kImageId` and -1 otherwise, so a record showing 4 proves
    // the resolver was asked about the annotation's referenced image.
    service().updateImageContextResolver([](const QString& imageId) {
        MeasurementInstanceData instance;
        instance.seriesNumber = imageId == kImageId ? 4 : -1;
        instance.instanceNumber = 7;
        instance.modality = QStringLiteral("CT");
        return instance;
    });
    // These study and series UIDs are expected to appear in the study_instance_uid and
    // series_instance_uid columns of the stored row.
    service().updateImageStudySeriesResolver(
        [](const QString&) { return std::make_pair(QStringLiteral("1.2.3.100"), QStringLiteral("1.2.3.200")); });
    // The capture starts before any event so that it sees the skip logged for the events that come
    // before completion.
    testsupport::MessageCapture messages;

    const AnnotationPtr length =
        makeAnnotation(QStringLiteral("Length"), {{1.0, 2.0, 3.0}, {4.5, 6.25, 3.0}}, lengthStatistics(12.5));
    sm::addAnnotation(length, kFrameOfReference);
    // Added and modified are raised before completed, and both must leave no record, no row and no
    // emitted list.
    sm::triggerAnnotationModified(length, QStringLiteral("stack-1-1"));
    // Writes are deferred to the next turn of the event loop; nothing reaches the service's list
    // or the library until the events are drained.
    testsupport::drainEvents();
    EXPECT_TRUE(service().data().records.isEmpty()) << "added and modified alone create nothing";
    // The skip is logged exactly once across the added and modified events that come before
    // completion.
    EXPECT_EQ(messages.count(QStringLiteral("非完成事件且记录尚不存在")), 1);
    EXPECT_EQ(rowCount(), QStringLiteral("0"));

    // Only the completed event creates the record when none exists yet.
    sm::triggerAnnotationCompleted(length, QStringLiteral("stack-1-1"));
    testsupport::drainEvents();
    ASSERT_EQ(service().data().records.size(), 1);
    const MeasurementRecord record = service().data().records.first();
    EXPECT_EQ(record.recordId, length->annotationUID);
    EXPECT_EQ(record.toolName, QStringLiteral("Length"));
    // The display name comes from the same table that measurementToolDisplayName is tested against
    // in MeasurementStatisticsTest.
    EXPECT_EQ(record.toolDisplayName, QStringLiteral("长度"));
    EXPECT_EQ(record.frameOfReferenceUid, kFrameOfReference);
    EXPECT_EQ(record.referencedImageId, kImageId);
    EXPECT_EQ(record.points, (QList<Point>{{1.0, 2.0, 3.0}, {4.5, 6.25, 3.0}}));
    EXPECT_EQ(record.length, 12.5);
    EXPECT_EQ(record.unit, QStringLiteral("mm"));
    // The statistics hold only length and unit, so every other statistic stays unset rather than
    // zero.
    EXPECT_FALSE(record.area.has_value());
    EXPECT_EQ(record.instance.seriesNumber, 4);
    EXPECT_EQ(record.instance.instanceNumber, 7);
    // The record's selection mirrors whatever the annotation store reports for this UID.
    EXPECT_TRUE(record.selected == sm::isAnnotationSelected(length->annotationUID));
    EXPECT_TRUE(record.createdAt.isValid());
    // On creation both timestamps are the same value; only a later refresh moves updatedAt.
    EXPECT_EQ(record.createdAt, record.updatedAt);
    ASSERT_FALSE(emitted.isEmpty());
    // The last emitted list carries the new record, so a listener sees the creation without having
    // to poll.
    EXPECT_EQ(recordIds(emitted.last()), QStringList{length->annotationUID});

    // The tool joins columns with '|' and prints SQL NULL as "NULL": label and note are empty,
    // contour_closed is 0 for a Length, and the statistics are stored as compact JSON with sorted
    // keys.
    EXPECT_EQ(sqlite(QStringLiteral("SELECT id, study_instance_uid, series_instance_uid, frame_of_reference_uid, "
                                    "referenced_image_id, tool_name, label, note, contour_closed, cached_stat_json "
                                    "FROM standalone_measurements")),
              (QStringList{QStringList{length->annotationUID, QStringLiteral("1.2.3.100"), QStringLiteral("1.2.3.200"),
                                      kFrameOfReference, kImageId, QStringLiteral("Length"), QStringLiteral("NULL"),
                                      QStringLiteral("NULL"), QStringLiteral("0"), QStringLiteral(R"({"length":12.5,"unit":"mm"})")}
                              .join(u'|')}));
    // Each point is its own row, keyed by its index; whole coordinates are printed with ".0".
    EXPECT_EQ(sqlite(QStringLiteral("SELECT point_index, x, y, z FROM standalone_measurement_points ORDER BY "
                                    "point_index")),
              (QStringList{QStringLiteral("0|1.0|2.0|3.0"), QStringLiteral("1|4.5|6.25|3.0")}));

    // A later change refreshes the record and its row but keeps its creation time, note and place.
    service().updateNote(length->annotationUID, QStringLiteral("  check at follow-up \t"));
    // A second measurement drawn after the first checks the ordering: the newest completed record
    // leads the list.
    const AnnotationPtr angle = makeAnnotation(QStringLiteral("Angle"), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
                                               {{QStringLiteral("angle"), 90.0}});
    // Without the pause, the refresh of `length` could fall in the same millisecond as its
    // creation, and the strict comparison below would fail.
    QThread::msleep(5); // the refresh below must get a later time than the creation
    drawAnnotation(angle);
    EXPECT_EQ(recordIds(service().data()), (QStringList{angle->annotationUID, length->annotationUID}))
        << "the newest completed measurement comes first";

    // The same shared annotation is changed in place; a modified event alone now refreshes it,
    // because a record for it already exists.
    length->data.handles.points[1] = {10.0, 2.0, 3.0};
    length->data.cachedStats[QStringLiteral("imageId:") + kImageId] = lengthStatistics(9.0);
    sm::triggerAnnotationModified(length, QStringLiteral("stack-1-1"));
    testsupport::drainEvents();
    // Index 1, because `angle` was completed later and sits at index 0.
    const MeasurementRecord refreshed = service().data().records.at(1);
    EXPECT_EQ(refreshed.recordId, length->annotationUID);
    EXPECT_EQ(refreshed.length, 9.0);
    EXPECT_EQ(refreshed.points.at(1), (Point{10.0, 2.0, 3.0}));
    // The note set before the refresh survives it, trimmed of the surrounding spaces and tab.
    EXPECT_EQ(refreshed.note, QStringLiteral("check at follow-up"));
    EXPECT_EQ(refreshed.createdAt, record.createdAt);
    EXPECT_GT(refreshed.updatedAt, record.createdAt);
    // Note and statistics are read in one query, so the expected text is the trimmed note, '|',
    // then the new JSON with length 9.0.
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT note || '|' || cached_stat_json FROM standalone_measurements WHERE "
                                         "id = '%1'")
                              .arg(length->annotationUID)),
              QStringLiteral(R"(check at follow-up|{"length":9.0,"unit":"mm"})"));
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT x FROM standalone_measurement_points WHERE record_id = '%1' AND "
                                         "point_index = 1")
                              .arg(length->annotationUID)),
              QStringLiteral("10.0"));
}

// Matching on the tool name is exact: "length" in lower case is refused, and
// SplineContourSegmentationTool is refused even though it has a display name.
TEST_F(MeasurementServiceTest, AnnotationsOfOtherToolsNeverBecomeRecords)
{
    testsupport::MessageCapture messages;
    for (const QString& tool : {QStringLiteral("SplineContourSegmentationTool"), QStringLiteral("Crosshairs"),
                                QStringLiteral("length"), QStringLiteral("Brush")}) {
        SCOPED_TRACE(tool.toStdString());
        // Cleared for each tool, so the expected count of 3 belongs to one drawing: added,
        // modified and completed.
        messages.clear();
        drawAnnotation(makeAnnotation(tool, {{0, 0, 0}, {5, 0, 0}}, lengthStatistics(5.0)));
        // Added, modified and completed each only log.
        EXPECT_EQ(messages.count(QStringLiteral("单机测量同步跳过：annotation 无效或不是测量工具")), 3);
    }
    // A null annotation is also refused; the info line reports that no annotation was given.
    service().scheduleUpsertMeasurement(nullptr, QStringLiteral("stack-1-1"), true);
    testsupport::drainEvents();
    EXPECT_TRUE(messages.lines(QtInfoMsg, QStringLiteral("annotation 无效")).last().contains(QStringLiteral("hasAnnotation= false")));
    EXPECT_TRUE(service().data().records.isEmpty());
    // No refused annotation reaches the listener or the library.
    EXPECT_TRUE(emitted.isEmpty());
    EXPECT_EQ(rowCount(), QStringLiteral("0"));
}

// Statistics lookup order: the entry keyed by the viewport's view reference, then the entry
// "imageId:<referenced image>", then the first entry in key order that is a map.
TEST_F(MeasurementServiceTest, StatisticsComeFromTheViewportThenTheImageThenTheFirstMap)
{
    // A registered stack viewport whose view reference is its own image.
    auto* engine = render::core::RenderingEngine::instance();
    // A real registered viewport is needed so that the service can ask it for its view reference.
    ASSERT_TRUE(engine->addViewport(QStringLiteral("stack-stats-1"), render::core::RenderViewportType::Stack));
    std::unique_ptr<render::core::StackViewport> viewport(engine->getStackViewport(QStringLiteral("stack-stats-1")));
    // A single cached image, so the view reference names that image rather than `kImageId`.
    const QList<QString> images = stacktest::cachedStack(1);
    viewport->setStack(images, 0);
    const QString viewReference = viewport->getViewReferenceId();
    // The viewport key and the image key differ, which lets the cases tell which of the two was
    // used.
    ASSERT_EQ(viewReference, QStringLiteral("imageId:") + images.first());

    // The lengths 1, 2 and 3 mark the source: viewport, image, or first map.
    const QVariantMap fromViewport = lengthStatistics(1.0);
    const QVariantMap fromImage = lengthStatistics(2.0);
    const QVariantMap first = lengthStatistics(3.0);
    struct Case {
        const char* name;
        QMap<QString, QVariant> cached;
        QString viewportId;
        std::optional<double> length;
    };
    const QString imageKey = QStringLiteral("imageId:") + kImageId;
    // QMap iterates in key order, so "a-first" comes before the "imageId:" entries. With no
    // viewport id, or an id such as "stack-gone" that is not registered, the viewport entry is
    // ignored. Entries that are not maps, such as a bool, a string or "12" under the image key,
    // are skipped, and if none is a map the record has no length.
    const QList<Case> cases{
        {"viewport first", {{QStringLiteral("a-first"), first}, {imageKey, fromImage}, {viewReference, fromViewport}},
         QStringLiteral("stack-stats-1"), 1.0},
        {"image when the viewport has none", {{QStringLiteral("a-first"), first}, {imageKey, fromImage}},
         QStringLiteral("stack-stats-1"), 2.0},
        {"image without a viewport", {{viewReference, fromViewport}, {imageKey, fromImage}}, QString(), 2.0},
        {"unknown viewport", {{imageKey, fromImage}}, QStringLiteral("stack-gone"), 2.0},
        {"first map otherwise",
         {{QStringLiteral("a-flag"), true}, {QStringLiteral("b-text"), QStringLiteral("x")}, {QStringLiteral("c-map"), first},
          {QStringLiteral("d-map"), fromImage}},
         QString(), 3.0},
        {"entries that are no maps", {{imageKey, QStringLiteral("12")}, {QStringLiteral("splineClosed"), true}}, QString(),
         std::nullopt},
        {"no statistics", {}, QString(), std::nullopt},
    };
    // Each case draws a new annotation; earlier records stay, so the newest one is the one at the
    // front.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnnotationPtr annotation = makeAnnotation(QStringLiteral("Length"), {{0, 0, 0}, {1, 0, 0}});
        annotation->data.cachedStats = c.cached;
        sm::addAnnotation(annotation, kFrameOfReference);
        // Only completed is raised here, and that alone creates the record.
        sm::triggerAnnotationCompleted(annotation, c.viewportId);
        testsupport::drainEvents();
        ASSERT_FALSE(service().data().records.isEmpty());
        const MeasurementRecord record = service().data().records.first();
        ASSERT_EQ(record.recordId, annotation->annotationUID);
        EXPECT_EQ(record.length, c.length);
        // The brackets make SQL NULL read as "[]", which keeps an empty column apart from a stored
        // "{}".
        const QString stored = sqliteValue(
            QStringLiteral("SELECT '[' || IFNULL(cached_stat_json, '') || ']' FROM standalone_measurements WHERE id = '%1'")
                .arg(record.recordId));
        // Without statistics the column is empty, not an empty object.
        if (!c.length) EXPECT_EQ(stored, QStringLiteral("[]"));
        else EXPECT_EQ(stored, QStringLiteral(R"([{"length":%1.0,"unit":"mm"}])").arg(*c.length));
    }
    // Removed so that the registered viewport does not leak into later tests in the same process.
    engine->removeViewport(QStringLiteral("stack-stats-1"));
}

// A spline counts as closed when its contour is closed; otherwise its cached "splineClosed" flag
// decides, and with no flag it is open.
TEST_F(MeasurementServiceTest, SplineOutlinesAreClosedByTheirContourOrTheirCachedFlag)
{
    struct Case {
        bool contourClosed;
        QVariant splineClosed;
        bool expected;
    };
    // The first case shows that a closed contour wins without any flag; the last shows that a
    // missing flag means open.
    for (const Case& c : {Case{true, QVariant(), true}, Case{false, true, true}, Case{false, false, false},
                          Case{false, QVariant(), false}}) {
        const AnnotationPtr spline = makeAnnotation(QStringLiteral("SplineROI"), {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}});
        spline->data.contour.closed = c.contourClosed;
        // The flag is placed among the cached statistics only when the case gives one, so the last
        // case has no such entry at all.
        if (c.splineClosed.isValid()) spline->data.cachedStats.insert(QStringLiteral("splineClosed"), c.splineClosed);
        drawAnnotation(spline);
        // Splines from earlier iterations remain, so the check relies on the newest record being
        // first.
        ASSERT_EQ(service().data().records.first().recordId, spline->annotationUID);
        EXPECT_EQ(service().data().records.first().contourClosed, c.expected);
        EXPECT_EQ(service().data().records.first().toolDisplayName, QStringLiteral("轮廓"));
        // contour_closed is stored as 1 or 0.
        EXPECT_EQ(sqliteValue(QStringLiteral("SELECT contour_closed FROM standalone_measurements WHERE id = '%1'")
                                  .arg(spline->annotationUID)),
                  c.expected ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

TEST_F(MeasurementServiceTest, NotesSelectionAndDeletion)
{
    const AnnotationPtr a = makeAnnotation(QStringLiteral("Length"), {{0, 0, 0}, {3, 4, 0}}, lengthStatistics(5.0));
    const AnnotationPtr b = makeAnnotation(QStringLiteral("ArrowAnnotate"), {{1, 1, 0}, {9, 9, 0}});
    drawAnnotation(a);
    drawAnnotation(b);
    // `b` was completed last, so it leads the list.
    ASSERT_EQ(recordIds(service().data()), (QStringList{b->annotationUID, a->annotationUID}));

    // Notes: trimmed in memory and in the row; an unknown id changes and emits nothing.
    emitted.clear();
    // Leading newline and trailing spaces are trimmed; the CJK text inside is kept as it is.
    service().updateNote(a->annotationUID, QStringLiteral("\n 结节 5 mm  "));
    ASSERT_EQ(emitted.size(), 1);
    // Changing a note emits exactly one list; index 1 is `a`, because `b` leads.
    EXPECT_EQ(emitted.last().records.at(1).note, QStringLiteral("结节 5 mm"));
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT note FROM standalone_measurements WHERE id = '%1'").arg(a->annotationUID)),
              QStringLiteral("结节 5 mm"));
    // An unknown id and an empty id both leave the list unchanged and emit nothing.
    service().updateNote(QStringLiteral("no-such-record"), QStringLiteral("x"));
    service().updateNote(QString(), QStringLiteral("x"));
    EXPECT_EQ(emitted.size(), 1);

    // Selecting a record selects its annotation alone.
    sm::setAnnotationSelected(b->annotationUID, true, false);
    // The returned copy already shows the selection, and the store then holds `a` and nothing
    // else.
    const std::optional<MeasurementRecord> selected = service().selectMeasurement(a->annotationUID);
    ASSERT_TRUE(selected.has_value());
    EXPECT_TRUE(selected->selected);
    EXPECT_EQ(sm::getAnnotationsSelected(), QList<QString>{a->annotationUID});
    // Index 0 is `b`, which is now unselected.
    EXPECT_FALSE(service().data().records.at(0).selected);
    EXPECT_TRUE(service().data().records.at(1).selected);
    // An unknown id yields no record.
    EXPECT_FALSE(service().selectMeasurement(QStringLiteral("no-such-record")).has_value());

    // Deleting a drawn measurement removes its annotation; the removed event drops record and row.
    emitted.clear();
    // The service removes the annotation from the store; the store's removed event then drops both
    // the record and its rows.
    service().deleteMeasurement(a->annotationUID);
    EXPECT_EQ(sm::getAnnotation(a->annotationUID), nullptr);
    EXPECT_EQ(recordIds(service().data()), QStringList{b->annotationUID});
    ASSERT_EQ(emitted.size(), 1);
    // The record's point rows are removed along with its measurement row.
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT COUNT(*) FROM standalone_measurement_points WHERE record_id = '%1'")
                              .arg(a->annotationUID)),
              QStringLiteral("0"));
    // Only `b`'s row is left.
    EXPECT_EQ(rowCount(), QStringLiteral("1"));

    // A measurement only in the library: its row goes, and nothing is emitted.
    ASSERT_TRUE(dbtest::db().upsertMeasurement(storedRow(QStringLiteral("stored-only"), QStringLiteral("Length"),
                                                         {{0, 0, 0}, {1, 1, 0}}, QString(),
                                                         QDateTime::currentDateTime())));
    emitted.clear();
    // The count goes from 2 back to 1: the stored-only row is deleted, yet no list is emitted,
    // because the list the service holds does not change.
    service().deleteMeasurement(QStringLiteral("stored-only"));
    EXPECT_TRUE(emitted.isEmpty());
    EXPECT_EQ(rowCount(), QStringLiteral("1"));
    EXPECT_EQ(recordIds(service().data()), QStringList{b->annotationUID});
}

TEST_F(MeasurementServiceTest, RecordIdsForImagesListHeldMeasurementsThenStoredOnesOnce)
{
    const QString otherImage = QStringLiteral("wadouri:file:///library/ct2.dcm?frame=1");
    const AnnotationPtr held = makeAnnotation(QStringLiteral("Length"), {{0, 0, 0}, {1, 0, 0}});
    // Referenced to a second image, and with no statistics.
    const AnnotationPtr elsewhere = makeAnnotation(QStringLiteral("Length"), {{0, 0, 0}, {1, 0, 0}}, {}, otherImage);
    drawAnnotation(held);
    drawAnnotation(elsewhere);
    ASSERT_TRUE(dbtest::db().upsertMeasurement(storedRow(QStringLiteral("stored-only"), QStringLiteral("Angle"),
                                                         {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, QString(),
                                                         QDateTime::currentDateTime())));

    // An empty list of images gives an empty result.
    EXPECT_TRUE(service().measurementRecordIdsForImageIds({}).isEmpty());
    // The held one is also stored: it is listed once, before the stored-only one.
    EXPECT_EQ(service().measurementRecordIdsForImageIds({kImageId, QString(), kImageId}),
              (QStringList{held->annotationUID, QStringLiteral("stored-only")}));
    // Only the measurement on the other image is listed for it.
    EXPECT_EQ(service().measurementRecordIdsForImageIds({otherImage}), QStringList{elsewhere->annotationUID});
    // An image that no measurement references gives nothing.
    EXPECT_TRUE(service().measurementRecordIdsForImageIds({QStringLiteral("wadouri:none")}).isEmpty());
}

TEST_F(MeasurementServiceTest, ANewListenerGetsTheCurrentListAtOnce)
{
    drawAnnotation(makeAnnotation(QStringLiteral("Length"), {{0, 0, 0}, {2, 0, 0}}, lengthStatistics(2.0)));
    QList<MeasurementListData> received;
    // Registering a listener calls it immediately with the current list, before any further
    // change.
    service().updateMeasurementsChangedCallback([&received](const MeasurementListData& list) { received.append(list); });
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().records.size(), 1);
    // The list handed over on registration is not marked as loading.
    EXPECT_FALSE(received.first().loading);
    // The lambda holds a reference to the local `received`, so it is unregistered before that
    // local goes out of scope.
    service().updateMeasurementsChangedCallback({});
}

// Mend: a write deferred to the next turn no longer brings back a measurement that was
// removed in between.
TEST_F(MeasurementServiceTest, ADeferredWriteOfAnAnnotationRemovedMeanwhileIsDropped)
{
    // Captures the log lines that show whether a deferred write was skipped or performed.
    testsupport::MessageCapture messages;
    // Removed through the store: the removed event drops the waiting write.
    const AnnotationPtr removed = makeAnnotation(QStringLiteral("Length"), {{0, 0, 0}, {2, 0, 0}}, lengthStatistics(2.0));
    sm::addAnnotation(removed, kFrameOfReference);
    sm::triggerAnnotationCompleted(removed, QStringLiteral("stack-1-1"));
    // The removal happens in the same turn as completion, before the queued write runs.
    sm::removeAnnotation(removed->annotationUID);
    testsupport::drainEvents();
    EXPECT_TRUE(service().data().records.isEmpty());
    EXPECT_EQ(rowCount(), QStringLiteral("0"));

    // Gone without a removed event (the store was replaced): the write checks the store.
    const AnnotationPtr dropped = makeAnnotation(QStringLiteral("Length"), {{0, 0, 0}, {3, 0, 0}}, lengthStatistics(3.0));
    // The annotation is completed in the old store and left there.
    sm::addAnnotation(dropped, kFrameOfReference);
    sm::triggerAnnotationCompleted(dropped, QStringLiteral("stack-1-1"));
    {
        // The store is replaced for this scope, so the deferred write, drained inside it, cannot
        // find the annotation and raises no removed event.
        tooltest::FreshAnnotationState elsewhere;
        testsupport::drainEvents();
    }
    EXPECT_TRUE(service().data().records.isEmpty());
    EXPECT_EQ(rowCount(), QStringLiteral("0"));
    // The write is skipped with one log line, and nothing is written.
    EXPECT_EQ(messages.count(QStringLiteral("单机测量同步跳过：annotation 已不在存储中")), 1);
    EXPECT_EQ(messages.count(QStringLiteral("单机测量记录已写入 SQLite")), 0);
}

// Mend: the events of one turn for one annotation make one write, not one transaction each.
TEST_F(MeasurementServiceTest, EventsOfOneTurnForOneAnnotationMakeOneWrite)
{
    // Counts of the queue and write log lines show how many events were coalesced into one write.
    testsupport::MessageCapture messages;
    const AnnotationPtr length = makeAnnotation(QStringLiteral("Length"), {{0, 0, 0}, {1, 0, 0}}, lengthStatistics(1.0));
    // Added, modified and completed of a quick drawing arrive before the loop turns.
    drawAnnotation(length);
    // The added, modified and completed events of one drawing produce a single write.
    EXPECT_EQ(messages.count(QStringLiteral("单机测量记录已写入 SQLite")), 1);
    ASSERT_EQ(service().data().records.size(), 1);

    // A drag: many modified events in one turn, then the loop turns once.
    messages.clear();
    emitted.clear();
    // Eight modified events, for steps 2 through 9, are each queued, as the eight queue log lines
    // show.
    for (int step = 2; step <= 9; ++step) {
        length->data.handles.points[1] = {double(step), 0, 0};
        length->data.cachedStats[QStringLiteral("imageId:") + kImageId] = lengthStatistics(step);
        sm::triggerAnnotationModified(length, QStringLiteral("stack-1-1"));
    }
    EXPECT_EQ(messages.count(QStringLiteral("单机测量同步排队")), 8);
    // One drain then performs one write and emits one list.
    testsupport::drainEvents();
    EXPECT_EQ(messages.count(QStringLiteral("单机测量记录已写入 SQLite")), 1);
    EXPECT_EQ(emitted.size(), 1);
    // The last queued state wins: a length of 9, both in memory and in the stored JSON.
    EXPECT_EQ(service().data().records.first().length, 9.0);
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT cached_stat_json FROM standalone_measurements")),
              QStringLiteral(R"({"length":9.0,"unit":"mm"})"));

    // Another turn writes again.
    sm::triggerAnnotationModified(length, QStringLiteral("stack-1-1"));
    // A modified event after the drain starts a new turn and writes again, which makes two writes
    // in all.
    testsupport::drainEvents();
    EXPECT_EQ(messages.count(QStringLiteral("单机测量记录已写入 SQLite")), 2);
}
