// The segmentation rendering engine and its listeners: merged queued renders, immediate
// renders of a changed representation, and what each event redraws.

#include "render/tools/eventListeners/segmentation/SegmentationEventListeners.h"
#include "render/tools/stateManagement/segmentation/SegmentationRenderingEngine.h"
#include "tests/render/TestViewport.h"
#include "tests/render/tools/segmentation/SegmentationTestSupport.h"
#include "tests/support/FutureWait.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace segtest;
using render::core::RenderViewportType;
using seg::SegmentationRenderingEngine;

namespace {

// Viewport ids registered with the rendering engine. Events name them as
// rendered:viewport:segmentation:type, with type 0 for labelmap and 1 for contour.
const QString kStack = QStringLiteral("stack-1-1");
const QString kMpr = QStringLiteral("mpr-1-1");

// Two test viewports in the engine, segmentation "S" shown in both and "T" in the first.
class SegmentationRenderingTest : public SegmentationStateTest {
protected:
    // Registers both viewports and shows S as a labelmap in both and T as a contour in the stack
    // viewport. It then drains events and zeroes the refresh counters, so each test counts only
    // its own redraws.
    void SetUp() override
    {
        SegmentationStateTest::SetUp();
        // Handles events left by the base setup before the viewports are added.
        testsupport::drainEvents();
        auto* engine = render::core::RenderingEngine::instance();
        ASSERT_TRUE(engine->addViewport(kStack, RenderViewportType::Stack));
        ASSERT_TRUE(engine->addViewport(kMpr, RenderViewportType::Volume));
        addLabelmap("S");
        addLabelmap("T");
        ASSERT_TRUE(
            manager().addSegmentationRepresentation(kStack, "S", SegmentationRepresentationType::Labelmap, 0, true));
        ASSERT_TRUE(
            manager().addSegmentationRepresentation(kStack, "T", SegmentationRepresentationType::Contour, 0, true));
        ASSERT_TRUE(
            manager().addSegmentationRepresentation(kMpr, "S", SegmentationRepresentationType::Labelmap, 0, true));
        testsupport::drainEvents();
        stack()->refreshCount = 0;
        mpr()->refreshCount = 0;
    }

    // Drains first, so no queued render runs after the base teardown.
    void TearDown() override
    {
        testsupport::drainEvents();
        SegmentationStateTest::TearDown();
    }

    // kinds_ hands back the test viewport registered under each id.
    testsupport::TestViewport* stack() { return kinds_.viewport(kStack); }
    testsupport::TestViewport* mpr() { return kinds_.viewport(kMpr); }
    SegmentationRenderingEngine& engine() { return SegmentationRenderingEngine::instance(); }

    // Keeps only the rendered events.
    static QStringList rendered(const QStringList& events) { return events.filter(QStringLiteral("rendered:")); }

    testsupport::TestViewportKinds kinds_;
};

} // namespace

TEST_F(SegmentationRenderingTest, RequestsWithinOneTurnRenderEachViewportOnce)
{
    SegmentationEventLog log;
    // Four requests arrive within one turn: three name S and one names the stack viewport. They
    // merge into one flagged set, {stack, mpr}, and one queued pass.
    for (int i = 0; i < 3; ++i) engine().renderSegmentation("S");
    engine().renderSegmentationsForViewport(kStack);
    EXPECT_TRUE(engine().renderPending());
    EXPECT_EQ(engine().flaggedViewportIds(), (QSet<QString>{kStack, kMpr}));
    EXPECT_TRUE(log.entries.isEmpty()) << "nothing is drawn before the queued call";

    // The single queued pass refreshes each viewport once despite the four requests.
    testsupport::drainEvents();
    QStringList events = rendered(log.take());
    events.sort();
    EXPECT_EQ(events, (QStringList{"rendered:mpr-1-1:S:0", "rendered:stack-1-1:S:0", "rendered:stack-1-1:T:1"}))
        << "one event per representation, contours included";
    EXPECT_EQ(stack()->refreshCount, 1);
    EXPECT_EQ(mpr()->refreshCount, 1);
    EXPECT_FALSE(engine().renderPending());
    EXPECT_TRUE(engine().flaggedViewportIds().isEmpty());

    // An empty viewport id flags every viewport that shows anything; a viewport the
    // rendering engine does not know is skipped.
    manager().addSegmentationRepresentation("unknown-vp", "S", SegmentationRepresentationType::Labelmap, 0, true);
    // Flags stack, mpr and unknown-vp, three in all. unknown-vp is skipped when drawn, so the same
    // three rendered events appear as before.
    seg::triggerSegmentationRender(QString());
    EXPECT_EQ(engine().flaggedViewportIds().size(), 3);
    testsupport::drainEvents();
    EXPECT_EQ(rendered(log.take()).size(), 3);
}

TEST_F(SegmentationRenderingTest, ChangedRepresentationRendersItsViewportAtOnce)
{
    SegmentationEventLog log; // first, so it sees each event before the listeners react
    const auto subscriptions = render::tools::eventListeners::segmentation::subscribeSegmentationEventListeners(
        render::core::RenderingEngine::instance()->eventTarget());
    engine().renderSegmentation("S"); // flags both viewports
    // Hiding a segment raises the representation event. The subscribed listener draws the stack
    // viewport at once and unflags it, leaving only mpr for the queued pass.
    ASSERT_TRUE(manager().setSegmentIndexVisibility(kStack, "S", 1, false, SegmentationRepresentationType::Labelmap));
    EXPECT_EQ(log.take(), (QStringList{"rep:stack-1-1:S:0", "rendered:stack-1-1:S:0", "rendered:stack-1-1:T:1"}))
        << "rendered inside the raising operation";
    EXPECT_EQ(engine().flaggedViewportIds(), QSet<QString>{kMpr});

    testsupport::drainEvents();
    EXPECT_EQ(log.take(), QStringList{"rendered:mpr-1-1:S:0"}) << "the queued call skips the viewport done already";
    // The stack viewport was refreshed by the immediate render and not again by the queued pass.
    EXPECT_EQ(stack()->refreshCount, 1);
    EXPECT_EQ(mpr()->refreshCount, 1);

    // A modified segmentation is rendered later, merged; a removed one redraws nothing.
    ASSERT_TRUE(manager().updateSegmentLabel("S", 1, "Liver"));
    ASSERT_TRUE(manager().updateSegmentationLabel("S", "Organs"));
    EXPECT_EQ(log.take(), (QStringList{"modified:S", "modified:S"}));
    testsupport::drainEvents();
    EXPECT_EQ(rendered(log.take()).size(), 3);
    // The removal queues nothing and raises only its own event.
    ASSERT_TRUE(manager().removeSegmentation("T"));
    EXPECT_FALSE(engine().renderPending());
    testsupport::drainEvents();
    EXPECT_EQ(log.take(), QStringList{"removed:T"});
}

TEST_F(SegmentationRenderingTest, DataModifiedOfAnUnshownSegmentationQueuesNothing)
{
    const auto subscriptions = render::tools::eventListeners::segmentation::subscribeSegmentationEventListeners(
        render::core::RenderingEngine::instance()->eventTarget());
    // U has no representation in any viewport.
    addLabelmap("U");
    // Modified data of a segmentation that no viewport shows flags nothing.
    manager().triggerSegmentationDataModified("U", {0}, 1);
    EXPECT_FALSE(engine().renderPending());
    EXPECT_TRUE(engine().flaggedViewportIds().isEmpty());

    // S is shown in both viewports, so both are flagged.
    manager().triggerSegmentationDataModified("S", {0}, 1);
    EXPECT_TRUE(engine().renderPending());
    EXPECT_EQ(engine().flaggedViewportIds(), (QSet<QString>{kStack, kMpr}));
}

TEST_F(SegmentationRenderingTest, CallsFromOtherThreadsArePostedToTheGuiThread)
{
    SegmentationEventLog log;
    // Both calls are made off the GUI thread and are posted rather than run.
    std::thread([] {
        SegmentationRenderingEngine::instance().renderSegmentation("S");
        SegmentationRenderingEngine::instance().renderSegmentationsForViewportNow(kStack);
    }).join();
    // Right after join nothing is flagged, since the flagging itself waits for the GUI thread.
    EXPECT_TRUE(engine().flaggedViewportIds().isEmpty()) << "nothing ran on the worker";
    testsupport::drainEvents();
    QStringList events = rendered(log.take());
    events.sort();
    // Each representation of S is drawn once and the stack viewport is refreshed once, although
    // both calls named it.
    EXPECT_EQ(events.count("rendered:stack-1-1:S:0"), 1);
    EXPECT_EQ(events.count("rendered:mpr-1-1:S:0"), 1);
    EXPECT_EQ(stack()->refreshCount, 1);

    // Before-render brings overlays up to date without asking for a render.
    engine().renderSegmentationsForViewportBeforeRender(kMpr);
    EXPECT_EQ(log.take(), QStringList{"rendered:mpr-1-1:S:0"});
    testsupport::drainEvents();
    // The before-render call drew the overlay without asking for a refresh, so the count stays 1.
    EXPECT_EQ(mpr()->refreshCount, 1);
}
