// Creating segmentations: ids, default names and segments, the bound labelmap, viewports,
// the owner series and the stored row.
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "tests/services/SegmentationSeriesTestSupport.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace segservicetest {
namespace {

// The fixture switches to English so the default names and segment labels are compared as English
// text.
class SegmentationCreationTest : public SegmentationServiceTest {
protected:
    void SetUp() override
    {
        SegmentationServiceTest::SetUp();
        useEnglish();
    }
};

TEST_F(SegmentationCreationTest, ALocalSegmentationOnARealSeriesIsBoundShownOwnedAndStored)
{
    // The library is emptied first, so the lookup of the series UID finds only the series
    // generated here.
    importtest::resetLibrary();
    QTemporaryDir folder;
    // 24 columns, 20 rows and 6 slices, which the labelmap's dimensions must repeat in that order.
    const LibrarySeries series = importGeneratedSeries(folder.filePath(QStringLiteral("ct")),
                                                       QStringLiteral("1.2.826.0.1.3680043.8.498.101"),
                                                       QStringLiteral("1.2.826.0.1.3680043.8.498.101.1"), 24, 20, 6);
    ASSERT_EQ(series.imageIds.size(), 6);

    SegmentationService::AddSegmentationInput input;
    input.seriesId = series.seriesUid;
    input.volumeId = series.volumeId;
    input.imageIds = series.imageIds;
    // The empty viewport id in the middle is passed through, and only the two named viewports are
    // checked.
    input.viewportIds = {QStringLiteral("viewport-a"), QString(), QStringLiteral("viewport-b")};
    ASSERT_TRUE(valueOf(service().addLocalSegmentation(input)));

    const QList<seg::Segmentation> all = manager().getSegmentations();
    ASSERT_EQ(all.size(), 1);
    const seg::Segmentation& created = all.first();
    const QString id = created.segmentationId;
    // The generated id is "SEG_" followed by a lowercase UUID in its hyphenated form.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^SEG_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_EQ(created.label, QStringLiteral("Segmentation 1"));
    // A new segmentation has exactly two segments: a locked background at 0 and "Label 1" at 1,
    // which is active.
    ASSERT_EQ(created.segments.size(), 2);
    EXPECT_EQ(created.segments[0].label, QStringLiteral("Background"));
    EXPECT_TRUE(created.segments[0].locked);
    EXPECT_EQ(created.segments[1].label, QStringLiteral("Label 1"));
    EXPECT_TRUE(created.segments[1].active);
    EXPECT_EQ(manager().getActiveSegmentIndex(id), 1);

    // A zero labelmap of the series' volume (columns, rows, slices), bound to it.
    const seg::VolumeLabelmapData* labelmap = manager().volumeLabelmapData(id);
    ASSERT_NE(labelmap, nullptr);
    EXPECT_EQ(labelmap->dimensions, (std::array<int, 3>{24, 20, 6}));
    EXPECT_EQ(labelmap->referencedVolumeId, series.volumeId);
    // The labelmap's own volume id is the segmentation id, and the series' volume is only
    // referenced.
    EXPECT_EQ(labelmap->volumeId, id);
    // A labelmap of all zeros counts as present but not as non-zero.
    EXPECT_FALSE(service().hasNonZeroVolumeLabelmapData(id));
    EXPECT_TRUE(service().hasVolumeLabelmapData(id));
    // One stack label image per frame, linked to it.
    EXPECT_EQ(manager().getLabelmapImageIds(id).size(), 6);
    // Each frame maps to exactly one label image, named "labelmap:<segmentation id>:<image id>".
    for (const QString& imageId : series.imageIds) {
        EXPECT_EQ(manager().getLabelmapImageIdsForImageId(id, imageId),
                  QList<QString>{QStringLiteral("labelmap:%1:%2").arg(id, imageId)});
    }
    // Each viewport also gets a contour representation besides becoming active on the new
    // segmentation.
    for (const QString& viewport : {QStringLiteral("viewport-a"), QStringLiteral("viewport-b")}) {
        const std::optional<seg::SegmentationRepresentation> active = manager().getActiveSegmentation(viewport);
        ASSERT_TRUE(active.has_value()) << viewport.toStdString();
        EXPECT_EQ(active->segmentationId, id);
        EXPECT_TRUE(manager()
                        .getSegmentationRepresentation(viewport, id, seg::SegmentationRepresentationType::Contour)
                        .has_value());
    }
    EXPECT_EQ(services::segmentationOwnerSeries().value(id), series.seriesUid);

    // The row, read with the sqlite3 tool: study from the series table, no labelmap file yet.
    EXPECT_EQ(dbtest::sqlite(QStringLiteral("SELECT study_instance_uid, series_instance_uid, label, segment_list_json, "
                                            "active_segment_index, visible, labelmap_path FROM "
                                            "standalone_segmentations WHERE segmentation_id = '%1'")
                                 .arg(id)),
              QStringList{QStringLiteral("%1|%2|Segmentation 1|[{\"label\":\"Label 1\",\"segmentIndex\":1,"
                                         "\"segmentationId\":\"%3\",\"visible\":true}]|1|1|NULL")
                              .arg(series.studyUid, series.seriesUid, id)});
    // Creation writes no labelmap file.
    EXPECT_FALSE(QFileInfo::exists(service().segmentationLabelmapFilePath(id)));
}

TEST_F(SegmentationCreationTest, MissingInputFailsAndAStackSegmentationNeedsNoSeries)
{
    const render::cache::IImageVolume volume = cacheVolume(QStringLiteral("volume-missing"), {4, 3, 2});
    struct Case {
        const char* name;
        std::function<void(SegmentationService::AddSegmentationInput&)> change;
    };
    // Each case clears one required field; all four are refused before any work starts, with the
    // same message, so the future is already finished.
    const QList<Case> cases = {
        {"series", [](auto& input) { input.seriesId.clear(); }},
        {"volume", [](auto& input) { input.volumeId.clear(); }},
        {"images", [](auto& input) { input.imageIds.clear(); }},
        {"viewports", [](auto& input) { input.viewportIds.clear(); }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        SegmentationService::AddSegmentationInput input = addInput(volume, QStringLiteral("1.2.3"));
        each.change(input);
        const QFuture<bool> future = service().addLocalSegmentation(input);
        ASSERT_TRUE(future.isFinished());
        EXPECT_EQ(testsupport::failureOf(future),
                  QStringLiteral("addLocalSegmentation: seriesId、volumeId、imageIds 和 viewportIds 不能为空"));
    }
    // None of the refused requests left a segmentation behind.
    EXPECT_TRUE(manager().getSegmentations().isEmpty());

    SegmentationService::AddSegmentationInput input = addInput(volume, QString());
    // The stack request's message does not list seriesId, and the request below with an empty
    // series succeeds.
    EXPECT_EQ(testsupport::failureOf(service().addStackSegmentation(SegmentationService::AddSegmentationInput{})),
              QStringLiteral("addStackSegmentation: volumeId、imageIds 和 viewportIds 不能为空"));
    // A stack segmentation gets a "stack-segmentation:" id, the label "Stack Segmentation", no
    // owner series and no stored row.
    ASSERT_TRUE(valueOf(service().addStackSegmentation(input)));
    const QList<seg::Segmentation> all = manager().getSegmentations();
    ASSERT_EQ(all.size(), 1);
    EXPECT_TRUE(all.first().segmentationId.startsWith(QStringLiteral("stack-segmentation:")));
    EXPECT_EQ(all.first().label, QStringLiteral("Stack Segmentation"));
    EXPECT_FALSE(services::segmentationOwnerSeries().contains(all.first().segmentationId));
    EXPECT_TRUE(dbtest::db().loadAllSegmentations().isEmpty());

    // A volume that cannot be built fails the future.
    SegmentationService::AddSegmentationInput broken = addInput(volume, QStringLiteral("1.2.3"));
    broken.volumeId = QStringLiteral("volume-never-built");
    broken.imageIds = {QStringLiteral("wadouri:file:///nowhere/none.dcm?frame=1")};
    const QFuture<bool> failed = service().addLocalSegmentation(broken);
    ASSERT_TRUE(testsupport::waitForFuture(failed));
    EXPECT_FALSE(testsupport::failureOf(failed).isEmpty());
    EXPECT_EQ(manager().getSegmentations().size(), 1);
}

// With "Segmentation 1" and "Segmentation 3" taken, a new segmentation without a given label takes
// 2, the first free number.
TEST_F(SegmentationCreationTest, DefaultNamesTakeTheFirstFreeNumberAndGivenSegmentsReplaceTheDefault)
{
    const render::cache::IImageVolume volume = cacheVolume(QStringLiteral("volume-names"), {4, 3, 2});
    addShell(QStringLiteral("a"), QString(), QStringLiteral("Segmentation 1"));
    addShell(QStringLiteral("b"), QString(), QStringLiteral("Segmentation 3"));

    SegmentationService::AddSegmentationInput input = addInput(volume, QStringLiteral("1.2.3"));
    input.segmentationId = QStringLiteral("second");
    ASSERT_TRUE(valueOf(service().addLocalSegmentation(input)));
    EXPECT_EQ(manager().getSegmentation(QStringLiteral("second"))->label, QStringLiteral("Segmentation 2"));

    // A segmentation whose label is empty is known by its second label text.
    seg::Segmentation unnamed = *manager().getSegmentation(QStringLiteral("second"));
    // With 1 and 3 still taken and the unlabelled segmentation still counted as 2, the next
    // default name becomes "Segmentation 4".
    unnamed.label.clear();
    manager().updateSegmentation(unnamed, true);
    input.segmentationId = QStringLiteral("fourth");
    // Three given segments: 3 with an empty segmentation id, 5 carrying the id "other", and one at
    // index 0.
    services::models::SegmentListItem three{QString(), QStringLiteral("Kidney"), 3, true, std::nullopt};
    services::models::SegmentListItem five{QStringLiteral("other"), QStringLiteral("Spleen"), 5, true, std::nullopt};
    services::models::SegmentListItem zero{QString(), QStringLiteral("ignored"), 0, true, std::nullopt};
    // The given list replaces the default "Label 1". The item at index 0 adds no segment of its
    // own, so the keys are {0, 3, 5}, and only the first non-zero segment, 3, is active.
    input.segments = {zero, three, five};
    ASSERT_TRUE(valueOf(service().addLocalSegmentation(input)));
    const seg::Segmentation fourth = *manager().getSegmentation(QStringLiteral("fourth"));
    EXPECT_EQ(fourth.label, QStringLiteral("Segmentation 4"));
    EXPECT_EQ(QSet<int>(fourth.segments.keyBegin(), fourth.segments.keyEnd()), (QSet<int>{0, 3, 5}));
    EXPECT_EQ(fourth.segments[3].label, QStringLiteral("Kidney"));
    EXPECT_TRUE(fourth.segments[3].active);
    EXPECT_FALSE(fourth.segments[5].active);
    // Stored with the segmentation's own id on every segment.
    EXPECT_EQ(dbtest::sqliteValue(
                  QStringLiteral("SELECT segment_list_json FROM standalone_segmentations WHERE segmentation_id='fourth'")),
              QStringLiteral("[{\"label\":\"Kidney\",\"segmentIndex\":3,\"segmentationId\":\"fourth\",\"visible\":true},"
                             "{\"label\":\"Spleen\",\"segmentIndex\":5,\"segmentationId\":\"fourth\",\"visible\":true}]"));
}

TEST_F(SegmentationCreationTest, VolumeSegmentationIdsAreUniqueWithinOneMillisecond)
{
    QSet<QString> ids;
    // The id is the given prefix, then "-segmentation:", then at least 13 digits.
    const QRegularExpression form(QStringLiteral("^stack-segmentation:\\d{13,}$"));
    // All 2000 ids are made in a tight loop, so many fall within the same millisecond and must
    // still differ.
    for (int i = 0; i < 2000; ++i) {
        const QString id = SegmentationService::generateVolumeSegmentationId(QStringLiteral("stack"));
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 2000);

    // Two stack segmentations made back to back without ids are two segmentations.
    const render::cache::IImageVolume volume = cacheVolume(QStringLiteral("volume-ids"), {4, 3, 2});
    // Both futures are started before either is awaited, and they still make two separate
    // segmentations.
    const QFuture<bool> first = service().addStackSegmentation(addInput(volume, QString()));
    const QFuture<bool> second = service().addStackSegmentation(addInput(volume, QString()));
    EXPECT_TRUE(valueOf(first));
    EXPECT_TRUE(valueOf(second));
    EXPECT_EQ(manager().getSegmentations().size(), 2);

    // An id already in use is skipped.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (qint64 stamp = now; stamp < now + 50; ++stamp) addShell(QStringLiteral("volume-segmentation:%1").arg(stamp));
    const QString next = SegmentationService::generateVolumeSegmentationId(QStringLiteral("volume"));
    EXPECT_FALSE(manager().hasSegmentation(next));
}

} // namespace
} // namespace segservicetest
