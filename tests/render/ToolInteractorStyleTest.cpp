/*
 * Checks how ToolInteractorStyle turns Qt and VTK input on a TestViewport into the rendering
 * engine's mouse and key events. The fixture registers TestViewport kinds, adds and shows a Stack
 * viewport, attaches the style under that viewport's id and subscribes to the engine's event
 * target. Each event is stored as a Heard record, and describe and kindsHeard flatten the records
 * into strings such as "down b0 m0" for order checks. World values follow TestViewport's doubling
 * mapping. The two trace tests rerun this binary with the trace variable set and read its info
 * output.
 */
#include "render/core/ToolInteractorStyle.h"

#include "render/core/AnnotationOverlay.h"
#include "render/core/StackWheelFrameInteractorStyle.h"
#include "render/events/RenderEvents.h"
#include "tests/render/TestViewport.h"

#include <QEnterEvent>
#include <QProcess>
#include <QTest>
#include <QWheelEvent>

#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkRenderWindowInteractor.h>

using namespace render::events;
using render::core::RenderingEngine;
using render::core::RenderViewportType;
using render::core::ToolInteractorStyle;
using testsupport::TestViewport;

namespace {

// button stays -1 for key events, so describe leaves out the b part; direction is only filled for
// wheel events.
struct Heard {
    QString kind;
    QString viewportId;
    int button = -1;
    int modifier = -1;
    MouseEventData mouse;
    int direction = 0;
};

// From the assertions below: b0 is left, b1 right and b3 the wheel; m0 is no modifier, m1 Control,
// m2 Shift and m3 Alt.
QString describe(const Heard& h)
{
    return h.button >= 0 ? QStringLiteral("%1 b%2 m%3").arg(h.kind).arg(h.button).arg(h.modifier)
                         : QStringLiteral("%1 m%2").arg(h.kind).arg(h.modifier);
}

class ToolInteractorStyleTest : public ::testing::Test {
protected:
    // The OpenGL check comes first so skipped tests create nothing. The style gets its viewport id
    // before it is attached. Subscribing last means heard only holds events the test body
    // triggers.
    void SetUp() override
    {
        REQUIRE_OPENGL();
        releaseModifiers();
        ASSERT_TRUE(RenderingEngine::instance()->addViewport(id, RenderViewportType::Stack));
        viewport = kinds.viewport(id);
        viewport->resize(200, 200);
        viewport->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewport));
        style->setViewportId(id);
        viewport->interactor()->SetInteractorStyle(style);
        listen();
    }

    void TearDown() override { releaseModifiers(); }

    // Leaves the application's modifier state clean for the next test.
    void releaseModifiers()
    {
        // A release with no modifiers, sent to a throwaway widget, updates QGuiApplication's
        // tracked modifier state. A Shift or Alt left held by a previous test would otherwise leak
        // into the m values.
        QWidget sink;
        QTest::keyRelease(&sink, Qt::Key_A, Qt::NoModifier);
        ASSERT_EQ(QGuiApplication::keyboardModifiers(), Qt::NoModifier);
    }

    template <class E>
    void listenMouse(const char* kind)
    {
        // The listener is on the engine-wide target, so each test can check that viewportId names
        // the fixture's viewport.
        subscriptions.push_back(RenderingEngine::instance()->eventTarget().addEventListener<E>([this, kind](const E& e) {
            Heard h{QString::fromLatin1(kind), e.viewportId, static_cast<int>(e.button), e.modifier, e};
            if constexpr (std::is_same_v<E, MouseWheelEvent>) h.direction = e.direction;
            heard.push_back(h);
        }));
    }

    template <class E>
    void listenKey(const char* kind)
    {
        subscriptions.push_back(RenderingEngine::instance()->eventTarget().addEventListener<E>([this, kind](const E& e) {
            heard.push_back(Heard{QString::fromLatin1(kind), e.viewportId, -1, e.modifier, {}});
        }));
    }

    void listen()
    {
        listenMouse<MouseDownEvent>("down");
        listenMouse<MouseUpEvent>("up");
        listenMouse<MouseMoveEvent>("move");
        listenMouse<MouseDragEvent>("drag");
        listenMouse<MouseWheelEvent>("wheel");
        listenKey<KeyDownEvent>("keyDown");
        listenKey<KeyUpEvent>("keyUp");
    }

    // The events heard so far, e.g. "keyDown m2, move b0 m2".
    std::string kindsHeard() const
    {
        QStringList out;
        for (const Heard& h : heard) out << describe(h);
        return out.join(QStringLiteral(", ")).toStdString();
    }

    // A pointer move delivered straight to the widget (QTest moves the real X cursor, which
    // arrives asynchronously).
    void moveTo(QPoint position, Qt::MouseButtons held = Qt::NoButton, Qt::KeyboardModifiers modifiers = {})
    {
        // The global position is derived from the widget, so the event is handled synchronously
        // and needs no real cursor.
        QMouseEvent move(QEvent::MouseMove, position, viewport->mapToGlobal(position), Qt::NoButton, held,
                         modifiers);
        QCoreApplication::sendEvent(viewport, &move);
    }

    // Interactor-level press at a position in render-window pixels (origin bottom-left).
    void invokeAt(unsigned long event, int x, int y)
    {
        // The event goes straight to the VTK interactor, bypassing Qt, so the position is given in
        // render-window pixels.
        viewport->interactor()->SetEventPosition(x, y);
        viewport->interactor()->InvokeEvent(event);
    }

    const QString id = QStringLiteral("stack-1-1");
    testsupport::TestViewportKinds kinds;
    TestViewport* viewport = nullptr;
    vtkNew<ToolInteractorStyle> style;
    std::vector<Heard> heard;
    std::vector<Subscription> subscriptions;
};

} // namespace

// The drag threshold sits between 3 and 4 pixels of |dx| + |dy|. A move of (2, 1) gives nothing,
// while (2, 2) gives the first drag, whose world delta is doubled to (4, 4, 0).
TEST_F(ToolInteractorStyleTest, PressDragReleaseInOrderWithThreshold)
{
    const double dpr = viewport->devicePixelRatioF();
    ASSERT_DOUBLE_EQ(dpr, 1.0);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_EQ(kindsHeard(), "down b0 m0");
    const EventPoint press = heard[0].mouse.currentPoint;
    EXPECT_EQ(heard[0].mouse.pressPoint.canvas, press.canvas);
    EXPECT_EQ(heard[0].mouse.delta.canvas, QPointF(0, 0));
    ASSERT_TRUE(press.world.has_value());
    EXPECT_EQ(*heard[0].mouse.delta.world, (std::array<double, 3>{0, 0, 0}));
    EXPECT_TRUE(style->isButtonDown());

    moveTo(QPoint(12, 11), Qt::LeftButton); // |dx| + |dy| = 3: not yet a drag
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_FALSE(style->isDragging());

    moveTo(QPoint(12, 12), Qt::LeftButton);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(describe(heard[1]), QStringLiteral("drag b0 m0"));
    EXPECT_EQ(heard[1].mouse.previousPoint.canvas, press.canvas);
    EXPECT_EQ(heard[1].mouse.pressPoint.canvas, press.canvas);
    EXPECT_EQ(heard[1].mouse.delta.canvas, QPointF(2, 2));
    EXPECT_EQ(*heard[1].mouse.delta.world, (std::array<double, 3>{4, 4, 0}));

    moveTo(QPoint(13, 12), Qt::LeftButton); // past the threshold every move drags
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[2].mouse.delta.canvas, QPointF(1, 0));
    EXPECT_EQ(heard[2].mouse.previousPoint.canvas, heard[1].mouse.currentPoint.canvas);

    // The previous point's world position is taken again through the current mapping.
    viewport->worldShift = 100;
    moveTo(QPoint(15, 12), Qt::LeftButton);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ((*heard[3].mouse.delta.world)[0], 4.0);

    // A release is followed by a move with no button and no modifier; the up event still carries
    // the original press point.
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(15, 12));
    EXPECT_EQ(kindsHeard(), "down b0 m0, drag b0 m0, drag b0 m0, drag b0 m0, up b0 m0, move b0 m0");
    EXPECT_EQ(heard[4].mouse.pressPoint.canvas, press.canvas);
    EXPECT_FALSE(style->isButtonDown());
    EXPECT_FALSE(style->isDragging());
    for (const Heard& h : heard) EXPECT_EQ(h.viewportId, id);
}

// QtMessageHandler is a plain function pointer, so the capture-less lambda reaches the list
// through a static pointer. The previous handler is restored before any assertion can return.
TEST_F(ToolInteractorStyleTest, RightButtonDragsWithItsOwnButtonAndLogsThePress)
{
    QStringList lines;
    static QStringList* sink = nullptr;
    sink = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtInfoMsg && sink) sink->append(message);
        });
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, QPoint(60, 60));
    moveTo(QPoint(70, 60), Qt::RightButton);
    QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, QPoint(70, 60));
    qInstallMessageHandler(previous);
    sink = nullptr;

    // The right button drags as b1 after a 10-pixel move. Only that press writes an info line; the
    // left press writes none.
    EXPECT_EQ(kindsHeard(), "down b0 m0, up b0 m0, move b0 m0, down b1 m0, drag b1 m0, up b1 m0, move b0 m0");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("VTK 鼠标按下检查: viewportId= \"stack-1-1\" button= Secondary modifier= None "
                                       "vtkControl= false vtkShift= false vtkAlt= false hasWorld= true"));
}

// A positive vertical angle delta gives direction -1 and a negative one gives +1. A wheel event
// has zero delta, and its press point equals its current point.
TEST_F(ToolInteractorStyleTest, WheelCarriesDirectionAndLeavesThePressAlone)
{
    const QPointF at(40, 30);
    QWheelEvent forward(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &forward);
    QWheelEvent backward(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &backward);
    ASSERT_EQ(kindsHeard(), "wheel b3 m0, wheel b3 m0");
    EXPECT_EQ(heard[0].direction, -1);
    EXPECT_EQ(heard[1].direction, 1);
    EXPECT_EQ(heard[0].mouse.delta.canvas, QPointF(0, 0));
    EXPECT_EQ(heard[0].mouse.pressPoint.canvas, heard[0].mouse.currentPoint.canvas);
    EXPECT_FALSE(style->isButtonDown());

    // A wheel turn during a press leaves the press as it was.
    heard.clear();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QCoreApplication::sendEvent(viewport, &forward);
    EXPECT_TRUE(style->isButtonDown());
    moveTo(QPoint(20, 10), Qt::LeftButton);
    EXPECT_EQ(kindsHeard(), "down b0 m0, wheel b3 m0, drag b0 m0");
    // The drag delta is still measured from the press at (10, 10), so the wheel turn in between
    // did not replace the press.
    EXPECT_EQ(heard[2].mouse.delta.canvas, QPointF(10, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
}

// Each key event is followed by a move at the last pointer position, carrying the modifier as it
// stands after that key.
TEST_F(ToolInteractorStyleTest, ModifierPressAndReleaseAnnounceThemselves)
{
    moveTo(QPoint(30, 30));
    heard.clear();
    QTest::keyPress(viewport, Qt::Key_Shift);
    QTest::keyRelease(viewport, Qt::Key_Shift);
    EXPECT_EQ(kindsHeard(), "keyDown m2, move b0 m2, keyUp m0, move b0 m0");

    // Control with Shift held counts as Control.
    heard.clear();
    // QTest presses Shift first, then Control with Shift held; releases in reverse.
    QTest::keyPress(viewport, Qt::Key_Control, Qt::ShiftModifier);
    QTest::keyRelease(viewport, Qt::Key_Control, Qt::ShiftModifier);
    // Releasing Control while Shift is held falls back to m2, and releasing Shift brings m0.
    EXPECT_EQ(kindsHeard(), "keyDown m2, move b0 m2, keyDown m1, move b0 m1, keyUp m2, move b0 m2, keyUp m0, move b0 m0");
}

TEST_F(ToolInteractorStyleTest, OtherKeysReportTheHeldModifier)
{
    moveTo(QPoint(30, 30));
    heard.clear();
    // A key that is not a modifier still raises keyDown and keyUp, each followed by a move, with
    // the held modifier.
    QTest::keyClick(viewport, Qt::Key_R);
    EXPECT_EQ(kindsHeard(), "keyDown m0, move b0 m0, keyUp m0, move b0 m0");

    heard.clear();
    // Alt goes down first, then W is pressed and released with Alt held, then Alt is released.
    QTest::keyClick(viewport, Qt::Key_W, Qt::AltModifier);
    EXPECT_EQ(kindsHeard(), "keyDown m3, move b0 m3, keyDown m3, move b0 m3, keyUp m3, move b0 m3, keyUp m0, "
                            "move b0 m0");
}

// These VTK key symbols are read as modifiers: Command_L and Meta_R give m1, and Option_R gives
// m3. The release ends with an unmodified move.
TEST_F(ToolInteractorStyleTest, MacKeySymbolsCountAsModifiers)
{
    vtkRenderWindowInteractor* interactor = viewport->interactor();
    interactor->SetEventPosition(20, 20);
    for (const auto& [symbol, code] : {std::pair{"Command_L", 1}, std::pair{"Option_R", 3}, std::pair{"Meta_R", 1}}) {
        heard.clear();
        interactor->SetKeySym(symbol);
        interactor->InvokeEvent(vtkCommand::KeyPressEvent);
        ASSERT_FALSE(heard.empty()) << symbol;
        EXPECT_EQ(describe(heard[0]), QStringLiteral("keyDown m%1").arg(code)) << symbol;
        interactor->InvokeEvent(vtkCommand::KeyReleaseEvent);
        EXPECT_EQ(describe(heard.back()), QStringLiteral("move b0 m0")) << symbol;
    }
}

// Entering raises keyDown m0 and a move; later moves raise only moves.
TEST_F(ToolInteractorStyleTest, EnteringAnnouncesTheModifierAndLeavingForgetsIt)
{
    const QPointF at(25, 25);
    QEnterEvent enter(at, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &enter);
    EXPECT_EQ(kindsHeard(), "keyDown m0, move b0 m0");
    moveTo(QPoint(26, 25));
    moveTo(QPoint(27, 25));
    EXPECT_EQ(kindsHeard(), "keyDown m0, move b0 m0, move b0 m0, move b0 m0");

    render::core::AnnotationOverlay* overlay = viewport->annotationOverlay();
    for (const char* cursor : {"Brush", "SphereBrush", "Eraser", "SphereEraser", "Other"})
        overlay->upsertBrushCursor(QString::fromLatin1(cursor), at, Qt::red, 5, 1, 1);
    // Leaving removes the Brush, SphereBrush, Eraser and SphereEraser cursors but keeps any other
    // name.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(viewport, &leave);
    EXPECT_EQ(overlay->brushCursorItems().keys(), QList<QString>{"Other"});
    QCoreApplication::sendEvent(viewport, &leave); // nothing shown: still fine

    heard.clear();
    // After a leave, the next move first announces the modifier again, as entering does.
    moveTo(QPoint(28, 25));
    EXPECT_EQ(kindsHeard(), "keyDown m0, move b0 m0, move b0 m0");
}

TEST_F(ToolInteractorStyleTest, ReleaseWithShiftHeldEndsWithAnUnmodifiedMove)
{
    QTest::mousePress(viewport, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 50));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 50));
    // The up event keeps Shift (m2), but the trailing move reports m0.
    EXPECT_EQ(kindsHeard(), "down b0 m2, up b0 m2, move b0 m0");
}

// The middle button raises no engine event and leaves isButtonDown false.
TEST_F(ToolInteractorStyleTest, MiddleButtonAndTypedCharactersDoNothing)
{
    auto* camera = viewport->renderer->GetActiveCamera();
    camera->SetPosition(1, 2, 30);
    viewport->interactor()->SetEventPosition(20, 20);
    QTest::mousePress(viewport, Qt::MiddleButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseRelease(viewport, Qt::MiddleButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(style->isButtonDown());

    // VTK's single-key actions (reset camera, wireframe) stay off.
    viewport->interactor()->SetKeyCode('r');
    // A CharEvent for 'r' would reset the camera in VTK's default style; the camera z stays at 30.
    viewport->interactor()->InvokeEvent(vtkCommand::CharEvent);
    double position[3];
    camera->GetPosition(position);
    EXPECT_EQ(position[2], 30.0);
    EXPECT_TRUE(heard.empty());
}

TEST_F(ToolInteractorStyleTest, CanvasRemovesTheDevicePixelRatio)
{
    // A 100 x 100 widget with a 200 x 200 render window acts as a device pixel ratio of 2. VTK
    // (50, 149) becomes device (50, 50), canvas (25, 25) and world (50, 50, 5).
    viewport->resize(100, 100);
    QCoreApplication::processEvents();
    viewport->renderWindow()->SetSize(200, 200);
    // Device row 50 from the top is VTK row 200 - 1 - 50 from the bottom.
    invokeAt(vtkCommand::LeftButtonPressEvent, 50, 149);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].mouse.currentPoint.canvas, QPointF(25, 25));
    EXPECT_EQ(*heard[0].mouse.currentPoint.world, (std::array<double, 3>{50, 50, 5}));
}

TEST_F(ToolInteractorStyleTest, UnknownViewportOrMissingPointRaisesNothing)
{
    // Without a world mapping the events still carry canvas points.
    viewport->mapsWorld = false;
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FALSE(heard[0].mouse.currentPoint.world.has_value());
    EXPECT_FALSE(heard[0].mouse.delta.world.has_value());
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));

    heard.clear();
    // Once the engine no longer knows the id, presses, moves, keys and releases raise nothing and
    // isButtonDown stays false.
    RenderingEngine::instance()->removeViewport(id);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    moveTo(QPoint(40, 40), Qt::LeftButton);
    QTest::keyClick(viewport, Qt::Key_Shift);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(style->isButtonDown());
}

TEST(StackWheelFrameInteractorStyle, WheelStepsFramesWhenAHandlerIsSet)
{
    vtkNew<render::core::StackWheelFrameInteractorStyle> style;
    EXPECT_STREQ(style->GetClassName(), "StackWheelFrameInteractorStyle");
    QList<int> steps;
    style->setFrameStepHandler([&steps](int step) { steps << step; });
    // Forward gives -1 and backward +1, the same signs as the wheel direction above.
    style->OnMouseWheelForward();
    style->OnMouseWheelBackward();
    EXPECT_EQ(steps, (QList<int>{-1, 1}));
    vtkNew<ToolInteractorStyle> tool;
    EXPECT_STREQ(tool->GetClassName(), "ToolInteractorStyle");
}

// The trace switch is read once per process, so the traced presses run in a child process.
TEST(ToolInteractorStyleTrace, TracedPressesInAChildProcess)
{
    // This body only runs inside the child started by BrushTraceFollowsTheEnvironment, where the
    // trace variable is set.
    if (!qEnvironmentVariableIsSet("DICOM_BRUSH_TRACE")) GTEST_SKIP() << "run by BrushTraceFollowsTheEnvironment";
    REQUIRE_OPENGL();
    testsupport::TestViewportKinds kinds;
    ASSERT_TRUE(RenderingEngine::instance()->addViewport(QStringLiteral("mpr-1-1"), RenderViewportType::Volume));
    ASSERT_TRUE(RenderingEngine::instance()->addViewport(QStringLiteral("stack-1-1"), RenderViewportType::Stack));
    QStringList lines;
    static QStringList* sink = nullptr;
    sink = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtInfoMsg && sink && message.startsWith(QLatin1String("BRUSH_DIAG"))) sink->append(message);
        });
    for (const QString& id : {QStringLiteral("mpr-1-1"), QStringLiteral("stack-1-1")}) {
        TestViewport* viewport = kinds.viewport(id);
        viewport->resize(100, 100);
        viewport->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewport));
        // Each viewport gets its own style, which is detached at the end of the iteration before
        // vtkNew releases it.
        vtkNew<ToolInteractorStyle> style;
        style->setViewportId(id);
        viewport->interactor()->SetInteractorStyle(style);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // A press that forms no point: the widget has no size.
        viewport->resize(0, 0);
        viewport->interactor()->InvokeEvent(vtkCommand::RightButtonPressEvent);
        viewport->interactor()->InvokeEvent(vtkCommand::RightButtonReleaseEvent);
        viewport->interactor()->SetInteractorStyle(nullptr);
    }
    qInstallMessageHandler(previous);
    sink = nullptr;
    // Both expected lines come from the Volume viewport "mpr-1-1": its primary press, and its
    // secondary press after resize(0, 0). The Stack viewport adds no BRUSH_DIAG line.
    EXPECT_EQ(lines, (QStringList{
                         "BRUSH_DIAG interactor mouseDown viewportId= \"mpr-1-1\" button= Primary hasWorld= true",
                         "BRUSH_DIAG interactor mouseDown 未生成点位 viewportId= \"mpr-1-1\" button= Secondary"}))
        << lines.join(QLatin1Char('\n')).toStdString();
}

// The test reruns this executable with the variable set and a filter for the traced test. It
// passes only if the child exits with 0, reports one passed test and prints no SKIPPED, so a
// skipped child does not count.
TEST(ToolInteractorStyleTrace, BrushTraceFollowsTheEnvironment)
{
    REQUIRE_OPENGL();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DICOM_BRUSH_TRACE"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ToolInteractorStyleTrace.TracedPressesInAChildProcess")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test.")) && !output.contains(QLatin1String("SKIPPED")))
        << output.toStdString();
}
