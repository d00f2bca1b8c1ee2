// The tool service as the application starts it: the registry, the default annotation look,
// the two tool groups, viewports joining them as the engine enables them, and the tool
// changes the controller asks for.

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/BrushTool.h"
#include "render/tools/stateManagement/AnnotationRenderingEngine.h"
#include "render/tools/stateManagement/config/ToolStyle.h"
#include "render/tools/stateManagement/segmentation/SegmentationApi.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "render/tools/utilities/segmentation/BrushSize.h"
#include "services/settings/SettingService.h"
#include "tests/render/TestViewport.h"
#include "tests/services/tools/ToolServiceTestSupport.h"
#include "tests/support/FutureWait.h"
#include "tests/support/MessageCapture.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

using namespace toolservicetest;
using render::core::RenderViewportType;
using render::tools::utilities::segmentation::getBrushSizeForToolGroup;

namespace {

// Viewports made by the engine under the given ids; removed and deleted at the end.
class EngineViewports {
public:
    // Takes out every viewport still listed when the helper goes out of scope, so views added by a
    // test that stopped early at a failed ASSERT are also removed from the engine and from their
    // tool groups.
    ~EngineViewports()
    {
        for (const QString& id : std::as_const(ids_)) remove(id);
    }
    // Records the id only when the engine accepted the viewport, so the destructor never tries to
    // remove an id the engine refused. The engine's add is also what makes the view join a tool
    // group in the tests below.
    bool add(const QString& id, RenderViewportType type)
    {
        if (!render::core::RenderingEngine::instance()->addViewport(id, type)) return false;
        ids_.append(id);
        return true;
    }
    // The viewport pointer is fetched before removeViewport so it can still be deleted after the
    // engine lets go of it. An id the engine no longer knows is only dropped from the list, which
    // makes a second remove of the same id harmless.
    void remove(const QString& id)
    {
        auto* engine = render::core::RenderingEngine::instance();
        if (render::core::Viewport* viewport = engine->getViewport(id)) {
            engine->removeViewport(id);
            delete viewport;
        }
        ids_.removeAll(id);
    }

private:
    // Ids added through add and not yet removed, in the order they were added.
    QList<QString> ids_;
};

// ToolService is a process-wide singleton, so each test starts by putting back what earlier tests
// may have changed: the default pointer bindings, Length as primary tool, crosshairs off, ruler
// hidden and brush size 25.
class ToolServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startToolService();
        // Back to the state init leaves.
        ToolService::instance().applyImagingPointerShortcutItems(ToolService::defaultImagingPointerBindings());
        ToolService::instance().setPrimaryTool(QStringLiteral("Length"));
        ToolService::instance().setMprCrosshairsEnabled(false);
        ToolService::instance().updateDefaultScaleOverlayVisible(false);
        ToolService::instance().updateDefaultBrushSize(25);
        // Lets queued work from the resets finish before the test body looks at groups or redraw
        // flags.
        testsupport::drainEvents();
    }
};

// One tool's expected state in both groups. An empty mode means the tool is not in that group, and
// its bindings are then expected to be empty as well.
struct Row {
    QString name;
    std::optional<ToolMode> defaultMode; // empty: not in the group
    QList<ToolBinding> defaultBindings;
    std::optional<ToolMode> mprMode;
    QList<ToolBinding> mprBindings;
};

} // namespace

// Walks the table once, checking each tool's mode and bindings per group, and builds the expected
// tool order from the rows present in each group.
TEST_F(ToolServiceTest, InitFillsBothGroupsInTheTablesOrderWithTheirModesAndBindings)
{
    const ToolMode passive = ToolMode::Passive;
    const ToolMode active = ToolMode::Active;
    // Rows are in the order init adds the tools. Only WindowLevel, Pan, Zoom, StackScroll and
    // Length are Active with a binding. ScaleOverlay is only in "default" and Crosshairs only in
    // "mpr", both Disabled, which matches the ruler and crosshairs switches SetUp turns off.
    const QList<Row> rows{
        {QStringLiteral("Bidirectional"), passive, {}, passive, {}},
        {QStringLiteral("EllipticalROI"), passive, {}, passive, {}},
        {QStringLiteral("CircleROI"), passive, {}, passive, {}},
        {QStringLiteral("RectangleROI"), passive, {}, passive, {}},
        {QStringLiteral("ArrowAnnotate"), passive, {}, passive, {}},
        {QStringLiteral("Angle"), passive, {}, passive, {}},
        {QStringLiteral("WindowLevel"), active, {bind(0, 1)}, active, {bind(0, 1)}},
        {QStringLiteral("Pan"), active, {bind(0, 3)}, active, {bind(0, 3)}},
        {QStringLiteral("Zoom"), active, {bind(0, 2)}, active, {bind(0, 2)}},
        {QStringLiteral("StackScroll"), active, {bind(3, 0)}, active, {bind(3, 0)}},
        {QStringLiteral("Length"), active, {bind(0, 0)}, active, {bind(0, 0)}},
        {QStringLiteral("Brush"), passive, {}, passive, {}},
        {QStringLiteral("SphereBrush"), passive, {}, passive, {}},
        {QStringLiteral("Eraser"), passive, {}, passive, {}},
        {QStringLiteral("SphereEraser"), passive, {}, passive, {}},
        {QStringLiteral("SplineROI"), passive, {}, passive, {}},
        {QStringLiteral("SplineContourSegmentationTool"), passive, {}, passive, {}},
        {QStringLiteral("ScaleOverlay"), ToolMode::Disabled, {}, std::nullopt, {}},
        {QStringLiteral("Crosshairs"), std::nullopt, {}, ToolMode::Disabled, {}},
    };
    QList<QString> defaultOrder;
    QList<QString> mprOrder;
    for (const Row& row : rows) {
        // Names the tool in any failure raised inside this loop iteration.
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(modeOf(defaultGroup(), row.name), row.defaultMode);
        EXPECT_EQ(bindingsOf(defaultGroup(), row.name), row.defaultBindings);
        EXPECT_EQ(modeOf(mprGroup(), row.name), row.mprMode);
        EXPECT_EQ(bindingsOf(mprGroup(), row.name), row.mprBindings);
        // Only tools present in a group enter its order list, so the toolNames comparisons below
        // check both which tools each group holds and their order.
        if (row.defaultMode) defaultOrder.append(row.name);
        if (row.mprMode) mprOrder.append(row.name);
    }
    EXPECT_EQ(defaultGroup().toolNames(), defaultOrder);
    EXPECT_EQ(mprGroup().toolNames(), mprOrder);
    // Length is the primary mouse-button tool in both groups after SetUp.
    EXPECT_EQ(defaultGroup().getActivePrimaryMouseButtonTool(), QStringLiteral("Length"));
    EXPECT_EQ(mprGroup().getActivePrimaryMouseButtonTool(), QStringLiteral("Length"));

    // The brush instances are brushes that differ only in their strategy.
    for (ToolGroup* g : {&defaultGroup(), &mprGroup()}) {
        // Four brush instances, each with its own strategy number. Each configuration is compared
        // against a default ToolConfiguration with only brushStrategy set, so any other field that
        // differs fails the check.
        for (const auto& [name, strategy] : {std::pair{QStringLiteral("Brush"), 0}, std::pair{QStringLiteral("SphereBrush"), 2},
                                             std::pair{QStringLiteral("Eraser"), 1}, std::pair{QStringLiteral("SphereEraser"), 3}}) {
            auto* brush = dynamic_cast<render::tools::BrushTool*>(g->getTool(name));
            ASSERT_NE(brush, nullptr) << name.toStdString();
            render::tools::ToolConfiguration expected;
            expected.brushStrategy = strategy;
            EXPECT_EQ(brush->configuration(), expected) << name.toStdString();
            EXPECT_EQ(brush->getToolName(), name);
        }
    }
    // SetUp's update of the brush size reaches "default" only, as CrosshairsRulerAndBrushSize
    // shows. The 25 read for "mpr" is therefore what init sets, not SetUp's call.
    EXPECT_EQ(getBrushSizeForToolGroup(QStringLiteral("default")), 25);
    EXPECT_EQ(getBrushSizeForToolGroup(QStringLiteral("mpr")), 25);

    // The sixteen tools registered in the fixed order.
    const QList<QString> registered = render::tools::ToolRegistry::instance().toolNames();
    // The registry may hold more names than kToolNames in this process, so only its tail is
    // compared. The ASSERT keeps mid from being given a negative start.
    ASSERT_GE(registered.size(), kToolNames.size());
    EXPECT_EQ(registered.mid(registered.size() - kToolNames.size()), kToolNames);

    // The default annotation look: eleven entries set, the other defaults kept.
    const render::tools::ToolStyleConfig styles = render::tools::stateManagement::config::toolStyle().getDefaultToolStyles();
    // Each expected value is compared as a string. A key that is missing reads as an empty string,
    // so it fails instead of being skipped.
    const QList<std::pair<QString, QString>> expectedStyles{
        {QStringLiteral("color"), QStringLiteral("rgba(255, 112, 112, 1)")},
        {QStringLiteral("colorHighlighted"), QStringLiteral("rgba(26, 212, 255, 1)")},
        {QStringLiteral("colorLocked"), QStringLiteral("rgba(255, 152, 77, 1)")},
        {QStringLiteral("colorSelected"), QStringLiteral("rgba(26, 212, 255, 1)")},
        {QStringLiteral("textBoxColor"), QStringLiteral("rgba(255, 112, 112, 1)")},
        {QStringLiteral("textBoxColorHighlighted"), QStringLiteral("rgba(26, 212, 255, 1)")},
        {QStringLiteral("textBoxColorLocked"), QStringLiteral("rgba(255, 152, 77, 1)")},
        {QStringLiteral("textBoxColorSelected"), QStringLiteral("rgba(26, 212, 255, 1)")},
        {QStringLiteral("textBoxFontSize"), QStringLiteral("14px")},
        {QStringLiteral("lineWidth"), QStringLiteral("2")},
        {QStringLiteral("handleRadius"), QStringLiteral("6")},
    };
    for (const auto& [key, value] : expectedStyles) EXPECT_EQ(styles.global.value(key).toString(), value) << key.toStdString();
    // The global style map must keep more keys than the eleven set here.
    EXPECT_GT(styles.global.size(), expectedStyles.size()) << "the framework's other defaults stay";

    // A second init changes nothing: no second listener, no second tool.
    testsupport::MessageCapture messages;
    // A second init must neither add tools again nor register a second engine listener. The order
    // check covers the tools. The single trace line for one new MPR viewport covers the listener,
    // since a doubled listener would log the join twice.
    ToolService::instance().init();
    EXPECT_EQ(defaultGroup().toolNames(), defaultOrder);
    // The helper's destructor removes mpr-3-3 at the end of the test.
    EngineViewports viewports;
    ASSERT_TRUE(viewports.add(QStringLiteral("mpr-3-3"), RenderViewportType::Volume));
    EXPECT_EQ(messages.count(QStringLiteral("MPR_SCROLL_TRACE toolgroup_add viewportId= \"mpr-3-3\"")), 1);
}

// Group membership follows from the engine's add. The stack view joins "default". The mpr- volume
// joins "mpr". The other volume and the 3D volume join neither group.
TEST_F(ToolServiceTest, ViewportsJoinTheGroupOfTheirKindAsTheEngineEnablesThem)
{
    testsupport::MessageCapture messages;
    EngineViewports viewports;
    ASSERT_TRUE(viewports.add(QStringLiteral("stack-2-1"), RenderViewportType::Stack));
    ASSERT_TRUE(viewports.add(QStringLiteral("mpr-1-1"), RenderViewportType::Volume));
    ASSERT_TRUE(viewports.add(QStringLiteral("volume-other-1"), RenderViewportType::Volume));
    ASSERT_TRUE(viewports.add(QStringLiteral("standalone-volume-3d-1"), RenderViewportType::Volume3D));
    EXPECT_TRUE(defaultGroup().hasViewport(QStringLiteral("stack-2-1")));
    EXPECT_FALSE(mprGroup().hasViewport(QStringLiteral("stack-2-1")));
    EXPECT_TRUE(mprGroup().hasViewport(QStringLiteral("mpr-1-1")));
    EXPECT_FALSE(defaultGroup().hasViewport(QStringLiteral("mpr-1-1")));
    for (const QString& none : {QStringLiteral("volume-other-1"), QStringLiteral("standalone-volume-3d-1")}) {
        EXPECT_FALSE(defaultGroup().hasViewport(none)) << none.toStdString();
        EXPECT_FALSE(mprGroup().hasViewport(none)) << none.toStdString();
    }
    // Exactly one join trace is logged, the one for mpr-1-1. The expected count is read after the
    // joins, so it is the group's current size.
    EXPECT_EQ(messages.lines(QtDebugMsg, QStringLiteral("MPR_SCROLL_TRACE toolgroup_add")),
              QStringList{QStringLiteral("MPR_SCROLL_TRACE toolgroup_add viewportId= \"mpr-1-1\" groupId= \"mpr\" viewportCount= %1")
                              .arg(mprGroup().viewportIds().size())});

    // Removal goes by the id alone: "mpr-" ids leave only "mpr", all others only "default".
    ToolService::instance().addViewportToDefaultToolGroup(QStringLiteral("mpr-odd"));
    // Views are placed in the group their id does not match. Removal then leaves both in place,
    // which shows that removal chooses the group by the id's prefix only.
    mprGroup().addViewport(QStringLiteral("stack-odd"));
    ToolService::instance().removeViewportFromMatchedToolGroup(QStringLiteral("mpr-odd"));
    ToolService::instance().removeViewportFromMatchedToolGroup(QStringLiteral("stack-odd"));
    EXPECT_TRUE(defaultGroup().hasViewport(QStringLiteral("mpr-odd")));
    EXPECT_TRUE(mprGroup().hasViewport(QStringLiteral("stack-odd")));
    // Stray ids are removed by hand so that later tests see groups without them.
    defaultGroup().removeViewport(QStringLiteral("mpr-odd"));
    mprGroup().removeViewport(QStringLiteral("stack-odd"));

    // Removal through the engine takes each view out of the group it joined.
    viewports.remove(QStringLiteral("mpr-1-1"));
    viewports.remove(QStringLiteral("stack-2-1"));
    EXPECT_FALSE(mprGroup().hasViewport(QStringLiteral("mpr-1-1")));
    EXPECT_FALSE(defaultGroup().hasViewport(QStringLiteral("stack-2-1")));
}

// Making WindowLevel primary turns the previous primary, Length, Passive and takes away its
// bindings. WindowLevel keeps its own binding and gains Length's bind(0, 0) after it.
TEST_F(ToolServiceTest, ThePrimaryToolMovesBetweenToolsAndGivesPointerBindingsBack)
{
    ToolService& tools = ToolService::instance();
    EXPECT_TRUE(tools.setPrimaryTool(QStringLiteral("WindowLevel")));
    for (ToolGroup* g : {&defaultGroup(), &mprGroup()}) {
        EXPECT_EQ(modeOf(*g, QStringLiteral("Length")), ToolMode::Passive);
        EXPECT_TRUE(bindingsOf(*g, QStringLiteral("Length")).isEmpty());
        EXPECT_EQ(modeOf(*g, QStringLiteral("WindowLevel")), ToolMode::Active);
        EXPECT_EQ(bindingsOf(*g, QStringLiteral("WindowLevel")), (QList<ToolBinding>{bind(0, 1), bind(0, 0)}));
        EXPECT_EQ(g->getActivePrimaryMouseButtonTool(), QStringLiteral("WindowLevel"));
    }
    // A second call with the current primary still returns true and does not append bind(0, 0)
    // again.
    EXPECT_TRUE(tools.setPrimaryTool(QStringLiteral("WindowLevel"))) << "again: nothing changes";
    EXPECT_EQ(bindingsOf(defaultGroup(), QStringLiteral("WindowLevel")), (QList<ToolBinding>{bind(0, 1), bind(0, 0)}));

    // Switching back gives bind(0, 0) to Length again, and WindowLevel stays Active with only its
    // own binding.
    EXPECT_TRUE(tools.setPrimaryTool(QStringLiteral("Length")));
    for (ToolGroup* g : {&defaultGroup(), &mprGroup()}) {
        EXPECT_EQ(modeOf(*g, QStringLiteral("WindowLevel")), ToolMode::Active);
        EXPECT_EQ(bindingsOf(*g, QStringLiteral("WindowLevel")), QList<ToolBinding>{bind(0, 1)});
        EXPECT_EQ(bindingsOf(*g, QStringLiteral("Length")), QList<ToolBinding>{bind(0, 0)});
        EXPECT_EQ(g->getActivePrimaryMouseButtonTool(), QStringLiteral("Length"));
    }

    // Tools of one group only.
    EXPECT_TRUE(tools.setPrimaryTool(QStringLiteral("ScaleOverlay")));
    EXPECT_EQ(defaultGroup().getActivePrimaryMouseButtonTool(), QStringLiteral("ScaleOverlay"));
    EXPECT_EQ(mprGroup().getActivePrimaryMouseButtonTool(), QStringLiteral("Length"));
    EXPECT_TRUE(tools.setPrimaryTool(QStringLiteral("Crosshairs")));
    EXPECT_EQ(mprGroup().getActivePrimaryMouseButtonTool(), QStringLiteral("Crosshairs"));
    EXPECT_EQ(defaultGroup().getActivePrimaryMouseButtonTool(), QStringLiteral("ScaleOverlay"));

    // Brush instances, then names no group holds.
    EXPECT_TRUE(tools.setPrimaryTool(QStringLiteral("SphereEraser")));
    EXPECT_EQ(defaultGroup().getActivePrimaryMouseButtonTool(), QStringLiteral("SphereEraser"));
    EXPECT_EQ(mprGroup().getActivePrimaryMouseButtonTool(), QStringLiteral("SphereEraser"));
    // An unknown name and an empty name both return false, and the current primary in each group
    // stays as it was.
    EXPECT_FALSE(tools.setPrimaryTool(QStringLiteral("NoSuchTool")));
    EXPECT_FALSE(tools.setPrimaryTool(QString()));
    EXPECT_EQ(defaultGroup().getActivePrimaryMouseButtonTool(), QStringLiteral("SphereEraser"));
}

// The trace lines appear only while DICOM_BRUSH_TRACE is set. The first two switches, made with it
// unset, must log nothing.
TEST_F(ToolServiceTest, BrushTraceLinesOfPrimaryToolChangesOnlyWithTheSwitch)
{
    testsupport::MessageCapture messages;
    // Unset first, in case the run's own environment already has the variable.
    qunsetenv("DICOM_BRUSH_TRACE");
    ToolService::instance().setPrimaryTool(QStringLiteral("Brush"));
    ToolService::instance().setPrimaryTool(QStringLiteral("Crosshairs"));
    EXPECT_EQ(messages.count(QStringLiteral("BRUSH_DIAG")), 0);

    // An empty value is enough to turn tracing on, so the service checks that the variable is
    // present, not what it contains. Before this point "default" still has Brush as primary,
    // because it holds no Crosshairs, while "mpr" has Crosshairs.
    qputenv("DICOM_BRUSH_TRACE", "");
    ToolService::instance().setPrimaryTool(QStringLiteral("Length"));
    ToolService::instance().setPrimaryTool(QStringLiteral("Length"));
    ToolService::instance().setPrimaryTool(QStringLiteral("Crosshairs"));
    // Unset before the lines are read so that later tests in the process are not traced.
    qunsetenv("DICOM_BRUSH_TRACE");
    const QStringList lines = messages.lines(QtInfoMsg, QStringLiteral("BRUSH_DIAG"));
    // Group sizes are read here for the expected counts. Nothing in this test adds or removes
    // viewports, so they match the sizes at the time of logging.
    const int mprViewports = int(mprGroup().viewportIds().size());
    const int defaultViewports = int(defaultGroup().viewportIds().size());
    // Each call logs one line per group, default first. The switch to Length gives a from/to line
    // per group. Repeating Length gives a line per group naming only the tool. Crosshairs gives a
    // line for "default", which lacks the tool, and a switch line for "mpr".
    EXPECT_EQ(lines,
              (QStringList{
                  QStringLiteral("BRUSH_DIAG 主工具切换 groupId= \"default\" from= \"Brush\" to= \"Length\" success= true "
                                 "viewportCount= %1").arg(defaultViewports),
                  QStringLiteral("BRUSH_DIAG 主工具切换 groupId= \"mpr\" from= \"Crosshairs\" to= \"Length\" success= true "
                                 "viewportCount= %1").arg(mprViewports),
                  QStringLiteral("BRUSH_DIAG 主工具切换跳过: 已是当前主工具 groupId= \"default\" toolName= \"Length\""),
                  QStringLiteral("BRUSH_DIAG 主工具切换跳过: 已是当前主工具 groupId= \"mpr\" toolName= \"Length\""),
                  QStringLiteral("BRUSH_DIAG 主工具切换失败: 工具组缺少工具 groupId= \"default\" toolName= \"Crosshairs\""),
                  QStringLiteral("BRUSH_DIAG 主工具切换 groupId= \"mpr\" from= \"Length\" to= \"Crosshairs\" success= true "
                                 "viewportCount= %1").arg(mprViewports),
              }));
}

// Edits the three pointer shortcuts in the settings: WindowLevel with Option and a right drag, Pan
// with Command and a left drag, and the remaining one switched off. The edits are saved, and
// bindings are derived from the saved copy, not the edited one.
TEST_F(ToolServiceTest, PointerBindingsComeFromTheSavedSettings)
{
    auto& settings = services::SettingService::instance();
    QList<services::ImagingPointerShortcutItem> items = settings.editingImagingPointerShortcutItems();
    ASSERT_EQ(items.size(), 3);
    using services::ImagingPointerAction;
    using services::ImagingPointerModifier;
    using services::ImagingPointerShortcutEvent;
    for (auto& item : items) {
        if (item.event == ImagingPointerShortcutEvent::WindowLevel) {
            item.modifier = ImagingPointerModifier::Option;
            item.action = ImagingPointerAction::RightDrag;
        } else if (item.event == ImagingPointerShortcutEvent::Pan) {
            item.modifier = ImagingPointerModifier::Command;
            item.action = ImagingPointerAction::LeftDrag;
        } else {
            item.modifier = ImagingPointerModifier::None; // switched off
        }
    }
    settings.updateEditingImagingPointerShortcutItems(items);
    ASSERT_TRUE(settings.saveEditingToMemory());

    const QList<services::ImagingPointerToolBindingConfig> bindings =
        services::imagingPointerBindingsFromShortcutItems(settings.savedImagingPointerShortcutItems());
    ASSERT_EQ(bindings.size(), 3);
    for (const auto& binding : bindings) {
        if (binding.toolName == QStringLiteral("WindowLevel")) {
            // A config carrying the numbers 3, 1 becomes the group binding bind(1, 3): the two
            // numbers appear in reversed order. The switched-off Zoom row has enabled false and
            // zeros.
            EXPECT_EQ(binding, (services::ImagingPointerToolBindingConfig{QStringLiteral("WindowLevel"), true, 3, 1}));
        } else if (binding.toolName == QStringLiteral("Pan")) {
            EXPECT_EQ(binding, (services::ImagingPointerToolBindingConfig{QStringLiteral("Pan"), true, 1, 0}));
        } else {
            EXPECT_EQ(binding, (services::ImagingPointerToolBindingConfig{QStringLiteral("Zoom"), false, 0, 0}));
        }
    }

    // Applying the bindings stores them as given. The tools move to the new bindings, Zoom stays
    // Active with no binding at all, and the primary tool is left at Length.
    ToolService::instance().applyImagingPointerShortcutItems(bindings);
    EXPECT_EQ(ToolService::instance().imagingPointerBindings(), bindings);
    for (ToolGroup* g : {&defaultGroup(), &mprGroup()}) {
        EXPECT_EQ(bindingsOf(*g, QStringLiteral("WindowLevel")), QList<ToolBinding>{bind(1, 3)});
        EXPECT_EQ(bindingsOf(*g, QStringLiteral("Pan")), QList<ToolBinding>{bind(0, 1)});
        EXPECT_EQ(modeOf(*g, QStringLiteral("Zoom")), ToolMode::Active);
        EXPECT_TRUE(bindingsOf(*g, QStringLiteral("Zoom")).isEmpty()) << "switched off: no binding at all";
        EXPECT_EQ(g->getActivePrimaryMouseButtonTool(), QStringLiteral("Length"));
    }
    // A pointer tool made primary and then left gets its saved binding back.
    ToolService::instance().setPrimaryTool(QStringLiteral("Pan"));
    ToolService::instance().setPrimaryTool(QStringLiteral("Length"));
    EXPECT_EQ(bindingsOf(defaultGroup(), QStringLiteral("Pan")), QList<ToolBinding>{bind(0, 1)});
    // A record without a tool name is ignored.
    ToolService::instance().applyImagingPointerShortcutItems({{QString(), true, 2, 0}});
    // A record with an empty tool name is skipped, and Pan's binding is unchanged.
    EXPECT_EQ(bindingsOf(defaultGroup(), QStringLiteral("Pan")), QList<ToolBinding>{bind(0, 1)});

    // Puts the settings singleton back to its defaults for later tests in the same process.
    settings.resetEditingToDefault();
    ASSERT_TRUE(settings.saveEditingToMemory());
}

// Covers crosshairs, ruler and brush size. Redraw requests are checked through the annotation
// rendering engine's flagged viewport ids. Each drainEvents call clears those flags, so every
// check after it sees only the new requests.
TEST_F(ToolServiceTest, CrosshairsRulerAndBrushSize)
{
    ToolService& tools = ToolService::instance();
    EngineViewports viewports;
    ASSERT_TRUE(viewports.add(QStringLiteral("mpr-1-1"), RenderViewportType::Volume));
    ASSERT_TRUE(viewports.add(QStringLiteral("mpr-1-2"), RenderViewportType::Volume));
    ASSERT_TRUE(viewports.add(QStringLiteral("stack-1-1"), RenderViewportType::Stack));
    auto& renderer = render::tools::stateManagement::AnnotationRenderingEngine::instance();
    testsupport::drainEvents();

    // Crosshairs on means Passive (drawn, draggable, on no binding); the MPR views redraw.
    EXPECT_TRUE(tools.setMprCrosshairsEnabled(true));
    EXPECT_EQ(modeOf(mprGroup(), QStringLiteral("Crosshairs")), ToolMode::Passive);
    EXPECT_TRUE(renderer.flaggedViewportIds().contains(QStringLiteral("mpr-1-1")));
    EXPECT_TRUE(renderer.flaggedViewportIds().contains(QStringLiteral("mpr-1-2")));
    testsupport::drainEvents();
    // A view joining while they are on is drawn with them, and so are the others.
    ASSERT_TRUE(viewports.add(QStringLiteral("mpr-1-3"), RenderViewportType::Volume));
    EXPECT_TRUE(renderer.flaggedViewportIds().contains(QStringLiteral("mpr-1-1")));
    testsupport::drainEvents();

    // Turning crosshairs off makes them Disabled and flags the MPR views, but not the stack view.
    EXPECT_TRUE(tools.setMprCrosshairsEnabled(false));
    EXPECT_EQ(modeOf(mprGroup(), QStringLiteral("Crosshairs")), ToolMode::Disabled);
    EXPECT_TRUE(renderer.flaggedViewportIds().contains(QStringLiteral("mpr-1-3")));
    EXPECT_FALSE(renderer.flaggedViewportIds().contains(QStringLiteral("stack-1-1")));
    testsupport::drainEvents();
    ASSERT_TRUE(viewports.add(QStringLiteral("mpr-1-4"), RenderViewportType::Volume));
    EXPECT_FALSE(renderer.flaggedViewportIds().contains(QStringLiteral("mpr-1-1")))
        << "while off, a joining view redraws nobody else";
    testsupport::drainEvents();

    // The ruler: Passive when shown, else Disabled, in "default" only.
    tools.updateDefaultScaleOverlayVisible(true);
    EXPECT_TRUE(tools.defaultScaleOverlayVisible());
    EXPECT_EQ(modeOf(defaultGroup(), QStringLiteral("ScaleOverlay")), ToolMode::Passive);
    EXPECT_TRUE(renderer.flaggedViewportIds().contains(QStringLiteral("stack-1-1")));
    EXPECT_FALSE(modeOf(mprGroup(), QStringLiteral("ScaleOverlay")).has_value());
    tools.updateDefaultScaleOverlayVisible(false);
    EXPECT_EQ(modeOf(defaultGroup(), QStringLiteral("ScaleOverlay")), ToolMode::Disabled);

    // The brush size of the palette reaches "default" only; below 1 counts as 1.
    tools.updateDefaultBrushSize(40);
    EXPECT_EQ(getBrushSizeForToolGroup(QStringLiteral("default")), 40);
    EXPECT_EQ(getBrushSizeForToolGroup(QStringLiteral("mpr")), 25);
    tools.updateDefaultBrushSize(0);
    EXPECT_EQ(getBrushSizeForToolGroup(QStringLiteral("default")), 1);
}

// Each refused call returns false: an empty viewport id, an empty segmentation id, an unknown
// viewport, and a 3D volume view, which joins no tool group. None of them may create the
// segmentation.
TEST_F(ToolServiceTest, EnsureLabelmapSegmentationForViewport)
{
    namespace seg = render::tools::stateManagement::segmentation;
    ToolService& tools = ToolService::instance();
    EngineViewports viewports;
    ASSERT_TRUE(viewports.add(QStringLiteral("stack-4-1"), RenderViewportType::Stack));
    ASSERT_TRUE(viewports.add(QStringLiteral("standalone-volume-3d-9"), RenderViewportType::Volume3D));
    const QString id = QStringLiteral("seg-toolservice-1");

    EXPECT_FALSE(tools.ensureLabelmapSegmentationForViewport(QString(), id, QString()));
    EXPECT_FALSE(tools.ensureLabelmapSegmentationForViewport(QStringLiteral("stack-4-1"), QString(), QString()));
    EXPECT_FALSE(tools.ensureLabelmapSegmentationForViewport(QStringLiteral("stack-gone"), id, QString()));
    EXPECT_FALSE(tools.ensureLabelmapSegmentationForViewport(QStringLiteral("standalone-volume-3d-9"), id, QString()));
    EXPECT_FALSE(seg::SegmentationStateManager::instance().hasSegmentation(id));

    // With an empty label the new segmentation is named "Segmentation", segment 1 is made active,
    // and the segmentation becomes the active one for the stack view.
    ASSERT_TRUE(tools.ensureLabelmapSegmentationForViewport(QStringLiteral("stack-4-1"), id, QString()));
    const std::optional<seg::Segmentation> made = seg::state::getSegmentation(id);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->label, QStringLiteral("Segmentation"));
    EXPECT_EQ(seg::segmentIndex::getActiveSegmentIndex(id), 1);
    EXPECT_EQ(seg::activeSegmentation::getActiveSegmentationId(QStringLiteral("stack-4-1")), id);
    QList<int> types;
    for (const auto& representation : seg::state::getViewportSegmentationRepresentations(QStringLiteral("stack-4-1"))) {
        if (representation.segmentationId == id) types.append(int(representation.type));
    }
    // Representation types are sorted so the check does not depend on the order they were added.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (QList<int>{0, 1})) << "a labelmap and a contour representation";
    // A second call reuses the segmentation.
    EXPECT_TRUE(tools.ensureLabelmapSegmentationForViewport(QStringLiteral("stack-4-1"), id, QStringLiteral("Other")));
    EXPECT_EQ(seg::state::getSegmentation(id)->label, QStringLiteral("Segmentation"));
    // The segmentation state is process-wide, so the test removes what it created.
    seg::state::removeSegmentation(id);
}

// Before init: only the ruler switch is kept; run in a process of its own, where nothing has
// started the service yet.
TEST(ToolServiceBeforeInit, OnlyTheRulerSwitchIsKeptAndInitThenHonoursIt)
{
    // Runs this test binary again, filtered to the child test, with the flag variable set.
    // Channels are merged so that the child's failure output shows in the message.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SEREVIN_TEST_TOOL_SERVICE_CHILD"), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ToolServiceBeforeInitChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 alone would also accept a child whose test was skipped. Requiring one passed
    // test makes sure the child body really ran.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST(ToolServiceBeforeInitChild, RunsInAFreshProcess)
{
    // In the normal run this test is skipped and runs only as the child started above.
    if (qEnvironmentVariableIsEmpty("SEREVIN_TEST_TOOL_SERVICE_CHILD")) {
        GTEST_SKIP() << "runs only as the child of ToolServiceBeforeInit";
    }
    ToolService& tools = ToolService::instance();
    // In a fresh process nothing has initialized the singleton yet.
    ASSERT_FALSE(tools.isInitialized());
    // Before init, the crosshairs switch and setPrimaryTool return false, and adding an MPR
    // viewport only logs a skip with reason no_mpr_group.
    EXPECT_FALSE(tools.setMprCrosshairsEnabled(true));
    EXPECT_FALSE(tools.setMprCrosshairsEnabled(false));
    EXPECT_FALSE(tools.setPrimaryTool(QStringLiteral("Length")));
    testsupport::MessageCapture messages;
    tools.addViewportToMprToolGroup(QStringLiteral("mpr-1-1"));
    EXPECT_EQ(messages.lines(QtDebugMsg, QStringLiteral("MPR_SCROLL_TRACE")),
              QStringList{QStringLiteral("MPR_SCROLL_TRACE toolgroup_add_skip viewportId= \"mpr-1-1\" reason=no_mpr_group")});
    // The ruler switch is remembered even though no "default" group exists yet.
    tools.updateDefaultScaleOverlayVisible(true);
    EXPECT_TRUE(tools.defaultScaleOverlayVisible());
    EXPECT_EQ(group(QStringLiteral("default")), nullptr);

    // After init, ScaleOverlay in "default" is Passive, not the Disabled that the fixture runs
    // see, because init applies the kept switch. "mpr" still holds no ScaleOverlay.
    startToolService();
    ASSERT_TRUE(tools.isInitialized());
    EXPECT_EQ(modeOf(defaultGroup(), QStringLiteral("ScaleOverlay")), ToolMode::Passive);
    EXPECT_FALSE(modeOf(mprGroup(), QStringLiteral("ScaleOverlay")).has_value());
}
