// Volume (MPR) viewport: volume loading, pipeline, camera, resize, coordinates and image data.

#include "render/core/RenderingEngine.h"
#include "render/core/utilities/JumpToSlice.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/events/RenderEvents.h"
#include "tests/render/TestViewport.h"
#include "tests/render/VolumeViewportTestSupport.h"


#include <vtkImageResliceMapper.h>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using render::core::Camera;
using render::core::VolumeViewport;
using namespace vvtest;

namespace {

// Default tolerance for comparing world coordinates and scales.
constexpr double kTol = 1e-9;

// Checks each component separately and tags any failure with its index.
void expectVec(const Vec3& actual, const Vec3& expected, double tol = kTol)
{
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tol) << "component " << i;
}

// 32 x 16 x 8 voxels at the spec's default geometry, which these tests treat as 1 mm spacing at
// origin 0, so index and world coordinates coincide. Voxel (i, j, k) holds i + j + k.
VolumeSpec boxSpec(const QString& id)
{
    VolumeSpec spec;
    spec.volumeId = id;
    spec.dimensions = {32, 16, 8};
    spec.value = [](int i, int j, int k) { return static_cast<short>(i + j + k); };
    return spec;
}

} // namespace

TEST(VolumeViewportTest, StartsEmptyAndAnswersEmpty)
{
    // Before any volume: the empty status is visible, there is no image data and no reference id,
    // there are no slices, and the coordinate conversions fail. The camera already exists, as a
    // parallel projection with view up (0, -1, 0).
    auto viewport = makeViewport(QStringLiteral("mpr-empty"));
    EXPECT_EQ(viewport->statusText(), QStringLiteral("未加载 Volume"));
    EXPECT_TRUE(viewport->isStatusVisible());
    EXPECT_FALSE(viewport->getImageData());
    EXPECT_TRUE(viewport->getViewReferenceId().isEmpty());
    EXPECT_TRUE(viewport->getFrameOfReferenceUID().isEmpty());
    EXPECT_EQ(viewport->getNumberOfSlices(), 0);
    EXPECT_EQ(viewport->getSliceIndex(), -1);
    EXPECT_FALSE(viewport->canvasToWorld(QPointF(10, 10)));
    EXPECT_FALSE(viewport->worldToIndex({0, 0, 0}));
    ASSERT_TRUE(viewport->getCamera());
    EXPECT_TRUE(viewport->getCamera()->parallelProjection);
    expectVec(viewport->getCamera()->viewUp, {0, -1, 0});
}

TEST(VolumeViewportTest, EngineCreatesVolumeViewportsForKindOne)
{
    auto* engine = render::core::RenderingEngine::instance();
    const QString id = QStringLiteral("mpr-3-3");
    // The engine hands back the viewport it created for this id through the volume-specific
    // getter, and reports its type.
    ASSERT_TRUE(engine->addViewport(id, render::core::RenderViewportType::Volume));
    VolumeViewport* viewport = engine->getVolumeViewport(id);
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->id(), id);
    EXPECT_EQ(viewport->type(), render::core::RenderViewportType::Volume);
    EXPECT_EQ(engine->getViewportType(id), std::optional(render::core::RenderViewportType::Volume));

    makeVolume(boxSpec(QStringLiteral("vv:engine")));
    viewport->setVolumes({{QStringLiteral("vv:engine")}});
    const int before = viewport->getSliceIndex();
    // The jump goes through the engine by viewport id; checking that the loaded index was not 0
    // shows that the jump really moved.
    render::core::utilities::jumpToSlice(id, 0);
    EXPECT_NE(before, 0);
    EXPECT_EQ(viewport->getSliceIndex(), 0);

    // The test deletes the viewport itself after taking it out of the engine.
    engine->removeViewport(id);
    delete viewport;
}

TEST(VolumeViewportTest, UncachedVolumeIdChangesNothing)
{
    auto viewport = makeViewport(QStringLiteral("mpr-miss"));
    // An id missing from the cache leaves the viewport empty, with the empty-state status.
    viewport->setVolumes({{QStringLiteral("vv:not-cached")}});
    EXPECT_TRUE(viewport->volumeId().isEmpty());
    EXPECT_EQ(viewport->statusText(), QStringLiteral("未加载 Volume"));
    EXPECT_FALSE(viewport->imageData());

    makeVolume(boxSpec(QStringLiteral("vv:miss-a")));
    viewport->setVolumes({{QStringLiteral("vv:miss-a")}});
    ASSERT_EQ(viewport->volumeId(), QStringLiteral("vv:miss-a"));
    vtkImageData* shown = viewport->imageData();
    // Once a volume is shown, an uncached id, an empty list and a null id each leave the volume,
    // its image data and the hidden status untouched.
    viewport->setVolumes({{QStringLiteral("vv:not-cached")}});
    viewport->setVolumes({});
    viewport->setVolumes({{QString()}});
    EXPECT_EQ(viewport->volumeId(), QStringLiteral("vv:miss-a"));
    EXPECT_EQ(viewport->imageData(), shown);
    EXPECT_FALSE(viewport->isStatusVisible());
}

TEST(VolumeViewportTest, VolumeWithoutVoxelsShowsInvalidStatus)
{
    auto viewport = makeViewport(QStringLiteral("mpr-invalid"));
    // A default-constructed volume has no voxels, so building the pipeline from it gives the
    // invalid-data status and no image slice.
    render::cache::IImageVolume empty;
    empty.volumeId = QStringLiteral("vv:no-voxels");
    viewport->rebuildSliceRenderPipeline(empty);
    EXPECT_EQ(viewport->statusText(), QStringLiteral("Volume 数据无效"));
    EXPECT_TRUE(viewport->isStatusVisible());
    EXPECT_FALSE(viewport->imageSlice());
}

TEST(VolumeViewportTest, BuildsResliceMapperAndDefaultCameraPerOrientation)
{
    makeVolume(boxSpec(QStringLiteral("vv:box")));
    struct Case {
        render::cache::VolumeOrientation orientation;
        Vec3 normal;
        Vec3 up;
        double scale; // for a 200 x 100 widget
    };
    // 32 x 16 x 8 voxels of 1 mm: W and H less one spacing, fitted to an aspect of 2.
    const Case cases[] = {
        {render::cache::Axial, {0, 0, -1}, {0, -1, 0}, 7.75},
        {render::cache::Coronal, {0, -1, 0}, {0, 0, 1}, 7.75},
        {render::cache::Sagittal, {1, 0, 0}, {0, 0, 1}, 3.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        auto viewport = makeViewport(QStringLiteral("mpr-orient"), 200, 100);
        viewport->setOrientation(c.orientation);
        viewport->setVolumes({{QStringLiteral("vv:box")}});
        const Camera camera = *viewport->getCamera();
        expectVec(camera.viewPlaneNormal, c.normal);
        expectVec(camera.viewUp, c.up);
        expectVec(camera.focalPoint, {16, 8, 4});
        // The eye sits one bounds diagonal, sqrt(31² + 15² + 7²) ≈ 35.1 mm, from the focal point
        // along the normal.
        const double distance = std::sqrt(31.0 * 31.0 + 15.0 * 15.0 + 7.0 * 7.0);
        expectVec(camera.position,
                  {16 + c.normal[0] * distance, 8 + c.normal[1] * distance, 4 + c.normal[2] * distance});
        // The scale is half the fitted height; with an aspect of 2 that is max(H / 2, W / 4).
        // Axial: W 31, H 15 gives max(7.5, 7.75) = 7.75. Coronal: W 31, H 7 gives 7.75. Sagittal:
        // W 15, H 7 gives max(3.5, 3.75) = 3.75.
        EXPECT_NEAR(camera.parallelScale, c.scale, kTol);
        // Right after loading, the camera scale equals the default and the zoom is 1.
        EXPECT_NEAR(viewport->defaultCameraParallelScale(), c.scale, kTol);
        ASSERT_TRUE(viewport->initialCamera());
        EXPECT_DOUBLE_EQ(viewport->getZoom(), 1.0);

        vtkImageResliceMapper* mapper = viewport->sliceMapper();
        ASSERT_NE(mapper, nullptr);
        // The reslice mapper cuts the plane facing the camera at the focal point. With
        // nearest-slice snapping off, a focal point between slices is resampled there, and image
        // quality is not lowered during interaction.
        EXPECT_TRUE(mapper->GetSliceFacesCamera());
        EXPECT_TRUE(mapper->GetSliceAtFocalPoint());
        EXPECT_FALSE(mapper->GetJumpToNearestSlice());
        EXPECT_FALSE(mapper->GetAutoAdjustImageQuality());
        EXPECT_EQ(mapper->GetImageSampleFactor(), 1);
        EXPECT_FALSE(viewport->isStatusVisible());
    }
}

TEST(VolumeViewportTest, SingleVoxelVolumeGetsUnitDistanceAndScale)
{
    VolumeSpec spec;
    spec.volumeId = QStringLiteral("vv:one-voxel");
    spec.dimensions = {1, 1, 1};
    spec.origin = {5, 6, 7};
    makeVolume(spec);
    auto viewport = makeViewport(QStringLiteral("mpr-one"));
    // The volume has zero extent on every axis, yet the camera still gets a nonzero distance and a
    // scale of at least 1.
    viewport->setVolumes({{spec.volumeId}});
    const Camera camera = *viewport->getCamera();
    expectVec(camera.focalPoint, {5, 6, 7});
    expectVec(camera.position, {5, 6, 6}); // distance 1 along (0, 0, -1)
    EXPECT_GE(camera.parallelScale, 1.0);
}

TEST(VolumeViewportTest, LoadingNotifiesSliceStateAndAnnouncesFirstSliceOnly)
{
    makeVolume(boxSpec(QStringLiteral("vv:events")));
    auto viewport = makeViewport(QStringLiteral("mpr-events"));
    QList<std::pair<int, int>> states;
    // Registering the callback reports the empty state (-1, 0) at once.
    viewport->updateSliceStateChangedCallback([&](int index, int count) { states.append({index, count}); });
    ASSERT_EQ(states, (QList<std::pair<int, int>>{{-1, 0}}));
    states.clear();

    QStringList order;
    auto& own = viewport->eventTarget();
    auto& global = render::core::RenderingEngine::instance()->eventTarget();
    // Listeners on the viewport's own target and on the engine-wide target record the order in
    // which events arrive. Camera, VOI and render events are also listened for, to show that
    // loading raises none of them.
    auto s1 = own.addEventListener<render::events::VolumeNewImageEvent>(
        [&](const render::events::VolumeNewImageEvent& e) {
            order << QStringLiteral("own-new:%1/%2").arg(e.sliceIndex).arg(e.numberOfSlices);
        });
    auto s2 = global.addEventListener<render::events::VolumeNewImageEvent>(
        [&](const render::events::VolumeNewImageEvent& e) {
            if (e.viewportId == viewport->id()) order << QStringLiteral("global-new");
        });
    auto s3 = own.addEventListener<render::events::CameraModifiedEvent>(
        [&](const render::events::CameraModifiedEvent&) { order << QStringLiteral("camera"); });
    auto s4 = own.addEventListener<render::events::VoiModifiedEvent>(
        [&](const render::events::VoiModifiedEvent&) { order << QStringLiteral("voi"); });
    auto s5 = own.addEventListener<render::events::ImageRenderedEvent>(
        [&](const render::events::ImageRenderedEvent&) { order << QStringLiteral("rendered"); });

    // The new-image event reaches the viewport's own listeners before the engine-wide one. The 8
    // slices span distances -7 to 0 along (0, 0, -1), and focal z 4 is distance -4, three spacings
    // from -7.
    viewport->setVolumes({{QStringLiteral("vv:events")}});
    // Axial through 8 slices, focal point on slice z = 4, i.e. index 3 counted from the top.
    EXPECT_EQ(order, (QStringList{QStringLiteral("own-new:3/8"), QStringLiteral("global-new")}));
    ASSERT_GE(states.size(), 2);
    EXPECT_EQ(states.first(), std::make_pair(-1, 0));
    // The first state is the empty one, followed by (3, 8) from the load.
    EXPECT_EQ(states.at(1), std::make_pair(3, 8));
}

TEST(VolumeViewportTest, SetCameraNormalisesFallsBackAndRaisesOnChangeOnly)
{
    makeVolume(boxSpec(QStringLiteral("vv:camera")));
    struct Case {
        render::cache::VolumeOrientation orientation;
        Vec3 normal;
        Vec3 up;
    };
    const Case cases[] = {{render::cache::Axial, {0, 0, -1}, {0, -1, 0}},
                          {render::cache::Coronal, {0, -1, 0}, {0, 0, 1}},
                          {render::cache::Sagittal, {1, 0, 0}, {0, 0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        auto viewport = makeViewport(QStringLiteral("mpr-cam"));
        viewport->setOrientation(c.orientation);
        viewport->setVolumes({{QStringLiteral("vv:camera")}});
        int events = 0;
        auto sub = viewport->eventTarget().addEventListener<render::events::CameraModifiedEvent>(
            [&](const render::events::CameraModifiedEvent&) { ++events; });

        // An unusable camera: zero normal and view up, zero scale, and perspective projection.
        Camera camera = *viewport->getCamera();
        camera.viewPlaneNormal = {0, 0, 0};
        camera.viewUp = {0, 0, 0};
        camera.parallelScale = 0.0;
        camera.parallelProjection = false;
        viewport->setCamera(camera);
        const Camera applied = *viewport->getCamera();
        // Zero vectors fall back to the orientation's defaults, the scale is floored at 1e-6 and
        // the projection is forced back to parallel; this change raises one event.
        expectVec(applied.viewPlaneNormal, c.normal);
        expectVec(applied.viewUp, c.up);
        EXPECT_DOUBLE_EQ(applied.parallelScale, 1e-6);
        EXPECT_TRUE(applied.parallelProjection);
        EXPECT_EQ(events, 1);

        // Setting the camera it already has raises nothing.
        viewport->setCamera(applied);
        EXPECT_EQ(events, 1);
        Camera scaled = applied;
        scaled.viewPlaneNormal = {0, 0, 4}; // normalised on the way in
        // After normalising, (0, 0, 1) differs from the current normal, so one more event is
        // raised.
        viewport->setCamera(scaled);
        expectVec(viewport->getCamera()->viewPlaneNormal, {0, 0, 1});
        EXPECT_EQ(events, 2);
    }
}

TEST(VolumeViewportTest, ResizeRefitsKeepingZoomAndRaisesResizedWhileShowing)
{
    REQUIRE_OPENGL();
    auto viewport = makeViewport(QStringLiteral("mpr-resize"), 200, 100, true);
    int resized = 0;
    QSize lastSize;
    auto sub = render::core::RenderingEngine::instance()->eventTarget().addEventListener<
        render::events::ViewportResizedEvent>([&](const render::events::ViewportResizedEvent& e) {
        if (e.viewportId != viewport->id()) return;
        ++resized;
        lastSize = QSize(e.width, e.height);
    });
    viewport->resize(240, 120);
    // Resizing takes effect asynchronously, so the test waits for the widget size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewport->size() == QSize(240, 120); }, 5000));
    EXPECT_EQ(resized, 0) << "no event before a volume is shown";

    makeVolume(boxSpec(QStringLiteral("vv:resize")));
    viewport->setVolumes({{QStringLiteral("vv:resize")}});
    viewport->refitCameraToViewportSize();
    const double fitted = viewport->getCamera()->parallelScale;
    // Zoom divides the fitted scale, so zoom 2 gives half of it.
    viewport->setZoom(2.0, false);
    EXPECT_NEAR(viewport->getCamera()->parallelScale, fitted / 2.0, kTol);

    int cameraEvents = 0;
    auto camSub = viewport->eventTarget().addEventListener<render::events::CameraModifiedEvent>(
        [&](const render::events::CameraModifiedEvent&) { ++cameraEvents; });
    // Turning the view to portrait refits the camera, with one resized event carrying the new size
    // and one camera event. The default scale changes while the zoom stays 2, so the camera scale
    // is the new default halved.
    viewport->resize(120, 240);
    ASSERT_TRUE(QTest::qWaitFor([&] { return resized == 1; }, 5000));
    EXPECT_EQ(lastSize, QSize(120, 240));
    EXPECT_EQ(cameraEvents, 1);
    const double newDefault = viewport->defaultCameraParallelScale();
    EXPECT_NE(newDefault, fitted);
    EXPECT_NEAR(viewport->getCamera()->parallelScale, newDefault / 2.0, kTol);
    EXPECT_NEAR(viewport->getZoom(), 2.0, kTol);

    // After a scroll and a resize, reset keeps the plane and only returns to zoom 1.
    viewport->scroll(2);
    const Vec3 focal = viewport->getCamera()->focalPoint;
    viewport->resize(130, 240);
    ASSERT_TRUE(QTest::qWaitFor([&] { return resized == 2; }, 5000));
    // Reset works against the refitted default: the scrolled focal point stays.
    viewport->resetCamera();
    expectVec(viewport->getCamera()->focalPoint, focal);
    EXPECT_NEAR(viewport->getZoom(), 1.0, kTol);
}

TEST(VolumeViewportTest, ResetWithoutResizeReturnsToOrientationDefault)
{
    makeVolume(boxSpec(QStringLiteral("vv:reset")));
    auto viewport = makeViewport(QStringLiteral("mpr-reset"));
    viewport->setVolumes({{QStringLiteral("vv:reset")}});
    const Camera initial = *viewport->getCamera();
    viewport->scroll(2);
    viewport->setZoom(3.0, false);
    // With no resize in between, reset undoes both the scroll and the zoom, and the camera matches
    // the one set on load.
    viewport->resetCamera();
    EXPECT_TRUE(render::core::camerasEqual(*viewport->getCamera(), initial));
}

TEST(VolumeViewportTest, CanvasAndWorldMapThroughTheCurrentPlane)
{
    REQUIRE_OPENGL();
    makeVolume(boxSpec(QStringLiteral("vv:coords")));
    auto viewport = makeViewport(QStringLiteral("mpr-coords"), 200, 200, true);
    viewport->setVolumes({{QStringLiteral("vv:coords")}});
    viewport->refitCameraToViewportSize();
    viewport->render();

    // The canvas centre (100, 100) of the 200 x 200 view maps to the focal point.
    const auto centre = viewport->canvasToWorld(QPointF(100, 100));
    ASSERT_TRUE(centre);
    expectVec(*centre, viewport->getCamera()->focalPoint, 1e-6);
    // Every canvas point lands on the focal plane z 4 and maps back to the same canvas position.
    for (const QPointF canvas : {QPointF(10, 20), QPointF(150, 40), QPointF(199, 199)}) {
        const auto world = viewport->canvasToWorld(canvas);
        ASSERT_TRUE(world);
        EXPECT_NEAR((*world)[2], 4.0, 1e-6) << "stays on the axial plane";
        const auto back = viewport->worldToCanvas(*world);
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->x(), canvas.x(), 1e-6);
        EXPECT_NEAR(back->y(), canvas.y(), 1e-6);
    }
    // Screen right is patient +x for this axial view up of (0, -1, 0) and normal (0, 0, -1).
    EXPECT_GT((*viewport->canvasToWorld(QPointF(150, 100)))[0], (*centre)[0]);

    // With origin 0 and 1 mm spacing, index and world coordinates are equal, fractional indices
    // included.
    const auto index = viewport->worldToIndex({3.5, 2, 1});
    ASSERT_TRUE(index);
    expectVec(*index, {3.5, 2, 1});
    expectVec(*viewport->indexToWorld({1, 2, 3}), {1, 2, 3});
}

TEST(VolumeViewportTest, ViewReferenceIdAndFrameOfReference)
{
    // The second id already has a query, so the slice index and normal are appended with '&'
    // instead of '?'. Index 3 and the normal, printed with three decimals, come from the freshly
    // loaded axial view.
    for (const QString& id : {QStringLiteral("vv:ref"), QStringLiteral("vv:ref?frame=1")}) {
        makeVolume(boxSpec(id));
        auto viewport = makeViewport(QStringLiteral("mpr-ref"));
        viewport->setVolumes({{id}});
        const QString separator = id.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
        EXPECT_EQ(viewport->getViewReferenceId(),
                  QStringLiteral("volumeId:") + id + separator + QStringLiteral("sliceIndex=3&viewPlaneNormal=0.000,0.000,-1.000"));
        // The frame-of-reference UID comes from the cached volume and is read from the cache on
        // each call, so removing the volume empties it.
        EXPECT_EQ(viewport->getFrameOfReferenceUID(), QStringLiteral("1.2.826.0.1.3680043.8.498.1"));
        render::cache::IImageVolumeCache::instance()->removeVolume(id);
        EXPECT_TRUE(viewport->getFrameOfReferenceUID().isEmpty()) << "looked up again in the cache";
    }
}

TEST(VolumeViewportTest, ImageDataDescribesTheShownVolumeLive)
{
    // Non-uniform spacing and an offset origin make the index-to-world mapping visible: (2, 4, 1)
    // goes to (-10 + 2·0.5, 20 + 4·0.75, 30 + 1·2) = (-9, 23, 32).
    VolumeSpec spec = boxSpec(QStringLiteral("vv:imagedata"));
    spec.spacing = {0.5, 0.75, 2.0};
    spec.origin = {-10, 20, 30};
    spec.modality = QStringLiteral("MR");
    makeVolume(spec);
    auto viewport = makeViewport(QStringLiteral("mpr-imagedata"));
    viewport->setVolumes({{spec.volumeId}});
    const auto data = viewport->getImageData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->dimensions, (std::array<int, 3>{32, 16, 8}));
    expectVec(data->spacing, {0.5, 0.75, 2.0});
    expectVec(data->origin, {-10, 20, 30});
    EXPECT_EQ(data->direction, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(data->modality, QStringLiteral("MR"));
    EXPECT_EQ(data->frameOfReferenceUID, QStringLiteral("1.2.826.0.1.3680043.8.498.1"));
    EXPECT_TRUE(data->hasPixelSpacing);
    ASSERT_TRUE(data->scaling);
    EXPECT_TRUE(data->scaling->enabled);
    // Voxel (3, 2, 1) holds 3 + 2 + 1 = 6. Indices below 0, or equal to a dimension's size, give
    // no value.
    EXPECT_EQ(data->scalarValueAt(3, 2, 1), std::optional<double>(6.0));
    EXPECT_FALSE(data->scalarValueAt(-1, 0, 0));
    EXPECT_FALSE(data->scalarValueAt(32, 0, 0));
    EXPECT_FALSE(data->scalarValueAt(0, 0, 8));
    expectVec(*data->indexToWorld({2, 4, 1}), {-9, 23, 32});

    // The accessors read the viewport at call time.
    VolumeSpec other;
    other.volumeId = QStringLiteral("vv:imagedata-2");
    other.dimensions = {4, 4, 4};
    makeVolume(other);
    // After a new volume is loaded, the same object reports the new 4 x 4 x 4 grid with 1 mm
    // spacing.
    viewport->setVolumes({{other.volumeId}});
    EXPECT_EQ(data->dimensionsOf(), (std::array<int, 3>{4, 4, 4}));
    expectVec(data->spacingOf(), {1, 1, 1});

    // Kept past the viewport, they answer as without an image instead of reading freed memory.
    viewport.reset();
    EXPECT_EQ(data->dimensionsOf(), (std::array<int, 3>{0, 0, 0}));
    EXPECT_FALSE(data->scalarValueAt(0, 0, 0));
    EXPECT_FALSE(data->worldToIndex({0, 0, 0}));
}

TEST(VolumeViewportTest, SetVolumesFromWorkerThreadAppliesOnGuiThread)
{
    makeVolume(boxSpec(QStringLiteral("vv:worker")));
    auto viewport = makeViewport(QStringLiteral("mpr-worker"));
    VolumeViewport* raw = viewport.get();
    // setVolumes from another thread is queued for the GUI thread; the volume appears only once
    // qWaitFor runs the event loop.
    std::thread([raw] { raw->setVolumes({{QStringLiteral("vv:worker")}}); }).join();
    EXPECT_TRUE(raw->volumeId().isEmpty()) << "only posted so far";
    EXPECT_TRUE(QTest::qWaitFor([raw] { return raw->volumeId() == QStringLiteral("vv:worker"); }, 5000));
    EXPECT_TRUE(raw->imageData());
}
