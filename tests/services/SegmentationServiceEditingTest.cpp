// Listing and editing segmentations: names, visibility, segments, deletion and the rows and
// files that follow each edit.
#include "render/core/RenderingEngine.h"
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "services/segmentation/LabelmapSaveTask.h"
#include "tests/services/SegmentationSeriesTestSupport.h"

#include <QSet>

namespace segservicetest {
namespace {

constexpr char kSeries[] = "1.2.826.0.1.3680043.8.498.202.1";

// Adds a cached 4x3x2 volume to the base fixture's emptied state, which makes 24 voxels with flat
// indices 0 to 23, so the paint() calls below stay inside the labelmap built on it.
class SegmentationEditingTest : public SegmentationServiceTest {
protected:
    void SetUp() override
    {
        SegmentationServiceTest::SetUp();
        useEnglish();
        volume_ = cacheVolume(QStringLiteral("volume-edit"), {4, 3, 2});
    }

    // A segmentation "seg" on volume-edit shown in two viewports, owned by kSeries.
    void create(const QList<int>& segments = {1})
    {
        SegmentationService::AddSegmentationInput input =
            addInput(volume_, QString::fromLatin1(kSeries), {QStringLiteral("vp-1"), QStringLiteral("vp-2")});
        input.segmentationId = QStringLiteral("seg");
        input.label = QStringLiteral("Liver");
        for (const int index : segments) {
            // One entry per requested index, labelled S<index>; create({1, 5}) therefore yields
            // segments S1 and S5 with indices 1 and 5.
            input.segments.append({QString(), QStringLiteral("S%1").arg(index), index, true, std::nullopt});
        }
        // An ASSERT inside a void helper only returns from create() and does not stop the calling
        // test, so later checks in that test still run after a failed add.
        ASSERT_TRUE(valueOf(service().addLocalSegmentation(input)));
    }
    // Reads one column of the seg row as text, so numbers and flags compare as strings such as "0"
    // or "6"; the column name goes into the SQL unquoted, so pass only literal column names.
    static QString storedColumn(const QString& column)
    {
        return dbtest::sqliteValue(
            QStringLiteral("SELECT %1 FROM standalone_segmentations WHERE segmentation_id='seg'").arg(column));
    }
    // Writes index into each listed flat voxel position of seg's volume labelmap through the
    // returned pointer; call it only after create(), and note that negative values are accepted,
    // as the non-zero test paints -2.
    static void paint(int index, const QList<int>& voxelIndices)
    {
        QList<int>& voxels = *manager().mutableVolumeLabelmapScalarData(QStringLiteral("seg"));
        for (const int at : voxelIndices) voxels[at] = index;
    }

    // The cached volume that every create() passes to addInput.
    render::cache::IImageVolume volume_;
};

TEST_F(SegmentationEditingTest, TheListingShowsVisibilityAndComputedVolumes)
{
    // seg gets segments 1 and 2; unshown is a shell with no owner series whose label is cleared
    // below, so its listing must fall back to fallbackLabel.
    create({1, 2});
    addShell(QStringLiteral("unshown"), QString(), QString());
    seg::Segmentation unshown = *manager().getSegmentation(QStringLiteral("unshown"));
    unshown.label.clear();
    unshown.fallbackLabel = QStringLiteral("Fallback");
    manager().updateSegmentation(unshown, true);

    // Hides segment 2 only; the segmentation itself stays visible, as shown.visible confirms.
    ASSERT_TRUE(service().setSegmentVisibility(QStringLiteral("seg"), 2, false));
    seg::Segmentation withStats = *manager().getSegmentation(QStringLiteral("seg"));
    // segments is addressed by segment index (segments[5] is read after create({1, 5})), so this
    // puts stats on segment 1, which appears at list position 0 because the listing leaves out
    // segment 0.
    withStats.segments[1].cachedStats.insert(QStringLiteral("volumeValue"), 12.5);
    withStats.segments[1].cachedStats.insert(QStringLiteral("volumeUnit"), QStringLiteral("mm³"));
    manager().updateSegmentation(withStats, true);

    // Keyed by id so the checks do not depend on the order segmentations() returns.
    QHash<QString, services::models::SegmentationListItem> listed;
    for (const services::models::SegmentationListItem& item : service().segmentations()) listed.insert(item.segmentationId, item);
    ASSERT_EQ(listed.size(), 2);
    const services::models::SegmentationListItem shown = listed.value(QStringLiteral("seg"));
    EXPECT_EQ(shown.seriesId, QString::fromLatin1(kSeries));
    EXPECT_EQ(shown.label, QStringLiteral("Liver"));
    EXPECT_TRUE(shown.visible);
    ASSERT_EQ(shown.segments.size(), 2); // never segment 0
    EXPECT_EQ(shown.segments[0].segmentIndex, 1);
    EXPECT_TRUE(shown.segments[0].visible);
    ASSERT_TRUE(shown.segments[0].volume.has_value());
    EXPECT_DOUBLE_EQ(shown.segments[0].volume->value, 12.5);
    EXPECT_EQ(shown.segments[0].volume->unit, QStringLiteral("mm³"));
    EXPECT_FALSE(shown.segments[1].visible);
    // Segment 2 has no cachedStats, so its volume is empty rather than zero.
    EXPECT_FALSE(shown.segments[1].volume.has_value());

    const services::models::SegmentationListItem other = listed.value(QStringLiteral("unshown"));
    EXPECT_EQ(other.label, QStringLiteral("Fallback"));
    EXPECT_TRUE(other.visible);
    EXPECT_TRUE(other.seriesId.isEmpty());
    // addShell creates segments 0 and 1, and with segment 0 left out only index 1 is listed.
    ASSERT_EQ(other.segments.size(), 1);
    EXPECT_TRUE(other.segments[0].visible);

    // Hiding the segmentation hides every segment in the listing and is stored.
    ASSERT_TRUE(service().setSegmentationVisibility(QStringLiteral("seg"), false));
    for (const services::models::SegmentationListItem& item : service().segmentations()) {
        if (item.segmentationId != QStringLiteral("seg")) continue;
        EXPECT_FALSE(item.visible);
        for (const services::models::SegmentListItem& segment : item.segments) EXPECT_FALSE(segment.visible);
    }
    // The stored flag reads back as the text "0" because storedColumn returns the SQLite value as
    // a string.
    EXPECT_EQ(storedColumn(QStringLiteral("visible")), QStringLiteral("0"));
    // Shown nowhere: nothing to change.
    EXPECT_FALSE(service().setSegmentationVisibility(QStringLiteral("unshown"), false));
    // Segment 0 is not a listed segment, so changing its visibility is refused.
    EXPECT_FALSE(service().setSegmentVisibility(QStringLiteral("seg"), 0, false));
}

TEST_F(SegmentationEditingTest, RenamesAndNewSegmentsAreStored)
{
    create({1, 5});
    // A name that trims to empty is refused and the label stays "Liver".
    EXPECT_FALSE(service().renameSegmentation(QStringLiteral("seg"), QStringLiteral("   ")));
    EXPECT_EQ(manager().getSegmentation(QStringLiteral("seg"))->label, QStringLiteral("Liver"));
    // The name is trimmed before it is stored, and fallbackLabel still reads "Liver" afterwards.
    ASSERT_TRUE(service().renameSegmentation(QStringLiteral("seg"), QStringLiteral("  Left kidney ")));
    EXPECT_EQ(manager().getSegmentation(QStringLiteral("seg"))->label, QStringLiteral("Left kidney"));
    EXPECT_EQ(manager().getSegmentation(QStringLiteral("seg"))->fallbackLabel, QStringLiteral("Liver"));
    EXPECT_EQ(storedColumn(QStringLiteral("label")), QStringLiteral("Left kidney"));

    EXPECT_FALSE(service().renameSegment(QStringLiteral("seg"), 5, QStringLiteral(" ")));
    ASSERT_TRUE(service().renameSegment(QStringLiteral("seg"), 5, QStringLiteral(" Cortex ")));
    EXPECT_EQ(manager().getSegmentation(QStringLiteral("seg"))->segments[5].label, QStringLiteral("Cortex"));

    // With segments 1 and 5 the new segment gets index 6 and the name "Label 6", becomes active,
    // deactivates segment 1, and both the active index and the segment list are written to the
    // row.
    ASSERT_TRUE(service().addSegment(QStringLiteral("seg")));
    const seg::Segmentation after = *manager().getSegmentation(QStringLiteral("seg"));
    EXPECT_EQ(after.segments[6].label, QStringLiteral("Label 6"));
    EXPECT_TRUE(after.segments[6].active);
    EXPECT_FALSE(after.segments[1].active);
    EXPECT_EQ(manager().getActiveSegmentIndex(QStringLiteral("seg")), 6);
    EXPECT_EQ(storedColumn(QStringLiteral("active_segment_index")), QStringLiteral("6"));
    // The stored segment list is JSON text, so the earlier rename to Cortex is checked as a
    // substring.
    EXPECT_TRUE(storedColumn(QStringLiteral("segment_list_json")).contains(QStringLiteral("\"label\":\"Cortex\"")));

    ASSERT_TRUE(service().setActiveSegment(QStringLiteral("seg"), 1));
    EXPECT_EQ(storedColumn(QStringLiteral("active_segment_index")), QStringLiteral("1"));
    // Index 4 does not exist (the segments are 1, 5 and 6), so activating it fails.
    EXPECT_FALSE(service().setActiveSegment(QStringLiteral("seg"), 4));
    EXPECT_FALSE(service().addSegment(QStringLiteral("missing")));
}

TEST_F(SegmentationEditingTest, DeletingASegmentActivatesItsNeighbourAndClearsItsVoxels)
{
    // expected holds the DeleteSegmentResult fields in the order compared below: deleted,
    // segmentationDeleted, activeSegmentIndex.
    struct Case {
        QList<int> segments;
        int deleted;
        SegmentationService::DeleteSegmentResult expected;
    };
    // With segments 1, 3 and 5, deleting 3 activates 1, deleting 1 activates 3 and deleting 5
    // activates 3; index 0 and the absent index 4 are refused and report active index 0.
    const QList<Case> cases = {
        {{1, 3, 5}, 3, {true, false, 1}}, {{1, 3, 5}, 1, {true, false, 3}}, {{1, 3, 5}, 5, {true, false, 3}},
        {{1, 3, 5}, 0, {false, false, 0}}, {{1, 3, 5}, 4, {false, false, 0}},
    };
    for (const Case& each : cases) {
        // Tags any failure with the deleted index, since all cases share one test.
        SCOPED_TRACE(each.deleted);
        // Clears the in-memory state so each case can create seg again under the same id.
        manager().resetState();
        create(each.segments);
        const SegmentationService::DeleteSegmentResult result = service().deleteSegment(QStringLiteral("seg"), each.deleted);
        EXPECT_EQ(result.deleted, each.expected.deleted);
        EXPECT_EQ(result.segmentationDeleted, each.expected.segmentationDeleted);
        EXPECT_EQ(result.activeSegmentIndex, each.expected.activeSegmentIndex);
        if (result.deleted) {
            EXPECT_EQ(manager().getActiveSegmentIndex(QStringLiteral("seg")), each.expected.activeSegmentIndex);
            // The trailing comma keeps an index such as 1 from also matching a longer index such
            // as 10.
            EXPECT_FALSE(storedColumn(QStringLiteral("segment_list_json"))
                             .contains(QStringLiteral("\"segmentIndex\":%1,").arg(each.deleted)));
        }
    }

    // With voxels: cleared in the volume and in the stack images, one data-modified event,
    // and the file is rewritten.
    manager().resetState();
    create({1, 3});
    // Voxels 0, 5 and 23 hold 3 and voxel 1 holds 1, so after deleting segment 3 only voxel 1
    // keeps a label.
    paint(3, {0, 5, 23});
    paint(1, {1});
    // Voxel 2 of the first stack image is also set to 3, to check that deletion clears stack data
    // as well as volume data.
    const QString stackImage = manager().getLabelmapImageIds(QStringLiteral("seg")).first();
    (*manager().mutableStackLabelmapScalarData(QStringLiteral("seg"), stackImage))[2] = 3;
    QList<seg::SegmentationDataModifiedEvent> events;
    auto subscription = render::core::RenderingEngine::instance()->eventTarget().addEventListener<
        seg::SegmentationDataModifiedEvent>([&](const auto& event) { events.append(event); });
    // Created before the delete so that the autosave log line, which is written later, is
    // captured.
    testsupport::MessageCapture log;
    const auto result = service().deleteSegment(QStringLiteral("seg"), 3);
    EXPECT_TRUE(result.deleted);
    EXPECT_EQ(result.activeSegmentIndex, 1);
    const QList<int> voxels = *manager().volumeLabelmapScalarData(QStringLiteral("seg"));
    EXPECT_EQ(voxels.count(3), 0);
    EXPECT_EQ(voxels[1], 1);
    EXPECT_EQ(manager().stackLabelmapScalarData(QStringLiteral("seg"), stackImage)->count(3), 0);
    // Exactly one data-modified event, naming segment 3, with an empty modifiedSlices list.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().segmentIndex, 3);
    EXPECT_TRUE(events.first().modifiedSlices.isEmpty());
    // The autosave finishes asynchronously, so this waits up to 30 seconds for its single
    // completion line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("分割标签删除自动保存完成")) == 1; }, 30000));

    // Without voxels: the row is stored, but no event and no file.
    events.clear();
    // Removing the file first means that any file found later could only come from the next
    // delete.
    QFile::remove(service().segmentationLabelmapFilePath(QStringLiteral("seg")));
    // Only segment 1 remains, so the added segment gets index 2 and holds no voxels.
    ASSERT_TRUE(service().addSegment(QStringLiteral("seg")));
    EXPECT_TRUE(service().deleteSegment(QStringLiteral("seg"), 2).deleted);
    EXPECT_TRUE(events.isEmpty());
    // Lets posted work run, so a save that was wrongly queued would have written the file before
    // the check.
    testsupport::drainEvents();
    EXPECT_FALSE(QFileInfo::exists(service().segmentationLabelmapFilePath(QStringLiteral("seg"))));
}

TEST_F(SegmentationEditingTest, DeletingTheLastSegmentDeletesTheSegmentationItsRowAndItsFile)
{
    create({1});
    paint(1, {3});
    // Waiting on the save makes the file exist before the delete, so the later check shows that
    // the delete removed it.
    services::persistCurrentLabelmapAsync(QStringLiteral("seg"), QStringLiteral("test")).waitForFinished();
    ASSERT_TRUE(QFileInfo::exists(service().segmentationLabelmapFilePath(QStringLiteral("seg"))));
    // Deleting the only segment removes the whole segmentation: it reports active index 0 and
    // drops the in-memory entry, the owner-series entry, the row and the file.
    const auto result = service().deleteSegment(QStringLiteral("seg"), 1);
    EXPECT_TRUE(result.deleted);
    EXPECT_TRUE(result.segmentationDeleted);
    EXPECT_EQ(result.activeSegmentIndex, 0);
    EXPECT_FALSE(manager().hasSegmentation(QStringLiteral("seg")));
    EXPECT_FALSE(services::segmentationOwnerSeries().contains(QStringLiteral("seg")));
    EXPECT_EQ(dbtest::sqliteValue(QStringLiteral("SELECT count(*) FROM standalone_segmentations")), QStringLiteral("0"));
    EXPECT_FALSE(QFileInfo::exists(service().segmentationLabelmapFilePath(QStringLiteral("seg"))));
    // A segmentation that is already gone, or an empty id, cannot be deleted again.
    EXPECT_FALSE(service().deleteSegmentation(QStringLiteral("seg")));
    EXPECT_FALSE(service().deleteSegmentation(QString()));
}

TEST_F(SegmentationEditingTest, NonZeroVoxelsAreOnlyThoseAboveZero)
{
    create({1});
    EXPECT_FALSE(service().hasNonZeroVolumeLabelmapData(QStringLiteral("seg")));
    // -2 is non-zero but not above zero, so voxels 0 and 7 still count as empty.
    paint(-2, {0, 7});
    EXPECT_FALSE(service().hasNonZeroVolumeLabelmapData(QStringLiteral("seg")));
    paint(1, {23});
    EXPECT_TRUE(service().hasNonZeroVolumeLabelmapData(QStringLiteral("seg")));
    // An unknown id reports no data for both checks instead of failing.
    EXPECT_FALSE(service().hasNonZeroVolumeLabelmapData(QStringLiteral("missing")));
    EXPECT_FALSE(service().hasVolumeLabelmapData(QStringLiteral("missing")));
}

} // namespace
} // namespace segservicetest
