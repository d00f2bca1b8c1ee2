// Tool records and the base tool, the registry, tool groups with bindings, primary tool and
// cursors, the group manager and the interaction state.

#include "render/tools/State.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/cursors/SVGCursor.h"
#include "render/core/AnnotationOverlay.h"
#include "render/core/stack/StackViewport.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/TestViewport.h"
#include "tests/render/tools/ToolTestSupport.h"

#include <gtest/gtest.h>

using namespace tooltest;
using render::tools::BaseTool;
using render::tools::ModifierKey;
using render::tools::MouseButton;
using render::tools::State;
using render::tools::ToolBinding;
using render::tools::ToolConfiguration;
using render::tools::ToolGroup;
using render::tools::ToolGroupManager;
using render::tools::ToolRegistry;

namespace {

// A binding pairs a mouse button with a modifier. The plain primary binding is the one the group's
// primary-tool tracking follows in these tests.
const ToolBinding kPrimary{MouseButton::Primary, ModifierKey::None};
const ToolBinding kSecondary{MouseButton::Secondary, ModifierKey::None};
const ToolBinding kPrimaryCtrl{MouseButton::Primary, ModifierKey::Ctrl};

// Registers a plain test tool under each of the given real tool names.
void registerPlainToolsAs(const QStringList& names)
{
    // Each real tool name is given a factory for the plain test tool. Group and cursor code that
    // reacts to names like Zoom or Brush then runs without the real tools.
    for (const QString& name : names) {
        ToolRegistry::instance().registerFactory(
            name, [](ToolProps props) { return std::make_unique<PlainTestTool>(std::move(props)); });
    }
}

PlainTestTool* plain(ToolGroup& group, const QString& name)
{
    // dynamic_cast yields nullptr both for a name the group lacks and for a tool of another type.
    return dynamic_cast<PlainTestTool*>(group.getTool(name));
}

QList<ToolBinding> bindingsOf(const ToolGroup& group, const QString& name)
{
    const auto* options = group.getToolOptions(name);
    // A name without options gives an empty list rather than a null, so comparisons stay simple.
    return options ? options->bindings : QList<ToolBinding>{};
}

} // namespace

TEST(BaseTool, StartsDisabledAndKeepsItsProps)
{
    ToolConfiguration configuration;
    // The default configuration is compared as a whole against a six-value aggregate in
    // declaration order.
    EXPECT_EQ(configuration, (ToolConfiguration{false, false, 0, 0, true, false}));

    configuration.loop = true;
    PlainTestTool tool(ToolProps{QStringLiteral("SphereBrush"), QStringLiteral("g"), configuration});
    EXPECT_EQ(tool.mode(), ToolMode::Disabled);
    EXPECT_FALSE(tool.isPrimary());
    EXPECT_EQ(tool.name(), QStringLiteral("SphereBrush"));
    EXPECT_EQ(tool.getToolName(), QStringLiteral("SphereBrush"));
    EXPECT_EQ(tool.toolGroupId(), QStringLiteral("g"));
    EXPECT_TRUE(tool.configuration().loop);

    // mutableConfiguration hands out a reference, so the change shows through configuration()
    // without a setter.
    tool.mutableConfiguration().brushRadius = 7;
    EXPECT_EQ(tool.configuration().brushRadius, 7);
    const ToolConfiguration replacement{true, false, 3, 2, false, true};
    tool.setConfiguration(replacement);
    EXPECT_EQ(tool.configuration(), replacement);

    // The base callbacks consume nothing and change nothing.
    ToolEvent event;
    BaseTool& base = tool;
    EXPECT_FALSE(base.preMouseDownCallback(event));
    EXPECT_FALSE(base.mouseDownAnnotationAction(event));
    EXPECT_FALSE(base.mouseDownCallback(event));
    base.mouseDragCallback(event);
    base.mouseMoveCallback(event);
    base.mouseUpCallback(event);
    base.mouseWheelCallback(event);
    // After all seven base callbacks, mode and configuration are exactly as before.
    EXPECT_EQ(tool.mode(), ToolMode::Disabled);
    EXPECT_EQ(tool.configuration(), replacement);
}

TEST(ToolRecords, ButtonAndModifierCodes)
{
    EXPECT_STREQ(render::tools::mouseButtonName(MouseButton::Wheel), "Wheel");
    // An enum value outside the known buttons names as Unknown instead of failing.
    EXPECT_STREQ(render::tools::mouseButtonName(static_cast<MouseButton>(9)), "Unknown");
    EXPECT_EQ(render::tools::mouseButtonFromCode(1), MouseButton::Secondary);
    EXPECT_EQ(render::tools::mouseButtonFromCode(7), MouseButton::Primary);
    EXPECT_EQ(render::tools::modifierKeyFromCode(3), ModifierKey::Alt);
    // A negative modifier code gives None.
    EXPECT_EQ(render::tools::modifierKeyFromCode(-1), ModifierKey::None);
}

TEST(ToolRegistry, CreatesRegisteredToolsOnly)
{
    // Each test that needs the test tools registers them itself; registering again in the same
    // process is expected to work.
    registerTestTools();
    auto& registry = ToolRegistry::instance();
    EXPECT_TRUE(registry.hasTool(QStringLiteral("TestPlain")));
    EXPECT_TRUE(registry.toolNames().contains(QStringLiteral("TestDrawing")));
    EXPECT_FALSE(registry.hasTool(QStringLiteral("NoSuchTool")));
    EXPECT_EQ(registry.createTool(QStringLiteral("NoSuchTool"), ToolProps{}), nullptr);
    // The created tool takes its name from the props, not from the registered factory name.
    auto tool = registry.createTool(QStringLiteral("TestPlain"), ToolProps{QStringLiteral("Inst"), QStringLiteral("g"), {}});
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->name(), QStringLiteral("Inst"));
}

TEST(ToolGroup, AddsToolsAndInstancesByRegisteredName)
{
    registerTestTools();
    ToolGroup group(QStringLiteral("adds"));
    ToolConfiguration first;
    first.brushRadius = 5;
    ToolConfiguration second;
    second.brushRadius = 9;
    EXPECT_TRUE(group.addTool(QStringLiteral("TestPlain"), first));
    EXPECT_TRUE(group.addTool(QStringLiteral("TestPlain"), second)) << "an existing name counts as added";
    // The second addTool of an existing name reports success but keeps the first configuration,
    // radius 5, not 9.
    EXPECT_EQ(group.getTool(QStringLiteral("TestPlain"))->configuration().brushRadius, 5);
    EXPECT_FALSE(group.addTool(QStringLiteral("Unregistered")));
    EXPECT_FALSE(group.addToolInstance(QStringLiteral("Copy"), QStringLiteral("Unregistered")));
    // addToolInstance takes the new instance name first and the registered factory name second,
    // and applies its own configuration.
    EXPECT_TRUE(group.addToolInstance(QStringLiteral("SecondPlain"), QStringLiteral("TestPlain"), second));

    BaseTool* instance = group.getTool(QStringLiteral("SecondPlain"));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->name(), QStringLiteral("SecondPlain"));
    EXPECT_EQ(instance->toolGroupId(), QStringLiteral("adds"));
    EXPECT_EQ(instance->configuration().brushRadius, 9);
    // Tool names come back in the order they were added.
    EXPECT_EQ(group.toolNames(), (QList<QString>{"TestPlain", "SecondPlain"}));
    EXPECT_EQ(group.getTool(QStringLiteral("Unregistered")), nullptr);
    const auto* options = group.getToolOptions(QStringLiteral("SecondPlain"));
    ASSERT_NE(options, nullptr);
    // A freshly added instance starts Disabled with no bindings.
    EXPECT_EQ(options->mode, ToolMode::Disabled);
    EXPECT_TRUE(options->bindings.isEmpty());
    EXPECT_EQ(group.getToolOptions(QStringLiteral("Unregistered")), nullptr);
}

TEST(ToolGroup, ZoomGainsThePrimaryBindingAndBecomesPrimary)
{
    registerPlainToolsAs({QStringLiteral("Zoom"), QStringLiteral("Pan")});
    ToolGroup group(QStringLiteral("zoom"));
    ASSERT_TRUE(group.addTool(QStringLiteral("Pan")));
    ASSERT_TRUE(group.addTool(QStringLiteral("Zoom")));
    ASSERT_TRUE(group.setToolActive(QStringLiteral("Pan"), {kPrimary}));
    EXPECT_EQ(group.getActivePrimaryMouseButtonTool(), QStringLiteral("Pan"));

    ASSERT_TRUE(group.setToolActive(QStringLiteral("Zoom"), {kSecondary}));
    // A secondary-only binding leaves the primary role with Pan.
    EXPECT_EQ(group.getActivePrimaryMouseButtonTool(), QStringLiteral("Pan"));
    EXPECT_FALSE(group.getTool(QStringLiteral("Zoom"))->isPrimary());
    // setToolActive merges the given bindings into the existing ones without duplicates:
    // {Secondary} plus {Secondary, Primary, Primary} gives {Secondary, Primary}.
    ASSERT_TRUE(group.setToolActive(QStringLiteral("Zoom"), {kSecondary, kPrimary, kPrimary}));

    EXPECT_EQ(bindingsOf(group, QStringLiteral("Zoom")), (QList<ToolBinding>{kSecondary, kPrimary}));
    EXPECT_EQ(group.getToolOptions(QStringLiteral("Zoom"))->mode, ToolMode::Active);
    EXPECT_EQ(group.getActivePrimaryMouseButtonTool(), QStringLiteral("Zoom"));
    EXPECT_EQ(group.previousPrimaryToolName(), QStringLiteral("Pan"));
    EXPECT_TRUE(group.getTool(QStringLiteral("Zoom"))->isPrimary());
    // Pan keeps its binding: only the primary role moved.
    EXPECT_EQ(bindingsOf(group, QStringLiteral("Pan")), QList<ToolBinding>{kPrimary});
    // Mode, primary flag, then the hook.
    EXPECT_EQ(plain(group, QStringLiteral("Zoom"))->hooks, (QStringList{"active:3:0", "active:3:1"}));
    // Pan has a single hook entry from its own activation; losing the primary role to Zoom adds
    // none.
    EXPECT_EQ(plain(group, QStringLiteral("Pan"))->hooks, QStringList{"active:3:1"});
}

TEST(ToolGroup, PrimaryAndPreviousPrimaryFollowEveryChange)
{
    registerPlainToolsAs({QStringLiteral("Zoom"), QStringLiteral("Pan"), QStringLiteral("WindowLevel")});
    ToolGroup group(QStringLiteral("primary"));
    for (const char* name : {"Pan", "Zoom", "WindowLevel"}) ASSERT_TRUE(group.addTool(QString::fromLatin1(name)));

    // Two tools may hold {Primary, None}: the later is primary, the first in order is found first.
    group.setToolActive(QStringLiteral("Zoom"), {kPrimary});
    // The later tool given the plain primary binding takes the primary role, and Zoom keeps its
    // own binding.
    group.setToolActive(QStringLiteral("Pan"), {kPrimary});
    EXPECT_EQ(group.getActivePrimaryMouseButtonTool(), QStringLiteral("Pan"));
    EXPECT_EQ(group.previousPrimaryToolName(), QStringLiteral("Zoom"));
    EXPECT_EQ(group.getActivePrimaryMouseButtonTool(ModifierKey::None), QStringLiteral("Pan")) << "insertion order";
    group.setToolPassive(QStringLiteral("Pan"));
    EXPECT_TRUE(group.getActivePrimaryMouseButtonTool().isEmpty());
    // With no modifier argument the call reports the primary role, which is now empty. With an
    // explicit None it searches bindings and still finds Zoom.
    EXPECT_EQ(group.getActivePrimaryMouseButtonTool(ModifierKey::None), QStringLiteral("Zoom"));
    // previousPrimaryToolName records the tool that last held the role, here Pan after it went
    // passive.
    EXPECT_EQ(group.previousPrimaryToolName(), QStringLiteral("Pan"));

    // Modifier bindings.
    group.setToolActive(QStringLiteral("WindowLevel"), {kPrimaryCtrl});
    EXPECT_EQ(group.getActivePrimaryMouseButtonTool(ModifierKey::Ctrl), QStringLiteral("WindowLevel"));
    // A modifier with no bound tool gives an empty name.
    EXPECT_TRUE(group.getActivePrimaryMouseButtonTool(ModifierKey::Shift).isEmpty());

    // replaceToolActiveBindings: an empty list on the primary tool keeps it Active without
    // bindings and clears the primary; on another tool it leaves the primary alone.
    group.setToolActive(QStringLiteral("Zoom"), {kPrimary});
    EXPECT_EQ(group.getActivePrimaryMouseButtonTool(), QStringLiteral("Zoom"));
    group.replaceToolActiveBindings(QStringLiteral("WindowLevel"), {});
    EXPECT_EQ(group.getActivePrimaryMouseButtonTool(), QStringLiteral("Zoom"));
    group.replaceToolActiveBindings(QStringLiteral("Zoom"), {});
    EXPECT_TRUE(group.getActivePrimaryMouseButtonTool().isEmpty());
    EXPECT_EQ(group.previousPrimaryToolName(), QStringLiteral("Zoom"));
    EXPECT_EQ(group.getToolOptions(QStringLiteral("Zoom"))->mode, ToolMode::Active);
    EXPECT_TRUE(bindingsOf(group, QStringLiteral("Zoom")).isEmpty());

    // Replacing keeps duplicates as given; leaving Active drops every binding.
    group.replaceToolActiveBindings(QStringLiteral("Pan"), {kSecondary, kSecondary, kPrimary});
    // Unlike setToolActive, replacement keeps the duplicates, and the kPrimary binding makes Pan
    // primary.
    EXPECT_EQ(bindingsOf(group, QStringLiteral("Pan")), (QList<ToolBinding>{kSecondary, kSecondary, kPrimary}));
    EXPECT_EQ(group.getActivePrimaryMouseButtonTool(), QStringLiteral("Pan"));
    // Disabling drops the bindings and the primary flag together, leaving the group with no
    // primary tool.
    group.setToolDisabled(QStringLiteral("Pan"));
    EXPECT_TRUE(bindingsOf(group, QStringLiteral("Pan")).isEmpty());
    EXPECT_FALSE(group.getTool(QStringLiteral("Pan"))->isPrimary());
    EXPECT_TRUE(group.getActivePrimaryMouseButtonTool().isEmpty());

    // Unknown names change nothing and call no hook.
    const QStringList zoomHooks = plain(group, QStringLiteral("Zoom"))->hooks;
    // All five mode setters report false for an unknown tool name.
    for (bool result : {group.setToolActive(QStringLiteral("Nope"), {kPrimary}),
                        group.replaceToolActiveBindings(QStringLiteral("Nope"), {kPrimary}),
                        group.setToolEnabled(QStringLiteral("Nope")), group.setToolPassive(QStringLiteral("Nope")),
                        group.setToolDisabled(QStringLiteral("Nope"))}) {
        EXPECT_FALSE(result);
    }
    EXPECT_EQ(plain(group, QStringLiteral("Zoom"))->hooks, zoomHooks);
    EXPECT_TRUE(group.getActivePrimaryMouseButtonTool().isEmpty());
}

TEST(ToolGroup, ViewportsJoinOnceAndGroupsAreFoundInCreationOrder)
{
    auto& manager = ToolGroupManager::instance();
    // The manager is a process-wide singleton and createToolGroup returns an existing group for a
    // repeated id, so unique ids keep tests from sharing groups.
    const QString firstId = uniqueGroupId(QStringLiteral("first"));
    const QString secondId = uniqueGroupId(QStringLiteral("second"));
    ToolGroup* first = manager.createToolGroup(firstId);
    ToolGroup* second = manager.createToolGroup(secondId);
    EXPECT_EQ(manager.createToolGroup(firstId), first) << "an existing id gives the existing group";
    EXPECT_EQ(manager.getToolGroup(secondId), second);
    EXPECT_EQ(manager.getToolGroup(QStringLiteral("no-such-group")), nullptr);
    const QList<QString> ids = manager.groupIds();
    EXPECT_LT(ids.indexOf(firstId), ids.indexOf(secondId));

    const QString viewportId = uniqueGroupId(QStringLiteral("vp"));
    // An empty viewport id and a second join of the same id are both refused. The same viewport
    // may still join another group.
    EXPECT_FALSE(first->addViewport(QString()));
    EXPECT_TRUE(first->addViewport(viewportId));
    EXPECT_FALSE(first->addViewport(viewportId));
    EXPECT_TRUE(second->addViewport(viewportId));
    EXPECT_EQ(first->viewportIds(), QList<QString>{viewportId});
    // A viewport in two groups resolves to the group created first. Once that group drops it, the
    // lookup falls to the second.
    EXPECT_EQ(manager.getToolGroupForViewport(viewportId), first) << "the earlier-created group";
    first->removeViewport(viewportId);
    EXPECT_FALSE(first->hasViewport(viewportId));
    EXPECT_EQ(manager.getToolGroupForViewport(viewportId), second);
    second->removeViewport(viewportId);
    EXPECT_EQ(manager.getToolGroupForViewport(viewportId), nullptr);
}

TEST(State, InteractionFlagsAndEnabledElements)
{
    State& state = State::instance();
    state.setInteractingWithTool(true);
    state.setInteractingToolName(QStringLiteral("Pan"));
    EXPECT_TRUE(state.isInteractingWithTool());
    EXPECT_EQ(state.interactingToolName(), QStringLiteral("Pan"));
    state.setInteractingWithTool(false);
    // Ending the interaction also clears the interacting tool's name.
    EXPECT_TRUE(state.interactingToolName().isEmpty());

    state.setMultiPartToolActive(true);
    EXPECT_TRUE(state.isMultiPartToolActive());
    state.setMultiPartToolActive(false);

    const QString id = uniqueGroupId(QStringLiteral("enabled"));
    // State is shared across tests, so the count is checked relative to its starting size.
    const auto before = state.enabledElements().size();
    render::tools::addEnabledElement(render::events::ViewportEnabledEvent{id});
    render::tools::addEnabledElement(render::events::ViewportEnabledEvent{id});
    render::tools::addEnabledElement(render::events::ViewportEnabledEvent{QString()});
    EXPECT_TRUE(state.isEnabledElement(id));
    // The repeated id and the empty id add nothing, so the count grows by exactly one.
    EXPECT_EQ(state.enabledElements().size(), before + 1);
    render::tools::removeEnabledElement(render::events::ViewportDisabledEvent{id});
    EXPECT_FALSE(state.isEnabledElement(id));
}

// Viewports announced by the engine join a group and leave it when removed, as the tool
// service wires it; a removed viewport is never reached by the group again.
TEST(ToolGroup, EnabledViewportsShowThePrimaryToolsCursor)
{
    // Skips the test where no OpenGL context is available, because the viewports below render.
    REQUIRE_OPENGL();
    registerPlainToolsAs({QStringLiteral("Length"), QStringLiteral("Zoom"), QStringLiteral("Crosshairs")});
    testsupport::TestViewportKinds kinds;
    auto* engine = render::core::RenderingEngine::instance();
    ToolGroup* group = ToolGroupManager::instance().createToolGroup(uniqueGroupId(QStringLiteral("cursor")));
    ASSERT_TRUE(group->addTool(QStringLiteral("Length")));
    ASSERT_TRUE(group->addTool(QStringLiteral("Zoom")));
    ASSERT_TRUE(group->addTool(QStringLiteral("Crosshairs")));
    ASSERT_TRUE(group->setToolActive(QStringLiteral("Length"), {kPrimary}));

    // The wiring vector keeps both listener subscriptions for the rest of the test.
    std::vector<render::events::Subscription> wiring;
    wiring.push_back(engine->eventTarget().addEventListener<render::events::ViewportEnabledEvent>(
        [group](const render::events::ViewportEnabledEvent& e) {
            render::tools::addEnabledElement(e);
            group->addViewport(e.viewportId);
        }));
    wiring.push_back(engine->eventTarget().addEventListener<render::events::ViewportDisabledEvent>(
        [group](const render::events::ViewportDisabledEvent& e) {
            render::tools::removeEnabledElement(e);
            group->removeViewport(e.viewportId);
        }));

    // Adding a viewport to the engine fires the enabled event, and the listener turns it into
    // group membership in the order added.
    ASSERT_TRUE(engine->addViewport(QStringLiteral("stack-8-1"), render::core::RenderViewportType::Stack));
    ASSERT_TRUE(engine->addViewport(QStringLiteral("stack-8-2"), render::core::RenderViewportType::Stack));
    EXPECT_EQ(group->viewportIds(), (QList<QString>{"stack-8-1", "stack-8-2"}));
    EXPECT_TRUE(State::instance().isEnabledElement(QStringLiteral("stack-8-2")));
    testsupport::TestViewport* first = kinds.viewport(QStringLiteral("stack-8-1"));
    testsupport::TestViewport* second = kinds.viewport(QStringLiteral("stack-8-2"));

    // This is the cursor Length should show as primary: the SVG cursor in this color, drawn as a
    // bitmap with its hot spot at 8, 8.
    const QCursor length = *render::tools::cursors::getDefinedSVGCursor(QStringLiteral("Length"), true, QColor(26, 212, 255));
    for (auto* viewport : {first, second}) {
        EXPECT_EQ(viewport->cursor().shape(), Qt::BitmapCursor);
        EXPECT_EQ(viewport->cursor().pixmap().toImage(), length.pixmap().toImage());
        EXPECT_EQ(viewport->cursor().hotSpot(), QPoint(8, 8));
    }

    // Removing one: the group forgets it and never sets its cursor again.
    ASSERT_TRUE(engine->removeViewport(QStringLiteral("stack-8-2")));
    EXPECT_EQ(group->viewportIds(), QList<QString>{"stack-8-1"});
    EXPECT_FALSE(State::instance().isEnabledElement(QStringLiteral("stack-8-2")));
    group->setToolActive(QStringLiteral("Zoom"), {kPrimary});
    // Making Zoom primary changes the cursor only on the viewport still in the group; the removed
    // one keeps the Length cursor.
    EXPECT_NE(first->cursor().pixmap().toImage(), length.pixmap().toImage());
    EXPECT_EQ(second->cursor().pixmap().toImage(), length.pixmap().toImage());
    // The group ignores an id it no longer holds, so the cross cursor never reaches the removed
    // viewport.
    group->applyCursorToViewport(QStringLiteral("stack-8-2"), QStringLiteral("Crosshairs"), QCursor(Qt::CrossCursor));
    EXPECT_EQ(second->cursor().shape(), Qt::BitmapCursor) << "an id the engine forgot is not reached";

    // No SVG cursor for Crosshairs: the arrow; none for the viewport outside the group either.
    group->setViewportCursorByToolName(QStringLiteral("stack-8-1"), QStringLiteral("Crosshairs"));
    // Crosshairs has no SVG cursor, so the viewport falls back to the arrow.
    EXPECT_EQ(first->cursor().shape(), Qt::ArrowCursor);
    group->setViewportCursorByToolName(QStringLiteral("stack-8-2"), QStringLiteral("Zoom"));
    // The call does nothing for a viewport outside the group.
    EXPECT_EQ(second->cursor().pixmap().toImage(), length.pixmap().toImage());

    // Leaving the primary role shows the arrow everywhere.
    group->setToolPassive(QStringLiteral("Zoom"));
    // With no tool primary, the group sets the arrow.
    EXPECT_EQ(first->cursor().shape(), Qt::ArrowCursor);
    ASSERT_TRUE(engine->removeViewport(QStringLiteral("stack-8-1")));
    EXPECT_TRUE(group->viewportIds().isEmpty());
}

TEST(ToolGroup, CursorNamesAndFallbacks)
{
    // An empty tool name gives the arrow.
    EXPECT_EQ(ToolGroup::getCursorForToolName(QString()).shape(), Qt::ArrowCursor);
    for (const char* brush : {"Brush", "Eraser", "SphereBrush", "SphereEraser"}) {
        // The brush and eraser names hide the system cursor, since the overlay draws the brush
        // outline instead.
        EXPECT_EQ(ToolGroup::getCursorForToolName(QString::fromLatin1(brush)).shape(), Qt::BlankCursor) << brush;
    }
    EXPECT_EQ(ToolGroup::getCursorForToolName(QStringLiteral("StackScroll")).shape(), Qt::ArrowCursor);
    const QCursor zoom = ToolGroup::getCursorForToolName(QStringLiteral("Zoom"));
    EXPECT_EQ(zoom.shape(), Qt::BitmapCursor);
    // Zoom's SVG cursor is rendered as a 32 × 32 bitmap.
    EXPECT_EQ(zoom.pixmap().size(), QSize(32, 32));
}

TEST(ToolGroup, BrushCursorDependsOnTheViewportHavingAnImage)
{
    REQUIRE_OPENGL();
    registerPlainToolsAs({QStringLiteral("Brush")});
    auto* engine = render::core::RenderingEngine::instance();
    ToolGroup* group = ToolGroupManager::instance().createToolGroup(uniqueGroupId(QStringLiteral("brush")));
    ASSERT_TRUE(group->addTool(QStringLiteral("Brush")));
    const QString withImage = QStringLiteral("stack-9-1");
    const QString empty = QStringLiteral("stack-9-2");
    ASSERT_TRUE(engine->addViewport(withImage, render::core::RenderViewportType::Stack));
    ASSERT_TRUE(engine->addViewport(empty, render::core::RenderViewportType::Stack));
    std::unique_ptr<render::core::StackViewport> shown(engine->getStackViewport(withImage));
    std::unique_ptr<render::core::StackViewport> blank(engine->getStackViewport(empty));
    // One cached image id is enough to give the first viewport an image; the second stays empty.
    const QList<QString> ids = stacktest::cachedStack(1);
    shown->resize(120, 100);
    shown->show();
    shown->setStack(ids, 0);
    // Waiting until the image is shown matters because the brush cursor choice depends on the
    // viewport having an image.
    ASSERT_TRUE(stacktest::waitShown(*shown, ids.first()));
    group->addViewport(withImage);
    group->addViewport(empty);

    render::core::Viewport::BrushCursorActorStyle outline;
    for (render::core::Viewport* viewport : {static_cast<render::core::Viewport*>(shown.get()),
                                             static_cast<render::core::Viewport*>(blank.get())}) {
        // The same default-styled outline is placed on both viewports before Brush is activated,
        // so the difference below comes only from the image.
        viewport->upsertBrushCursorActor(QStringLiteral("Brush"), QPointF(20, 20), outline);
    }
    group->setToolActive(QStringLiteral("Brush"), {kPrimary});
    EXPECT_EQ(shown->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(shown->annotationOverlay()->brushCursorItems().size(), 1) << "the outline stays";
    // Without an image the Brush cursor falls back to the arrow, and that viewport's outline is
    // removed.
    EXPECT_EQ(blank->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(blank->annotationOverlay()->brushCursorItems().isEmpty());

    // Any other tool's cursor removes the outline from the viewport with the image too.
    registerPlainToolsAs({QStringLiteral("Zoom")});
    ASSERT_TRUE(group->addTool(QStringLiteral("Zoom")));
    group->setToolPassive(QStringLiteral("Brush"));
    // Making Brush passive with Zoom added shows the arrow on the viewport with the image and
    // removes its outline.
    EXPECT_TRUE(shown->annotationOverlay()->brushCursorItems().isEmpty());
    EXPECT_EQ(shown->cursor().shape(), Qt::ArrowCursor);

    // The viewports leave the group before the engine removes them.
    group->removeViewport(withImage);
    group->removeViewport(empty);
    engine->removeViewport(withImage);
    engine->removeViewport(empty);
}
