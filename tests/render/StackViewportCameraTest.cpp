// Camera fit, zoom, rotation, canvas/world mapping, image data and view references.
#include "tests/render/ScreenGrabSupport.h"
#include "tests/render/StackViewportTestSupport.h"

#include "data/dicom/MetaData.h"

#include <thread>

using namespace stacktest;
using render::core::Camera;

namespace {

// A fixture holding a shown stack viewport with the single MR_small.dcm image, which the tests
// read as 64x64. Each test starts only after that image is on screen.
class StackViewportCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OPENGL();
        viewport = shownViewport();
        imageId = fileId(QStringLiteral("MR_small.dcm"));
        viewport->setStack({imageId}, 0);
        // The wait matters because the camera, the image data and the mappings stay empty until an
        // image is shown.
        ASSERT_TRUE(waitShown(*viewport, imageId));
    }

    std::unique_ptr<StackViewport> viewport;
    QString imageId;
};

// An EXPECT_NEAR per component that names the vector and the index on failure.
void expectNear(const std::array<double, 3>& actual, const std::array<double, 3>& expected, double tolerance,
                const char* what)
{
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << "[" << i << "]";
}

TEST_F(StackViewportCamera, FitsTheImageLookingAlongItsNormal)
{
    const Camera camera = *viewport->getCamera();
    EXPECT_TRUE(camera.parallelProjection);
    expectNear(camera.viewUp, {0.0, -1.0, 0.0}, 1e-9, "viewUp");
    expectNear(camera.viewPlaneNormal, {0.0, 0.0, -1.0}, 1e-9, "viewPlaneNormal");

    // The focal point is the centre of the image.
    const auto data = *viewport->getImageData();
    // 31.5 is the middle of the indices 0 to 63, so this is the world position of the image
    // centre.
    const auto centre = *viewport->indexToWorld({31.5, 31.5, 0.0});
    expectNear(camera.focalPoint, centre, 1e-6, "focalPoint");
    // The fitted view counts as zoom 1, and that first fit is stored as the initial camera.
    EXPECT_NEAR(viewport->getZoom(), 1.0, 1e-12);
    ASSERT_TRUE(viewport->initialCamera().has_value());
    EXPECT_TRUE(render::core::camerasEqual(*viewport->initialCamera(), camera));
    EXPECT_EQ(data.dimensions, (std::array<int, 3>{64, 64, 1}));
}

TEST_F(StackViewportCamera, CanvasAndWorldMapBackAndForth)
{
    const auto data = *viewport->getImageData();
    const QPointF centre(viewport->width() / 2.0, viewport->height() / 2.0);
    const auto world = viewport->canvasToWorld(centre);
    ASSERT_TRUE(world.has_value());
    // A canvas point maps onto the image plane, whose z is the origin's z.
    EXPECT_NEAR((*world)[2], data.origin[2], 1e-6) << "on the image plane";
    expectNear(*world, viewport->getCamera()->focalPoint, 1e-6, "centre");

    viewport->setZoom(1.7, false);
    viewport->rotateCameraViewUp(30.0);
    // After a zoom and a 30-degree rotation, corner, fractional and centre points must map to
    // world and back within 1e-6.
    for (const QPointF& canvas : {QPointF(0, 0), QPointF(13.5, 120.25), QPointF(199, 159), centre}) {
        const auto mapped = viewport->canvasToWorld(canvas);
        ASSERT_TRUE(mapped.has_value());
        EXPECT_NEAR((*mapped)[2], data.origin[2], 1e-6);
        const auto back = viewport->worldToCanvas(*mapped);
        ASSERT_TRUE(back.has_value());
        EXPECT_NEAR(back->x(), canvas.x(), 1e-6);
        EXPECT_NEAR(back->y(), canvas.y(), 1e-6);
    }

    // Row 0 is at the top: moving down the canvas moves along the image's column axis.
    const auto upper = *viewport->worldToIndex(*viewport->canvasToWorld(QPointF(100, 40)));
    const auto lower = *viewport->worldToIndex(*viewport->canvasToWorld(QPointF(100, 120)));
    viewport->rotateCameraViewUp(-30.0);
    const auto upperStraight = *viewport->worldToIndex(*viewport->canvasToWorld(QPointF(100, 40)));
    const auto lowerStraight = *viewport->worldToIndex(*viewport->canvasToWorld(QPointF(100, 120)));
    // Unrotated, a lower canvas point maps to a larger second index while the first index stays
    // the same.
    EXPECT_LT(upperStraight[1], lowerStraight[1]);
    EXPECT_NEAR(upperStraight[0], lowerStraight[0], 1e-6);
    EXPECT_NE(upper[0], lower[0]) << "rotated view";
}

TEST_F(StackViewportCamera, ConversionsAreEmptyWithoutImage)
{
    // An empty stack clears the image, so every conversion, the image data and both ids come back
    // empty.
    viewport->setStack({}, 0);
    EXPECT_FALSE(viewport->canvasToWorld(QPointF(10, 10)).has_value());
    EXPECT_FALSE(viewport->worldToCanvas({0, 0, 0}).has_value());
    EXPECT_FALSE(viewport->worldToIndex({0, 0, 0}).has_value());
    EXPECT_FALSE(viewport->getImageData().has_value());
    EXPECT_TRUE(viewport->getViewReferenceId().isEmpty());
    EXPECT_TRUE(viewport->getFrameOfReferenceUID().isEmpty());
}

TEST_F(StackViewportCamera, SetCameraRaisesOnlyRealChanges)
{
    EventLog log(viewport->eventTarget());
    QStringList order;
    auto engineSub = render::core::RenderingEngine::instance()->eventTarget().addEventListener<
        render::events::CameraModifiedEvent>([&](const render::events::CameraModifiedEvent& e) {
        if (e.viewportId == viewport->id()) order.append(QStringLiteral("engine"));
    });
    auto ownSub = viewport->eventTarget().addEventListener<render::events::CameraModifiedEvent>(
        [&](const render::events::CameraModifiedEvent&) { order.append(QStringLiteral("own")); });

    Camera camera = *viewport->getCamera();
    // Setting the same camera, and then one moved by 5e-7 (inside the camerasEqual tolerance),
    // raises no event.
    viewport->setCamera(camera);
    camera.focalPoint[0] += 5e-7;
    camera.position[0] += 5e-7;
    viewport->setCamera(camera);
    EXPECT_TRUE(log.entries.isEmpty());

    // A parallel scale of zero is raised to 1e-6 and, being a real change, raises exactly one
    // camera event.
    camera.parallelScale = 0.0;
    viewport->setCamera(camera);
    EXPECT_DOUBLE_EQ(viewport->getCamera()->parallelScale, 1e-6);
    EXPECT_EQ(log.entries, QStringList{"camera"});
    // The viewport's own target is notified before the engine's target.
    EXPECT_EQ(order, (QStringList{"own", "engine"}));
}

TEST_F(StackViewportCamera, FourQuarterTurnsComeBack)
{
    const Camera start = *viewport->getCamera();
    // A quarter turn about the viewing direction turns view up from -y to +x while the focal point
    // stays put.
    viewport->rotateCameraViewUp(90.0);
    const Camera quarter = *viewport->getCamera();
    expectNear(quarter.viewUp, {1.0, 0.0, 0.0}, 1e-9, "quarter viewUp");
    expectNear(quarter.focalPoint, start.focalPoint, 1e-9, "image centre stays");
    // Three more quarter turns complete the full circle, bringing back the starting view up and
    // position.
    for (int i = 0; i < 3; ++i) viewport->rotateCameraViewUp(90.0);
    const Camera end = *viewport->getCamera();
    expectNear(end.viewUp, start.viewUp, 1e-9, "viewUp");
    expectNear(end.position, start.position, 1e-6, "position");
}

TEST_F(StackViewportCamera, RotationKeepsThePanAlongTheRotatedAxes)
{
    Camera camera = *viewport->getCamera();
    const auto pivot = camera.focalPoint;
    // Pan by 10 along the view up (world -y).
    camera.focalPoint[1] -= 10.0;
    camera.position[1] -= 10.0;
    viewport->setCamera(camera);
    // The rotation pivots on the unpanned centre, so the pan turns with the axes: 10 along -y
    // becomes 10 along +x.
    viewport->rotateCameraViewUp(90.0);
    const Camera rotated = *viewport->getCamera();
    // The offset now lies along the new view up (world +x).
    expectNear(rotated.focalPoint, {pivot[0] + 10.0, pivot[1], pivot[2]}, 1e-9, "focalPoint");
}

TEST_F(StackViewportCamera, ResizeToFitKeepsOrReplacesTheView)
{
    QList<render::events::ViewportResizedEvent> resized;
    auto sub = render::core::RenderingEngine::instance()->eventTarget().addEventListener<
        render::events::ViewportResizedEvent>([&](const render::events::ViewportResizedEvent& e) {
        if (e.viewportId == viewport->id()) resized.append(e);
    });

    // resizeToFit(true) keeps the zoom of 2 and raises one resized event carrying the current
    // 200x160 size.
    viewport->setZoom(2.0, false);
    viewport->resizeToFit(true);
    EXPECT_NEAR(viewport->getZoom(), 2.0, 1e-9);
    ASSERT_EQ(resized.size(), 1);
    EXPECT_EQ(resized.at(0).width, 200);
    EXPECT_EQ(resized.at(0).height, 160);

    // resizeToFit(false) refits the view back to zoom 1, and resetCamera gives the same fitted
    // zoom.
    viewport->resizeToFit(false);
    EXPECT_NEAR(viewport->getZoom(), 1.0, 1e-9);
    viewport->resetCamera();
    EXPECT_NEAR(viewport->getZoom(), 1.0, 1e-9);

    // From another thread the call is re-posted to the viewport's thread.
    viewport->setZoom(4.0, false);
    // From a worker, the zoom is still 4 right after join. It only becomes 1 once the posted call
    // runs and raises the third resized event.
    std::thread worker([this] { viewport->resizeToFit(false); });
    worker.join();
    EXPECT_NEAR(viewport->getZoom(), 4.0, 1e-9);
    ASSERT_TRUE(waitUntil([&] { return resized.size() == 3; }));
    EXPECT_NEAR(viewport->getZoom(), 1.0, 1e-9);

    resized.clear();
    // A plain widget resize also raises a resized event with the new size.
    viewport->resize(220, 150);
    ASSERT_TRUE(waitUntil([&] { return !resized.isEmpty(); }));
    EXPECT_EQ(resized.last().width, 220);
    EXPECT_EQ(resized.last().height, 150);
}

// A window resize keeps the image fitted: made taller than wide, the view shows the whole image
// instead of cutting its sides; a zoomed view keeps its zoom and its pan relative to that fit.
TEST_F(StackViewportCamera, AResizeKeepsTheViewRelativeToTheFit)
{
    // True when both ends of the middle row (indices 0 and 63) fall inside the canvas width, that
    // is, when the image is not cut at its sides.
    const auto imageInView = [this] {
        for (const std::array<double, 3>& index : {std::array<double, 3>{0.0, 31.5, 0.0}, {63.0, 31.5, 0.0}}) {
            const auto canvas = viewport->worldToCanvas(*viewport->indexToWorld(index));
            if (!canvas || canvas->x() < 0.0 || canvas->x() > viewport->width()) return false;
        }
        return true;
    };
    ASSERT_GE(viewport->width(), viewport->height());
    EXPECT_TRUE(imageInView());
    const double wideScale = viewport->getCamera()->parallelScale;

    struct Step {
        QSize size;
        double scale; // of the wide fit
    };
    // parallelScale is half the visible world height. When the width limits the fit, the scale
    // grows by height/width: 300/100 = 3 and 300/150 = 2. The 300x150 view is limited by its
    // height, like the starting 200x160 view, so its factor is 1.
    for (const Step& step : {Step{{100, 300}, 3.0}, Step{{150, 300}, 2.0}, Step{{300, 150}, 1.0}, Step{{100, 300}, 3.0}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(step.size.width()).arg(step.size.height()).toStdString());
        viewport->resize(step.size);
        ASSERT_TRUE(waitUntil([&] { return viewport->size() == step.size; }));
        EXPECT_NEAR(viewport->getCamera()->parallelScale, wideScale * step.scale, 1e-9);
        EXPECT_NEAR(viewport->getZoom(), 1.0, 1e-9);
        EXPECT_TRUE(imageInView());
        // What the widget shows is that view (the resize paints at once; a fit applied after
        // that paint would stay off the screen), not a picture of the view before.
        const QImage shown = screentest::shownFrame(*viewport);
        const QImage fresh = viewport->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        // Fewer than 0.5% of the pixels may differ between the last painted frame and a fresh
        // render.
        EXPECT_LT(screentest::differingPixels(shown, fresh), shown.width() * shown.height() / 200);
    }

    // Zoomed and panned in the narrow view, then widened: zoom and pan stay.
    viewport->setZoom(2.0, false);
    Camera panned = *viewport->getCamera();
    panned.focalPoint[0] += 5.0;
    panned.position[0] += 5.0;
    // Pans 5 along world x while zoomed 2 in the 100x300 view.
    viewport->setCamera(panned);
    viewport->resize(300, 150);
    ASSERT_TRUE(waitUntil([&] { return viewport->width() == 300; }));
    EXPECT_NEAR(viewport->getZoom(), 2.0, 1e-9);
    // Back in a height-limited view, zoom 2 halves the wide fit's scale while the pan in x is
    // kept.
    EXPECT_NEAR(viewport->getCamera()->parallelScale, wideScale / 2.0, 1e-9);
    EXPECT_NEAR(viewport->getCamera()->focalPoint[0], panned.focalPoint[0], 1e-9);
    // resetCamera drops both zoom and pan, returning to the wide fit's scale.
    viewport->resetCamera();
    EXPECT_NEAR(viewport->getCamera()->parallelScale, wideScale, 1e-9);
}

TEST_F(StackViewportCamera, ImageDataDescribesTheImageOnScreen)
{
    const auto data = *viewport->getImageData();
    EXPECT_EQ(data.modality, QStringLiteral("MR"));
    // The expected values come from the test file's DICOM data.
    EXPECT_EQ(data.frameOfReferenceUID, QStringLiteral("1.3.6.1.4.1.5962.1.4.4.1.20040826185059.5457"));
    EXPECT_EQ(viewport->getFrameOfReferenceUID(), data.frameOfReferenceUID);
    // The view reference id is "imageId:" followed by the shown image id.
    EXPECT_EQ(viewport->getViewReferenceId(), QStringLiteral("imageId:%1").arg(imageId));
    EXPECT_TRUE(data.hasPixelSpacing);
    EXPECT_FALSE(data.calibration.has_value());
    ASSERT_TRUE(data.scaling.has_value());
    EXPECT_TRUE(data.scaling->enabled);
    // The stored fields and the live accessors must match exactly, with tolerance 0.
    expectNear(data.spacing, data.spacingOf(), 0.0, "spacing");
    EXPECT_EQ(data.dimensionsOf(), data.dimensions);
    EXPECT_EQ(data.directionOf(), data.direction);

    // An index out of range on any axis, including slice 1 of a one-slice image, gives no value.
    EXPECT_FALSE(data.scalarValueAt(-1, 0, 0).has_value());
    EXPECT_FALSE(data.scalarValueAt(64, 0, 0).has_value());
    EXPECT_FALSE(data.scalarValueAt(0, 0, 1).has_value());
    const auto value = data.scalarValueAt(20, 30, 0);
    ASSERT_TRUE(value.has_value());
    // The value equals what the displayed VTK image holds at the same i, j, k.
    EXPECT_DOUBLE_EQ(*value, viewport->displayedImageData()->GetScalarComponentAsDouble(20, 30, 0, 0));

    const auto world = *data.indexToWorld({3.0, 4.0, 0.0});
    expectNear(*data.worldToIndex(world), {3.0, 4.0, 0.0}, 1e-9, "index round trip");

    // The accessors read the live viewport.
    viewport->setStack({}, 0);
    // data was copied earlier, yet once the stack is emptied its accessors report no value, zero
    // dimensions and unit spacing.
    EXPECT_FALSE(data.scalarValueAt(0, 0, 0).has_value());
    EXPECT_EQ(data.dimensionsOf(), (std::array<int, 3>{0, 0, 0}));
    expectNear(data.spacingOf(), {1.0, 1.0, 1.0}, 0.0, "spacing without image");

    // Kept past the viewport, they answer as without an image instead of reading freed memory.
    viewport->setStack({imageId}, 0);
    ASSERT_TRUE(waitShown(*viewport, imageId));
    const auto kept = *viewport->getImageData();
    ASSERT_TRUE(kept.scalarValueAt(20, 30, 0).has_value());
    // After the viewport is destroyed, the kept copy answers as if there were no image.
    viewport.reset();
    EXPECT_FALSE(kept.scalarValueAt(20, 30, 0).has_value());
    EXPECT_EQ(kept.dimensionsOf(), (std::array<int, 3>{0, 0, 0}));
}

} // namespace
