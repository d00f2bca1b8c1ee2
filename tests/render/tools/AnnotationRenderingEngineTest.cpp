// Merged annotation render requests and the render pass of one viewport.

#include "render/core/AnnotationOverlay.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "render/tools/stateManagement/AnnotationRenderingEngine.h"
#include "render/tools/utilities/drawing/TextBoxRegistry.h"
#include "tests/render/TestViewport.h"
#include "tests/render/tools/ToolTestSupport.h"

#include <gtest/gtest.h>

using namespace tooltest;
using render::tools::ToolGroup;
using render::tools::stateManagement::AnnotationRenderingEngine;
namespace sm = render::tools::stateManagement;

namespace {

// Two test viewports (frame of reference "1.2.3", world = 2 x canvas) in one group with
// the drawing test tool, and one viewport outside any group.
class AnnotationRendering : public ::testing::Test {
protected:
    // Registers the test tools and makes three 200 x 160 stack viewports, but only first and
    // second join the group, where the drawing tool is passive. Draining events and then clearing
    // passes() lets renders queued by the setup itself run first, so each test counts only its own
    // passes.
    void SetUp() override
    {
        registerTestTools();
        auto* engine = render::core::RenderingEngine::instance();
        for (const QString& id : {first, second, loose}) {
            // A failed ASSERT returns from SetUp, and the test body is then skipped.
            ASSERT_TRUE(engine->addViewport(id, render::core::RenderViewportType::Stack));
            kinds.viewport(id)->resize(200, 160);
        }
        group = render::tools::ToolGroupManager::instance().createToolGroup(uniqueGroupId(QStringLiteral("render")));
        ASSERT_TRUE(group->addTool(DrawingTestTool::toolName()));
        group->setToolPassive(DrawingTestTool::toolName());
        group->addViewport(first);
        group->addViewport(second);
        // Runs the renders queued by addTool, setToolPassive and addViewport now, before the
        // counts are reset on the next line.
        testsupport::drainEvents();
        DrawingTestTool::passes().clear();
    }

    void TearDown() override
    {
        // Lets any render the test left pending run while first and second are still in the group.
        testsupport::drainEvents();
        group->removeViewport(first);
        group->removeViewport(second);
    }

    // Dereferences the overlay without a check, so id must name a viewport the fixture created.
    const render::core::AnnotationOverlay& overlay(const QString& id) const
    {
        return *kinds.viewport(id)->annotationOverlay();
    }

    // As the first field, this is constructed before the other fields and destroyed after them.
    FreshAnnotationState state;
    testsupport::TestViewportKinds kinds;
    ToolGroup* group = nullptr;
    const QString first = QStringLiteral("render-test-1");
    const QString second = QStringLiteral("render-test-2");
    const QString loose = QStringLiteral("render-test-loose");
};

} // namespace

TEST_F(AnnotationRendering, RequestsInOneTurnGiveOnePassPerViewport)
{
    AnnotationRenderingEngine& engine = AnnotationRenderingEngine::instance();
    // An empty list flags nothing, so no render is scheduled.
    render::tools::triggerAnnotationRenderForViewportIds({});
    EXPECT_FALSE(engine.isRenderPending());

    // Five requests for first, then a list that repeats first and holds an empty id, then a direct
    // renderViewport call: all of them merge into one flagged set of two ids, and the empty id is
    // dropped.
    for (int i = 0; i < 5; ++i) render::tools::triggerAnnotationRenderForViewportIds({first});
    render::tools::triggerAnnotationRenderForViewportIds({second, first, QString()});
    engine.renderViewport(first);
    EXPECT_TRUE(engine.isRenderPending());
    EXPECT_TRUE(DrawingTestTool::passes().isEmpty()) << "nothing is drawn before the event loop turns";
    EXPECT_EQ(engine.flaggedViewportIds(), (QSet<QString>{first, second}));

    // One turn of the loop takes the flagged set, draws each viewport once and clears the set, so
    // five or more requests still give a single pass.
    testsupport::drainEvents();
    EXPECT_FALSE(engine.isRenderPending());
    EXPECT_EQ(DrawingTestTool::passes().value(first), 1);
    EXPECT_EQ(DrawingTestTool::passes().value(second), 1);
    EXPECT_TRUE(engine.flaggedViewportIds().isEmpty());
}

TEST_F(AnnotationRendering, AddingAnAnnotationDrawsItInEveryViewportOfItsGroupKey)
{
    // By the fixture's mapping of world = 2 x canvas, the first point (20, 40, 5) lands at canvas
    // (10, 20), which the check of the line start below expects.
    auto annotation = makeAnnotation(DrawingTestTool::toolName(), QStringLiteral("1.2.3"), {{20, 40, 5}, {100, 80, 5}});
    // The group key "1.2.3" matches the frame of reference of first and second, so adding the
    // annotation flags both for a render.
    const QString uid = sm::addAnnotation(annotation, QStringLiteral("1.2.3"));
    testsupport::drainEvents();
    for (const QString& id : {first, second}) {
        EXPECT_EQ(DrawingTestTool::passes().value(id), 1) << id.toStdString();
        ASSERT_TRUE(overlay(id).lineItems().contains(uid + QStringLiteral("-line")));
        EXPECT_EQ(overlay(id).lineItems().value(uid + QStringLiteral("-line")).start, QPointF(10, 20));
    }
    EXPECT_FALSE(DrawingTestTool::passes().contains(loose)) << "a viewport without tool group draws no tools";

    // An empty group key re-renders nothing.
    DrawingTestTool::passes().clear();
    // The annotation is still stored; only the render request that the key would give is skipped.
    sm::addAnnotation(makeAnnotation(DrawingTestTool::toolName(), QStringLiteral("1.2.3")), QString());
    testsupport::drainEvents();
    EXPECT_TRUE(DrawingTestTool::passes().isEmpty());

    // Removal redraws the group's viewports, and the items go.
    sm::removeAnnotation(uid);
    // Removal flags the same group's viewports: first loses the line item and second gets exactly
    // one new pass after the clear above.
    testsupport::drainEvents();
    EXPECT_FALSE(overlay(first).lineItems().contains(uid + QStringLiteral("-line")));
    EXPECT_EQ(DrawingTestTool::passes().value(second), 1);
}

TEST_F(AnnotationRendering, DisabledToolsDrawNothing)
{
    auto annotation = makeAnnotation(DrawingTestTool::toolName(), QStringLiteral("1.2.3"), {{20, 40, 5}, {100, 80, 5}});
    // Filed with an empty group key, so adding it draws nothing; each case below asks for its own
    // render of first.
    const QString lineId = sm::addAnnotation(annotation, QString()) + QStringLiteral("-line");
    const struct {
        ToolMode mode;
        bool drawn;
    } cases[] = {{ToolMode::Disabled, false}, {ToolMode::Enabled, true}, {ToolMode::Active, true},
                 {ToolMode::Passive, true}, {ToolMode::Disabled, false}};
    for (const auto& c : cases) {
        switch (c.mode) {
        case ToolMode::Disabled: group->setToolDisabled(DrawingTestTool::toolName()); break;
        case ToolMode::Enabled: group->setToolEnabled(DrawingTestTool::toolName()); break;
        case ToolMode::Passive: group->setToolPassive(DrawingTestTool::toolName()); break;
        case ToolMode::Active: group->setToolActive(DrawingTestTool::toolName(), {}); break;
        }
        render::tools::triggerAnnotationRenderForViewportIds({first});
        testsupport::drainEvents();
        EXPECT_EQ(overlay(first).lineItems().contains(lineId), c.drawn) << int(c.mode);
    }
}

TEST_F(AnnotationRendering, APassEmptiesTheTextBoxRegistryAndDropsUndrawnItems)
{
    namespace drawing = render::tools::utilities::drawing;
    // loose belongs to no tool group, so a pass there draws nothing; what the registry and the
    // overlay hold afterwards shows only what the pass clears.
    drawing::registerTextBox(loose, drawing::TextBoxRect{1, 1, 10, 10});
    render::core::Viewport::AnnotationLineActorStyle style;
    kinds.viewport(loose)->upsertLineAnnotationActor(QStringLiteral("stale"), QPointF(1, 1), QPointF(9, 9), style);
    // The checks follow at once without draining events, so triggerRender runs the pass in this
    // call.
    AnnotationRenderingEngine::instance().triggerRender(loose);
    EXPECT_TRUE(drawing::getRegisteredTextBoxes(loose).isEmpty());
    EXPECT_TRUE(overlay(loose).lineItems().isEmpty());
    // No assertion follows; the call only has to return for an id that names no viewport.
    AnnotationRenderingEngine::instance().triggerRender(QStringLiteral("no-such-viewport"));
}

// A viewport removed after it was flagged is skipped by the pass.
TEST_F(AnnotationRendering, RemovedViewportsAreNotReached)
{
    // Both viewports are flagged, but second is then removed from the engine and from the group
    // before the loop turns.
    render::tools::triggerAnnotationRenderForViewportIds({first, second});
    ASSERT_TRUE(render::core::RenderingEngine::instance()->removeViewport(second));
    group->removeViewport(second);
    testsupport::drainEvents();
    EXPECT_EQ(DrawingTestTool::passes().value(first), 1);
    EXPECT_FALSE(DrawingTestTool::passes().contains(second));
}

// A tool asking for a render while it draws starts a new request once the set was taken.
TEST_F(AnnotationRendering, RequestsDuringAPassStartANewOne)
{
    // On a viewport's first pass, where the count is still 0, the tool asks for one more render;
    // on the second pass the count is 1, so it asks for nothing and the chain stops after two
    // passes.
    class RequestingTool : public DrawingTestTool {
    public:
        using DrawingTestTool::DrawingTestTool;
        bool renderAnnotation(const QString& viewportId) override
        {
            if (DrawingTestTool::passes().value(viewportId) == 0) {
                render::tools::triggerAnnotationRenderForViewportIds({viewportId});
            }
            return DrawingTestTool::renderAnnotation(viewportId);
        }
    };
    // The factory makes the tool from its props, so addTool below can build it by the name
    // "TestRequesting".
    render::tools::ToolRegistry::instance().registerFactory(
        QStringLiteral("TestRequesting"), [](ToolProps props) { return std::make_unique<RequestingTool>(std::move(props)); });
    ToolGroup* requesting =
        render::tools::ToolGroupManager::instance().createToolGroup(uniqueGroupId(QStringLiteral("requesting")));
    ASSERT_TRUE(requesting->addTool(QStringLiteral("TestRequesting")));
    requesting->setToolEnabled(QStringLiteral("TestRequesting"));
    requesting->addViewport(loose);

    // The pass starts in the loop; the request made during it comes after the flagged set was
    // taken, so it schedules a second pass, and afterwards nothing is pending or flagged.
    AnnotationRenderingEngine::instance().renderViewport(loose);
    testsupport::drainEvents();
    EXPECT_EQ(DrawingTestTool::passes().value(loose), 2);
    EXPECT_FALSE(AnnotationRenderingEngine::instance().isRenderPending());
    EXPECT_TRUE(AnnotationRenderingEngine::instance().flaggedViewportIds().isEmpty());
    requesting->removeViewport(loose);
}
