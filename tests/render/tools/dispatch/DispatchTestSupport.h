#pragma once

// The tool framework's own wiring (render::tools::init) on shown viewports of the rendering
// engine: a tool that records what the dispatch hands it, a message recorder, and a fixture
// with CT_small in a stack viewport of a fresh tool group.

#include "render/core/stack/StackViewport.h"
#include "render/tools/Init.h"
#include "render/tools/State.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/tools/AnnotationToolTestSupport.h"

#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace dispatchtest {

using namespace tooltest;
using render::tools::BaseTool;
using render::tools::ModifierKey;
using render::tools::MouseButton;
using render::tools::State;
using render::tools::ToolBinding;
using render::tools::ToolGroup;

// Logs every callback as "<tool name>:<callback>", in the order the dispatch made them, into
// one list shared by all recorders. A press starts an interaction (as the navigation tools
// do) unless told otherwise; the release ends it.
class RecordingTool : public BaseTool {
public:
    explicit RecordingTool(ToolProps props)
        : BaseTool(std::move(props))
    {
    }
    static QString toolName() { return QStringLiteral("TestRecorder"); }

    static QStringList& log()
    {
        static QStringList entries;
        return entries;
    }

    bool consumesAnnotationAction = false;
    bool consumesPreMouseDown = false;
    bool startsInteraction = true;

    bool mouseDownAnnotationAction(const ToolEvent&) override
    {
        if (consumesAnnotationAction) note(QStringLiteral("action"));
        return consumesAnnotationAction;
    }
    bool preMouseDownCallback(const ToolEvent&) override
    {
        note(QStringLiteral("pre"));
        return consumesPreMouseDown;
    }
    bool mouseDownCallback(const ToolEvent&) override
    {
        note(QStringLiteral("down"));
        if (!startsInteraction) return false;
        State::instance().setInteractingWithTool(true);
        State::instance().setInteractingToolName(getToolName());
        return true;
    }
    void mouseDragCallback(const ToolEvent&) override { note(QStringLiteral("drag")); }
    void mouseMoveCallback(const ToolEvent&) override { note(QStringLiteral("move")); }
    void mouseUpCallback(const ToolEvent&) override
    {
        note(QStringLiteral("up"));
        State::instance().setInteractingWithTool(false);
    }
    void mouseWheelCallback(const ToolEvent& event) override
    {
        note(QStringLiteral("wheel%1").arg(event.wheelDirection));
    }

private:
    void note(const QString& what) { log().append(getToolName() + QLatin1Char(':') + what); }
};

// Collects the info lines written while it lives.
class InfoLines {
public:
    InfoLines()
    {
        sink() = &lines;
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtInfoMsg && sink()) sink()->append(message);
        });
    }
    ~InfoLines()
    {
        qInstallMessageHandler(previous_);
        sink() = nullptr;
    }
    QStringList lines;

private:
    static QStringList*& sink()
    {
        static QStringList* current = nullptr;
        return current;
    }
    QtMessageHandler previous_ = nullptr;
};

// Leaves the application's modifier state clean for the next test.
inline void releaseModifiers()
{
    QWidget sink;
    QTest::keyRelease(&sink, Qt::Key_A, Qt::NoModifier);
}

// CT_small in a shown 320 x 320 stack viewport, enabled through the engine's own event and
// put into a fresh group, as the tool service does.
class DispatchFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OPENGL();
        auto& registry = render::tools::ToolRegistry::instance();
        registry.addTool<LineTestTool>();
        registry.addTool<RecordingTool>();
        registerTestTools();
        render::tools::init();
        RecordingTool::log().clear();
        group = render::tools::ToolGroupManager::instance().createToolGroup(uniqueGroupId(QStringLiteral("dispatch")));
        viewport = addStack(kViewportId);
        ASSERT_NE(viewport, nullptr);
        testsupport::drainEvents();
    }

    void TearDown() override
    {
        releaseModifiers();
        State::instance().setInteractingWithTool(false);
        State::instance().setMultiPartToolActive(false);
        auto* engine = render::core::RenderingEngine::instance();
        for (const QString& id : std::as_const(shownIds)) {
            // The engine keeps no ownership: the test deletes what it asked for.
            if (render::core::Viewport* shown = engine->getViewport(id)) {
                engine->removeViewport(id);
                delete shown;
            }
        }
        render::tools::shutdown();
    }

    render::core::StackViewport* addStack(const QString& id, QPoint at = QPoint(0, 0))
    {
        auto* engine = render::core::RenderingEngine::instance();
        if (!engine->addViewport(id, render::core::RenderViewportType::Stack)) return nullptr;
        shownIds.append(id);
        auto* stack = engine->getStackViewport(id);
        stack->setParent(nullptr);
        stack->resize(320, 320);
        stack->move(at);
        stack->show();
        if (!QTest::qWaitForWindowExposed(stack)) return nullptr;
        const QString imageId = stacktest::fileId(QStringLiteral("CT_small.dcm"));
        stack->setStack({imageId}, 0);
        if (!stacktest::waitShown(*stack, imageId)) return nullptr;
        group->addViewport(id);
        return stack;
    }

    // Adds a tool under its own name, or an instance of `registered` under `name`.
    template <class T = BaseTool>
    T* addTool(const QString& name, const QString& registered = QString())
    {
        const bool added = registered.isEmpty() ? group->addTool(name) : group->addToolInstance(name, registered);
        return added ? dynamic_cast<T*>(group->getTool(name)) : nullptr;
    }
    RecordingTool* addRecorder(const QString& name) { return addTool<RecordingTool>(name, RecordingTool::toolName()); }

    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(viewport, button, modifiers, at);
    }
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseRelease(viewport, button, modifiers, at);
    }
    // Delivered straight to the widget (QTest moves the real X pointer asynchronously); the
    // modifier the interactor reports is the application's, set with keyPress.
    void moveTo(QPoint at, Qt::MouseButtons held = Qt::NoButton, render::core::Viewport* target = nullptr)
    {
        render::core::Viewport* receiver = target ? target : viewport;
        QMouseEvent move(QEvent::MouseMove, at, receiver->mapToGlobal(at), Qt::NoButton, held,
                         QGuiApplication::keyboardModifiers());
        QCoreApplication::sendEvent(receiver, &move);
    }
    void wheel(QPoint at, int notches)
    {
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          QGuiApplication::keyboardModifiers(), Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
    }
    // The key event carries its own modifier, as the window system's does; the application
    // takes its modifier state from it.
    void keyPress(Qt::Key key) { QTest::keyPress(viewport, key, modifierOfKey(key)); }
    static Qt::KeyboardModifiers modifierOfKey(Qt::Key key)
    {
        switch (key) {
        case Qt::Key_Control: return Qt::ControlModifier;
        case Qt::Key_Shift: return Qt::ShiftModifier;
        case Qt::Key_Alt: return Qt::AltModifier;
        default: return Qt::NoModifier;
        }
    }
    // The release of a modifier key as the interactor sees it; the application's modifier
    // state is then cleared as well (QTest's release leaves the key's own flag set).
    void keyRelease(Qt::Key key)
    {
        QTest::keyRelease(viewport, key);
        releaseModifiers();
    }

    Vec3 worldAt(QPointF canvas) const { return *viewport->canvasToWorld(canvas); }
    QPointF canvasOf(const Vec3& world) const { return *viewport->worldToCanvas(world); }

    const QString kViewportId = QStringLiteral("stack-dispatch-1");
    FreshAnnotationState state;
    AnnotationEventLog events;
    ToolGroup* group = nullptr;
    render::core::StackViewport* viewport = nullptr;
    QList<QString> shownIds;
};

} // namespace dispatchtest
