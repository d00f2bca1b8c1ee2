// The "DICOM_LABELMAP_TRACE" line of the data-modified listener, read once per process: each
// case runs this test executable again in a process of its own, with and without the switch.

#include "render/tools/eventListeners/segmentation/SegmentationEventListeners.h"
#include "tests/render/TestViewport.h"
#include "tests/render/tools/segmentation/SegmentationTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace segtest;

// Runs only inside the child process started below.
TEST(DISABLED_SegmentationTraceChild, OneDataModifiedEventForTwoViewports)
{
    testsupport::TestViewportKinds kinds;
    auto* engine = render::core::RenderingEngine::instance();
    ASSERT_TRUE(engine->addViewport("stack-1-1", render::core::RenderViewportType::Stack));
    ASSERT_TRUE(engine->addViewport("mpr-1-1", render::core::RenderViewportType::Volume));
    auto& manager = seg::SegmentationStateManager::instance();
    ASSERT_TRUE(manager.addSegmentation(seg::helpers::createLabelmapSegmentation("seg-trace", "Trace"), true));
    // unknown-1 is never added to the engine, yet it is still given a representation, which brings
    // the viewport count in the traced line to three.
    for (const char* id : {"stack-1-1", "mpr-1-1", "unknown-1"}) {
        ASSERT_TRUE(
            manager.addSegmentationRepresentation(id, "seg-trace", SegmentationRepresentationType::Labelmap, 0, true));
    }
    // The listeners are subscribed only after the setup, so only the data-modified call below
    // reaches them; subscriptions keeps them registered until the test body ends.
    const auto subscriptions =
        render::tools::eventListeners::segmentation::subscribeSegmentationEventListeners(engine->eventTarget());
    // Three slices (3, 4 and 5) with segment index 1; the traced line reports modifiedSlices= 3,
    // the number of slices passed.
    manager.triggerSegmentationDataModified("seg-trace", {3, 4, 5}, 1);
}

TEST(SegmentationTraceTest, DataModifiedLineOnlyWhenTheSwitchIsSet)
{
    const auto run = [](bool traceSet) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Any inherited value of the switch is removed first, so the run without it does not
        // depend on the parent's environment.
        environment.remove(QStringLiteral("DICOM_LABELMAP_TRACE"));
        if (traceSet) environment.insert(QStringLiteral("DICOM_LABELMAP_TRACE"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        // Merging stdout and stderr lets one readAll see both the test summary and the traced
        // line, whichever stream each is written to.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Starts this same executable again with a filter that selects only the disabled child
        // test and allows it to run.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=DISABLED_SegmentationTraceChild.*")});
        // Waits at most 120000 ms, that is two minutes, for the child to exit.
        EXPECT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return output;
    };
    const QString line =
        QStringLiteral("分割数据修改事件: segmentationId= \"seg-trace\" viewportCount= 3 modifiedSlices= 3");
    EXPECT_FALSE(run(false).contains(QStringLiteral("分割数据修改事件")));
    const QString traced = run(true);
    EXPECT_TRUE(traced.contains(line)) << traced.toStdString();
    // Exactly one traced line: a single data-modified event is logged once, even though three
    // viewports hold the segmentation.
    EXPECT_EQ(traced.count(QStringLiteral("分割数据修改事件")), 1);
}
