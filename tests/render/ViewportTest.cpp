/*
 * Checks the Viewport base behaviour through TestViewport, which counts refreshes and setCamera
 * calls, records the refresh thread and holds a camera field the tests write directly. Render
 * requests are deferred to the GUI event loop and coalesced, so most tests pump events with
 * processEvents or QTRY_COMPARE before checking refreshCount. Zoom is a ratio between the initial
 * camera's parallel scale and the current one. Further tests cover the camera event ordering of
 * own and engine targets, forwarding of annotations to the overlay, the no-op labelmap calls and
 * calibration storage. Only the first test needs a GL context.
 */
#include "tests/render/TestViewport.h"

#include "render/core/AnnotationOverlay.h"
#include "render/core/RenderingEngine.h"
#include "render/events/RenderEvents.h"

#include <QResizeEvent>
#include <QTest>

#include <thread>

using render::core::Camera;
using render::core::RenderingEngine;
using render::core::Viewport;
using testsupport::TestViewport;

namespace {

// Looks along +z from z = 100 with parallel projection. Only parallelScale varies, so zoom ratios
// read directly: an initial scale of 100 and a current scale of 50 give zoom 2.
Camera cameraWithScale(double scale)
{
    Camera c;
    c.viewPlaneNormal = {0, 0, 1};
    c.viewUp = {0, 1, 0};
    c.position = {0, 0, 100};
    c.parallelScale = scale;
    c.parallelProjection = true;
    return c;
}

} // namespace

TEST(Viewport, RendersItsBackgroundIntoTheFramebuffer)
{
    REQUIRE_OPENGL();
    TestViewport viewport(QStringLiteral("background"));
    viewport.resize(120, 90);
    viewport.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewport));
    const QImage image = viewport.grabFramebuffer();
    // Two corners and the centre of the 120 x 90 framebuffer must all show the background colour.
    for (QPoint p : {QPoint(2, 2), QPoint(60, 45), QPoint(117, 87)}) {
        const QColor c = image.pixelColor(p);
        EXPECT_EQ(c.red(), 51);
        EXPECT_EQ(c.green(), 102);
        EXPECT_EQ(c.blue(), 153);
    }
    EXPECT_EQ(viewport.id(), QStringLiteral("background"));
    EXPECT_EQ(viewport.type(), render::core::RenderViewportType::Stack);
    EXPECT_EQ(viewport.focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(viewport.hasMouseTracking());
}

TEST(Viewport, RenderRequestsInOneTurnCoalesceIntoOneRefresh)
{
    TestViewport viewport(QStringLiteral("coalesce"));
    for (int i = 0; i < 10; ++i) viewport.requestRenderWindow();
    // Nothing refreshes inside requestRenderWindow itself; the refresh waits for the event loop.
    EXPECT_EQ(viewport.refreshCount, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(viewport.refreshCount, 1);
    QCoreApplication::processEvents();
    // A second turn brings no refresh, so ten requests made exactly one.
    EXPECT_EQ(viewport.refreshCount, 1);

    // After the refresh a new request schedules a new one.
    viewport.requestRenderWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(viewport.refreshCount, 2);
}

TEST(Viewport, RenderRequestFromWorkerThreadRefreshesOnTheGuiThread)
{
    TestViewport viewport(QStringLiteral("worker"));
    std::thread worker([&viewport] {
        viewport.requestRenderWindow();
        viewport.requestRenderWindow();
    });
    worker.join();
    // Nothing ran on the worker. QTRY_COMPARE spins the event loop until the queued refresh
    // arrives, and two requests give one refresh.
    EXPECT_EQ(viewport.refreshCount, 0);
    QTRY_COMPARE(viewport.refreshCount.load(), 1);
    EXPECT_EQ(viewport.lastRefreshThread, QThread::currentThread());
}

TEST(Viewport, ZoomIsRelativeToTheInitialCamera)
{
    TestViewport viewport(QStringLiteral("zoom"));
    EXPECT_DOUBLE_EQ(viewport.getZoom(), 1.0);
    // Without an initial camera, setZoom has no reference scale and returns before calling
    // setCamera.
    viewport.setZoom(2.0, false); // no initial camera: nothing
    EXPECT_EQ(viewport.setCameraCount, 0);

    viewport.camera = cameraWithScale(100);
    // A current camera alone still reports zoom 1.0.
    EXPECT_DOUBLE_EQ(viewport.getZoom(), 1.0);
    viewport.setInitialCamera(cameraWithScale(100));

    // With an initial scale of 100, zoom 2 sets the scale to 100 / 2 = 50.
    viewport.setZoom(2.0, false);
    EXPECT_EQ(viewport.setCameraCount, 1);
    EXPECT_DOUBLE_EQ(viewport.camera->parallelScale, 50.0);
    EXPECT_DOUBLE_EQ(viewport.getZoom(), 2.0);
    // Asking again for the zoom already shown does not call setCamera.
    viewport.setZoom(2.0, false);
    EXPECT_EQ(viewport.setCameraCount, 1);
    // Zero and negative zooms are ignored.
    viewport.setZoom(0.0, false);
    viewport.setZoom(-1.0, false);
    EXPECT_EQ(viewport.setCameraCount, 1);

    // Rebase applies even an unchanged scale and makes it the new reference.
    viewport.setZoom(2.0, true);
    EXPECT_EQ(viewport.setCameraCount, 2);
    EXPECT_DOUBLE_EQ(viewport.getZoom(), 1.0);
    EXPECT_DOUBLE_EQ(viewport.initialCamera()->parallelScale, 50.0);

    // For a near-zero scale, getZoom reports 1.0 instead of 50 / 1e-6.
    viewport.camera->parallelScale = 1e-6;
    EXPECT_DOUBLE_EQ(viewport.getZoom(), 1.0);
}

TEST(Viewport, RotateViewUpTurnsAboutTheViewNormalAndRendersAtOnce)
{
    TestViewport viewport(QStringLiteral("rotate"));
    // Without a camera, nothing changes and nothing renders.
    viewport.rotateCameraViewUp(90); // no camera: nothing
    EXPECT_EQ(viewport.refreshCount, 0);

    viewport.camera = cameraWithScale(10);
    // Turning view-up (0, 1, 0) by 90 degrees about the normal (0, 0, 1) gives (1, 0, 0). The
    // refresh is immediate, with no event processing.
    viewport.rotateCameraViewUp(90);
    EXPECT_NEAR(viewport.camera->viewUp[0], 1.0, 1e-12);
    EXPECT_NEAR(viewport.camera->viewUp[1], 0.0, 1e-12);
    EXPECT_NEAR(viewport.camera->viewUp[2], 0.0, 1e-12);
    EXPECT_EQ(viewport.refreshCount, 1);

    // Degenerate vectors fall back to normal (0, 0, 1) and view-up (0, -1, 0).
    viewport.camera->viewUp = {0, 0, 0};
    viewport.camera->viewPlaneNormal = {0, 0, 0};
    // With the fallbacks, (0, -1, 0) turned by 90 degrees gives (-1, 0, 0), mirroring the case
    // above.
    viewport.rotateCameraViewUp(90);
    EXPECT_NEAR(viewport.camera->viewUp[0], -1.0, 1e-12);
    EXPECT_NEAR(viewport.camera->viewUp[1], 0.0, 1e-12);
}

TEST(Viewport, ResetCameraAppliesTheInitialCameraOnlyWhenThereIsOne)
{
    TestViewport viewport(QStringLiteral("reset"));
    viewport.camera = cameraWithScale(10);
    // Without an initial camera, reset neither sets the camera nor refreshes.
    viewport.resetCamera();
    EXPECT_EQ(viewport.setCameraCount, 0);
    EXPECT_EQ(viewport.refreshCount, 0);

    viewport.setInitialCamera(cameraWithScale(33));
    // With one, reset sets the camera once and refreshes at once; the scale becomes 33.
    viewport.resetCamera();
    EXPECT_EQ(viewport.setCameraCount, 1);
    EXPECT_EQ(viewport.refreshCount, 1);
    EXPECT_DOUBLE_EQ(viewport.camera->parallelScale, 33.0);
}

TEST(Viewport, CameraEventReachesOwnTargetBeforeTheEngineTarget)
{
    TestViewport viewport(QStringLiteral("camera-order"));
    QStringList order;
    // The viewport's own listener records the new camera's scale, and the engine listener records
    // the previous camera's.
    auto own = viewport.eventTarget().addEventListener<render::events::CameraModifiedEvent>(
        [&order](const render::events::CameraModifiedEvent& e) {
            order << QStringLiteral("own:%1:%2").arg(e.viewportId).arg(e.camera.parallelScale);
        });
    auto global = RenderingEngine::instance()->eventTarget().addEventListener<render::events::CameraModifiedEvent>(
        [&order](const render::events::CameraModifiedEvent& e) {
            order << QStringLiteral("global:%1:%2").arg(e.viewportId).arg(e.previousCamera.parallelScale);
        });
    // The first argument is the previous camera (scale 1) and the second the new one (scale 2), as
    // the expected strings show.
    viewport.dispatchCameraModifiedEvent(cameraWithScale(1), cameraWithScale(2));
    EXPECT_EQ(order, (QStringList{"own:camera-order:2", "global:camera-order:1"}));
}

TEST(Viewport, AnnotationOperationsReachTheOverlay)
{
    TestViewport viewport(QStringLiteral("annotations"));
    render::core::AnnotationOverlay* overlay = viewport.annotationOverlay();
    ASSERT_NE(overlay, nullptr);
    // The overlay lets mouse events pass through to the viewport beneath it.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

    Viewport::AnnotationLineActorStyle line;
    line.red = 1.7;
    line.green = -0.5;
    line.blue = 0.5;
    line.lineWidth = 3;
    line.opacity = 0.25;
    line.dashed = true;
    // A line with an empty id is dropped.
    viewport.upsertLineAnnotationActor(QString(), QPointF(0, 0), QPointF(1, 1), line);
    EXPECT_TRUE(overlay->lineItems().isEmpty());
    viewport.upsertLineAnnotationActor(QStringLiteral("l"), QPointF(0, 0), QPointF(5, 5), line);
    ASSERT_TRUE(overlay->lineItems().contains(QStringLiteral("l")));
    const auto stored = overlay->lineItems().value(QStringLiteral("l"));
    // Colour channels are clamped to 0..1 and scaled: 1.7 gives 255 and -0.5 gives 0. 0.5 gives
    // 127.5, which may round either way, hence the tolerance of 1. Opacity is stored apart from
    // the colour's alpha.
    EXPECT_EQ(stored.color.red(), 255);
    EXPECT_EQ(stored.color.green(), 0);
    EXPECT_NEAR(stored.color.blue(), 128, 1);
    EXPECT_EQ(stored.color.alpha(), 255);
    EXPECT_DOUBLE_EQ(stored.opacity, 0.25);
    EXPECT_TRUE(stored.dashed);

    Viewport::AnnotationTextActorStyle text;
    text.backgroundRed = 0.0;
    text.backgroundGreen = 1.0;
    text.backgroundBlue = 0.0;
    viewport.upsertTextAnnotationActor(QStringLiteral("t"), QPointF(3, 4), {QStringLiteral("a")}, text);
    EXPECT_EQ(overlay->textItems().value(QStringLiteral("t")).backgroundColor, QColor(0, 255, 0));

    viewport.upsertBrushCursorActor(QStringLiteral("Brush"), QPointF(5, 5), {});
    // An empty begin/end pass removes lines not upserted during the pass but keeps the brush
    // cursor.
    viewport.beginAnnotationRenderPass();
    viewport.endAnnotationRenderPass();
    EXPECT_TRUE(overlay->lineItems().isEmpty());
    EXPECT_EQ(overlay->brushCursorItems().size(), 1);
    viewport.upsertPointAnnotationActor(QStringLiteral("p"), QPointF(1, 1), {});
    // Clearing removes points and brush cursors alike.
    viewport.clearAnnotationActors();
    EXPECT_TRUE(overlay->pointItems().isEmpty());
    EXPECT_TRUE(overlay->brushCursorItems().isEmpty());
}

TEST(Viewport, OverlayCoversTheViewportAfterResize)
{
    TestViewport viewport(QStringLiteral("resize"));
    viewport.resize(140, 70);
    QResizeEvent event(QSize(140, 70), QSize());
    // Sending the resize event directly updates the overlay geometry without showing the widget.
    QCoreApplication::sendEvent(&viewport, &event);
    EXPECT_EQ(viewport.annotationOverlay()->geometry(), QRect(0, 0, 140, 70));
}

TEST(Viewport, BaseLabelmapOperationsDoNothing)
{
    TestViewport viewport(QStringLiteral("labelmap"));
    // scalarStorage shares ownership of the list, keeping it alive while scalars points into it.
    auto labels = std::make_shared<QList<int>>(QList<int>{0, 1, 1, 0});
    Viewport::LabelmapOverlayImage image;
    image.dimensions = {2, 2, 1};
    image.scalarStorage = labels;
    image.scalars = labels.get();
    image.colorTable = {{0, 0, 0, 0}, {1, 0, 0, 1}};
    // The base Viewport keeps no labelmap, so the id is never found, before or after the update
    // and remove calls.
    viewport.upsertLabelmapOverlayActor(QStringLiteral("seg"), image);
    EXPECT_FALSE(viewport.hasLabelmapOverlayActor(QStringLiteral("seg")));
    viewport.updateLabelmapOverlayActorData(QStringLiteral("seg"), {0}, {1});
    viewport.updateLabelmapOverlayActorColorTable(QStringLiteral("seg"), {});
    viewport.removeLabelmapOverlayActor(QStringLiteral("seg"));
    EXPECT_FALSE(viewport.hasLabelmapOverlayActor(QStringLiteral("seg")));
    EXPECT_TRUE(viewport.getViewReferenceId().isEmpty());
    EXPECT_FALSE(viewport.isInvertedDisplay());
}

TEST(Viewport, CalibrationAndPixelSpacingAreStored)
{
    TestViewport viewport(QStringLiteral("calibration"));
    // Defaults: pixel spacing is reported as present, and there is no calibration.
    EXPECT_TRUE(viewport.getHasPixelSpacing());
    EXPECT_FALSE(viewport.getCalibration().has_value());
    render::core::IImageCalibration calibration;
    calibration.rowPixelSpacing = 0.5;
    calibration.label = QStringLiteral("ruler");
    viewport.setCalibration(calibration);
    const std::optional<render::core::IImageCalibration> stored = viewport.getCalibration();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->label, QStringLiteral("ruler"));
    EXPECT_EQ(stored->rowPixelSpacing, 0.5);
    // Fields left unset stay empty in the stored copy.
    EXPECT_FALSE(stored->columnPixelSpacing.has_value());
    // Passing nullopt clears the stored calibration.
    viewport.setCalibration(std::nullopt);
    EXPECT_FALSE(viewport.getCalibration().has_value());
    viewport.setHasPixelSpacing(false);
    EXPECT_FALSE(viewport.getHasPixelSpacing());
}
