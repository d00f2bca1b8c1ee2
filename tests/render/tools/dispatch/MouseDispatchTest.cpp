// The mouse dispatch on CT_small in shown stack viewports, driven by Qt mouse, wheel and key
// events sent to the host widget: drawing and editing annotations, hover highlighting, the
// navigation hand-over, wheel events, cursors and the brush rules.

#include "render/core/AnnotationOverlay.h"
#include "render/tools/cursors/SVGCursor.h"
#include "render/tools/eventDispatchers/MouseDispatch.h"
#include "tests/render/tools/dispatch/DispatchTestSupport.h"

#include <gtest/gtest.h>

using namespace dispatchtest;
namespace sm = render::tools::stateManagement;

namespace {

class MouseDispatch : public DispatchFixture {
protected:
    void SetUp() override
    {
        DispatchFixture::SetUp();
        // The base SetUp returns early on a failed assertion or a skip, such as when OpenGL is
        // missing; without this check the steps below would run on a null group.
        if (HasFatalFailure() || IsSkipped()) return;
        line = addTool<LineTestTool>(LineTestTool::toolName());
        ASSERT_NE(line, nullptr);
        // Activating the line tool on the primary binding makes plain left presses draw lines.
        // Tests that need the press for another tool set it passive again.
        ASSERT_TRUE(group->setToolActive(LineTestTool::toolName(), {render::tools::kPrimaryBinding}));
    }

    // Each call queries the store again, so the tests call it after every step instead of keeping
    // the list. Only this viewport's TestLine annotations are counted.
    sm::AnnotationList lines() const
    {
        return sm::getAnnotations(LineTestTool::toolName(), render::tools::getAnnotationGroupSelectorForViewport(kViewportId));
    }

    // A completed line filed directly, as a restored measurement would be.
    AnnotationPtr fileLine(QPointF from, QPointF to)
    {
        // The event carries only the viewport id. The handles come from canvasToWorld, so they sit
        // exactly on the given canvas points.
        ToolEvent event;
        event.viewportId = kViewportId;
        AnnotationPtr annotation = line->createAnnotation(event, {worldAt(from), worldAt(to)});
        // The line starts unhighlighted so that hover tests can see the highlight appear and
        // disappear.
        annotation->highlighted = false;
        sm::addAnnotation(annotation, render::tools::getAnnotationGroupSelectorForViewport(kViewportId));
        testsupport::drainEvents();
        // Events are drained and then the log is cleared, so the filing's own events do not appear
        // in the sequences the tests expect.
        events.entries.clear();
        return annotation;
    }

    LineTestTool* line = nullptr;
};

QImage cursorImage(const QCursor& cursor)
{
    // Cursors are compared by their pixmaps turned into images. Blank and arrow cursors are
    // checked through shape() instead.
    return cursor.pixmap().toImage();
}

QImage toolCursorImage(const char* name)
{
    // This builds the reference image of the SVG cursor defined for a tool name, in the colour the
    // viewports are expected to show.
    return cursorImage(*render::tools::cursors::getDefinedSVGCursor(QString::fromLatin1(name), true, QColor(26, 212, 255)));
}

} // namespace

TEST_F(MouseDispatch, DrawingALineRaisesAddedSelectionOneModifiedPerStepAndCompleted)
{
    press(QPoint(100, 100));
    moveTo(QPoint(106, 104), Qt::LeftButton);
    moveTo(QPoint(130, 120), Qt::LeftButton);
    moveTo(QPoint(160, 150), Qt::LeftButton);
    release(QPoint(160, 150));

    ASSERT_EQ(lines().size(), 1);
    const AnnotationPtr drawn = lines().first();
    const QString uid = drawn->annotationUID;
    const QString modified = QStringLiteral("modified:%1@%2").arg(uid, kViewportId);
    // Each of the three drag moves raises one modified event. Only modified and completed carry
    // the viewport suffix.
    EXPECT_EQ(events.entries, (QStringList{QStringLiteral("added:") + uid, QStringLiteral("selection:") + uid, modified,
                                           modified, modified, QStringLiteral("completed:%1@%2").arg(uid, kViewportId)}))
        << "the store announces the line without a viewport";
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    EXPECT_TRUE(State::instance().interactingToolName().isEmpty());
    // The handles lie exactly under the press and the release.
    EXPECT_NEAR(canvasOf(drawn->data.handles.points[0]).x(), 100.0, 1e-6);
    EXPECT_NEAR(canvasOf(drawn->data.handles.points[0]).y(), 100.0, 1e-6);
    EXPECT_NEAR(canvasOf(drawn->data.handles.points[1]).x(), 160.0, 1e-6);
    EXPECT_NEAR(canvasOf(drawn->data.handles.points[1]).y(), 150.0, 1e-6);
    // Draining lets the overlay redraw before its line item, keyed by the uid plus "-line-0", is
    // looked up.
    testsupport::drainEvents();
    EXPECT_TRUE(viewport->annotationOverlay()->lineItems().contains(uid + QStringLiteral("-line-0")));
}

TEST_F(MouseDispatch, ClickMoveClickCompletesAtTheSecondRelease)
{
    press(QPoint(100, 100));
    release(QPoint(100, 100));
    ASSERT_EQ(lines().size(), 1);
    const QString uid = lines().first()->annotationUID;
    EXPECT_TRUE(State::instance().isInteractingWithTool()) << "a click leaves the drawing open";
    EXPECT_EQ(State::instance().interactingToolName(), LineTestTool::toolName());

    moveTo(QPoint(150, 120));
    press(QPoint(150, 120)); // ignored: the line owns the pointer and collects no presses
    release(QPoint(150, 120));
    moveTo(QPoint(170, 130));

    const QString modified = QStringLiteral("modified:%1@%2").arg(uid, kViewportId);
    // Steps: the interactor's move after the first release, the move, and the move Qt reports
    // when the ignored press arrives where the system pointer was not.
    EXPECT_EQ(events.entries, (QStringList{QStringLiteral("added:") + uid, QStringLiteral("selection:") + uid, modified,
                                           modified, modified, QStringLiteral("completed:%1@%2").arg(uid, kViewportId)}));
    EXPECT_EQ(lines().size(), 1);
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    // The end handle stays at the second click (150,120), not at the later move to (170,130),
    // because the drawing completed at the second release.
    EXPECT_NEAR(canvasOf(lines().first()->data.handles.points[1]).x(), 150.0, 1e-6);
    EXPECT_NEAR(canvasOf(lines().first()->data.handles.points[1]).y(), 120.0, 1e-6);
}

TEST_F(MouseDispatch, PressesTakeHandlesWithin8AndOutlinesWithin6)
{
    // The line runs along canvas row 60.5, so that no distance lies on a limit.
    const struct {
        const char* what;
        QPoint at;
        bool newLine;     // a second line is drawn instead
        int movedHandle;  // -1: the whole line moves; -2: nothing of the first line moves
    } cases[] = {
        {"7.5 px from the start handle", QPoint(60, 68), false, 0},
        {"8.5 px from the start handle", QPoint(60, 69), true, -2},
        {"5.5 px from the outline", QPoint(130, 66), false, -1},
        {"6.5 px from the outline", QPoint(130, 67), true, -2},
        {"right button on the outline", QPoint(130, 62), false, -1},
    };
    // Each case starts from an empty store and a freshly filed line, so a line drawn or moved in
    // one case cannot affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sm::removeAllAnnotations();
        // On row 60.5 the press at (60,68) lies 7.5 px from the start handle and takes it, while
        // (60,69) lies 8.5 px away and draws a new line. Likewise (130,66) is 5.5 px from the
        // outline and moves the whole line, while (130,67) is 6.5 px away and draws a new line.
        const AnnotationPtr first = fileLine(QPointF(60, 60.5), QPointF(200, 60.5));
        const auto before = first->data.handles.points;
        // The button comes from the case label, so only the "right" case presses the right button.
        const Qt::MouseButton button = QString::fromLatin1(c.what).startsWith(QLatin1String("right"))
                                           ? Qt::RightButton
                                           : Qt::LeftButton;
        press(c.at, button);
        // The drag goes by (10,20), and the release happens at the same point.
        moveTo(c.at + QPoint(10, 20), button);
        release(c.at + QPoint(10, 20), button);
        EXPECT_EQ(lines().size(), c.newLine ? 2 : 1);
        const auto after = first->data.handles.points;
        if (c.movedHandle == -2) {
            EXPECT_EQ(after, before);
            continue;
        }
        // Editing an existing line starts with a selection event, not an added event, and ends
        // with completed.
        EXPECT_EQ(events.entries.first(), QStringLiteral("selection:") + first->annotationUID);
        EXPECT_EQ(events.entries.last(), QStringLiteral("completed:%1@%2").arg(first->annotationUID, kViewportId));
        for (int i = 0; i < 2; ++i) {
            const QPointF moved = canvasOf(after[i]) - canvasOf(before[i]);
            const bool shouldMove = c.movedHandle == -1 || c.movedHandle == i;
            // A dragged handle moves by a Manhattan length of 10 + 20 = 30, so a limit of 1 px
            // separates moved handles from handles left in place.
            EXPECT_EQ(moved.manhattanLength() > 1.0, shouldMove) << "handle " << i;
        }
        if (c.movedHandle == 0) {
            // For example, dragging the start handle from (60,68) leaves it at (70,88).
            EXPECT_NEAR(canvasOf(after[0]).x(), c.at.x() + 10, 1e-6);
            EXPECT_NEAR(canvasOf(after[0]).y(), c.at.y() + 20, 1e-6);
        }
    }
}

TEST_F(MouseDispatch, HoverHighlightsWithin8AndRedrawsOnceWhenLeaving)
{
    ASSERT_TRUE(group->addTool(DrawingTestTool::toolName()));
    // The passive drawing tool counts render passes per viewport, which shows how often the
    // annotations are redrawn.
    group->setToolPassive(DrawingTestTool::toolName());
    const AnnotationPtr first = fileLine(QPointF(60, 60.5), QPointF(200, 60.5));

    moveTo(QPoint(60, 68));
    EXPECT_TRUE(first->highlighted);
    EXPECT_EQ(first->data.handles.activeHandleIndex, 0);
    // Hover keeps the highlight at 7.5 px from the outline, although a press there would draw a
    // new line. The active handle index is cleared because no handle lies within reach.
    moveTo(QPoint(130, 68));
    EXPECT_TRUE(first->highlighted) << "7.5 px from the outline";
    EXPECT_FALSE(first->data.handles.activeHandleIndex.has_value());
    testsupport::drainEvents();
    // The pass counts are cleared after draining, so only the redraws caused by leaving the line
    // are counted.
    DrawingTestTool::passes().clear();

    moveTo(QPoint(130, 69));
    EXPECT_FALSE(first->highlighted);
    EXPECT_FALSE(first->data.handles.activeHandleIndex.has_value());
    // A further move away from the line must not redraw again, so exactly one pass is expected
    // after leaving.
    moveTo(QPoint(130, 90));
    testsupport::drainEvents();
    EXPECT_EQ(DrawingTestTool::passes().value(kViewportId), 1);
    EXPECT_TRUE(events.entries.isEmpty()) << "hovering changes no annotation events";
}

TEST_F(MouseDispatch, InitTwiceStillDispatchesOnce)
{
    render::tools::init();
    // Repeated init calls must not register the event listeners again. A doubled registration
    // would show as duplicated callbacks in the log.
    render::tools::init();
    ASSERT_NE(addRecorder(QStringLiteral("Recorder")), nullptr);
    // The line tool is made passive so that the recorder gets the primary press.
    group->setToolPassive(LineTestTool::toolName());
    ASSERT_TRUE(group->setToolActive(QStringLiteral("Recorder"), {render::tools::kPrimaryBinding}));
    press(QPoint(100, 100));
    release(QPoint(100, 100));
    // The trailing move entry is the interactor's move that follows the release.
    EXPECT_EQ(RecordingTool::log(), (QStringList{"Recorder:pre", "Recorder:down", "Recorder:up", "Recorder:move"}));
}

TEST_F(MouseDispatch, AltToShiftMidDragTurnsThePanIntoAZoom)
{
    ASSERT_NE(addRecorder(QStringLiteral("Pan")), nullptr);
    ASSERT_NE(addRecorder(QStringLiteral("Zoom")), nullptr);
    group->setToolActive(QStringLiteral("Pan"), {{MouseButton::Primary, ModifierKey::Alt}});
    group->setToolActive(QStringLiteral("Zoom"), {{MouseButton::Primary, ModifierKey::Shift}});
    // The handler captures info messages only from this point on and restores the previous handler
    // when it goes out of scope.
    InfoLines info;

    // Pressing Alt first sets the application's modifier state, which moveTo copies into its
    // events. The press event also carries Alt itself.
    keyPress(Qt::Key_Alt);
    press(QPoint(100, 100), Qt::LeftButton, Qt::AltModifier);
    moveTo(QPoint(110, 100), Qt::LeftButton);
    keyRelease(Qt::Key_Alt);
    keyPress(Qt::Key_Shift);
    // At this move the modifier has changed, so Pan gets its up and Zoom gets pre, down and its
    // first drag. The move to (130,100) gives Zoom its second drag.
    moveTo(QPoint(120, 100), Qt::LeftButton);
    moveTo(QPoint(130, 100), Qt::LeftButton);
    release(QPoint(130, 100), Qt::LeftButton, Qt::ShiftModifier);
    keyRelease(Qt::Key_Shift);

    QStringList navigation = RecordingTool::log();
    // Hover moves are removed because only the press, drag and release hand-over is being checked.
    navigation.removeAll(QStringLiteral("Zoom:move"));
    navigation.removeAll(QStringLiteral("Pan:move"));
    EXPECT_EQ(navigation, (QStringList{"Pan:pre", "Pan:down", "Pan:drag", "Pan:up", "Zoom:pre", "Zoom:down",
                                       "Zoom:drag", "Zoom:drag", "Zoom:up"}));
    EXPECT_TRUE(lines().isEmpty()) << "a modified press draws nothing";
    EXPECT_FALSE(State::instance().isInteractingWithTool());

    // The press with Alt was offered to the tools' annotation actions, which all declined.
    const QString check = QStringLiteral("标注动作分发检查: viewportId= \"%1\" mouseButton= 0 modifierKey= 3 tools= "
                                         "\"TestLine,Pan,Zoom\"")
                              .arg(kViewportId);
    // On failure, the message prints every captured info line for comparison.
    EXPECT_TRUE(info.lines.contains(check)) << info.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(info.lines.contains(QStringLiteral("标注动作未消费: viewportId= \"%1\"").arg(kViewportId)));
}

TEST_F(MouseDispatch, AnnotationActionsComeFirstAndSecondaryOrModifiedPressesAreLogged)
{
    RecordingTool* actor = addRecorder(QStringLiteral("Actor"));
    ASSERT_NE(actor, nullptr);
    group->setToolPassive(QStringLiteral("Actor"));
    InfoLines info;

    // A plain primary press writes no dispatch lines and draws.
    press(QPoint(100, 100));
    moveTo(QPoint(120, 100), Qt::LeftButton);
    release(QPoint(120, 100));
    EXPECT_EQ(lines().size(), 1);
    // No info line containing the dispatch prefix is written for the plain press.
    EXPECT_TRUE(info.lines.filter(QStringLiteral("标注动作")).isEmpty());

    // A right press with no tool bound to it reaches only the hit tests: nothing is drawn.
    press(QPoint(200, 200), Qt::RightButton);
    release(QPoint(200, 200), Qt::RightButton);
    EXPECT_EQ(lines().size(), 1);
    // The single check line lists the group's tools in order, TestLine then Actor.
    ASSERT_EQ(info.lines.filter(QStringLiteral("标注动作分发检查:")).size(), 1);
    EXPECT_TRUE(info.lines.filter(QStringLiteral("标注动作分发检查:")).first().endsWith(
        QStringLiteral("mouseButton= 1 modifierKey= 0 tools= \"TestLine,Actor\"")));

    // A tool that takes the press as its own action ends the dispatch there.
    actor->consumesAnnotationAction = true;
    keyPress(Qt::Key_Control);
    press(QPoint(200, 200), Qt::LeftButton, Qt::ControlModifier);
    release(QPoint(200, 200), Qt::LeftButton, Qt::ControlModifier);
    keyRelease(Qt::Key_Control);
    // The plain press also reaches Actor's action and is consumed, so no second line is drawn.
    // This is why the log holds two action entries.
    press(QPoint(220, 220));
    release(QPoint(220, 220));
    EXPECT_EQ(lines().size(), 1);
    EXPECT_EQ(RecordingTool::log(), (QStringList{"Actor:action", "Actor:action"}));
    EXPECT_TRUE(info.lines.contains(QStringLiteral("标注动作已消费: toolName= \"Actor\" viewportId= \"%1\"").arg(kViewportId)));
    EXPECT_EQ(info.lines.filter(QStringLiteral("标注动作已消费:")).size(), 1) << "the plain press is not logged";
}

TEST_F(MouseDispatch, AWheelDuringAnInteractionIsDropped)
{
    ASSERT_NE(addRecorder(QStringLiteral("StackScroll")), nullptr);
    group->setToolActive(QStringLiteral("StackScroll"), {{MouseButton::Wheel, ModifierKey::None}});
    // One notch gives an angle delta of +120, which reaches the tool as direction -1. A notch of
    // -1 reaches it as direction 1.
    wheel(QPoint(100, 100), 1);
    press(QPoint(100, 100));
    moveTo(QPoint(120, 120), Qt::LeftButton);
    // This wheel event arrives while the line is being drawn and produces no log entry.
    wheel(QPoint(120, 120), -1);
    release(QPoint(120, 120));
    wheel(QPoint(120, 120), -1);
    // Only wheel entries are compared; the other callbacks are ignored.
    QStringList wheels = RecordingTool::log().filter(QStringLiteral("wheel"));
    EXPECT_EQ(wheels, (QStringList{"StackScroll:wheel-1", "StackScroll:wheel1"}));
    EXPECT_EQ(lines().size(), 1);
}

TEST_F(MouseDispatch, TheCursorFollowsThePrimaryToolAndTheModifier)
{
    // The primary tool under a name with a cursor of its own, window/level on Ctrl.
    auto* length = addTool<LineTestTool>(QStringLiteral("Length"), LineTestTool::toolName());
    ASSERT_NE(length, nullptr);
    ASSERT_NE(addRecorder(QStringLiteral("WindowLevel")), nullptr);
    group->setToolPassive(LineTestTool::toolName());
    group->setToolActive(QStringLiteral("Length"), {render::tools::kPrimaryBinding});
    group->setToolActive(QStringLiteral("WindowLevel"), {{MouseButton::Primary, ModifierKey::Ctrl}});
    render::core::StackViewport* second = addStack(QStringLiteral("stack-dispatch-2"), QPoint(340, 0));
    ASSERT_NE(second, nullptr);
    const QImage lengthCursor = toolCursorImage("Length");
    const QImage windowLevelCursor = toolCursorImage("WindowLevel");
    // The second viewport joins the group after the tools are activated and still shows the
    // primary tool's cursor.
    for (auto* shown : {viewport, second}) EXPECT_EQ(cursorImage(shown->cursor()), lengthCursor);

    moveTo(QPoint(50, 50));
    // A Ctrl press switches both viewports of the group to the Ctrl tool's cursor, and its release
    // switches them back.
    keyPress(Qt::Key_Control);
    for (auto* shown : {viewport, second}) EXPECT_EQ(cursorImage(shown->cursor()), windowLevelCursor);
    keyRelease(Qt::Key_Control);
    for (auto* shown : {viewport, second}) EXPECT_EQ(cursorImage(shown->cursor()), lengthCursor);

    // A move with Ctrl held shows the Ctrl tool's cursor in that viewport only.
    keyPress(Qt::Key_Control);
    // The cursors are reset to Length while Ctrl is still held. The next move then shows the Ctrl
    // cursor only in the viewport it reaches.
    group->setViewportsCursorByToolName(QStringLiteral("Length"));
    moveTo(QPoint(60, 50));
    EXPECT_EQ(cursorImage(viewport->cursor()), windowLevelCursor);
    EXPECT_EQ(cursorImage(second->cursor()), lengthCursor);
    keyRelease(Qt::Key_Control);
    moveTo(QPoint(70, 50));
    EXPECT_EQ(cursorImage(viewport->cursor()), lengthCursor);

    // Drawing hides the pointer; the release brings the tool's cursor back.
    press(QPoint(100, 100));
    // While a line is being drawn, the pointer is hidden.
    EXPECT_EQ(viewport->cursor().shape(), Qt::BlankCursor);
    moveTo(QPoint(140, 100), Qt::LeftButton);
    release(QPoint(140, 100));
    EXPECT_EQ(cursorImage(viewport->cursor()), lengthCursor);
    // The drawn line is filed under the instance name Length, not under TestLine.
    EXPECT_EQ(sm::getAnnotations(QStringLiteral("Length"), render::tools::getAnnotationGroupSelectorForViewport(kViewportId)).size(), 1);
}

TEST_F(MouseDispatch, BrushesComeAfterTheAnnotationsAndErasersBefore)
{
    // What the brush gets of a press and release on a line: the painting brushes nothing (the
    // move after the release is over the line too), the eraser its pre-press hook first.
    const struct {
        const char* brush;
        QStringList onAnnotation;
    } cases[] = {
        {"Brush", {}},
        {"SphereBrush", {}},
        {"Eraser", {"Eraser:pre"}},
    };
    // With the line tool passive, presses edit existing lines but draw no new ones.
    group->setToolPassive(LineTestTool::toolName());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brush);
        const QString name = QString::fromLatin1(c.brush);
        // The same recorder class is added under each case's name, so any difference between the
        // cases comes from the tool name alone.
        ASSERT_NE(addRecorder(name), nullptr);
        group->setToolActive(name, {render::tools::kPrimaryBinding});
        sm::removeAllAnnotations();
        const AnnotationPtr first = fileLine(QPointF(60, 60), QPointF(200, 60));
        RecordingTool::log().clear();

        // On the line: the line is selected and dragged; the brush gets no press.
        press(QPoint(130, 62));
        release(QPoint(130, 62));
        EXPECT_EQ(RecordingTool::log(), c.onAnnotation);
        EXPECT_TRUE(sm::isAnnotationSelected(first->annotationUID));

        // Off the line: the brush gets its press.
        RecordingTool::log().clear();
        press(QPoint(130, 200));
        release(QPoint(130, 200));
        // Off the line the brush gets the full sequence, including the move that follows the
        // release.
        EXPECT_EQ(RecordingTool::log(), (QStringList{name + ":pre", name + ":down", name + ":up", name + ":move"}));
        EXPECT_EQ(viewport->cursor().shape(), Qt::BlankCursor) << "over the image the brush draws its own outline";

        // Hovering the line hides the brush: arrow, no outline, no move for the brush.
        render::core::Viewport::BrushCursorActorStyle outline;
        // A brush outline is placed on the overlay so the test can see that hovering the line
        // removes it.
        viewport->upsertBrushCursorActor(name, QPointF(130, 70), outline);
        RecordingTool::log().clear();
        // This point lies 4 px from the line, within the 8 px hover limit.
        moveTo(QPoint(130, 64));
        EXPECT_TRUE(RecordingTool::log().isEmpty());
        EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor);
        EXPECT_TRUE(viewport->annotationOverlay()->brushCursorItems().isEmpty());
        moveTo(QPoint(130, 150));
        EXPECT_EQ(RecordingTool::log(), QStringList{name + ":move"});
        EXPECT_EQ(viewport->cursor().shape(), Qt::BlankCursor);
        // The brush is made passive so that only one brush is active in the next case.
        group->setToolPassive(name);
    }
}

TEST_F(MouseDispatch, OnlyEnabledViewportsOfAGroupTakePart)
{
    ASSERT_NE(addRecorder(QStringLiteral("Recorder")), nullptr);
    group->setToolPassive(LineTestTool::toolName());
    group->setToolActive(QStringLiteral("Recorder"), {render::tools::kPrimaryBinding});

    // A viewport missing from the enabled list gets no callbacks at all, not even the pre-press
    // hook.
    State::instance().removeEnabledElement(kViewportId);
    press(QPoint(100, 100));
    release(QPoint(100, 100));
    EXPECT_TRUE(RecordingTool::log().isEmpty());

    State::instance().addEnabledElement(kViewportId);
    press(QPoint(100, 100));
    release(QPoint(100, 100));
    // The four entries are pre, down, up and the trailing move.
    EXPECT_EQ(RecordingTool::log().size(), 4);

    // Removed from the engine: the viewport leaves the enabled list and its group.
    auto* engine = render::core::RenderingEngine::instance();
    // Removing the viewport from the engine also drops it from the enabled list, from its group
    // and from the manager's viewport lookup.
    ASSERT_TRUE(engine->removeViewport(kViewportId));
    EXPECT_FALSE(State::instance().isEnabledElement(kViewportId));
    EXPECT_FALSE(group->hasViewport(kViewportId));
    EXPECT_EQ(render::tools::ToolGroupManager::instance().getToolGroupForViewport(kViewportId), nullptr);
    // TearDown deletes only viewports the engine still returns, so this one is deleted here.
    // Clearing the pointer keeps later code from using the deleted widget.
    delete viewport; // the engine no longer knows it
    viewport = nullptr;
}

TEST_F(MouseDispatch, RendersOfEnabledViewportsRedrawTheirAnnotations)
{
    ASSERT_TRUE(group->addTool(DrawingTestTool::toolName()));
    group->setToolPassive(DrawingTestTool::toolName());
    auto& target = render::core::RenderingEngine::instance()->eventTarget();
    const struct {
        const char* what;
        std::function<void(const QString&)> raise;
    } cases[] = {
        {"image rendered", [&](const QString& id) { target.dispatchEvent(render::events::ImageRenderedEvent{id, {}}); }},
        {"resized", [&](const QString& id) { target.dispatchEvent(render::events::ViewportResizedEvent{id, 320, 320}); }},
        {"camera", [&](const QString& id) { target.dispatchEvent(render::events::CameraModifiedEvent{id, {}, {}}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::drainEvents();
        DrawingTestTool::passes().clear();
        // Two events for the enabled viewport lead to a single redraw pass once the events are
        // drained. The third event names a viewport that is not enabled and is ignored.
        c.raise(kViewportId);
        c.raise(kViewportId);
        c.raise(QStringLiteral("stack-not-enabled"));
        testsupport::drainEvents();
        EXPECT_EQ(DrawingTestTool::passes().value(kViewportId), 1);
        EXPECT_FALSE(DrawingTestTool::passes().contains(QStringLiteral("stack-not-enabled")));
    }
}
