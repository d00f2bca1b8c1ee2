// What the viewports put on screen after an interaction: VTK's own interaction repaints,
// one request costs one render pass, and grabbed frames are opaque.

#include "render/cache/IImageCache.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/core/volume3d/VolumeViewport3D.h"
#include "tests/render/ScreenGrabSupport.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/TestViewport.h"
#include "tests/render/VolumeViewportTestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using render::core::StackViewport;
using render::core::VolumeViewport;
using render::core::VolumeViewport3D;
using screentest::RenderPassCounter;
using screentest::differingPixels;
using screentest::paintedFrame;
using screentest::settle;
using screentest::waitForPasses;

namespace {

// 40^3 CT-like volume: air with a bone ball away from the centre, so that turning the
// camera moves it across the picture.
QString cacheOffCentreBall(const QString& volumeId)
{
    // The ball is centred on voxel (28, 20, 20) and takes voxels with d2 < 49, a radius under 7
    // voxels. For example, (28, 20, 20) has d2 = 0 and holds 700, while the volume centre (20, 20,
    // 20) has d2 = 64 and holds -1000, so the bone sits 8 voxels off the centre along i.
    vvtest::VolumeSpec spec;
    spec.volumeId = volumeId;
    spec.dimensions = {40, 40, 40};
    spec.value = [](int i, int j, int k) -> short {
        const double d2 = (i - 28) * (i - 28) + (j - 20) * (j - 20) + (k - 20) * (k - 20);
        return d2 < 49.0 ? 700 : -1000;
    };
    vvtest::makeVolume(spec);
    return volumeId;
}

// 24 x 24 x 64 volume whose voxels hold 10 x their slice index, so every slice (and every
// slab maximum) looks different.
QString cacheSliceRamp(const QString& volumeId)
{
    vvtest::VolumeSpec spec;
    spec.volumeId = volumeId;
    spec.dimensions = {24, 24, 64};
    // Values run from 0 on slice 0 to 630 on slice 63, so a VOI of 0 to 700 spans the whole ramp
    // without clipping.
    spec.value = [](int, int, int k) -> short { return static_cast<short>(k * 10); };
    vvtest::makeVolume(spec);
    return volumeId;
}

// Returns false when the window is never exposed or when no frame has been painted after the event
// loop settles; both cases end the test early through ASSERT_TRUE.
template <class Widget>
bool showAndPaint(Widget& widget, int width = 200, int height = 200)
{
    widget.resize(width, height);
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget)) return false;
    settle();
    return !paintedFrame(widget).isNull();
}

// Presses at `from`, moves in steps to `to` and waits, with the button still down, until the
// viewport has painted a new frame; returns that frame. The button is released afterwards.
QImage frameDuringDrag(QOpenGLWidget& widget, vtkRenderer* renderer, Qt::MouseButton button, QPoint from,
                       QPoint to)
{
    // The counter starts before the press, so only passes caused by the drag are counted.
    RenderPassCounter passes(renderer);
    QTest::mousePress(&widget, button, Qt::NoModifier, from);
    // Four equal steps: a drag from (60, 100) to (140, 100) visits x = 80, 100, 120 and 140.
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(&widget, from + (to - from) * step / 4);
    const bool painted = waitForPasses(passes, 1);
    settle();
    // The frame is read before the release, so it shows what the drag itself drew and not any
    // repaint the release triggers.
    const QImage during = paintedFrame(widget);
    QTest::mouseRelease(&widget, button, Qt::NoModifier, to);
    settle();
    // This is checked only after the release, so the button is never left down even when no pass
    // arrived.
    EXPECT_TRUE(painted) << "no render pass during the drag";
    return during;
}

// `run` issues the request. `changesPicture` decides whether the after-frame must differ from the
// before-frame by more than the threshold or must be identical.
struct RepaintCase {
    const char* name;
    std::function<void()> run;
    bool changesPicture;
};

// Each request renders the viewport exactly once, and the screen changes (by more than
// `changedPixels` pixels) exactly when the case says the picture changes.
void expectOnePassAndShownChange(QOpenGLWidget& viewport, vtkRenderer* renderer,
                                 std::initializer_list<RepaintCase> cases, int changedPixels)
{
    // Each case starts from the frame the previous case left, so the cases build on one another
    // and their order matters. For example, "scroll under the slab" runs with the MIP slab set by
    // the case before it.
    for (const RepaintCase& c : cases) {
        const QImage before = paintedFrame(viewport);
        // The counter is created after the before-frame is grabbed, so it counts only the passes
        // that run() and the settle produce.
        RenderPassCounter passes(renderer);
        c.run();
        settle();
        EXPECT_EQ(passes.count(), 1) << c.name;
        const QImage after = paintedFrame(viewport);
        if (c.changesPicture) {
            EXPECT_GT(differingPixels(before, after), changedPixels) << c.name << ": the screen shows the change";
        } else {
            EXPECT_EQ(differingPixels(before, after), 0) << c.name;
        }
    }
}

} // namespace

// Needs a GL context; REQUIRE_OPENGL gates the test the same way in every test here that paints.
TEST(ViewportRepaint, LeftDragIn3DViewportTurnsThePictureDuringTheDrag)
{
    REQUIRE_OPENGL();
    VolumeViewport3D viewport(QStringLiteral("repaint-3d-drag"));
    ASSERT_TRUE(showAndPaint(viewport));
    viewport.setVolumes({{cacheOffCentreBall(QStringLiteral("repaint:3d-drag"))}});
    settle();
    const QImage before = paintedFrame(viewport);
    ASSERT_GT(differingPixels(before, QImage(before.size(), QImage::Format_RGB32)), 200) << "the ball is shown";

    // A horizontal 80-pixel left-button drag across the middle of the 200 x 200 view.
    const QImage during = frameDuringDrag(viewport, viewport.renderer(), Qt::LeftButton, {60, 100}, {140, 100});
    screentest::keepForInspection(viewport, during, QStringLiteral("3d-drag"));
    EXPECT_GT(differingPixels(before, during), 100) << "the trackball turned the camera and the screen shows it";

    // VTK's interaction moves only the VTK camera; the viewport's own record stays.
    EXPECT_EQ(viewport.getCamera()->viewPlaneNormal, (std::array<double, 3>{0.0, -1.0, 0.0}));
}

// The stack is shown first and the style is installed afterwards; the settle ensures the
// before-frame already reflects the new style.
TEST(ViewportRepaint, NonWheelDragOfTheStackWheelStyleRepaints)
{
    REQUIRE_OPENGL();
    const QList<QString> ids = stacktest::cachedStack(1, 32, 32);
    StackViewport viewport(QStringLiteral("repaint-stack-drag"));
    ASSERT_TRUE(showAndPaint(viewport, 200, 160));
    viewport.setStack(ids, 0);
    ASSERT_TRUE(stacktest::waitShown(viewport, ids.first()));
    viewport.installWheelFrameInteractorStyle();
    settle();
    const QImage before = paintedFrame(viewport);

    // The right button of VTK's image interaction zooms.
    const QImage during = frameDuringDrag(viewport, viewport.vtkRendererObject(), Qt::RightButton, {100, 60}, {100, 140});
    // The drag is vertical: 80 pixels down the middle of the 200 x 160 view.
    EXPECT_GT(differingPixels(before, during), 100) << "the zoom shows while the button is down";
}

TEST(ViewportRepaint, EachVolumeViewportRequestRendersOnceAndShows)
{
    REQUIRE_OPENGL();
    VolumeViewport viewport(QStringLiteral("repaint-mpr-passes"));
    ASSERT_TRUE(showAndPaint(viewport));
    viewport.setVolumes({{cacheSliceRamp(QStringLiteral("repaint:mpr-passes"))}});
    // The setup calls render() and then settles, so its passes end before any case starts counting
    // and the baseline frame is steady.
    viewport.refitCameraToViewportSize();
    viewport.setVOI({0.0, 700.0}, true);
    viewport.render();
    settle();

    // "render" and "ten queued requests" must each cost exactly one pass and leave the picture
    // unchanged; ten requests in one turn therefore coalesce into one pass. The other cases must
    // change more than 500 pixels.
    expectOnePassAndShownChange(viewport, viewport.renderer(), {
        {"render", [&] { viewport.render(); }, false},
        {"scroll", [&] { viewport.scroll(5); }, true},
        {"setVOI", [&] { viewport.setVOI({0.0, 1400.0}); }, true},
        {"setInvert", [&] { viewport.setInvert(true); }, true},
        {"20 mm MIP slab, then render", [&] {
             // Blend mode, slab thickness and the explicit render all fall in one turn yet must
             // add up to a single pass.
             viewport.setBlendMode(1);
             viewport.setSlabThickness(20.0);
             viewport.render();
         }, true},
        {"scroll under the slab", [&] { viewport.scroll(-10); }, true},
        {"jump to a slice", [&] { viewport.jumpToSliceIndex(55); }, true},
        {"ten queued requests", [&] {
             for (int i = 0; i < 10; ++i) viewport.requestRenderWindow();
         }, false},
    }, 500);
}

TEST(ViewportRepaint, Each3DViewportRequestRendersOnceAndShows)
{
    REQUIRE_OPENGL();
    VolumeViewport3D viewport(QStringLiteral("repaint-3d-passes"));
    ASSERT_TRUE(showAndPaint(viewport));
    // Frames that fit one turn of the event loop, however busy the machine: drawn whole.
    const auto fitting = [&](const std::function<void()>& request) {
        // `request` is captured by value so the wrapped call outlives fitting's argument;
        // `viewport` is captured by reference. The sample cost is set again before every request.
        return [&viewport, request] {
            viewport.framePlan().setNsPerSample(1e-6);
            request();
        };
    };
    {
        // The first load has no before-frame to compare with, so only its single pass is checked,
        // in a scope of its own.
        RenderPassCounter passes(viewport.renderer());
        fitting([&] { viewport.setVolumes({{cacheOffCentreBall(QStringLiteral("repaint:3d-passes"))}}); })();
        settle();
        EXPECT_EQ(passes.count(), 1) << "setVolumes";
    }

    expectOnePassAndShownChange(viewport, viewport.renderer(), {
        {"render", fitting([&] { viewport.render(); }), false},
        {"setViewDirection", fitting([&] { viewport.setViewDirection(QStringLiteral("Left")); }), true},
        {"setCamera", fitting([&] {
             // Halving parallelScale on a copy of the current camera zooms in by a factor of two.
             render::core::Camera camera = *viewport.getCamera();
             camera.parallelScale *= 0.5;
             viewport.setCamera(camera);
         }), true},
        {"setPreset", fitting([&] { viewport.setPreset(QStringLiteral("CT-Soft-Tissue")); }), true},
        {"setMainVolumeVisible", fitting([&] { viewport.setMainVolumeVisible(false); }), true},
    }, 100);
}

TEST(ViewportRepaint, FirstFramePaintedAtANewSizeShowsTheRefittedCamera)
{
    REQUIRE_OPENGL();
    VolumeViewport mpr(QStringLiteral("repaint-resize-mpr"));
    VolumeViewport3D volume3d(QStringLiteral("repaint-resize-3d"));
    ASSERT_TRUE(showAndPaint(mpr));
    ASSERT_TRUE(showAndPaint(volume3d));
    mpr.setVolumes({{cacheSliceRamp(QStringLiteral("repaint:resize-mpr"))}});
    mpr.refitCameraToViewportSize();
    mpr.render();
    volume3d.setVolumes({{cacheOffCentreBall(QStringLiteral("repaint:resize-3d"))}});
    settle();

    for (render::core::Viewport* viewport : std::initializer_list<render::core::Viewport*>{&mpr, &volume3d}) {
        // The loop holds base-class pointers, so the concrete renderer is picked by comparing
        // addresses.
        auto* renderer = viewport == &mpr ? mpr.renderer() : volume3d.renderer();
        RenderPassCounter passes(renderer);
        viewport->resize(240, 300);
        // What the resize itself painted, before any queued repaint.
        const QImage first = paintedFrame(*viewport);
        settle();
        const QImage settled = paintedFrame(*viewport);
        // The frame is measured in device pixels; at a ratio of 2.0, for example, it must be 480 x
        // 600.
        ASSERT_EQ(settled.size(), QSize(240, 300) * viewport->devicePixelRatioF());
        // No difference means any repaint queued after the resize drew the same picture, so the
        // first frame at the new size already had the refitted camera. At most two passes are
        // allowed for the whole resize.
        EXPECT_EQ(differingPixels(first, settled), 0) << viewport->id().toStdString();
        EXPECT_LE(passes.count(), 2) << viewport->id().toStdString();
    }
}

TEST(ViewportRepaint, GrabbedFramesOfEveryKindAreOpaque)
{
    REQUIRE_OPENGL();
    VolumeViewport mpr(QStringLiteral("repaint-opaque-mpr"));
    VolumeViewport3D volume3d(QStringLiteral("repaint-opaque-3d"));
    StackViewport stack(QStringLiteral("repaint-opaque-stack"));
    ASSERT_TRUE(showAndPaint(mpr));
    ASSERT_TRUE(showAndPaint(volume3d));
    ASSERT_TRUE(showAndPaint(stack));
    mpr.setVolumes({{cacheSliceRamp(QStringLiteral("repaint:opaque-mpr"))}});
    mpr.render();
    volume3d.setVolumes({{cacheOffCentreBall(QStringLiteral("repaint:opaque-3d"))}});
    // One slice at the helper's default size is enough to show the stack viewport.
    const QList<QString> ids = stacktest::cachedStack(1);
    stack.setStack(ids, 0);
    ASSERT_TRUE(stacktest::waitShown(stack, ids.first()));

    for (render::core::Viewport* viewport : std::initializer_list<render::core::Viewport*>{&mpr, &volume3d, &stack}) {
        // A snapshot is the grabbed frame; its margins must not be see-through.
        const QImage snapshot = viewport->grabFramebuffer();
        ASSERT_FALSE(snapshot.isNull());
        // The probes sit one pixel inside the top-left and bottom-right corners, where margins
        // show. Failures are labelled by x only.
        for (QPoint p : {QPoint(1, 1), QPoint(snapshot.width() - 2, snapshot.height() - 2)}) {
            EXPECT_EQ(qAlpha(snapshot.pixel(p)), 255) << viewport->id().toStdString() << " at " << p.x();
        }
    }
}
