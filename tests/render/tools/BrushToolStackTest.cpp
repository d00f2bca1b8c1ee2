// The brush in a shown stack viewport over a generated 10-slice CT series (64 x 64, 1 mm):
// painting a volume labelmap through the reference volume's geometry, what happens when the
// volume cache has dropped that volume, and stack labelmap images.

#include "render/cache/VolumeAssembly.h"
#include "render/core/stack/StackViewport.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/tools/BrushToolTestSupport.h"

#include <QTemporaryDir>

#include <cmath>

using namespace brushtest;
using render::core::StackViewport;
using render::tools::ToolEvent;

namespace {

// Exercises the brush on a stack viewport that shows image 4 of ten written CT files, whose cached
// volume also gives the volume labelmap its geometry. The fixture writes the series, builds the
// image ids, caches the volume and shows the stack. Each test then adds a segmentation, clicks or
// calls the brush callbacks directly, and reads the labels and the filtered event log. The pointer
// below points at a test's warning list only while captureWarnings is installed as the Qt message
// handler.
QStringList* capturedWarnings = nullptr;

// Appends only warning-level messages, and only while a list is set, so other output and anything
// logged after the pointer is cleared goes nowhere.
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg && capturedWarnings) capturedWarnings->append(message);
}

class BrushOnStack : public BrushFixture {
protected:
    void SetUp() override
    {
        BrushFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(folder.isValid());
        // An empty string from the writer means every file was written; any other text fails
        // set-up.
        ASSERT_EQ(tooltest::writeCtSeries(folder.path(), 10, 64, 64, 1.0), QString());
        for (int k = 0; k < 10; ++k) {
            ids.append(data::dicom::wadouri::buildFileImageId(folder.filePath(QStringLiteral("ct%1.dcm").arg(k)), 1));
        }
        volumeId = stacktest::uniqueId(QStringLiteral("streamingImageVolume"), QStringLiteral("brush"));
        ASSERT_TRUE(loadVolume());
        stack = place<StackViewport>(QStringLiteral("stack-brush-1"), RenderViewportType::Stack, 0);
        ASSERT_NE(stack, nullptr);
        stack->setStack(ids, 4);
        ASSERT_TRUE(stacktest::waitShown(*stack, ids.at(4)));
    }

    // Reports failure on a timeout after 120000 ms or on a result count other than one. The id is
    // appended once, so the reload in the eviction test leaves a single entry for TearDown to
    // remove from the cache.
    bool loadVolume()
    {
        auto future = render::cache::createAndCacheVolume(volumeId, ids);
        if (!testsupport::waitForFuture(future, 120000) || future.resultCount() != 1) return false;
        if (!volumeIds.contains(volumeId)) volumeIds.append(volumeId);
        return true;
    }

    void showSegmentation()
    {
        ASSERT_TRUE(seg::addLabelmapRepresentationToViewport(stack->id(), segmentationId, -1, true));
        seg::SegmentationRenderingEngine::instance().renderSegmentationsForViewportNow(stack->id());
        // The render window takes the widget's size once shown and rendered.
        screentest::settle();
        // Discards the events raised while setting up, so a test's first brushEvents call sees
        // only its own stroke.
        log.take();
    }

    // Rounds to a whole pixel, so a mouse click lands near the voxel centre but not exactly on it.
    QPoint pixelOf(double column, double row) const
    {
        return stack->worldToCanvas(*stack->indexToWorld({column, row, 0}))->toPoint();
    }

    // Keeps the unrounded canvas point, for calling the callbacks directly without a mouse. Unlike
    // the volume fixture, it leaves startPoint and lastPoint unset.
    ToolEvent exactlyAt(double column, double row) const
    {
        ToolEvent event;
        event.viewportId = stack->id();
        event.currentPoint.world = stack->indexToWorld({column, row, 0});
        event.currentPoint.canvas = *stack->worldToCanvas(*event.currentPoint.world);
        return event;
    }

    // With slice set, counts only indices whose quotient by sliceSize equals it; for sliceSize 64
    // * 64 and slice 4 that is indices 16384 to 20479. Passing a slice needs a positive sliceSize.
    static int count(const QList<int>& values, int value, int sliceSize = 0, int slice = -1)
    {
        int n = 0;
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (slice >= 0 && i / sliceSize != slice) continue;
            n += values.at(i) == value ? 1 : 0;
        }
        return n;
    }

    QTemporaryDir folder;
    QList<QString> ids;
    QString volumeId;
    StackViewport* stack = nullptr;
};

} // namespace

TEST_F(BrushOnStack, AStackImagePaintsItsSliceOfTheVolumeLabelmap)
{
    addVolumeSegmentation(volumeId, {64, 64, 10}, {});
    showSegmentation();
    click(stack, pixelOf(10, 10));
    // 29 is the number of voxel centres within 3 of the click in one plane: 7 in the centre
    // column, 5 in each column one or two away, and 1 in each column three away.
    EXPECT_EQ(count(labels(), 1), 29);
    EXPECT_EQ(count(labels(), 1, 64 * 64, 4), 29);
    // Index 10 + 64 * (10 + 64 * 4) = 16394 is voxel (10, 10, 4), so the stack's image 4 writes
    // slice 4.
    EXPECT_EQ(labels().at(10 + 64 * (10 + 64 * 4)), 1);
    EXPECT_EQ(brushEvents(), (QStringList{QStringLiteral("data:seg-brush:4:1"),
                                          QStringLiteral("edited:seg-brush:stack-brush-1:Brush:1")}));

    screentest::settle();
    shown(*stack, QStringLiteral("brush-stack-volume.png"));
    const QColor painted = screentest::shownPixel(*stack, pixelOf(10, 10));
    const QColor beside = screentest::shownPixel(*stack, pixelOf(10, 20));
    EXPECT_GT(painted.red(), painted.green() + 40) << "segment 1 is red over grey";
    EXPECT_LT(std::abs(beside.red() - beside.green()), 10);

    // A sphere of radius 2 reaches two slices either side in the volume.
    render::tools::utilities::segmentation::setBrushSizeForToolGroup(group->id(), 2);
    makePrimary(QStringLiteral("SphereBrush"));
    const ToolEvent centre = exactlyAt(30, 30);
    ASSERT_TRUE(brush("SphereBrush")->preMouseDownCallback(centre));
    brush("SphereBrush")->mouseUpCallback(centre);
    // The radius 2 ball adds 13 voxels in slice 4, 9 in each of slices 3 and 5, and 1 in each of
    // slices 2 and 6, 33 in all, well clear of the first disc.
    EXPECT_EQ(count(labels(), 1), 29 + 33);
    EXPECT_EQ(brushEvents(), (QStringList{QStringLiteral("data:seg-brush:2,3,4,5,6:1"),
                                          QStringLiteral("edited:seg-brush:stack-brush-1:SphereBrush:1")}));
}

TEST_F(BrushOnStack, AnEvictedReferenceVolumeRefusesTheStrokeVisibly)
{
    addVolumeSegmentation(volumeId, {64, 64, 10}, {});
    showSegmentation();
    // The volume is evicted after the segmentation is shown, so the labelmap still exists but the
    // geometry it is painted through does not.
    render::cache::IImageVolumeCache::instance()->removeVolume(volumeId);

    QStringList warnings;
    capturedWarnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    QTest::mousePress(stack, Qt::LeftButton, Qt::NoModifier, pixelOf(10, 10));
    // Restores the earlier handler before any assertion runs, so only the press's warnings are
    // captured.
    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    QTest::mouseRelease(stack, Qt::LeftButton, Qt::NoModifier, pixelOf(10, 10));
    EXPECT_EQ(count(labels(), 1), 0);
    // Refused for the missing volume, not for a missing segmentation.
    EXPECT_EQ(brushEvents(), QStringList{QStringLiteral("rejected:stack-brush-1:Brush:1")});
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(volumeId)) << warnings[0].toStdString();

    // Loaded again, the volume takes strokes; one that loses it while the button is held
    // keeps the geometry it started with.
    ASSERT_TRUE(loadVolume());
    // This press needs the reloaded volume; the eviction on the next lines then comes in the
    // middle of the stroke.
    QTest::mousePress(stack, Qt::LeftButton, Qt::NoModifier, pixelOf(10, 10));
    ASSERT_TRUE(State::instance().isInteractingWithTool());
    render::cache::IImageVolumeCache::instance()->removeVolume(volumeId);
    for (int step = 1; step <= 5; ++step) dragTo(stack, pixelOf(10 + 2 * step, 10));
    QTest::mouseRelease(stack, Qt::LeftButton, Qt::NoModifier, pixelOf(20, 10));
    // 99 is the number of voxels within 3 of the segment from column 10 to column 20 on row 10: 11
    // columns of 7, plus 11 on each rounded end.
    EXPECT_EQ(count(labels(), 1, 64 * 64, 4), 99);
    EXPECT_EQ(brushEvents().last(), QStringLiteral("edited:seg-brush:stack-brush-1:Brush:1"));
}

TEST_F(BrushOnStack, StackLabelmapImagesTakeCirclesButNoSpheres)
{
    ASSERT_TRUE(manager().addSegmentation(seg::helpers::createLabelmapSegmentation(segmentationId, "Stack"), true));
    // The label image is found through the reference set two lines down, from image 4's id to this
    // id.
    const QString labelmapId = QStringLiteral("labelmap:") + ids.at(4);
    ASSERT_TRUE(manager().ensureStackLabelmapImage(segmentationId, labelmapId, 64, 64));
    manager().setLabelmapImageIdReference(segmentationId, ids.at(4), labelmapId);
    showSegmentation();
    // Fetches the data on each call, so each check sees the pixels as they are at that moment.
    const auto pixels = [&] { return *manager().stackLabelmapScalarData(segmentationId, labelmapId); };

    click(stack, pixelOf(10, 10));
    EXPECT_EQ(count(pixels(), 1), 29);
    // Index 10 + 64 * 10 = 650 is pixel (10, 10) of the 64 by 64 label image.
    EXPECT_EQ(pixels().at(10 + 64 * 10), 1);
    // A single label image reports its edit as slice 0.
    EXPECT_EQ(brushEvents(), (QStringList{QStringLiteral("data:seg-brush:0:1"),
                                          QStringLiteral("edited:seg-brush:stack-brush-1:Brush:1")}));

    makePrimary(QStringLiteral("SphereBrush"));
    const ToolEvent centre = exactlyAt(30, 30);
    EXPECT_TRUE(brush("SphereBrush")->preMouseDownCallback(centre)) << "the stroke starts";
    brush("SphereBrush")->mouseUpCallback(centre);
    EXPECT_EQ(count(pixels(), 1), 29) << "but a stack image takes no ball";
    EXPECT_TRUE(brushEvents().isEmpty());

    // An image without a label image of its own has nothing to edit.
    makePrimary(QStringLiteral("Brush"));
    // Image 5 has no reference to a label image, so the press is rejected with segment 0 and the
    // pixels keep their 29.
    stack->scroll(1, false);
    ASSERT_TRUE(stacktest::waitShown(*stack, ids.at(5)));
    click(stack, pixelOf(10, 10));
    EXPECT_EQ(brushEvents(), QStringList{QStringLiteral("rejected:stack-brush-1:Brush:0")});
    EXPECT_EQ(count(pixels(), 1), 29);
}
