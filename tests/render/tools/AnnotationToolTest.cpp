// The interactive annotation tool with a minimal line tool on CT_small in a shown stack
// viewport, driven by real mouse input through a dispatcher wired as the tool framework does.

#include "render/cache/IImageVolumeCache.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "render/tools/stateManagement/config/ToolStyle.h"
#include "render/tools/utilities/drawing/TextBoxRegistry.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/VolumeViewportTestSupport.h"
#include "tests/render/tools/AnnotationToolTestSupport.h"

#include <QDir>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace tooltest;
namespace sm = render::tools::stateManagement;
using render::core::RenderViewportType;
using render::tools::AnnotationTool;
using render::tools::State;

namespace {

// A shown 320 x 320 stack viewport with CT_small, LineTestTool active on the primary binding in
// its own group, and a MiniDispatch that gives the tool the widget's mouse events.
class AnnotationToolOnCtSmall : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OPENGL();
        render::tools::ToolRegistry::instance().addTool<LineTestTool>();
        auto* engine = render::core::RenderingEngine::instance();
        ASSERT_TRUE(engine->addViewport(kViewportId, RenderViewportType::Stack));
        viewport = engine->getStackViewport(kViewportId);
        // Without a parent the viewport is a top-level window; the test waits until it is exposed
        // before loading the image.
        viewport->setParent(nullptr);
        viewport->resize(320, 320);
        viewport->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewport));
        const QString imageId = stacktest::fileId(QStringLiteral("CT_small.dcm"));
        viewport->setStack({imageId}, 0);
        ASSERT_TRUE(stacktest::waitShown(*viewport, imageId));

        group = render::tools::ToolGroupManager::instance().createToolGroup(uniqueGroupId(QStringLiteral("annotool")));
        ASSERT_TRUE(group->addTool(LineTestTool::toolName()));
        // The primary binding lets the left-button presses from press() and drag() reach the tool.
        ASSERT_TRUE(group->setToolActive(LineTestTool::toolName(), {render::tools::kPrimaryBinding}));
        ASSERT_TRUE(group->addViewport(kViewportId));
        State::instance().addEnabledElement(kViewportId);
        // The dispatch is made after the group is fully set up; its tool must cast to
        // LineTestTool, or the test stops here.
        dispatch = std::make_unique<MiniDispatch>(group, LineTestTool::toolName());
        tool = dynamic_cast<LineTestTool*>(dispatch->tool());
        ASSERT_NE(tool, nullptr);
        testsupport::drainEvents();
    }

    void TearDown() override
    {
        // The dispatch goes first, before the group loses its viewports and the viewports are
        // deleted.
        dispatch.reset();
        if (group) {
            for (const QString& id : group->viewportIds()) State::instance().removeEnabledElement(id);
            // Loops over a copy, because removeViewport changes the group's own id list while it
            // is being walked.
            for (const QString& id : QList<QString>(group->viewportIds())) group->removeViewport(id);
        }
        auto* engine = render::core::RenderingEngine::instance();
        // The volume viewport exists only in the test that makes it; getViewport returns null for
        // the other id, and that id is skipped.
        for (const QString& id : {kViewportId, kVolumeViewportId}) {
            // The engine keeps no ownership: the test deletes what it asked for.
            if (render::core::Viewport* shown = engine->getViewport(id)) {
                engine->removeViewport(id);
                delete shown;
            }
        }
    }

    void press(QPoint at) { QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at); }
    void release(QPoint at) { QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at); }
    // Delivered straight to the widget (QTest moves the real X pointer asynchronously).
    void moveTo(QPoint at, Qt::MouseButtons held = Qt::NoButton)
    {
        // The event is built by hand with the global position from mapToGlobal and sent at once,
        // so the tool has seen the move when sendEvent returns.
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    }
    // Each drag gives two moves, through the midpoint and then to the end point, which is why the
    // logs below show two Modified entries per drag; for example (105, 100) to (105, 140) passes
    // (105, 120).
    void drag(QPoint from, QPoint to)
    {
        press(from);
        moveTo((from + to) / 2, Qt::LeftButton);
        moveTo(to, Qt::LeftButton);
        release(to);
    }

    // Both helpers dereference the optional result, so the point must map inside the shown image.
    QPointF canvasOf(const Vec3& world) const { return *viewport->worldToCanvas(world); }
    Vec3 worldAt(QPointF canvas) const { return *viewport->canvasToWorld(canvas); }

    const render::core::AnnotationOverlay& overlay() const { return *viewport->annotationOverlay(); }

    // A completed line filed directly, as a restored measurement would be.
    AnnotationPtr fileLine(QPointF from, QPointF to)
    {
        ToolEvent event;
        event.viewportId = kViewportId;
        // Handles are made from the world points under the two canvas points; with highlighted
        // cleared and the annotation filed under the viewport's group selector, it looks like a
        // finished measurement once the events are drained.
        AnnotationPtr annotation = tool->createAnnotation(event, {worldAt(from), worldAt(to)});
        annotation->highlighted = false;
        sm::addAnnotation(annotation, render::tools::getAnnotationGroupSelectorForViewport(kViewportId));
        testsupport::drainEvents();
        return annotation;
    }

    QImage picture(const QString& name)
    {
        // Drains first so that a pending render shows in the composed image; the file is written
        // next to the test binary.
        testsupport::drainEvents();
        const QImage image = composedPicture(*viewport);
        image.save(QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(name));
        return image;
    }

    const QString kViewportId = QStringLiteral("stack-annotool-1");
    const QString kVolumeViewportId = QStringLiteral("mpr-annotool-1");
    FreshAnnotationState state;
    // Records the annotation events of the test as strings such as "added:<uid>" and
    // "modified:<uid>@<viewport>".
    AnnotationEventLog log;
    render::core::StackViewport* viewport = nullptr;
    render::tools::ToolGroup* group = nullptr;
    std::unique_ptr<MiniDispatch> dispatch;
    LineTestTool* tool = nullptr;
};

// The interactor reports a press on widget row r at canvas y = r + 1 (its display rows count
// pixel centres from the bottom); positions compare with one pixel of slack in y.
constexpr double kRowTolerance = 1.0 + 1e-6;

// Calls match once per pixel, row by row, and counts the hits.
int countPixels(const QImage& image, const std::function<bool(QRgb)>& match)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += match(image.pixel(x, y)) ? 1 : 0;
    }
    return count;
}

bool isGreen(QRgb p)
{
    // Pure green (0, 255, 0) and the selected colour (0, 220, 0) both pass; yellow fails on red.
    return qGreen(p) > 180 && qRed(p) < 90 && qBlue(p) < 90;
}

bool isYellow(QRgb p)
{
    // Yellow means red and green both above 180 with blue below 90.
    return qRed(p) > 180 && qGreen(p) > 180 && qBlue(p) < 90;
}

} // namespace

TEST_F(AnnotationToolOnCtSmall, DrawsDragsAndCompletesWithHandlesAndALinkedTextBox)
{
    // The press files the annotation at once and the two held moves drag handle 1, so the store
    // already holds one record before any release.
    press(QPoint(70, 90));
    moveTo(QPoint(130, 120), Qt::LeftButton);
    moveTo(QPoint(200, 170), Qt::LeftButton);
    ASSERT_EQ(sm::getAllAnnotations().size(), 1);
    const AnnotationPtr line = sm::getAllAnnotations().first();
    const QString uid = line->annotationUID;
    EXPECT_TRUE(tool->isDrawing());
    EXPECT_TRUE(State::instance().isInteractingWithTool());
    EXPECT_EQ(State::instance().interactingToolName(), LineTestTool::toolName());
    ASSERT_TRUE(tool->editData());
    EXPECT_TRUE(tool->editData()->newAnnotation);
    // Handle 1, the second point, follows the pointer while drawing.
    EXPECT_EQ(tool->editData()->handleIndex, 1);
    EXPECT_EQ(tool->editData()->viewportIdsToRender, QList<QString>{kViewportId});
    EXPECT_EQ(line->metadata.toolName, LineTestTool::toolName());
    EXPECT_TRUE(line->highlighted);

    // While drawing: highlighted (green) line, both handles and the text box with its link.
    const QImage drawing = picture(QStringLiteral("annotation-tool-drawing.png"));
    const QString handle0 = uid + QStringLiteral("-handle-hg-0-index-0");
    const QString handle1 = uid + QStringLiteral("-handle-hg-0-index-1");
    EXPECT_TRUE(overlay().lineItems().contains(uid + QStringLiteral("-line-0")));
    EXPECT_TRUE(overlay().pointItems().contains(handle0));
    ASSERT_TRUE(overlay().pointItems().contains(handle1));
    EXPECT_TRUE(overlay().textItems().contains(uid + QStringLiteral("-text-1")));
    EXPECT_TRUE(overlay().lineItems().contains(uid + QStringLiteral("-link-1")));
    // The handle's centre is at the last move, (200, 170); y may differ by one row under the
    // interactor's row counting.
    const QPointF followed = overlay().pointItems().value(handle1).center;
    EXPECT_NEAR(followed.x(), 200, 1e-6);
    EXPECT_NEAR(followed.y(), 170, kRowTolerance);
    EXPECT_EQ(overlay().lineItems().value(uid + QStringLiteral("-line-0")).color, QColor(0, 255, 0));
    EXPECT_TRUE(overlay().lineItems().value(uid + QStringLiteral("-link-1")).dashed);
    EXPECT_GT(countPixels(drawing, isGreen), 100);

    release(QPoint(200, 170));
    // The press gives added and then selection, each held move gives one modified, and the release
    // gives completed.
    EXPECT_EQ(log.entries,
              (QStringList{QStringLiteral("added:") + uid, QStringLiteral("selection:") + uid,
                           QStringLiteral("modified:%1@%2").arg(uid, kViewportId),
                           QStringLiteral("modified:%1@%2").arg(uid, kViewportId),
                           QStringLiteral("completed:%1@%2").arg(uid, kViewportId)}));
    EXPECT_FALSE(tool->isDrawing());
    EXPECT_FALSE(tool->editData());
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    EXPECT_TRUE(State::instance().interactingToolName().isEmpty());
    EXPECT_FALSE(line->highlighted);
    // The release clears the active handle index, and the next picture shows no handles.
    EXPECT_FALSE(line->data.handles.activeHandleIndex);

    // Completed: the handles go, the line turns to the selected colour, the text stays.
    const QImage done = picture(QStringLiteral("annotation-tool-done.png"));
    EXPECT_FALSE(overlay().pointItems().contains(handle0));
    EXPECT_FALSE(overlay().pointItems().contains(handle1));
    const auto text = overlay().textItems().value(uid + QStringLiteral("-text-1"));
    ASSERT_EQ(text.lines.size(), 1);
    // The length is the 3D distance between the two world handles; the text shows it with two
    // decimals and " mm".
    const double lengthMm = std::hypot(
        std::hypot(line->data.handles.points[0][0] - line->data.handles.points[1][0],
                   line->data.handles.points[0][1] - line->data.handles.points[1][1]),
        line->data.handles.points[0][2] - line->data.handles.points[1][2]);
    EXPECT_EQ(text.lines.first(), QString::number(lengthMm, 'f', 2) + QStringLiteral(" mm"));
    EXPECT_GT(countPixels(done, [](QRgb p) { return qGreen(p) > 180 && qRed(p) < 90 && qBlue(p) < 90; }), 100)
        << "selected colour rgb(0, 220, 0)";
    // Deselection alone is not redrawn here, so a render of the viewport is asked for before the
    // picture is taken.
    sm::deselectAnnotation();
    render::tools::triggerAnnotationRenderForViewportIds({kViewportId});
    const QImage plain = picture(QStringLiteral("annotation-tool-plain.png"));
    EXPECT_GT(countPixels(plain, isYellow), 100) << "the default colour once deselected";
    EXPECT_EQ(countPixels(plain, isGreen), 0);
}

TEST_F(AnnotationToolOnCtSmall, ClickMoveClickCompletesADrawing)
{
    press(QPoint(60, 60));
    // A release without a move keeps the drawing going, so the next moves place the second handle
    // with no button held.
    release(QPoint(60, 60));
    ASSERT_EQ(sm::getAllAnnotations().size(), 1);
    const AnnotationPtr line = sm::getAllAnnotations().first();
    const QString uid = line->annotationUID;
    EXPECT_TRUE(tool->isDrawing()) << "released without moving: still drawing";
    EXPECT_TRUE(State::instance().isInteractingWithTool());

    EXPECT_FALSE(log.entries.contains(QStringLiteral("completed:%1@%2").arg(uid, kViewportId)));
    // Moves with no button held still drag handle 1; handle 0 stays at the first press.
    moveTo(QPoint(120, 80));
    moveTo(QPoint(180, 100));
    EXPECT_NEAR(canvasOf(line->data.handles.points[1]).x(), 180, 1e-6);
    EXPECT_NEAR(canvasOf(line->data.handles.points[0]).x(), 60, 1e-6);

    // This second press and release at the same point end the drawing; the store still holds one
    // annotation.
    press(QPoint(180, 100)); // ignored: the tool owns the pointer
    release(QPoint(180, 100));
    EXPECT_FALSE(tool->isDrawing());
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    EXPECT_EQ(sm::getAllAnnotations().size(), 1);
    // Added and selected at the press, one Modified per pointer step (the interactor also reports
    // a move after each release), Completed only at the second release.
    const QString step = QStringLiteral("modified:%1@%2").arg(uid, kViewportId);
    const QString entries = log.entries.join(QLatin1Char(' '));
    ASSERT_GE(log.entries.size(), 5) << entries.toStdString();
    EXPECT_EQ(log.entries.mid(0, 2), (QStringList{QStringLiteral("added:") + uid, QStringLiteral("selection:") + uid}));
    EXPECT_EQ(log.entries.last(), QStringLiteral("completed:%1@%2").arg(uid, kViewportId));
    // Everything other than added, selection and completed is a modified step; the count varies
    // with the interactor's extra moves, so the check is relative to the log size.
    EXPECT_EQ(log.entries.count(step), log.entries.size() - 3) << entries.toStdString();
}

TEST_F(AnnotationToolOnCtSmall, HitTestTakesTheNearestHandleInReachThenTheOutline)
{
    // A 6 px line puts both of its handles within 8 px of the later press at (105, 100).
    const AnnotationPtr line = fileLine(QPointF(100, 100), QPointF(106, 100));
    const AnnotationPtr other = fileLine(QPointF(100, 200), QPointF(250, 200));
    // Hide the text boxes, which would otherwise lie under the presses below; a hidden text
    // box is no target any more.
    const auto boxes = render::tools::utilities::drawing::getRegisteredTextBoxes(kViewportId);
    // One text box is registered per filed line, in filing order, so boxes[1] belongs to other.
    ASSERT_EQ(boxes.size(), 2);
    ToolEvent onOldBox;
    onOldBox.viewportId = kViewportId;
    onOldBox.currentPoint.canvas = QPointF(boxes[1].x + boxes[1].width / 2, boxes[1].y + boxes[1].height / 2);
    // A hit on a text box gives -1 rather than a handle index.
    EXPECT_EQ(tool->getHandleNearImagePoint(onOldBox, other, 8.0), -1);
    // Setting textBoxVisibility to false for each uid hides the boxes on the next render, and the
    // old box position is then no hit at all.
    for (const AnnotationPtr& annotation : {line, other}) {
        sm::config::toolStyle().setAnnotationStyles(annotation->annotationUID,
                                                    {{QStringLiteral("textBoxVisibility"), false}});
    }
    render::tools::triggerAnnotationRenderForViewportIds({kViewportId});
    testsupport::drainEvents();
    EXPECT_TRUE(overlay().textItems().isEmpty());
    EXPECT_FALSE(tool->getHandleNearImagePoint(onOldBox, other, 8.0));
    log.entries.clear();

    // Both handles lie within 8 px of the press: the nearer one, under the pointer, is taken.
    drag(QPoint(105, 100), QPoint(105, 140));
    EXPECT_NEAR(canvasOf(line->data.handles.points[1]).x(), 105, 1e-6);
    EXPECT_NEAR(canvasOf(line->data.handles.points[1]).y(), 140, kRowTolerance);
    EXPECT_NEAR(canvasOf(line->data.handles.points[0]).x(), 100, 1e-6);
    EXPECT_NEAR(canvasOf(line->data.handles.points[0]).y(), 100, 1e-6);
    const QString uid = line->annotationUID;
    const QString step = QStringLiteral("modified:%1@%2").arg(uid, kViewportId);
    // Editing a filed annotation logs selection, one modified per drag move and completed, and no
    // added.
    EXPECT_EQ(log.entries, (QStringList{QStringLiteral("selection:") + uid, step, step,
                                        QStringLiteral("completed:%1@%2").arg(uid, kViewportId)}))
        << "editing adds nothing";
    EXPECT_FALSE(line->highlighted);

    // About 9 px from a handle but 5 px from the outline (the press reports canvas row 205):
    // the whole annotation moves by the drag.
    log.entries.clear();
    const Vec3 before0 = other->data.handles.points[0];
    const Vec3 before1 = other->data.handles.points[1];
    // The press is too far from both handles but near the outline at y = 200, so both handles move
    // by the drag's (20, 30): (100, 200) goes to (120, 230) and (250, 200) to (270, 230).
    drag(QPoint(109, 204), QPoint(129, 234));
    const QPointF moved0 = canvasOf(other->data.handles.points[0]);
    const QPointF moved1 = canvasOf(other->data.handles.points[1]);
    EXPECT_NEAR(moved0.x(), 120, 1e-6);
    EXPECT_NEAR(moved0.y(), 230, 1e-6);
    EXPECT_NEAR(moved1.x(), 270, 1e-6);
    EXPECT_NEAR(moved1.y(), 230, 1e-6);
    EXPECT_NE(before0, other->data.handles.points[0]);
    EXPECT_NE(before1, other->data.handles.points[1]);
    EXPECT_EQ(sm::getAllAnnotations().size(), 2);
    picture(QStringLiteral("annotation-tool-hits.png"));

    // 7 px from the outline and far from the handles: a new annotation.
    drag(QPoint(180, 236), QPoint(190, 280));
    EXPECT_EQ(sm::getAllAnnotations().size(), 3);
}

TEST_F(AnnotationToolOnCtSmall, HandleAndTextBoxProbes)
{
    const AnnotationPtr line = fileLine(QPointF(100, 100), QPointF(110, 100));
    ToolEvent probe;
    probe.viewportId = kViewportId;
    // Each probe also sets the line's activeHandleIndex, which the checks after each call read.
    const auto handleAt = [&](QPointF canvas) {
        probe.currentPoint.canvas = canvas;
        return tool->getHandleNearImagePoint(probe, line, 8.0);
    };
    // (105, 103) is the square root of 34, about 5.83 px, from both handles; the tie goes to
    // handle 0.
    EXPECT_EQ(handleAt(QPointF(105, 103)), 0) << "equally near: the earlier handle";
    EXPECT_EQ(line->data.handles.activeHandleIndex, 0);
    // (118, 100) is exactly 8 px from handle 1 at (110, 100), so the reach is inclusive; at 118.5
    // it is 8.5 px, so there is no hit and the active index is cleared.
    EXPECT_EQ(handleAt(QPointF(118, 100)), 1) << "exactly 8 px away";
    EXPECT_EQ(line->data.handles.activeHandleIndex, 1);
    EXPECT_FALSE(handleAt(QPointF(118.5, 100)));
    EXPECT_FALSE(line->data.handles.activeHandleIndex);

    // Text box corners as last drawn decide its hits; below one pixel wide or high it has none.
    auto& corners = line->data.handles.textBox.worldBoundingBox;
    // Writes the box corners in world space from a canvas rectangle, as a render would have stored
    // them.
    const auto setBox = [&](const QRectF& r) {
        corners = {worldAt(r.topLeft()), worldAt(r.topRight()), worldAt(r.bottomLeft()), worldAt(r.bottomRight())};
    };
    // A box 0.5 px wide, and then one 0.9 px high, has no hits even for points inside it.
    setBox(QRectF(200, 200, 0.5, 30));
    EXPECT_FALSE(tool->isPointInsideTextBox(viewport, line, QPointF(200.2, 210)));
    setBox(QRectF(200, 200, 30, 0.9));
    EXPECT_FALSE(tool->isPointInsideTextBox(viewport, line, QPointF(210, 200.5)));
    setBox(QRectF(200, 200, 30, 20));
    // Corners count as inside; (230.5, 220) lies half a pixel past the right edge at x = 230.
    EXPECT_TRUE(tool->isPointInsideTextBox(viewport, line, canvasOf(corners.bottomRight))) << "edges count";
    EXPECT_TRUE(tool->isPointInsideTextBox(viewport, line, canvasOf(corners.topLeft)));
    EXPECT_FALSE(tool->isPointInsideTextBox(viewport, line, QPointF(230.5, 220)));
    // (215, 210) is inside the box and far from both handles: -1, and no handle stays active.
    EXPECT_EQ(handleAt(QPointF(215, 210)), -1);
    EXPECT_FALSE(line->data.handles.activeHandleIndex);
    // Empty corners, as before any render, give no hit even at the origin.
    corners = {};
    EXPECT_FALSE(tool->isPointInsideTextBox(viewport, line, QPointF(0, 0))) << "never drawn";
}

TEST_F(AnnotationToolOnCtSmall, TextBoxDragsOnItsOwnAndThenStaysPut)
{
    const AnnotationPtr line = fileLine(QPointF(60, 160), QPointF(160, 160));
    render::tools::triggerAnnotationRenderForViewportIds({kViewportId});
    testsupport::drainEvents();
    const auto boxes = render::tools::utilities::drawing::getRegisteredTextBoxes(kViewportId);
    ASSERT_EQ(boxes.size(), 1);
    const auto box = boxes.first();
    // The centre of the registered box, cut to whole pixels for the mouse events.
    const QPoint inside(int(box.x + box.width / 2), int(box.y + box.height / 2));
    ToolEvent probe;
    probe.viewportId = kViewportId;
    probe.currentPoint.canvas = inside;
    EXPECT_EQ(tool->getHandleNearImagePoint(probe, line, 8.0), -1) << "the text box";
    EXPECT_TRUE(tool->isPointInsideTextBox(viewport, line, QPointF(box.x, box.y))) << "edges count";
    EXPECT_FALSE(line->data.handles.textBox.hasMoved);

    const QList<Vec3> handles = line->data.handles.points;
    // Dragging from inside the box moves only the box, by (40, 30), and sets hasMoved.
    drag(inside, inside + QPoint(40, 30));
    EXPECT_EQ(line->data.handles.points, handles) << "only the text box moved";
    EXPECT_TRUE(line->data.handles.textBox.hasMoved);
    testsupport::drainEvents();
    const auto moved = render::tools::utilities::drawing::getRegisteredTextBoxes(kViewportId).first();
    EXPECT_NEAR(moved.x - box.x, 40, 1e-6);
    EXPECT_NEAR(moved.y - box.y, 30, 1e-6);

    // Moving the whole line leaves the text box where it was put.
    drag(QPoint(110, 160), QPoint(110, 100));
    EXPECT_NEAR(canvasOf(line->data.handles.points[0]).y(), 100, kRowTolerance);
    testsupport::drainEvents();
    const auto after = render::tools::utilities::drawing::getRegisteredTextBoxes(kViewportId).first();
    EXPECT_NEAR(after.x, moved.x, 1e-6);
    EXPECT_NEAR(after.y, moved.y, 1e-6);
    picture(QStringLiteral("annotation-tool-textbox.png"));
}

TEST_F(AnnotationToolOnCtSmall, AnUnmovedTextBoxFollowsItsAnnotation)
{
    const AnnotationPtr line = fileLine(QPointF(60, 160), QPointF(160, 160));
    render::tools::triggerAnnotationRenderForViewportIds({kViewportId});
    testsupport::drainEvents();
    const auto box = render::tools::utilities::drawing::getRegisteredTextBoxes(kViewportId).first();
    // The same whole-line drag as above, but with the box unmoved, so it follows the line up about
    // 60 px.
    drag(QPoint(110, 160), QPoint(110, 100));
    testsupport::drainEvents();
    const auto after = render::tools::utilities::drawing::getRegisteredTextBoxes(kViewportId).first();
    EXPECT_NEAR(after.y - box.y, -60, 1.0);
    EXPECT_FALSE(line->data.handles.textBox.hasMoved);
    EXPECT_TRUE(line->invalidated) << "every drag step marks the statistics stale";
}

TEST_F(AnnotationToolOnCtSmall, PressesThatCannotStartADrawingLeaveTheToolIdle)
{
    ToolEvent outside;
    outside.viewportId = kViewportId;
    // The event carries a canvas point but no world point, so addNewAnnotation returns nullptr and
    // no drawing starts.
    outside.currentPoint.canvas = QPointF(10, 10); // no world position
    EXPECT_EQ(tool->addNewAnnotation(outside, render::tools::InteractionType::Mouse), nullptr);
    EXPECT_FALSE(tool->isDrawing());

    // The store refuses the record: the drawing never starts and nothing is announced.
    tool->refuseFiling = true;
    press(QPoint(80, 80));
    moveTo(QPoint(120, 120), Qt::LeftButton);
    release(QPoint(120, 120));
    EXPECT_TRUE(sm::getAllAnnotations().isEmpty());
    EXPECT_FALSE(tool->isDrawing());
    EXPECT_FALSE(tool->editData());
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    EXPECT_TRUE(log.entries.isEmpty()) << log.entries.join(QLatin1Char(' ')).toStdString();
}

TEST_F(AnnotationToolOnCtSmall, AnAnnotationRemovedWhileDrawnEndsTheDrawingQuietly)
{
    press(QPoint(60, 60));
    release(QPoint(60, 60));
    ASSERT_EQ(sm::getAllAnnotations().size(), 1);
    const AnnotationPtr drawn = sm::getAllAnnotations().first();
    // Cancelling takes the annotation out of the store but keeps the tool's edit data.
    tool->cancelAnnotation(drawn);
    EXPECT_TRUE(sm::getAllAnnotations().isEmpty());
    ASSERT_TRUE(tool->editData()) << "cancelling leaves the edit to the caller";
    log.entries.clear();

    // The first move after that finds the annotation gone and ends the drawing: edit data and the
    // interaction state are cleared with no event.
    moveTo(QPoint(120, 80));
    EXPECT_FALSE(tool->isDrawing());
    EXPECT_FALSE(tool->editData());
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    release(QPoint(120, 80));
    EXPECT_TRUE(log.entries.isEmpty()) << "no modified or completed for a removed annotation: "
                                       << log.entries.join(QLatin1Char(' ')).toStdString();
    // The next press draws again.
    drag(QPoint(80, 200), QPoint(200, 220));
    EXPECT_EQ(sm::getAllAnnotations().size(), 1);
}

TEST_F(AnnotationToolOnCtSmall, DisabledToolsAndVolumeViewportsDrawNothing)
{
    const AnnotationPtr line = fileLine(QPointF(60, 160), QPointF(160, 160));
    // Rendering succeeds while the tool is active and fails once it is disabled; Passive is set
    // again for the volume checks.
    EXPECT_TRUE(tool->renderAnnotation(kViewportId));
    group->setToolDisabled(LineTestTool::toolName());
    EXPECT_FALSE(tool->renderAnnotation(kViewportId));
    group->setToolPassive(LineTestTool::toolName());

    // A volume viewport of the same frame of reference as a generated volume.
    vvtest::VolumeSpec spec;
    spec.volumeId = QStringLiteral("annotool-volume");
    // A 16 x 16 x 4 volume whose values depend on the first index only, 20 per step, in the same
    // frame of reference as the stack.
    spec.dimensions = {16, 16, 4};
    spec.imageIdPrefix = QStringLiteral("annotool-volume");
    spec.value = [](int i, int, int) { return short(i * 20); };
    vvtest::makeVolume(spec);
    auto* engine = render::core::RenderingEngine::instance();
    ASSERT_TRUE(engine->addViewport(kVolumeViewportId, RenderViewportType::Volume));
    auto* volume = engine->getVolumeViewport(kVolumeViewportId);
    volume->setParent(nullptr);
    volume->resize(200, 200);
    volume->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(volume));
    volume->setVolumes({{spec.volumeId}});
    ASSERT_TRUE(volume->imageData());
    ASSERT_TRUE(group->addViewport(kVolumeViewportId));

    ToolEvent onVolume;
    onVolume.viewportId = kVolumeViewportId;
    const Vec3 a = *volume->canvasToWorld(QPointF(50, 100));
    const Vec3 b = *volume->canvasToWorld(QPointF(150, 100));
    // Both handles come from canvas points 100 px apart on row 100 of the volume viewport; the
    // annotation is filed under that viewport's group selector.
    const AnnotationPtr inVolume = tool->createAnnotation(onVolume, {a, b});
    ASSERT_TRUE(inVolume);
    inVolume->highlighted = false;
    sm::addAnnotation(inVolume, render::tools::getAnnotationGroupSelectorForViewport(kVolumeViewportId));
    // The probe lies exactly on handle 0, both as a canvas point and as a world point.
    onVolume.currentPoint = {QPointF(50, 100), a};

    // With volumes off, the tool neither draws in, nor hits, nor finds itself near anything in a
    // volume viewport, and the render leaves the overlay empty.
    EXPECT_FALSE(tool->renderAnnotation(kVolumeViewportId));
    EXPECT_FALSE(tool->getHandleNearImagePoint(onVolume, inVolume, 8.0));
    EXPECT_FALSE(tool->isPointNearTool(onVolume, inVolume, 6.0));
    render::tools::triggerAnnotationRenderForViewportIds({kVolumeViewportId});
    testsupport::drainEvents();
    EXPECT_TRUE(volume->annotationOverlay()->lineItems().isEmpty());

    // With volumes on, the same probe hits handle 0, is near the tool, and the render draws the
    // line item.
    tool->volumes = true;
    EXPECT_EQ(tool->getHandleNearImagePoint(onVolume, inVolume, 8.0), 0);
    EXPECT_TRUE(tool->isPointNearTool(onVolume, inVolume, 6.0));
    render::tools::triggerAnnotationRenderForViewportIds({kVolumeViewportId});
    testsupport::drainEvents();
    EXPECT_TRUE(volume->annotationOverlay()->lineItems().contains(inVolume->annotationUID + QStringLiteral("-line-0")));
    // The generated volume is removed from the cache so that it does not outlive the test.
    render::cache::IImageVolumeCache::instance()->removeVolume(spec.volumeId);
}

TEST(AnnotationToolNumbers, LengthsInIndexSpaceAndRoundedText)
{
    // A tool built from props alone, with no viewport, group or store behind it.
    LineTestTool tool({QStringLiteral("TestLine"), QStringLiteral("g"), {}});
    render::tools::utilities::CalibratedLengthUnitsAndScale scale{QStringLiteral("mm"), 2.0, 0.5, 1.0};
    // Fewer than two points have no length: one point or none gives NaN.
    EXPECT_TRUE(std::isnan(tool.calculateLengthInIndex(scale, {{1, 2, 3}})));
    EXPECT_TRUE(std::isnan(tool.calculateLengthInIndex(scale, {})));
    // (4 / 2, 0) then (0, 1.5 / 0.5): 2 + 3.
    EXPECT_DOUBLE_EQ(tool.calculateLengthInIndex(scale, {{0, 0, 0}, {4, 0, 0}, {4, 1.5, 0}}), 5.0);
    // (6 / 2, 2 / 0.5) is (3, 4), so the single segment has length 5.
    EXPECT_DOUBLE_EQ(tool.calculateLengthInIndex(scale, {{0, 0, 0}, {6, 2, 0}}), 5.0);
    // NaN prints as "NaN"; other values print in fixed notation with the given number of decimals,
    // so 1234567.125 gives "1234567.13", and 1e-9 gives "0.00" rather than an exponent.
    EXPECT_EQ(tool.roundNumber(std::nan(""), 2), QStringLiteral("NaN"));
    EXPECT_EQ(tool.roundNumber(1234567.125, 2), QStringLiteral("1234567.13"));
    EXPECT_EQ(tool.roundNumber(3.0, 0), QStringLiteral("3"));
    EXPECT_EQ(tool.roundNumber(1e-9, 2), QStringLiteral("0.00"));
    EXPECT_EQ(tool.roundNumber(-2.5, 1), QStringLiteral("-2.5"));
}
