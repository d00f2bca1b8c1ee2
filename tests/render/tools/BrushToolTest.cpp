// The brush on a 64 x 64 x 10 volume (spacing 1) in shown axial and coronal volume viewports,
// radius 3 from the tool group's brush size; clicks and drags are real mouse input.

#include "render/core/volume/VolumeViewport.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/VolumeViewportTestSupport.h"
#include "tests/render/tools/BrushToolTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cmath>

using namespace brushtest;
using render::core::VolumeViewport;
using render::tools::ToolEvent;
using Vec3 = std::array<double, 3>;

namespace {

// Drives the brush on a generated 64 x 64 x 10 volume through axial and coronal viewports placed
// side by side, with one labelmap segmentation shown in both. SetUp fills the volume with a
// checkerboard of 8-voxel blocks, moves the axial view to k = 5 and discards the set-up events.
// Tests press either through real mouse events or by calling the callbacks with events placed on
// exact voxel centres. They then count labels and compare the data, edited and rejected events. A
// final test reruns the binary as a child process to check the trace output.
class BrushOnVolume : public BrushFixture {
protected:
    void SetUp() override
    {
        BrushFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        vvtest::VolumeSpec spec;
        spec.volumeId = QStringLiteral("brush-volume-") + tooltest::uniqueGroupId(QStringLiteral("v"));
        spec.dimensions = {64, 64, 10};
        // Values alternate between 0 and 20 across 8-voxel blocks and flip from slice to slice; at
        // (10, 10, 5) the sum 1 + 1 + 5 is odd, which gives 20.
        spec.value = [](int i, int j, int k) { return short(20 * ((i / 8 + j / 8 + k) % 2)); };
        vvtest::makeVolume(spec);
        volumeIds.append(spec.volumeId);

        axial = place<VolumeViewport>(QStringLiteral("mpr-brush-1"), RenderViewportType::Volume, 0);
        coronal = place<VolumeViewport>(QStringLiteral("mpr-brush-2"), RenderViewportType::Volume, 1);
        ASSERT_TRUE(axial && coronal);
        axial->setOrientation(render::cache::Axial);
        coronal->setOrientation(render::cache::Coronal);
        for (VolumeViewport* viewport : {axial, coronal}) {
            viewport->setVolumes({{spec.volumeId}});
            ASSERT_TRUE(viewport->imageData());
        }
        // The axial view's slice index counts along its view normal; show the slice k = 5.
        for (int slice = 0; slice < 10 && shownK() != 5; ++slice) axial->jumpToSliceIndex(slice);
        ASSERT_EQ(shownK(), 5);
        // Both viewports show the segmentation, so strokes in either one write the same labels.
        addVolumeSegmentation(spec.volumeId, {64, 64, 10}, {axial->id(), coronal->id()});
        screentest::settle();
        // Drops the events raised during set-up, so each test's brushEvents starts from an empty
        // log.
        log.take();
    }

    // The volume's k at the axial view's focal point.
    int shownK() const
    {
        const auto index = axial->worldToIndex(axial->getCamera()->focalPoint);
        // Returns -1 when the focal point has no index.
        return index ? int(std::lround((*index)[2])) : -1;
    }

    // Where the centre of voxel (i, j, k) shows in the viewport, to the nearest pixel.
    static QPoint pixelOf(VolumeViewport& viewport, int i, int j, int k)
    {
        const auto canvas = viewport.worldToCanvas(*viewport.indexToWorld({double(i), double(j), double(k)}));
        // (-1, -1) marks a voxel whose centre does not map to the canvas.
        return canvas ? canvas->toPoint() : QPoint(-1, -1);
    }

    // A pointer event exactly on the centre of voxel (i, j, k).
    static ToolEvent exactlyAt(VolumeViewport& viewport, int i, int j, int k)
    {
        ToolEvent event;
        event.viewportId = viewport.id();
        event.currentPoint.world = viewport.indexToWorld({double(i), double(j), double(k)});
        event.currentPoint.canvas = *viewport.worldToCanvas(*event.currentPoint.world);
        // Start and last points equal the current one, so a direct callback sees a stroke of zero
        // length.
        event.startPoint = event.lastPoint = event.currentPoint;
        return event;
    }

    int labelled(int value, std::optional<int> slice = std::nullopt) const
    {
        int count = 0;
        for (qsizetype index = 0; index < labels().size(); ++index) {
            // With a slice given, counts only the indices inside that 64 * 64 slice.
            if (slice && index / (64 * 64) != *slice) continue;
            count += labels().at(index) == value ? 1 : 0;
        }
        return count;
    }

    // The layout is x-fastest: (10, 10, 5) is index 10 + 64 * (10 + 64 * 5) = 20490.
    int at(int i, int j, int k) const { return labels().at(i + 64 * (j + 64 * k)); }

    VolumeViewport* axial = nullptr;
    VolumeViewport* coronal = nullptr;
};

} // namespace

TEST_F(BrushOnVolume, AClickPaintsOneDiscAndAnnouncesItOnce)
{
    click(axial, pixelOf(*axial, 10, 10, 5));

    // 29 voxel centres lie within 3 of (10, 10). The columns 0, ±1, ±2 and ±3 from the centre hold
    // 7, 5, 5 and 1 each, so 7 + 10 + 10 + 2.
    EXPECT_EQ(labelled(1), 29);
    EXPECT_EQ(labelled(1, 5), 29);
    EXPECT_EQ(at(10, 10, 5), 1);
    // (13, 10) is exactly 3 away and painted, while (13, 11) is √10 away and not, so a voxel at
    // exactly the radius counts as inside.
    EXPECT_EQ(at(13, 10, 5), 1);
    EXPECT_EQ(at(13, 11, 5), 0);
    // One data event for slice 5 and one edited event for the whole click.
    EXPECT_EQ(brushEvents(), (QStringList{QStringLiteral("data:seg-brush:5:1"),
                                          QStringLiteral("edited:seg-brush:mpr-brush-1:Brush:1")}));
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    // No edit data is kept once the button is released.
    EXPECT_FALSE(brush("Brush")->editData());
    // The group's pointer dispatch counts this click's press exactly once.
    EXPECT_EQ(dispatch->pressesHandled, 1);

    // The overlays show it: segment 1's colour over the disc, in both views.
    screentest::settle();
    const QImage picture = shown(*axial, QStringLiteral("brush-click-axial.png"));
    const QColor painted = screentest::shownPixel(*axial, pixelOf(*axial, 10, 10, 5));
    const QColor beside = screentest::shownPixel(*axial, pixelOf(*axial, 10, 20, 5));
    // The grey voxel beside the disc has nearly equal red and green.
    EXPECT_GT(painted.red(), painted.green() + 40) << "segment 1 is red over grey";
    EXPECT_LT(std::abs(beside.red() - beside.green()), 10);
    EXPECT_FALSE(picture.isNull());
}

TEST_F(BrushOnVolume, ADragPaintsTheSweptDiscOncePastTheDelay)
{
    const QPoint start = pixelOf(*axial, 10, 10, 5);
    QTest::mousePress(axial, Qt::LeftButton, Qt::NoModifier, start);
    ASSERT_TRUE(State::instance().isInteractingWithTool());
    EXPECT_EQ(State::instance().interactingToolName(), QStringLiteral("Brush"));
    EXPECT_EQ(labelled(1), 0) << "nothing is painted at the press";

    // A drag event 3.2 px from the press: still within the delay.
    dragTo(axial, start + QPoint(3, 1));
    // Until the drag paint starts, no dab is written.
    EXPECT_FALSE(brush("Brush")->isDragPaintStarted());
    EXPECT_EQ(labelled(1), 0);

    const QPoint end = pixelOf(*axial, 20, 10, 5);
    // Four equal steps from column 10 to column 20, along row 10 of slice 5.
    for (int step = 1; step <= 4; ++step) dragTo(axial, start + (end - start) * step / 4);
    QTest::mouseRelease(axial, Qt::LeftButton, Qt::NoModifier, end);

    // 99 voxels lie within 3 of the segment from (10, 10) to (20, 10): 11 columns of 7 rows, plus
    // 11 on each rounded end.
    EXPECT_EQ(labelled(1), 99);
    EXPECT_EQ(labelled(1, 5), 99);
    const QStringList events = brushEvents();
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.last(), QStringLiteral("edited:seg-brush:mpr-brush-1:Brush:1"));
    // Every event except the last is the slice 5 data event, one per dab, however many dabs the
    // drag produced.
    EXPECT_EQ(events.count(QStringLiteral("data:seg-brush:5:1")), events.size() - 1) << events.join(' ').toStdString();
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    screentest::settle();
    shown(*axial, QStringLiteral("brush-drag-axial.png"));
}

TEST_F(BrushOnVolume, ASmallDragPaintsOnceHalfASecondHasPassed)
{
    const QPoint start = pixelOf(*axial, 30, 30, 5);
    QTest::mousePress(axial, Qt::LeftButton, Qt::NoModifier, start);
    dragTo(axial, start + QPoint(3, 1));
    EXPECT_EQ(labelled(1), 0);

    BrushTool* tool = brush("Brush");
    ToolEvent still;
    still.viewportId = axial->id();
    still.currentPoint.canvas = QPointF(start + QPoint(2, 1));
    // The same small offset is delayed at first; waitUntil then polls for up to 5000 ms until time
    // alone lifts the delay.
    ASSERT_TRUE(tool->shouldDelayDragPaint(still));
    ASSERT_TRUE(stacktest::waitUntil([&] { return !tool->shouldDelayDragPaint(still); }, 5000));
    // With the delay over, the next small move starts the drag paint, which writes at least one
    // disc.
    dragTo(axial, start + QPoint(2, 2));
    EXPECT_TRUE(tool->isDragPaintStarted());
    EXPECT_GE(labelled(1), 29);
    const int painted = labelled(1);
    QTest::mouseRelease(axial, Qt::LeftButton, Qt::NoModifier, start + QPoint(2, 2));
    EXPECT_EQ(labelled(1), painted) << "no dab at the release after a drag paint";
    EXPECT_EQ(brushEvents().last(), QStringLiteral("edited:seg-brush:mpr-brush-1:Brush:1"));
}

TEST_F(BrushOnVolume, SphereBrushAndErasers)
{
    // At radius 2, 33 voxel centres lie within 2 of (10, 10, 5): 13 in its own slice, 9 one slice
    // away and 1 two slices away.
    render::tools::utilities::segmentation::setBrushSizeForToolGroup(group->id(), 2);
    makePrimary(QStringLiteral("SphereBrush"));
    BrushTool* sphere = brush("SphereBrush");
    const ToolEvent centre = exactlyAt(*axial, 10, 10, 5);
    ASSERT_TRUE(sphere->preMouseDownCallback(centre));
    sphere->mouseUpCallback(centre);
    EXPECT_EQ(labelled(1), 33);
    QList<int> perSlice;
    for (int k = 0; k < 10; ++k) perSlice << labelled(1, k);
    EXPECT_EQ(perSlice, (QList<int>{0, 0, 0, 1, 9, 13, 9, 1, 0, 0}));
    // Slices 3 to 7 are reported in ascending order, which is k = 5 ± 2.
    EXPECT_EQ(brushEvents(), (QStringList{QStringLiteral("data:seg-brush:3,4,5,6,7:1"),
                                          QStringLiteral("edited:seg-brush:mpr-brush-1:SphereBrush:1")}));

    // The eraser clears its disc in the slice on screen, whatever the label.
    makePrimary(QStringLiteral("Eraser"));
    click(axial, pixelOf(*axial, 10, 10, 5));
    EXPECT_EQ(labelled(1, 5), 0);
    // The radius 3 disc covers the ball's whole 13-voxel cross-section in slice 5, which leaves 33
    // - 13 = 20.
    EXPECT_EQ(labelled(1), 20);
    EXPECT_EQ(brushEvents(), (QStringList{QStringLiteral("data:seg-brush:5:1"),
                                          QStringLiteral("edited:seg-brush:mpr-brush-1:Eraser:1")}));

    // Erasing where nothing is left writes nothing and completes nothing.
    click(axial, pixelOf(*axial, 40, 40, 5));
    EXPECT_TRUE(brushEvents().isEmpty());

    makePrimary(QStringLiteral("SphereEraser"));
    BrushTool* sphereEraser = brush("SphereEraser");
    ASSERT_TRUE(sphereEraser->preMouseDownCallback(centre));
    sphereEraser->mouseUpCallback(centre);
    EXPECT_EQ(labelled(1), 0);
    // Slice 5 is left out because it held nothing; only slices that changed are reported.
    EXPECT_EQ(brushEvents(), (QStringList{QStringLiteral("data:seg-brush:3,4,6,7:1"),
                                          QStringLiteral("edited:seg-brush:mpr-brush-1:SphereEraser:1")}));
}

TEST_F(BrushOnVolume, FillingRelabelsOtherSegmentsAndOnlyTheActiveLockCounts)
{
    click(axial, pixelOf(*axial, 10, 10, 5));
    ASSERT_EQ(labelled(1), 29);
    seg::Segment second;
    second.segmentIndex = 2;
    second.label = QStringLiteral("Segment 2");
    ASSERT_TRUE(manager().upsertSegment(segmentationId, second, true, true));
    // Segment 2 is now the active one, so the next click paints 2.
    ASSERT_EQ(manager().getActiveSegmentIndex(segmentationId), 2);
    // Segment 1 locked does not stop segment 2 from painting over it.
    ASSERT_TRUE(seg::segmentLocking::setSegmentIndexLocked(segmentationId, 1, true, true));
    // Called only to discard the events raised so far.
    brushEvents();
    click(axial, pixelOf(*axial, 11, 10, 5));
    EXPECT_EQ(labelled(2), 29);
    // Of segment 1's 29 voxels, the 7 lying farther than 3 from (11, 10) survive: (7, 10), the
    // four voxels in column 8 off row 10, and (10, 7) and (10, 13).
    EXPECT_EQ(labelled(1), 7);
    EXPECT_EQ(brushEvents(), (QStringList{QStringLiteral("data:seg-brush:5:2"),
                                          QStringLiteral("edited:seg-brush:mpr-brush-1:Brush:2")}));

    // The active segment locked: nothing written, nothing raised.
    ASSERT_TRUE(seg::segmentLocking::setSegmentIndexLocked(segmentationId, 2, true, true));
    const QList<int> before = labels();
    // A click and a drag are both tried while the active segment is locked.
    click(axial, pixelOf(*axial, 40, 40, 5));
    QTest::mousePress(axial, Qt::LeftButton, Qt::NoModifier, pixelOf(*axial, 30, 30, 5));
    for (int step = 1; step <= 3; ++step) dragTo(axial, pixelOf(*axial, 30 + 4 * step, 30, 5));
    QTest::mouseRelease(axial, Qt::LeftButton, Qt::NoModifier, pixelOf(*axial, 42, 30, 5));
    EXPECT_EQ(labels(), before);
    EXPECT_TRUE(brushEvents().isEmpty());
    EXPECT_FALSE(State::instance().isInteractingWithTool());
}

TEST_F(BrushOnVolume, PressesWithoutAnEditContextAreRejected)
{
    // A 3D viewport has no labelmap to edit.
    auto* engine = render::core::RenderingEngine::instance();
    ASSERT_TRUE(engine->addViewport(QStringLiteral("standalone-volume-3d-1"), RenderViewportType::Volume3D));
    viewportIds.append(QStringLiteral("standalone-volume-3d-1"));
    ToolEvent in3d;
    in3d.viewportId = QStringLiteral("standalone-volume-3d-1");
    // Rejected with segment 0, since no segmentation is found for a 3D viewport.
    EXPECT_FALSE(brush("Brush")->preMouseDownCallback(in3d));
    EXPECT_EQ(brushEvents(), QStringList{QStringLiteral("rejected:standalone-volume-3d-1:Brush:0")});
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    EXPECT_FALSE(brush("Brush")->editData());

    // A viewport without an active segmentation: the press is refused and the stroke never starts.
    ASSERT_TRUE(manager().removeSegmentationRepresentations(axial->id(), segmentationId, std::nullopt, true));
    const QList<int> before = labels();
    QTest::mousePress(axial, Qt::LeftButton, Qt::NoModifier, pixelOf(*axial, 10, 10, 5));
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    dragTo(axial, pixelOf(*axial, 20, 10, 5));
    QTest::mouseRelease(axial, Qt::LeftButton, Qt::NoModifier, pixelOf(*axial, 20, 10, 5));
    EXPECT_EQ(labels(), before);
    EXPECT_EQ(brushEvents(), QStringList{QStringLiteral("rejected:mpr-brush-1:Brush:0")});
    // Neither the direct call nor the refused mouse press counts as a handled press.
    EXPECT_EQ(dispatch->pressesHandled, 0);
}

TEST_F(BrushOnVolume, CoronalStrokesKeepTheirRowAndReportSlicesAscending)
{
    // The row is taken from the world point under the canvas centre, so the test follows whichever
    // row the coronal plane shows.
    const auto centre = coronal->canvasToWorld(QPointF(coronal->width() / 2.0, coronal->height() / 2.0));
    ASSERT_TRUE(centre);
    const int row = int(std::lround((*coronal->worldToIndex(*centre))[1]));
    // In the coronal plane the disc spans columns and slices; with spacing 1 it reaches k = 2 to 8
    // at column 20.
    click(coronal, pixelOf(*coronal, 20, row, 5));
    EXPECT_EQ(labelled(1), 29);
    for (int k = 2; k <= 8; ++k) EXPECT_EQ(at(20, row, k), 1) << k;
    EXPECT_EQ(brushEvents(), (QStringList{QStringLiteral("data:seg-brush:2,3,4,5,6,7,8:1"),
                                          QStringLiteral("edited:seg-brush:mpr-brush-2:Brush:1")}));

    // The axial view on slice 5 shows the coronal stroke's row there.
    screentest::settle();
    shown(*coronal, QStringLiteral("brush-coronal.png"));
    const QColor crossing = screentest::shownPixel(*axial, pixelOf(*axial, 20, row, 5));
    // Row + 6 lies off the coronal plane, so nothing was painted there.
    const QColor beside = screentest::shownPixel(*axial, pixelOf(*axial, 20, row + 6, 5));
    EXPECT_GT(crossing.red(), crossing.green() + 40);
    EXPECT_LT(std::abs(beside.red() - beside.green()), 10);
}

TEST_F(BrushOnVolume, TheCursorCircleHasTheBrushSizeInCanvasPixels)
{
    render::tools::utilities::segmentation::setBrushSizeForToolGroup(group->id(), 25);
    render::core::Camera camera = *axial->getCamera();
    // With the fixed 320-pixel height the scale is 80, and the test expects the 25 mm brush to
    // show as a 50-pixel radius.
    camera.parallelScale = axial->height() / 4.0; // one millimetre is two pixels
    axial->setCamera(camera);
    const QPoint at(150, 170);
    QMouseEvent hover(QEvent::MouseMove, at, axial->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(axial, &hover);
    const auto items = axial->annotationOverlay()->brushCursorItems();
    ASSERT_TRUE(items.contains(QStringLiteral("Brush")));
    EXPECT_DOUBLE_EQ(items.value(QStringLiteral("Brush")).radius, 50.0);
    EXPECT_NEAR(items.value(QStringLiteral("Brush")).center.x(), 150, 1e-9);
    // y is allowed one pixel of slack, while x must match the hover point.
    EXPECT_NEAR(items.value(QStringLiteral("Brush")).center.y(), 170, 1.0 + 1e-9);
    const QColor outline = items.value(QStringLiteral("Brush")).color;
    EXPECT_NEAR(outline.redF(), 0.1, 0.01);
    EXPECT_NEAR(outline.greenF(), 0.85, 0.01);
    EXPECT_NEAR(outline.blueF(), 1.0, 0.01);

    // A passive instance ignores the hover; its own radius wins over the group's size.
    BrushTool* eraser = brush("Eraser");
    ToolEvent event;
    event.viewportId = axial->id();
    event.currentPoint.canvas = QPointF(100, 100);
    // The eraser is passive, so its move adds no cursor item.
    eraser->mouseMoveCallback(event);
    EXPECT_FALSE(axial->annotationOverlay()->brushCursorItems().contains(QStringLiteral("Eraser")));
    eraser->mutableConfiguration().brushRadius = 7;
    // brushRadius reports the instance's own 7 rather than the group's 25.
    EXPECT_DOUBLE_EQ(eraser->brushRadius(), 7.0);
    eraser->updateCursor(event);
    // 7 mm at two pixels per millimetre gives 14 pixels.
    EXPECT_DOUBLE_EQ(axial->annotationOverlay()->brushCursorItems().value(QStringLiteral("Eraser")).radius, 14.0);

    // Without image data the outline goes and the arrow comes back.
    auto* empty = place<VolumeViewport>(QStringLiteral("mpr-brush-empty"), RenderViewportType::Volume, 2);
    ASSERT_NE(empty, nullptr);
    // An outline and a blank cursor are set first, so the test can see updateCursor remove the
    // outline and restore the arrow.
    empty->upsertBrushCursorActor(QStringLiteral("Brush"), QPointF(20, 20), {});
    empty->setCursor(Qt::BlankCursor);
    event.viewportId = empty->id();
    brush("Brush")->updateCursor(event);
    EXPECT_FALSE(empty->annotationOverlay()->brushCursorItems().contains(QStringLiteral("Brush")));
    EXPECT_EQ(empty->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(BrushOnVolume, ReplacedLabelsAreNotWrittenThroughAStaleContext)
{
    BrushTool* tool = brush("Brush");
    const ToolEvent centre = exactlyAt(*axial, 10, 10, 5);
    // The stroke starts against the 64 x 64 x 10 labels.
    ASSERT_TRUE(tool->preMouseDownCallback(centre));
    // While the button is held the labelmap is rebuilt with other dimensions.
    ASSERT_TRUE(manager().ensureVolumeLabelmap(segmentationId, segmentationId + QStringLiteral("-labels"),
                                               volumeIds.first(), {32, 32, 10}));
    tool->mouseUpCallback(centre);
    // The release writes nothing into the replacement 32 x 32 x 10 data and raises no event.
    EXPECT_EQ(labels().size(), 32 * 32 * 10);
    EXPECT_EQ(labels().count(1), 0);
    EXPECT_TRUE(brushEvents().isEmpty());
    EXPECT_FALSE(State::instance().isInteractingWithTool());
}

// Runs only inside the child process started below.
TEST_F(BrushOnVolume, DISABLED_TraceChild)
{
    ToolEvent nowhere;
    nowhere.viewportId = QStringLiteral("mpr-brush-2");
    // With the coronal representation removed, the press in mpr-brush-2 fails, which produces the
    // two failure lines.
    ASSERT_TRUE(manager().removeSegmentationRepresentations(coronal->id(), segmentationId, std::nullopt, true));
    brush("Brush")->preMouseDownCallback(nowhere);
    // A stroke on the centre of (10, 10, 5) in the axial view, which produces the success lines.
    const ToolEvent centre = exactlyAt(*axial, 10, 10, 5);
    ASSERT_TRUE(brush("Brush")->preMouseDownCallback(centre));
    brush("Brush")->mouseUpCallback(centre);
}

TEST(BrushTrace, LinesOnlyWhenTheSwitchIsSet)
{
    REQUIRE_OPENGL();
    // Runs this same binary with only the disabled child test, once with the switch removed and
    // once with it set to 1.
    const auto run = [](bool traceSet) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DICOM_BRUSH_TRACE"));
        if (traceSet) environment.insert(QStringLiteral("DICOM_BRUSH_TRACE"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        // Merges the channels, so messages written to the error stream are read as well.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=BrushOnVolume.DISABLED_TraceChild")});
        EXPECT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        // The child must pass its single test in both runs.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return output;
    };
    EXPECT_FALSE(run(false).contains(QStringLiteral("BRUSH_DIAG")));
    const QString traced = run(true);
    const QString brushed = QStringLiteral("viewportId= \"mpr-brush-1\" toolName= \"Brush\" segmentationId= "
                                           "\"seg-brush\" segmentIndex= 1 ");
    // Each listed line must appear: two for the refused press in mpr-brush-2 and three for the
    // stroke in mpr-brush-1 with segment 1. The last line stops at elapsedMs= so its time is not
    // compared.
    for (const QString& line :
         {QStringLiteral("BRUSH_DIAG 创建 Labelmap 编辑上下文失败 viewportId= \"mpr-brush-2\" segmentationId= \"\" "
                         "reason= \"没有 active segmentation\""),
          QStringLiteral("BRUSH_DIAG preMouseDown 创建编辑上下文失败 viewportId= \"mpr-brush-2\" toolName= \"Brush\" "
                         "segmentationId= \"\" segmentIndex= 0 modifiedSlices= 0 elapsedMs= 0 success= false "
                         "reason= \"createEditData 返回空\""),
          QStringLiteral("BRUSH_DIAG preMouseDown 创建编辑上下文成功 ") + brushed
              + QStringLiteral("modifiedSlices= 0 elapsedMs= 0 success= true reason= \"\""),
          QStringLiteral("BRUSH_DIAG Circle 写入成功 ") + brushed
              + QStringLiteral("modifiedSlices= 1 elapsedMs= 0 success= true reason= \"\""),
          QStringLiteral("BRUSH_DIAG applyActiveStrategy 完成 ") + brushed + QStringLiteral("modifiedSlices= 0 elapsedMs= ")}) {
        EXPECT_TRUE(traced.contains(line)) << line.toStdString() << "\n" << traced.toStdString();
    }
}
