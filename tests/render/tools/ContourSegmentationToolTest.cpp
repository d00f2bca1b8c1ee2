// Contour segmentation: the spline contour tool with real clicks through the dispatch (inert
// without an active contour segmentation, linked and registered with the active segment,
// drawn in the segment's colour, no area), the contour link functions, and the conversion
// after a cut/merge through the tool's listener.

#include "render/tools/AnnotationEvents.h"
#include "render/tools/utilities/contourSegmentation/ContourSegmentation.h"
#include "render/tools/stateManagement/segmentation/SegmentationApi.h"
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "tests/render/tools/SplineToolTestSupport.h"

#include <gtest/gtest.h>

using namespace splinetest;
namespace seg = render::tools::stateManagement::segmentation;
namespace contourSeg = render::tools::utilities::contourSegmentation;

namespace {

const QString kSegmentationId = QStringLiteral("seg-contour");

// Fixture on SplineFixture; the tests below use its viewport, tool group and contour and spline
// tools, plus its click and drawing helpers. It adds the helper segmentation, a Modified-event
// counter and stored contour records.
class ContourSegmentationToolTest : public SplineFixture {
protected:
    seg::SegmentationStateManager& manager() { return seg::SegmentationStateManager::instance(); }

    // The helper's segmentation (segments 0 and 1, contour link table), shown as contours and
    // active in the viewport.
    void showContourSegmentation()
    {
        // These ASSERTs return only from this helper, not from the calling test. A failed setup
        // shows up as a failure, but the test body still runs.
        ASSERT_TRUE(manager().addSegmentation(seg::helpers::createLabelmapSegmentation(kSegmentationId, "Seg"), true));
        ASSERT_TRUE(seg::addContourRepresentationToViewport(kViewportId, kSegmentationId, -1, true));
        ASSERT_TRUE(manager().setActiveSegmentation(kViewportId, kSegmentationId, true));
    }

    // Number of SegmentationModifiedEvent dispatches seen since countModified() was called; stays
    // 0 if it never was.
    int modifiedEvents() const { return modified_; }

    void countModified()
    {
        // The subscription is kept in a member so the listener stays registered after this call
        // returns and counts events raised later in the test.
        subscription_ = render::core::RenderingEngine::instance()->eventTarget().addEventListener<seg::SegmentationModifiedEvent>(
            [this](const seg::SegmentationModifiedEvent&) { ++modified_; });
    }

    // A stored, linked contour annotation with a polyline of `count` points on a circle.
    AnnotationPtr storedContour(int count, int segmentIndex = 1)
    {
        auto annotation = makeAnnotation(SplineContourSegmentationTool::toolName(), QStringLiteral("1.2.3.4"));
        for (int i = 0; i < count; ++i) {
            // Points are evenly spaced by angle on a radius-10 circle. For count 4 the angles are
            // 0, π/2, π and 3π/2, giving about (10,0), (0,10), (-10,0) and (0,-10).
            const double angle = 2.0 * M_PI * i / count;
            annotation->data.contour.polyline.append({10.0 * std::cos(angle), 10.0 * std::sin(angle), 0.0});
        }
        annotation->data.contour.closed = true;
        // Only one control point is stored, the first polyline point; the contour itself lives in
        // the polyline.
        annotation->data.handles.points = {annotation->data.contour.polyline.first()};
        annotation->data.segmentation.segmentationId = kSegmentationId;
        annotation->data.segmentation.segmentIndex = segmentIndex;
        // A stale stat entry on the record.
        annotation->data.cachedStats.insert(QStringLiteral("old"), 1);
        // Stored but not linked: each test registers the record itself through
        // addContourSegmentationAnnotation.
        sm::addAnnotation(annotation, QStringLiteral("1.2.3.4"));
        return annotation;
    }

private:
    int modified_ = 0;
    render::events::Subscription subscription_;
};

TEST_F(ContourSegmentationToolTest, WithoutAnActiveContourSegmentationThePressCreatesNothing)
{
    makePrimary(SplineContourSegmentationTool::toolName());
    // No segmentation has been added yet, so the press has nothing to link to.
    click({100, 100});
    EXPECT_TRUE(sm::getAllAnnotations().isEmpty()) << "no segmentation";

    // An active segmentation without contour data refuses too.
    seg::Segmentation labelmapOnly = seg::helpers::createLabelmapSegmentation(QStringLiteral("seg-labelmap"), "L");
    // Dropping the contour data leaves a segmentation that can only be shown as a labelmap.
    labelmapOnly.contour.reset();
    ASSERT_TRUE(manager().addSegmentation(labelmapOnly, true));
    ASSERT_TRUE(seg::addLabelmapRepresentationToViewport(kViewportId, QStringLiteral("seg-labelmap"), -1, true));
    ASSERT_TRUE(manager().setActiveSegmentation(kViewportId, QStringLiteral("seg-labelmap"), true));
    click({100, 100});
    click({200, 100});
    EXPECT_TRUE(sm::getAllAnnotations().isEmpty());
    // The refused presses must also not leave a multi-click drawing open that a later press would
    // continue.
    EXPECT_FALSE(State::instance().isMultiPartToolActive());

    // The same presses with the spline ROI tool make a measurement.
    makePrimary(SplineROITool::toolName());
    // The same click with another tool does create a record, so the empty store above comes from
    // the contour tool's own check and not from the input path.
    click({100, 100});
    EXPECT_EQ(sm::getAllAnnotations().size(), 1);
}

TEST_F(ContourSegmentationToolTest, AContourIsLinkedToTheActiveSegmentInItsColourWithoutArea)
{
    showContourSegmentation();
    makePrimary(SplineContourSegmentationTool::toolName());
    const AnnotationPtr drawn = drawClosed({{100, 100}, {200, 100}, {200, 200}, {100, 200}});
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->metadata.toolName, SplineContourSegmentationTool::toolName());
    EXPECT_EQ(drawn->data.segmentation.segmentationId, kSegmentationId);
    // The contour is linked to segment 1, and the segment's contour list holds exactly this one
    // UID.
    EXPECT_EQ(drawn->data.segmentation.segmentIndex, std::optional<int>(1));
    EXPECT_EQ(manager().getContourAnnotationUIDs(kSegmentationId, 1), QList<QString>{drawn->annotationUID});
    EXPECT_TRUE(drawn->data.contour.closed);
    EXPECT_EQ(drawn->data.contour.polyline.size(), 80);

    // Segment 1 of the default table: (221, 84, 84) / 256, opacity 1.
    const render::tools::StyleSpecifier specifier{drawn->annotationUID, kViewportId, group->id(), contour->getToolName()};
    // Both the line colour and the text box colour take the segment colour.
    for (const char* property : {"color", "textBoxColor"}) {
        EXPECT_EQ(contour->annotationStyleProperty(QString::fromLatin1(property), specifier, {}, ToolMode::Active, drawn)
                      .toString(),
                  QStringLiteral("rgba(221, 84, 84, 1)"));
    }
    // Properties other than colours are not replaced by the segment colour.
    EXPECT_NE(contour->annotationStyleProperty(QStringLiteral("lineWidth"), specifier, {}, ToolMode::Active, drawn)
                  .toString(),
              QStringLiteral("rgba(221, 84, 84, 1)"));
    // The curve is looked up by the annotation UID with the "-spline" suffix.
    const auto* curve = polyline(*viewport, drawn->annotationUID + QStringLiteral("-spline"));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->color, QColor(221, 84, 84));

    // No area: no text box, no measurement cached; the closed flag is kept.
    EXPECT_TRUE(textOf(*viewport, drawn).isEmpty());
    EXPECT_EQ(drawn->data.cachedStats.value(QStringLiteral("splineClosed")), QVariant(true));
    // No stats entry is keyed by this view's reference id, so no measurement was computed for it.
    EXPECT_FALSE(drawn->data.cachedStats.contains(viewport->getViewReferenceId()));
}

TEST_F(ContourSegmentationToolTest, LinkedContoursAreOfferedOnlyWhereTheSegmentationIsShownAsContours)
{
    showContourSegmentation();
    // Filed directly with the contour tool, which links it to the shown segmentation.
    const AnnotationPtr linked = fileClosed(*viewport, *contour, {{20, 20, 0}, {60, 20, 0}, {40, 60, 0}});
    ASSERT_NE(linked, nullptr);
    ASSERT_TRUE(contourSeg::isContourSegmentationAnnotation(linked));
    const AnnotationPtr plain = fileClosed(*viewport, *spline, {{70, 70, 0}, {100, 70, 0}, {90, 100, 0}});
    // The unlinked record is given the contour tool's name, so only the link, not the tool name,
    // can make the filter below treat the two records differently.
    plain->metadata.toolName = contour->getToolName();
    EXPECT_EQ(contour->filterInteractableAnnotationsForViewport(kViewportId, {linked, plain}).size(), 2);
    const render::tools::StyleSpecifier specifier{linked->annotationUID, kViewportId, group->id(), contour->getToolName()};
    EXPECT_EQ(contour->annotationStyleProperty("color", specifier, {}, ToolMode::Passive, linked).toString(),
              QStringLiteral("rgba(221, 84, 84, 1)"));

    // Shown only as a labelmap: the linked contour is no longer offered and takes the
    // ordinary style; the unlinked one stays.
    ASSERT_TRUE(manager().removeSegmentationRepresentations(kViewportId, kSegmentationId, std::nullopt, true));
    ASSERT_TRUE(seg::addLabelmapRepresentationToViewport(kViewportId, kSegmentationId, -1, true));
    // With only the labelmap shown, the filter drops the linked record and keeps the unlinked one.
    EXPECT_EQ(contour->filterInteractableAnnotationsForViewport(kViewportId, {linked, plain}),
              (sm::AnnotationList{plain}));
    EXPECT_NE(contour->annotationStyleProperty("color", specifier, {}, ToolMode::Passive, linked).toString(),
              QStringLiteral("rgba(221, 84, 84, 1)"));
    // The spline ROI tool never filters by segmentation.
    EXPECT_EQ(spline->filterInteractableAnnotationsForViewport(kViewportId, {linked}).size(), 1);

    // Cancelling drops the link before the record leaves the store.
    bool linkedWhenRemoved = true;
    // The check runs inside the removal event, so it sees the link table as it is at the moment
    // the record leaves the store.
    auto removed = render::core::RenderingEngine::instance()->eventTarget().addEventListener<render::tools::AnnotationRemovedEvent>(
        [&](const render::tools::AnnotationRemovedEvent&) {
            linkedWhenRemoved = manager().getContourAnnotationUIDs(kSegmentationId, 1).contains(linked->annotationUID);
        });
    contour->cancelAnnotation(linked);
    EXPECT_FALSE(linkedWhenRemoved);
    EXPECT_EQ(sm::getAnnotation(linked->annotationUID), nullptr);
}

TEST_F(ContourSegmentationToolTest, RegistrationChecksTheRecordAndFollowsTheSegmentLock)
{
    showContourSegmentation();
    countModified();
    // Collects the log lines written while it lives; the filters below count them.
    InfoLines log;
    auto child = storedContour(4);
    // A record with a parent is refused as an invalid annotation. The log line reports
    // annotationExists true here and false for the null call below.
    child->parentAnnotationUID = QStringLiteral("parent");
    EXPECT_FALSE(contourSeg::addContourSegmentationAnnotation(child));
    EXPECT_FALSE(contourSeg::addContourSegmentationAnnotation(nullptr));
    EXPECT_EQ(log.lines.filter(QStringLiteral("轮廓注册失败: reason=invalid_annotation annotationExists= true")).size(), 1);
    EXPECT_EQ(log.lines.filter(QStringLiteral("轮廓注册失败: reason=invalid_annotation annotationExists= false")).size(), 1);
    EXPECT_TRUE(manager().getContourAnnotationUIDs(kSegmentationId, 1).isEmpty());

    // A segment the state does not hold is refused by the state.
    auto stray = storedContour(4, 7);
    EXPECT_FALSE(contourSeg::addContourSegmentationAnnotation(stray));
    EXPECT_EQ(log.lines.filter(QStringLiteral("reason=state_rejected")).size(), 1);

    // Twice: one link, Modified each time; the unlocked segment leaves the lock alone.
    auto twice = storedContour(4);
    EXPECT_TRUE(contourSeg::addContourSegmentationAnnotation(twice));
    EXPECT_TRUE(contourSeg::addContourSegmentationAnnotation(twice));
    EXPECT_EQ(manager().getContourAnnotationUIDs(kSegmentationId, 1), QList<QString>{twice->annotationUID});
    // Two, because both successful calls raised Modified, including the repeated one. The refused
    // calls above raised none.
    EXPECT_EQ(modifiedEvents(), 2);
    EXPECT_FALSE(sm::isAnnotationLocked(twice->annotationUID));
    EXPECT_EQ(log.lines.filter(QStringLiteral("轮廓注册成功: segmentationId= \"seg-contour\" segmentIndex= 1")).size(), 2);

    // Once segment 1 is locked, a newly registered contour is locked both in the store and in its
    // own flag.
    ASSERT_TRUE(manager().setSegmentLocked(kSegmentationId, 1, true, true));
    auto locked = storedContour(4);
    EXPECT_TRUE(contourSeg::addContourSegmentationAnnotation(locked));
    EXPECT_TRUE(sm::isAnnotationLocked(locked->annotationUID));
    EXPECT_TRUE(locked->isLocked);

    EXPECT_TRUE(contourSeg::removeContourSegmentationAnnotation(twice));
    // The link is already gone, so a second removal reports false.
    EXPECT_FALSE(contourSeg::removeContourSegmentationAnnotation(twice));
    EXPECT_FALSE(contourSeg::removeContourSegmentationAnnotation(nullptr));
}

TEST_F(ContourSegmentationToolTest, AConvertedContourIsFiledUnderItsDrawingToolWhichDrawsAndEditsIt)
{
    showContourSegmentation();
    // Drawn with the tool: a real contour in this viewport's frame of reference.
    makePrimary(SplineContourSegmentationTool::toolName());
    const AnnotationPtr drawn = drawClosed({{100, 100}, {200, 100}, {200, 200}, {100, 200}});
    ASSERT_NE(drawn, nullptr);
    const auto polyline = drawn->data.contour.polyline;
    const QString oldUid = drawn->annotationUID;

    // Conversion replaces the record: a new UID, the old UID removed from the store, and the
    // segment link moved to the new record.
    const AnnotationPtr converted = contourSeg::convertContourSegmentationAnnotation(drawn);
    ASSERT_NE(converted, nullptr);
    EXPECT_NE(converted->annotationUID, oldUid);
    EXPECT_EQ(converted->metadata.toolName, SplineContourSegmentationTool::toolName());
    EXPECT_TRUE(converted->highlighted);
    // The dense polyline becomes the control point list, so the new record has as many handles as
    // the contour had points.
    EXPECT_EQ(converted->data.handles.points, polyline) << "the contour's points become the control points";
    // Only the closed flag survives in the cached stats.
    EXPECT_EQ(converted->data.cachedStats.size(), 1);
    EXPECT_EQ(converted->data.cachedStats.value(QStringLiteral("splineClosed")), QVariant(true));
    EXPECT_EQ(sm::getAnnotation(oldUid), nullptr);
    EXPECT_EQ(sm::getAnnotation(converted->annotationUID), converted);
    EXPECT_EQ(manager().getContourAnnotationUIDs(kSegmentationId, 1), QList<QString>{converted->annotationUID});

    // The registered tool draws it, and the curve it stores keeps the shape.
    const auto* curve = SplineFixture::polyline(*viewport, converted->annotationUID + QStringLiteral("-spline"));
    ASSERT_NE(curve, nullptr);
    EXPECT_TRUE(curve->closed);
    // The contour is compared in canvas space: the redrawn curve's area must stay within 1% of the
    // original polyline's area.
    QList<QPointF> before;
    for (const Vec3& point : polyline) before.append(canvasOf(point));
    const double area = SplineROITool::polygonArea(before);
    EXPECT_NEAR(SplineROITool::polygonArea(curve->points), area, area * 0.01);
    // And edits it: Alt-click removes a control point.
    const int count = int(converted->data.handles.points.size());
    // Alt-click on one of the many control points removes exactly that one, leaving one fewer.
    click(canvasOf(converted->data.handles.points[5]).toPoint(), Qt::AltModifier);
    EXPECT_EQ(converted->data.handles.points.size(), count - 1);

    // A polyline of two points is refused and nothing changes.
    auto shortOne = storedContour(2);
    ASSERT_TRUE(contourSeg::addContourSegmentationAnnotation(shortOne));
    EXPECT_EQ(contourSeg::convertContourSegmentationAnnotation(shortOne), nullptr);
    EXPECT_EQ(sm::getAnnotation(shortOne->annotationUID), shortOne);
    EXPECT_TRUE(manager().getContourAnnotationUIDs(kSegmentationId, 1).contains(shortOne->annotationUID));
    EXPECT_EQ(contourSeg::convertContourSegmentationAnnotation(nullptr), nullptr);
}

TEST_F(ContourSegmentationToolTest, CutMergeCompletionConvertsOnlyWhenConfiguredAndOnlyWhileListening)
{
    showContourSegmentation();
    auto& target = render::core::RenderingEngine::instance()->eventTarget();
    // Dispatches the cut/merge completion with the operation "cut" for the given record, the way
    // the cut/merge process reports its result.
    const auto raise = [&](const AnnotationPtr& annotation) {
        target.dispatchEvent(render::tools::AnnotationCutMergeProcessCompletedEvent{QStringLiteral("cut"), annotation});
    };
    auto first = storedContour(3);
    ASSERT_TRUE(contourSeg::addContourSegmentationAnnotation(first));
    raise(first);
    // The tool is already active before conversion is enabled, so this event checks the
    // configuration flag alone.
    EXPECT_EQ(sm::getAnnotation(first->annotationUID), first) << "the default configuration converts nothing";

    contour->mutableConfiguration().convertOnCutMergeComplete = true;
    // Modes set several times still leave one listener.
    ASSERT_TRUE(group->setToolActive(contour->getToolName(), {{render::tools::MouseButton::Secondary, ModifierKey::None}}));
    ASSERT_TRUE(group->setToolPassive(contour->getToolName()));
    ASSERT_TRUE(group->setToolPassive(contour->getToolName()));
    auto other = storedContour(3);
    // Same segmentation link, but filed under another tool's name.
    other->metadata.toolName = SplineROITool::toolName();
    // Kept for the disabled case at the end.
    auto late = storedContour(3);
    int added = 0;
    auto counting = target.addEventListener<render::tools::AnnotationAddedEvent>(
        [&](const render::tools::AnnotationAddedEvent&) { ++added; });
    raise(first);
    // One conversion: one AnnotationAddedEvent, the old record gone, and segment 1 still holding a
    // single link (the new UID).
    EXPECT_EQ(added, 1);
    EXPECT_EQ(sm::getAnnotation(first->annotationUID), nullptr);
    ASSERT_EQ(manager().getContourAnnotationUIDs(kSegmentationId, 1).size(), 1);

    // Another tool's annotation, or none, is ignored.
    raise(other);
    raise(nullptr);
    EXPECT_EQ(added, 1);

    // Disabled, the tool no longer listens.
    ASSERT_TRUE(group->setToolDisabled(contour->getToolName()));
    raise(late);
    EXPECT_EQ(sm::getAnnotation(late->annotationUID), late);
    EXPECT_EQ(added, 1);
}

} // namespace
