// Pan, zoom, window/level and stack scroll on shown stack and volume viewports, driven by real
// mouse and wheel input through a dispatcher wired as the tool framework does, with the
// bindings the tool service gives them (Ctrl+left window/level, Alt+left pan, Shift+left and
// right zoom, the wheel scrolls).

#include "render/cache/IImageVolumeCache.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/PanTool.h"
#include "render/tools/StackScrollTool.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/ToolRegistry.h"
#include "render/tools/WindowLevelTool.h"
#include "render/tools/ZoomTool.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/VolumeViewportTestSupport.h"
#include "tests/render/tools/PointerToolTestSupport.h"
#include "tests/render/tools/ToolTestSupport.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

using namespace tooltest;
using render::core::RenderViewportType;
using render::core::VoiRange;
using render::tools::State;
using render::tools::ToolBinding;
using render::tools::ModifierKey;
using MouseButton = render::tools::MouseButton;

namespace {

// A fixture that binds four navigation tools in one group, with a PointerDispatch and a 960×320
// window. Stack and volume viewports are added in chosen columns of the grid's first row.
class NavigationTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OPENGL();
        // Runs at the start and end of each test, so every test begins and ends with a key release
        // that carries no modifier.
        releaseModifiers();
        auto& registry = render::tools::ToolRegistry::instance();
        registry.addTool<render::tools::PanTool>();
        registry.addTool<render::tools::ZoomTool>();
        registry.addTool<render::tools::WindowLevelTool>();
        registry.addTool<render::tools::StackScrollTool>();

        group = render::tools::ToolGroupManager::instance().createToolGroup(uniqueGroupId(QStringLiteral("nav")));
        ASSERT_TRUE(group->addTool(QStringLiteral("WindowLevel")));
        ASSERT_TRUE(group->addTool(QStringLiteral("Pan")));
        ASSERT_TRUE(group->addTool(QStringLiteral("Zoom")));
        ASSERT_TRUE(group->addTool(QStringLiteral("StackScroll")));
        // PointerDispatch picks the first Active tool whose bindings contain the exact button and
        // modifier pair. A plain left press therefore starts no tool. Zoom answers both a bare
        // right press and Shift+left.
        ASSERT_TRUE(group->setToolActive(QStringLiteral("WindowLevel"), {{MouseButton::Primary, ModifierKey::Ctrl}}));
        ASSERT_TRUE(group->setToolActive(QStringLiteral("Pan"), {{MouseButton::Primary, ModifierKey::Alt}}));
        ASSERT_TRUE(group->setToolActive(QStringLiteral("Zoom"), {{MouseButton::Secondary, ModifierKey::None},
                                                                   {MouseButton::Primary, ModifierKey::Shift}}));
        ASSERT_TRUE(group->setToolActive(QStringLiteral("StackScroll"), {{MouseButton::Wheel, ModifierKey::None}}));
        dispatch = std::make_unique<PointerDispatch>(group);

        container = std::make_unique<QWidget>();
        container->setWindowTitle(QStringLiteral("navigation-tools"));
        layout = new QGridLayout(container.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Wide enough for three 320-pixel columns, which is what the MPR test fills.
        container->resize(3 * 320, 320);
        container->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(container.get()));
    }

    void TearDown() override
    {
        // The volumes leave the cache only after the viewports showing them are gone.
        dispatch.reset();
        tooltest::removeTestViewports(group, viewportIds);
        container.reset();
        for (const QString& id : volumeIds) render::cache::IImageVolumeCache::instance()->removeVolume(id);
        releaseModifiers();
    }

    static void releaseModifiers()
    {
        QWidget sink;
        QTest::keyRelease(&sink, Qt::Key_A, Qt::NoModifier);
    }

    // Returns nullptr if the engine refuses the id or if the image at index never shows. A minimum
    // size of 320 lets the layout share out the window.
    render::core::StackViewport* addStack(const QString& id, const QList<QString>& imageIds, int index, int column)
    {
        auto* engine = render::core::RenderingEngine::instance();
        if (!engine->addViewport(id, RenderViewportType::Stack)) return nullptr;
        viewportIds.append(id);
        auto* viewport = engine->getStackViewport(id);
        viewport->setMinimumSize(320, 320);
        layout->addWidget(viewport, 0, column);
        group->addViewport(id);
        viewport->setStack(imageIds, index);
        return stacktest::waitShown(*viewport, imageIds.at(index)) ? viewport : nullptr;
    }

    // Events are drained once after setVolumes. The result is nullptr if no image data has arrived
    // by then.
    render::core::VolumeViewport* addVolume(const QString& id, const QString& volumeId, int column)
    {
        auto* engine = render::core::RenderingEngine::instance();
        if (!engine->addViewport(id, RenderViewportType::Volume)) return nullptr;
        viewportIds.append(id);
        auto* viewport = engine->getVolumeViewport(id);
        viewport->setMinimumSize(320, 320);
        layout->addWidget(viewport, 0, column);
        group->addViewport(id);
        viewport->setOrientation(render::cache::Axial);
        viewport->setVolumes({{volumeId}});
        testsupport::drainEvents();
        return viewport->imageData() ? viewport : nullptr;
    }

    // The volume is 32×32×16 voxels holding i+j+k. It is built with spec.cache false and then put
    // into the cache here, and its id is recorded for TearDown. With suv set it gets pre-scaling
    // parameters naming PT, which isPetSuv accepts in the PET test.
    QString cacheVolume(const QString& modality = QStringLiteral("CT"), bool suv = false)
    {
        vvtest::VolumeSpec spec;
        spec.volumeId = stacktest::uniqueId(QStringLiteral("navigation"), QStringLiteral("volume"));
        spec.dimensions = {32, 32, 16};
        spec.modality = modality;
        spec.cache = false;
        spec.value = [](int i, int j, int k) { return short(i + j + k); };
        render::cache::IImageVolume volume = vvtest::makeVolume(spec);
        if (suv) {
            volume.preScale = render::cache::PreScale{
                true, true, render::cache::ScalingParameters{QStringLiteral("PT"), 1.0, 0.0, 0.0004}};
        }
        render::cache::IImageVolumeCache::instance()->putVolume(volume);
        volumeIds.append(spec.volumeId);
        return spec.volumeId;
    }

    // A drag with the button and modifiers held, through the widget's real event handling.
    static void drag(QWidget* widget, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(widget, button, modifiers, from);
        // A single move straight to the target, so the tool sees the whole distance as one delta.
        // The event's own button is NoButton, and the held buttons carry the pressed one.
        QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, button, modifiers);
        QCoreApplication::sendEvent(widget, &move);
        QTest::mouseRelease(widget, button, modifiers, to);
    }

    // One wheel notch: forward (away from the user) is direction -1.
    static void wheel(QWidget* widget, bool forward, QPoint at = QPoint(100, 100))
    {
        // 120 units of angle delta make one standard notch in Qt. A positive y is a forward turn.
        QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, forward ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(widget, &event);
    }

    render::tools::BaseTool* tool(const char* name) const { return group->getTool(QString::fromLatin1(name)); }

    render::tools::ToolGroup* group = nullptr;
    std::unique_ptr<PointerDispatch> dispatch;
    std::unique_ptr<QWidget> container;
    QGridLayout* layout = nullptr;
    QList<QString> viewportIds;
    QList<QString> volumeIds;
};

void expectRange(const std::optional<VoiRange>& range, double lower, double upper)
{
    // Because this is ASSERT in a void helper, a missing range ends only this helper and not the
    // calling test.
    ASSERT_TRUE(range);
    EXPECT_NEAR(range->lower, lower, 1e-9);
    EXPECT_NEAR(range->upper, upper, 1e-9);
}

} // namespace

// Calls the pure range function with no viewport. At height 320 a dx of 10 widens 0..100 to
// -20..120, with the centre staying at 50. A dy of 10 shifts the whole range by 40. For PET only
// the upper bound moves, by 5·(−dy)/height, so −64 at 320 adds 1. When the height is 0 it moves 4
// per pixel instead. A dx of −100 would make the width negative, so it is floored at 1, which
// gives 50..50 linear and 49.5..50.5 exact.
TEST(WindowLevelRange, WindowFromDragsForBothVoiFunctionsAndPetSuv)
{
    struct Case {
        const char* name;
        VoiRange range;
        int function;
        bool pet;
        double dx, dy;
        int height;
        double lower, upper;
    };
    const Case cases[] = {
        {"linear, dx 10", {0, 100}, 0, false, 10, 0, 320, -20, 120},
        {"exact, dx 10", {0, 100}, 1, false, 10, 0, 320, -20, 120},
        {"linear, dy 10 moves the centre up by 40", {0, 100}, 0, false, 0, 10, 320, 40, 140},
        {"linear, no movement", {-160, 240}, 0, false, 0, 0, 320, -160, 240},
        {"exact, no movement", {-160, 240}, 1, false, 0, 0, 320, -160, 240},
        {"linear, width floored at 1 gives an empty range", {0, 100}, 0, false, -100, 0, 320, 50, 50},
        {"exact, width floored at 1", {0, 100}, 1, false, -100, 0, 320, 49.5, 50.5},
        {"PET, dragging up raises the upper bound 5 per height", {0, 10}, 0, true, 0, -64, 320, 0, 11},
        {"PET, horizontal drags change nothing", {0, 10}, 0, true, 50, 0, 320, 0, 10},
        {"PET, the upper bound stops at 0.1", {0, 10}, 0, true, 0, 1000, 320, 0, 0.1},
        {"PET, no height: 4 per pixel", {0, 10}, 0, true, 0, -1, 0, 0, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VoiRange next =
            render::tools::WindowLevelTool::adjustedRange(c.range, c.function, c.pet, c.dx, c.dy, c.height);
        EXPECT_NEAR(next.lower, c.lower, 1e-9);
        EXPECT_NEAR(next.upper, c.upper, 1e-9);
    }
}

TEST_F(NavigationTools, CtrlDragWindowsTheStackAndAnnouncesTheNewRange)
{
    auto* viewport = addStack(QStringLiteral("stack-nav-1"), {stacktest::fileId(QStringLiteral("CT_small.dcm"))}, 0, 0);
    ASSERT_NE(viewport, nullptr);
    render::core::StackViewportProperties properties = viewport->getProperties();
    // Starts from a known range and a linear function, so the 10-pixel drag below must give the
    // table's -20..120.
    properties.voiRange = VoiRange{0, 100};
    properties.voiLutFunction = render::core::kVoiLutLinear;
    viewport->setProperties(properties, true);

    QList<VoiRange> announced;
    auto subscription = viewport->eventTarget().addEventListener<render::events::VoiModifiedEvent>(
        [&](const render::events::VoiModifiedEvent& e) { announced.append(e.range); });
    // The Ctrl+left press matches the WindowLevel binding and starts its interaction before any
    // move.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::ControlModifier, QPoint(100, 100));
    EXPECT_TRUE(State::instance().isInteractingWithTool());
    EXPECT_EQ(State::instance().interactingToolName(), QStringLiteral("WindowLevel"));
    QMouseEvent move(QEvent::MouseMove, QPoint(110, 100), viewport->mapToGlobal(QPoint(110, 100)), Qt::NoButton,
                     Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ControlModifier, QPoint(110, 100));
    EXPECT_FALSE(State::instance().isInteractingWithTool());

    expectRange(viewport->getProperties().voiRange, -20, 120);
    EXPECT_FALSE(viewport->getProperties().isDefaultVoi);
    // The whole press, move and release announces the new range exactly once.
    ASSERT_EQ(announced.size(), 1);
    EXPECT_NEAR(announced[0].lower, -20, 1e-9);
    EXPECT_NEAR(announced[0].upper, 120, 1e-9);

    // A drag that would shrink the window below one unit leaves the range alone.
    announced.clear();
    // Dragging 180 pixels left would cut the width of 140 by far more than itself. The tool keeps
    // the old range and announces nothing.
    drag(viewport, QPoint(200, 100), QPoint(20, 100), Qt::LeftButton, Qt::ControlModifier);
    expectRange(viewport->getProperties().voiRange, -20, 120);
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(NavigationTools, PetSuvWindowMovesOnlyTheUpperBound)
{
    auto* viewport = addVolume(QStringLiteral("mpr-nav-pet"), cacheVolume(QStringLiteral("PT"), true), 0);
    ASSERT_NE(viewport, nullptr);
    const auto image = viewport->getImageData();
    ASSERT_TRUE(image);
    ASSERT_TRUE(render::tools::WindowLevelTool::isPetSuv(*image));
    render::core::VolumeViewportProperties properties = viewport->getProperties();
    properties.voiRange = VoiRange{0, 10};
    viewport->setProperties(properties, true);
    // Read after layout, so the drag lengths below scale with the real height. At 320, 64 pixels
    // up adds exactly 1 to the upper bound.
    const double height = viewport->height();

    drag(viewport, QPoint(100, 200), QPoint(100, 200 - int(height / 5)), Qt::LeftButton, Qt::ControlModifier);
    expectRange(viewport->getProperties().voiRange, 0, 11);
    drag(viewport, QPoint(100, 100), QPoint(200, 100), Qt::LeftButton, Qt::ControlModifier);
    expectRange(viewport->getProperties().voiRange, 0, 11);
    // Each long downward drag lowers it by about 4.5; it stops at 0.1.
    for (int times = 0; times < 3; ++times) {
        drag(viewport, QPoint(100, 10), QPoint(100, 300), Qt::LeftButton, Qt::ControlModifier);
    }
    expectRange(viewport->getProperties().voiRange, 0, 0.1);
}

TEST_F(NavigationTools, AltDragPansTheImageWithThePointer)
{
    auto* viewport = addStack(QStringLiteral("stack-nav-1"), {stacktest::fileId(QStringLiteral("CT_small.dcm"))}, 0, 0);
    ASSERT_NE(viewport, nullptr);
    const render::core::Camera before = *viewport->getCamera();
    // The world point under the press. After a 60 by 30 drag it must sit under the release point
    // (160,130).
    const auto grabbed = viewport->canvasToWorld(QPointF(100, 100));
    ASSERT_TRUE(grabbed);

    drag(viewport, QPoint(100, 100), QPoint(160, 130), Qt::LeftButton, Qt::AltModifier);
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    const render::core::Camera after = *viewport->getCamera();
    const auto under = viewport->worldToCanvas(*grabbed);
    ASSERT_TRUE(under);
    EXPECT_NEAR(under->x(), 160, 0.01);
    EXPECT_NEAR(under->y(), 130, 0.01);
    // The position and focal point move by the same vector, so the camera translates without
    // turning.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(after.position[axis] - before.position[axis], after.focalPoint[axis] - before.focalPoint[axis],
                    1e-9);
    }
    EXPECT_NEAR(after.parallelScale, before.parallelScale, 1e-9);

    // Without a world position the press starts nothing.
    ToolEvent nowhere;
    nowhere.viewportId = viewport->id();
    // Called directly, bypassing the dispatcher. An event with no world point cannot grab
    // anything.
    EXPECT_FALSE(tool("Pan")->mouseDownCallback(nowhere));
    EXPECT_FALSE(State::instance().isInteractingWithTool());
}

TEST_F(NavigationTools, ZoomDragsScaleTheCameraWithinTheFittingClamp)
{
    auto* viewport = addStack(QStringLiteral("stack-nav-1"), {stacktest::fileId(QStringLiteral("CT_small.dcm"))}, 0, 0);
    ASSERT_NE(viewport, nullptr);
    const double height = viewport->height();
    const double start = viewport->getCamera()->parallelScale;

    // Dragging down zooms in: the scale falls by 5 dy / h.
    drag(viewport, QPoint(150, 100), QPoint(150, 100 + int(height / 10)), Qt::RightButton);
    EXPECT_NEAR(viewport->getCamera()->parallelScale, start * 0.5, 1e-9);
    drag(viewport, QPoint(150, 200), QPoint(150, 200 - int(height / 10)), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_NEAR(viewport->getCamera()->parallelScale, start * 0.5 * 1.5, 1e-9);

    // The image is square: f is half its physical height.
    const auto image = viewport->getImageData();
    ASSERT_TRUE(image);
    const double fit = 0.5 * image->dimensions[1] * image->spacing[1];
    render::tools::BaseTool* zoom = tool("Zoom");
    ToolEvent step;
    step.viewportId = viewport->id();
    // Unlike Pan, Zoom accepts a press with no points at all.
    ASSERT_TRUE(zoom->mouseDownCallback(step));
    step.deltaPoint.canvas = QPointF(0, 1e6); // overshoots inwards
    zoom->mouseDragCallback(step);
    // The scale is clamped between fit/3000 and fit/0.001. The huge deltas land exactly on those
    // two bounds.
    EXPECT_DOUBLE_EQ(viewport->getCamera()->parallelScale, fit / 3000.0);
    step.deltaPoint.canvas = QPointF(0, -1e9); // overshoots outwards
    zoom->mouseDragCallback(step);
    EXPECT_DOUBLE_EQ(viewport->getCamera()->parallelScale, fit / 0.001);
    // The release ends the interaction that the direct press began.
    zoom->mouseUpCallback(step);
    EXPECT_FALSE(State::instance().isInteractingWithTool());

    // A still drag keeps a scale inside the range and pulls one outside it onto the bound.
    render::core::Camera camera = *viewport->getCamera();
    camera.parallelScale = 2.0 * fit;
    viewport->setCamera(camera);
    step.deltaPoint.canvas = QPointF(0, 0);
    zoom->mouseDragCallback(step);
    EXPECT_DOUBLE_EQ(viewport->getCamera()->parallelScale, 2.0 * fit);
    camera.parallelScale = fit / 10000.0;
    viewport->setCamera(camera);
    zoom->mouseDragCallback(step);
    EXPECT_DOUBLE_EQ(viewport->getCamera()->parallelScale, fit / 3000.0);

    // A perspective camera dollies along the view normal instead.
    camera = *viewport->getCamera();
    camera.parallelProjection = false;
    viewport->setCamera(camera);
    const render::core::Camera perspective = *viewport->getCamera();
    double distance = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        distance += std::pow(perspective.position[axis] - perspective.focalPoint[axis], 2);
    }
    distance = std::sqrt(distance);
    step.deltaPoint.canvas = QPointF(0, 16);
    zoom->mouseDragCallback(step);
    // Expected dolly distance: dy times the square root of the camera distance, over the height,
    // applied along the view plane normal.
    const double moved = 16.0 * std::sqrt(distance) / height;
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(viewport->getCamera()->focalPoint[axis],
                    perspective.focalPoint[axis] + moved * perspective.viewPlaneNormal[axis], 1e-6);
    }
    // Leaves the shared State with no interaction for the tests that follow.
    State::instance().setInteractingWithTool(false);
}

TEST_F(NavigationTools, WheelStepsThroughTheStackWithLoopAndInversion)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_EQ(writeCtSeries(folder.path(), 5, 32, 32, 1.0), QString());
    QList<QString> ids;
    for (int k = 0; k < 5; ++k) {
        ids.append(data::dicom::wadouri::buildFileImageId(folder.filePath(QStringLiteral("ct%1.dcm").arg(k)), 1));
    }
    auto* viewport = addStack(QStringLiteral("stack-nav-1"), ids, 0, 0);
    ASSERT_NE(viewport, nullptr);
    // Waits for both the shown image and the reported index, since the image loads asynchronously.
    const auto waitIndex = [&](int index) {
        return stacktest::waitShown(*viewport, ids.at(index)) && viewport->getCurrentImageIdIndex() == index;
    };

    // A backward notch steps from index 0 to 1.
    wheel(viewport, false);
    EXPECT_TRUE(waitIndex(1));
    wheel(viewport, true);
    EXPECT_TRUE(waitIndex(0));
    wheel(viewport, true); // clamped at the first image
    EXPECT_TRUE(waitIndex(0));

    // Sets the configuration on the group's own tool instance, so the next wheel turns use it.
    tool("StackScroll")->mutableConfiguration().loop = true;
    wheel(viewport, true); // wraps to the last image
    EXPECT_TRUE(waitIndex(4));
    tool("StackScroll")->mutableConfiguration().invertDirection = true;
    // With inversion, forward from the last image wraps to the first.
    wheel(viewport, true); // forward now steps forward through the stack, wrapping to the first
    EXPECT_TRUE(waitIndex(0));

    // A wheel turn during an interaction goes nowhere.
    State::instance().setInteractingWithTool(true);
    // The dispatcher drops wheel events while any tool is interacting, so the index stays at 0.
    // Events are drained because no new image is awaited.
    wheel(viewport, true);
    testsupport::drainEvents();
    EXPECT_EQ(viewport->getCurrentImageIdIndex(), 0);
    State::instance().setInteractingWithTool(false);
}

TEST_F(NavigationTools, WheelInAnMprCellAnnouncesItsRowColumnAndSlice)
{
    const QString volumeId = cacheVolume();
    auto* cell = addVolume(QStringLiteral("mpr-2-3"), volumeId, 0);
    auto* rowZero = addVolume(QStringLiteral("mpr-0-1"), volumeId, 1);
    auto* letters = addVolume(QStringLiteral("mpr-a-1"), volumeId, 2);
    ASSERT_TRUE(cell && rowZero && letters);

    QList<render::events::MprViewportActiveSliceChangedEvent> heard;
    auto subscription = render::core::RenderingEngine::instance()->eventTarget()
                            .addEventListener<render::events::MprViewportActiveSliceChangedEvent>(
                                [&](const auto& e) { heard.append(e); });
    const int before = cell->getSliceIndex();
    // Forward lowered the stack index, so turning forward only above slice 0 keeps a one-slice
    // step possible at either end.
    wheel(cell, before > 0);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0].viewportId, QStringLiteral("mpr-2-3"));
    // The row and column come from the id "mpr-2-3".
    EXPECT_EQ(heard[0].row, 2);
    EXPECT_EQ(heard[0].column, 3);
    EXPECT_EQ(heard[0].sliceIndex, cell->getSliceIndex());
    EXPECT_EQ(std::abs(cell->getSliceIndex() - before), 1);

    // Volume viewports outside the grid's naming scroll without the announcement.
    for (render::core::VolumeViewport* other : {rowZero, letters}) {
        const int slice = other->getSliceIndex();
        wheel(other, slice > 0);
        EXPECT_EQ(std::abs(other->getSliceIndex() - slice), 1) << other->id().toStdString();
    }
    EXPECT_EQ(heard.size(), 1);

    // A 3D viewport is neither stack nor volume: nothing happens.
    auto* engine = render::core::RenderingEngine::instance();
    // This viewport is left out of both the group and the layout, and its id is recorded only so
    // TearDown removes it. The wheel callback is called on the tool directly.
    ASSERT_TRUE(engine->addViewport(QStringLiteral("standalone-volume-3d-1"), RenderViewportType::Volume3D));
    viewportIds.append(QStringLiteral("standalone-volume-3d-1"));
    ToolEvent turn;
    turn.viewportId = QStringLiteral("standalone-volume-3d-1");
    turn.mouseButton = MouseButton::Wheel;
    turn.wheelDirection = 1;
    tool("StackScroll")->mouseWheelCallback(turn);
    EXPECT_EQ(heard.size(), 1);
}
