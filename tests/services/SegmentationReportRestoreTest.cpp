// Restoring segmentations and contour annotations from report data.
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "tests/services/SegmentationSeriesTestSupport.h"

namespace segservicetest {
namespace {

using DisplaySet = SegmentationService::ReportRestoreDisplaySetInput;

// Adds cleanup of the annotations the report restores and builds display sets from cached volumes.
class SegmentationReportRestoreTest : public SegmentationServiceTest {
protected:
    // Annotations live in a shared store that outlives the manager reset, so each UID the report
    // can create is removed.
    void TearDown() override
    {
        for (const QString& uid : {QStringLiteral("c-1"), QStringLiteral("c-2"), QStringLiteral("c-3"),
                                   QStringLiteral("taken")}) {
            // Removal is only attempted for annotations that exist.
            if (render::tools::stateManagement::getAnnotation(uid)) render::tools::stateManagement::removeAnnotation(uid);
        }
        SegmentationServiceTest::TearDown();
    }
    // The second field, "Series label", becomes the restored segmentation's label.
    static DisplaySet displaySet(const QString& seriesId, const render::cache::IImageVolume& volume)
    {
        return {seriesId, QStringLiteral("Series label"), volume.imageIds, volume.volumeId};
    }
};

// A closed square on image 1, a child hole named only by its parent, and one without a polyline.
const char kReport[] = R"([
  {"segmentationId": "SEGMENTATION_S1", "segmentList": [{"label": "Lesion", "segmentIndex": 2}, {"segmentIndex": 0}],
   "contours": [
     {"annotationUID": "c-1", "segmentIndex": 2, "referencedImageId": "image:v1:1", "frameOfReferenceUID": "FOR",
      "polyline": [[0,0,1],[3,0,1],[3,3,1],[0,3,1]]},
     {"annotationUID": "c-2", "parentAnnotationUID": "c-1", "segmentIndex": 2, "referencedImageId": "image:v1:1",
      "frameOfReferenceUID": "FOR", "polyline": [[1,1,1],[2,1,1],[2,2,1]], "closed": false},
     {"annotationUID": "c-3", "segmentIndex": 2, "referencedImageId": "image:v1:1", "frameOfReferenceUID": "FOR"}]},
  {"segmentationId": "segmentation_S2", "contours": [{"annotationUID": "x"}]},
  {"segmentationId": "SEGMENTATION_S9", "contours": [{"annotationUID": "y"}]},
  {"segmentationId": "SEGMENTATION_S1-no-contours"}
])";

TEST_F(SegmentationReportRestoreTest, EntriesComeBackOnTheirSeriesWithLinkedParentContours)
{
    const render::cache::IImageVolume first = cacheVolume(QStringLiteral("v1"), {4, 4, 3});
    const render::cache::IImageVolume second = cacheVolume(QStringLiteral("v2"), {4, 4, 3});
    testsupport::MessageCapture log;
    // The display sets are given with S2 first: entries are matched to display sets by series, not
    // by position.
    const QFuture<int> restored = service().restoreSegmentationsFromReportData(
        QString::fromUtf8(kReport), {displaySet(QStringLiteral("S2"), second), displaySet(QStringLiteral("S1"), first)});
    // Only SEGMENTATION_S1 comes back. The skip lines below show lowercase segmentation_S2 matched
    // with an empty series id, and S9 had no display set.
    EXPECT_EQ(valueOf(restored), 1);

    ASSERT_TRUE(manager().hasSegmentation(QStringLiteral("SEGMENTATION_S1")));
    EXPECT_EQ(manager().getSegmentations().size(), 1);
    const seg::Segmentation restoredSegmentation = *manager().getSegmentation(QStringLiteral("SEGMENTATION_S1"));
    EXPECT_EQ(restoredSegmentation.label, QStringLiteral("Series label"));
    EXPECT_EQ(restoredSegmentation.segments.value(2).label, QStringLiteral("Lesion"));
    // Only the labelled index 2 is created. The entry with index 0 adds no segment.
    EXPECT_FALSE(restoredSegmentation.segments.contains(1));
    EXPECT_EQ(manager().volumeLabelmapData(QStringLiteral("SEGMENTATION_S1"))->referencedVolumeId, QStringLiteral("v1"));
    // A segmentation restored from a report gets no owner series.
    EXPECT_FALSE(services::segmentationOwnerSeries().contains(QStringLiteral("SEGMENTATION_S1")));

    const auto parent = render::tools::stateManagement::getAnnotation(QStringLiteral("c-1"));
    const auto child = render::tools::stateManagement::getAnnotation(QStringLiteral("c-2"));
    ASSERT_TRUE(parent && child);
    // c-2 names c-1 as its parent, so the parent lists it as a child.
    EXPECT_EQ(parent->childAnnotationUIDs, QList<QString>{QStringLiteral("c-2")});
    // Without a "closed" key the contour comes back closed. c-2's explicit false is kept.
    EXPECT_TRUE(parent->data.contour.closed);
    EXPECT_FALSE(child->data.contour.closed);
    EXPECT_EQ(parent->metadata.toolName, QStringLiteral("SplineContourSegmentationTool"));
    EXPECT_EQ(parent->data.handles.points.size(), 4);
    // A contour without a polyline is not created.
    EXPECT_FALSE(render::tools::stateManagement::getAnnotation(QStringLiteral("c-3")));
    // Only c-1 is listed under segment 2. The child is reached through its parent.
    EXPECT_EQ(manager().getContourAnnotationUIDs(QStringLiteral("SEGMENTATION_S1"), 2),
              QList<QString>{QStringLiteral("c-1")});

    const QStringList skipped = log.lines(QtInfoMsg, QStringLiteral("报告分割恢复跳过：未找到匹配序列"));
    ASSERT_EQ(skipped.size(), 2);
    EXPECT_TRUE(skipped[0].contains(QStringLiteral("seriesId= \"\"")));
    EXPECT_TRUE(skipped[1].contains(QStringLiteral("seriesId= \"S9\"")));

    // Restored again, the contours already in the store do not count.
    EXPECT_EQ(valueOf(service().restoreSegmentationsFromReportData(QString::fromUtf8(kReport),
                                                                   {displaySet(QStringLiteral("S1"), first)})),
              0);
}

TEST_F(SegmentationReportRestoreTest, BadReportsGiveZeroOrTheConvertersError)
{
    const render::cache::IImageVolume volume = cacheVolume(QStringLiteral("v1"), {4, 4, 3});
    // Empty, whitespace-only, unparsable, non-array and empty-array reports all restore nothing.
    for (const char* text : {"", "  ", "{not json", R"({"segmentationId":"SEGMENTATION_S1"})", "[]"}) {
        EXPECT_EQ(valueOf(service().restoreSegmentationsFromReportData(QString::fromUtf8(text),
                                                                       {displaySet(QStringLiteral("S1"), volume)})),
                  0)
            << text;
    }
    EXPECT_EQ(valueOf(service().restoreSegmentationsFromReportData(QString::fromUtf8(kReport), {})), 0);
    // A segmentIndex that is not a number throws from the call itself, not through the future.
    EXPECT_THROW(service().restoreSegmentationsFromReportData(
                     QStringLiteral(R"([{"segmentationId":"SEGMENTATION_S1","contours":[{"segmentIndex":"two"}]}])"),
                     {displaySet(QStringLiteral("S1"), volume)}),
                 std::runtime_error);

    // A volume that cannot be built counts 0 and is logged once.
    testsupport::MessageCapture log;
    // The image id points at a file that does not exist, and the volume id has not been built.
    const DisplaySet broken{QStringLiteral("S1"), QString(), {QStringLiteral("wadouri:file:///nowhere.dcm?frame=1")},
                            QStringLiteral("never-built")};
    EXPECT_EQ(valueOf(service().restoreSegmentationsFromReportData(QString::fromUtf8(kReport), {broken})), 0);
    // Only one failure line is logged, although the report holds several entries.
    EXPECT_EQ(log.lines(QtInfoMsg, QStringLiteral("报告分割恢复失败:")).size(), 1);
}

} // namespace
} // namespace segservicetest
