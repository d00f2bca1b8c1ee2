/*
 * Checks VolumeViewport3D's volume view: ray-cast pictures and presets, status texts, mapper
 * setup, view directions and camera events, resize and fit, data queries, cross-thread calls,
 * queued refresh and the preview-then-tiles refinement of costly frames. makeCtVolume builds a
 * synthetic CT ball that goes into the shared cache by id, and setVolumes then loads it. EventLog
 * listens on the viewport's own event target and on the engine's, recording arrival order, so
 * tests can assert both which events fire and their sequence. ShownViewport puts a real widget on
 * screen for the tests that grab pixels.
 */
#include "tests/render/ScreenGrabSupport.h"
#include "tests/render/TestViewport.h"

#include "render/cache/IImageVolumeCache.h"
#include "render/core/RenderingEngine.h"
#include "render/core/volume3d/VolumeViewport3D.h"
#include "render/events/RenderEvents.h"

#include <QLabel>
#include <QTest>

#include <vtkCamera.h>
#include <vtkColorTransferFunction.h>
#include <vtkGPUVolumeRayCastMapper.h>
#include <vtkImageData.h>
#include <vtkRenderer.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>

#include <cmath>
#include <thread>

using render::cache::IImageVolume;
using render::cache::IImageVolumeCache;
using render::cache::VolumeInput;
using render::core::Camera;
using render::core::RenderingEngine;
using render::core::VolumeViewport3D;
using render::events::CameraModifiedEvent;
using render::events::ImageRenderedEvent;
using render::events::ViewportResizedEvent;

namespace {

// Compared against grabbed pixels after their alpha byte is masked off.
constexpr QRgb kBackground = 0x05080Au; // (0.02, 0.03, 0.04) without alpha

// A CT-like cube: air around a soft-tissue ball with a bone core.
IImageVolume makeCtVolume(const QString& id, int n = 40, std::array<double, 3> spacing = {1.0, 1.0, 1.0},
                          std::array<double, 3> origin = {0.0, 0.0, 0.0})
{
    // Voxel values depend on the distance r from the centre. With n = 40 the centre is 19.5: r < 8
    // gives 700, r < 16 gives 40, and anything else gives -1000.
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(n, n, n);
    image->SetSpacing(spacing.data());
    image->SetOrigin(origin.data());
    image->AllocateScalars(VTK_SHORT, 1);
    auto* voxels = static_cast<short*>(image->GetScalarPointer());
    // (n - 1) / 2 is the middle voxel centre, for example 7.5 when n = 16.
    const double centre = (n - 1) / 2.0;
    for (int z = 0; z < n; ++z) {
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const double r = std::sqrt((x - centre) * (x - centre) + (y - centre) * (y - centre)
                                           + (z - centre) * (z - centre));
                short value = -1000;
                if (r < n * 0.2) value = 700;
                else if (r < n * 0.4) value = 40;
                // x varies fastest, then y, then z, matching vtkImageData's scalar layout.
                voxels[x + n * (y + n * z)] = value;
            }
        }
    }
    IImageVolume volume;
    volume.volumeId = id;
    volume.imageIds = {QStringLiteral("wadouri:/tmp/a.dcm")};
    volume.imageData = image;
    // The same dimensions, spacing and origin are also stored on the IImageVolume record, and
    // getImageData reports them from there.
    for (int i = 0; i < 3; ++i) {
        volume.dimensions[i] = n;
        volume.spacing[i] = spacing[i];
        volume.origin[i] = origin[i];
    }
    volume.frameOfReferenceUID = QStringLiteral("1.2.840.99.1");
    volume.modality = QStringLiteral("CT");
    // Cast first so the product is taken in 64 bits. For n = 40 it is 64000 voxels × 2 bytes.
    volume.sizeInBytes = static_cast<qint64>(n) * n * n * 2;
    return volume;
}

QString cacheCtVolume(const QString& id, int n = 40, std::array<double, 3> spacing = {1.0, 1.0, 1.0},
                      std::array<double, 3> origin = {0.0, 0.0, 0.0})
{
    // putVolume registers it in the cache singleton that setVolumes reads by id.
    IImageVolumeCache::instance()->putVolume(makeCtVolume(id, n, spacing, origin));
    return id;
}

// Counts the events of one viewport on its own target and on the engine's, in arrival order.
struct EventLog {
    // Listeners on the viewport's own target log every event. Listeners on the engine target keep
    // only events whose viewportId matches. The lambdas capture this, so a log must stay where it
    // was built and not be copied or moved.
    explicit EventLog(VolumeViewport3D& viewport)
    {
        auto& own = viewport.eventTarget();
        auto& global = RenderingEngine::instance()->eventTarget();
        const QString id = viewport.id();
        subs.push_back(own.addEventListener<CameraModifiedEvent>(
            [this](const CameraModifiedEvent&) { order.append(QStringLiteral("own:camera")); }));
        subs.push_back(own.addEventListener<ImageRenderedEvent>([this](const ImageRenderedEvent& e) {
            order.append(QStringLiteral("own:rendered"));
            // The image id of each own render, so a test can check what a volume render reports.
            imageIds.append(e.imageId);
        }));
        subs.push_back(own.addEventListener<ViewportResizedEvent>(
            [this](const ViewportResizedEvent&) { order.append(QStringLiteral("own:resized")); }));
        subs.push_back(global.addEventListener<CameraModifiedEvent>([this, id](const CameraModifiedEvent& e) {
            if (e.viewportId == id) order.append(QStringLiteral("global:camera"));
        }));
        subs.push_back(global.addEventListener<ImageRenderedEvent>([this, id](const ImageRenderedEvent& e) {
            if (e.viewportId == id) order.append(QStringLiteral("global:rendered"));
        }));
        subs.push_back(global.addEventListener<ViewportResizedEvent>([this, id](const ViewportResizedEvent& e) {
            if (e.viewportId == id) {
                order.append(QStringLiteral("global:resized"));
                // The size carried by the engine's resize event.
                resizedTo = QSize(e.width, e.height);
            }
        }));
    }

    int count(const QString& entry) const { return static_cast<int>(order.count(entry)); }

    QStringList order;
    QStringList imageIds;
    QSize resizedTo;
    // Holds the subscriptions returned by addEventListener for as long as the log lives.
    std::vector<render::events::Subscription> subs;
};

// Checks each component separately and names the failing one in the message.
void expectVec(const std::array<double, 3>& actual, const std::array<double, 3>& expected, double tol = 1e-9)
{
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tol) << "component " << i;
}

// Sum of absolute RGB differences, from 0 to 765. Alpha is ignored.
int colourDistance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

class ShownViewport {
public:
    // exposed tells whether the window was actually shown. Tests assert it before grabbing any
    // frame.
    explicit ShownViewport(const QString& id, int w = 160, int h = 160) : viewport(id)
    {
        viewport.resize(w, h);
        viewport.show();
        exposed = QTest::qWaitForWindowExposed(&viewport);
    }
    VolumeViewport3D viewport;
    bool exposed = false;
};

} // namespace

TEST(VolumeViewport3D, RayCastsACtVolumeWithTheDefaultPresetAndChangesWithAnother)
{
    REQUIRE_OPENGL();
    ShownViewport shown(QStringLiteral("v3d-raycast"));
    ASSERT_TRUE(shown.exposed);
    VolumeViewport3D& viewport = shown.viewport;
    // The default 40-voxel ball, loaded with the default preset.
    viewport.setVolumes({VolumeInput{cacheCtVolume(QStringLiteral("v3d:raycast"))}});
    ASSERT_NE(viewport.imageData(), nullptr);
    EXPECT_FALSE(viewport.isStatusVisible());

    const QImage aaa = screentest::shownFrame(viewport);
    ASSERT_FALSE(aaa.isNull());
    const QPoint centre(aaa.width() / 2, aaa.height() / 2);
    // The ball fills the middle, so the centre pixel differs clearly from the background while the
    // corners around the fitted cube stay background.
    EXPECT_GT(colourDistance(aaa.pixel(centre) & 0xFFFFFF, kBackground), 60);
    for (QPoint corner : {QPoint(1, 1), QPoint(aaa.width() - 2, 1), QPoint(1, aaa.height() - 2),
                          QPoint(aaa.width() - 2, aaa.height() - 2)}) {
        EXPECT_EQ(aaa.pixel(corner) & 0xFFFFFF, kBackground) << corner.x() << "," << corner.y();
    }

    // The soft-tissue preset makes the 40 HU shell opaque and grey: another picture.
    viewport.setPreset(QStringLiteral("CT-Soft-Tissue"));
    const QImage soft = screentest::shownFrame(viewport);
    // The centre pixel moves by more than 30 in summed RGB when the preset changes.
    EXPECT_GT(colourDistance(soft.pixel(centre), aaa.pixel(centre)), 30);
    EXPECT_EQ(soft.pixel(1, 1) & 0xFFFFFF, kBackground);

    // Hiding the main volume leaves only the background.
    viewport.setMainVolumeVisible(false);
    // Hiding only clears the actor's visibility. The actor stays in the renderer.
    EXPECT_FALSE(viewport.volumeActor()->GetVisibility());
    const QImage hidden = screentest::shownFrame(viewport);
    EXPECT_EQ(hidden.pixel(centre) & 0xFFFFFF, kBackground);
}

TEST(VolumeViewport3D, StatusTextsFollowTheVolumeState)
{
    VolumeViewport3D viewport(QStringLiteral("v3d-status"));
    // A fresh viewport shows a status text and keeps it visible until a volume loads.
    EXPECT_EQ(viewport.statusText(), QStringLiteral("未加载 3D Volume"));
    EXPECT_TRUE(viewport.isStatusVisible());

    // Empty requests change nothing.
    viewport.setVolumes({});
    // An empty list and an input with an empty id both leave the state as it was.
    viewport.setVolumes({VolumeInput{}});
    EXPECT_EQ(viewport.statusText(), QStringLiteral("未加载 3D Volume"));

    viewport.setVolumes({VolumeInput{QStringLiteral("v3d:not-cached")}});
    // An id missing from the cache sets the miss text and leaves volumeId empty.
    EXPECT_EQ(viewport.statusText(), QStringLiteral("Volume 缓存未命中"));
    EXPECT_TRUE(viewport.volumeId().isEmpty());

    viewport.setVolumes({VolumeInput{cacheCtVolume(QStringLiteral("v3d:status"), 16)}});
    EXPECT_FALSE(viewport.isStatusVisible());
    vtkImageData* shownImage = viewport.imageData();
    ASSERT_NE(shownImage, nullptr);

    // A missing id keeps the previous volume on screen under the message.
    viewport.setVolumes({VolumeInput{QStringLiteral("v3d:not-cached")}});
    EXPECT_TRUE(viewport.isStatusVisible());
    EXPECT_EQ(viewport.statusText(), QStringLiteral("Volume 缓存未命中"));
    EXPECT_EQ(viewport.volumeId(), QStringLiteral("v3d:status"));
    // The previous image data object stays in place under the message.
    EXPECT_EQ(viewport.imageData(), shownImage);

    IImageVolume empty;
    empty.volumeId = QStringLiteral("v3d:empty");
    // Called directly with a record that has no image data. The invalid-data text appears and the
    // shown image is kept.
    viewport.rebuildRenderPipeline(empty);
    EXPECT_EQ(viewport.statusText(), QStringLiteral("Volume 数据无效"));
    EXPECT_EQ(viewport.imageData(), shownImage);
}

TEST(VolumeViewport3D, PipelineSamplesAtHalfTheMeanSpacingWithTheDefaultPreset)
{
    VolumeViewport3D viewport(QStringLiteral("v3d-spacing"));
    // Mean spacing is (0.5 + 0.5 + 2.0) / 3 = 1.0, so half of it is 0.5.
    viewport.setVolumes({VolumeInput{cacheCtVolume(QStringLiteral("v3d:spacing"), 16, {0.5, 0.5, 2.0})}});
    vtkGPUVolumeRayCastMapper* mapper = viewport.volumeMapper();
    ASSERT_NE(mapper, nullptr);
    EXPECT_FLOAT_EQ(mapper->GetSampleDistance(), 0.5f);
    // Automatic adjustment is off, so the sample distance stays exactly as set.
    EXPECT_FALSE(mapper->GetAutoAdjustSampleDistances());
    EXPECT_EQ(mapper->GetBlendMode(), vtkVolumeMapper::COMPOSITE_BLEND);
    EXPECT_EQ(mapper->GetInput(), viewport.imageData());

    vtkVolumeProperty* property = viewport.volumeActor()->GetProperty();
    // The opacity unit distance follows the same half-mean-spacing value.
    EXPECT_DOUBLE_EQ(property->GetScalarOpacityUnitDistance(0), 0.5);
    // "CT-AAA" has six colour points.
    EXPECT_EQ(property->GetRGBTransferFunction(0)->GetSize(), 6);
    EXPECT_TRUE(viewport.renderer()->GetVolumes()->IsItemPresent(viewport.volumeActor()));

    // A chosen preset does not survive the next pipeline build.
    viewport.setPreset(QStringLiteral("CT-Bone"));
    // CT-Bone has four colour points.
    EXPECT_EQ(viewport.volumeActor()->GetProperty()->GetRGBTransferFunction(0)->GetSize(), 4);
    // Reloading the same id rebuilds the pipeline, and the default preset's six points come back.
    viewport.setVolumes({VolumeInput{QStringLiteral("v3d:spacing")}});
    EXPECT_EQ(viewport.volumeActor()->GetProperty()->GetRGBTransferFunction(0)->GetSize(), 6);
}

TEST(VolumeViewport3D, ViewDirectionsSetTheCameraAsTabled)
{
    struct Row {
        const char* name;
        std::array<double, 3> normal;
        std::array<double, 3> up;
    };
    // Each name maps to a view-plane normal and a view-up vector. The camera sits on the normal's
    // side of the volume.
    const Row rows[] = {
        {"Anterior", {0, -1, 0}, {0, 0, 1}}, {"Posterior", {0, 1, 0}, {0, 0, 1}},
        {"Left", {1, 0, 0}, {0, 0, 1}},      {"Right", {-1, 0, 0}, {0, 0, 1}},
        {"Superior", {0, 0, 1}, {0, -1, 0}}, {"Inferior", {0, 0, -1}, {0, 1, 0}},
    };
    EXPECT_EQ(VolumeViewport3D::availableViewDirectionNames(),
              (QStringList{"Anterior", "Posterior", "Left", "Right", "Superior", "Inferior"}));

    VolumeViewport3D viewport(QStringLiteral("v3d-directions"));
    // Spacing 2 and an offset origin: bounds (10..40, -20..10, 0..30), centre (25, -5, 15).
    viewport.setVolumes(
        {VolumeInput{cacheCtVolume(QStringLiteral("v3d:directions"), 16, {2.0, 2.0, 2.0}, {10.0, -20.0, 0.0})}});
    // Origin plus 15 steps of 2 mm on each axis gives the bounds in the comment above, and their
    // midpoints give this centre.
    const std::array<double, 3> centre{25.0, -5.0, 15.0};
    // sqrt(3 × 30²) ≈ 51.96, the bounding-box diagonal used as the camera distance.
    const double diagonal = std::sqrt(3.0 * 30.0 * 30.0);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new log on each pass, so the order checked covers a single setViewDirection call.
        EventLog log(viewport);
        viewport.setViewDirection(QString::fromLatin1(row.name));
        const Camera camera = *viewport.getCamera();
        expectVec(camera.viewPlaneNormal, row.normal);
        expectVec(camera.viewUp, row.up);
        expectVec(camera.focalPoint, centre);
        expectVec(camera.position, {centre[0] + row.normal[0] * diagonal, centre[1] + row.normal[1] * diagonal,
                                    centre[2] + row.normal[2] * diagonal},
                  1e-6);
        EXPECT_TRUE(camera.parallelProjection);
        EXPECT_GE(camera.parallelScale, 1.0);
        ASSERT_TRUE(viewport.initialCamera().has_value());
        // Choosing a direction also replaces the stored initial camera with the new one.
        EXPECT_TRUE(render::core::camerasEqual(*viewport.initialCamera(), camera));

        vtkCamera* vtkCam = viewport.renderer()->GetActiveCamera();
        double dop[3];
        vtkCam->GetDirectionOfProjection(dop);
        // VTK looks along the opposite of the view-plane normal, so Anterior (0,-1,0) looks along
        // +y.
        expectVec({dop[0], dop[1], dop[2]}, {-row.normal[0], -row.normal[1], -row.normal[2]}, 1e-9);
        EXPECT_TRUE(vtkCam->GetParallelProjection());
        EXPECT_DOUBLE_EQ(vtkCam->GetParallelScale(), camera.parallelScale);
        // The camera event comes before the render, and for each event the own target hears it
        // before the engine does.
        EXPECT_EQ(log.order, (QStringList{"own:camera", "global:camera", "own:rendered", "global:rendered"}));
    }

    // Names are case-sensitive; unknown ones change nothing and raise nothing.
    EventLog log(viewport);
    const Camera before = *viewport.getCamera();
    // Names are matched case-sensitively, so this and "Up" are both ignored.
    viewport.setViewDirection(QStringLiteral("superior"));
    viewport.setViewDirection(QStringLiteral("Up"));
    EXPECT_TRUE(render::core::camerasEqual(before, *viewport.getCamera()));
    // Inferior is still the direction set by the last row of the table.
    EXPECT_EQ(viewport.viewDirection(), render::core::VolumeViewport3DViewDirection::Inferior);
    EXPECT_TRUE(log.order.isEmpty());
}

TEST(VolumeViewport3D, DirectionChosenWithoutVolumeAppliesAtTheNextBuild)
{
    VolumeViewport3D viewport(QStringLiteral("v3d-pending-direction"));
    EventLog log(viewport);
    viewport.setViewDirection(QStringLiteral("Left"));
    // Without a volume the direction is only stored, and no event fires.
    EXPECT_TRUE(log.order.isEmpty());
    expectVec(viewport.getCamera()->viewPlaneNormal, {0, 0, 1}); // still the initial camera

    viewport.setVolumes({VolumeInput{cacheCtVolume(QStringLiteral("v3d:pending"), 16)}});
    expectVec(viewport.getCamera()->viewPlaneNormal, {1, 0, 0});
    expectVec(viewport.getCamera()->viewUp, {0, 0, 1});
    // A 16-voxel cube at spacing 1 has its centre at 7.5 on every axis.
    expectVec(viewport.getCamera()->focalPoint, {7.5, 7.5, 7.5});
    // The build renders but raises no camera event.
    EXPECT_EQ(log.order, (QStringList{"own:rendered", "global:rendered"}));
}

TEST(VolumeViewport3D, SetCameraAlwaysRaisesTheCameraEventThenRenders)
{
    REQUIRE_OPENGL();
    ShownViewport shown(QStringLiteral("v3d-setcamera"), 120, 100);
    ASSERT_TRUE(shown.exposed);
    VolumeViewport3D& viewport = shown.viewport;
    viewport.setVolumes({VolumeInput{cacheCtVolume(QStringLiteral("v3d:setcamera"), 16)}});

    EventLog log(viewport);
    // The same camera as before still raises the camera event and then renders.
    viewport.setCamera(*viewport.getCamera());
    EXPECT_EQ(log.order, (QStringList{"own:camera", "global:camera", "own:rendered", "global:rendered"}));
    // A volume render reports an empty image id.
    EXPECT_EQ(log.imageIds, QStringList{QString()});

    // Stored as given, except a scale below 1e-6.
    Camera odd = *viewport.getCamera();
    // A length-2 normal is stored as given, without being normalised.
    odd.viewPlaneNormal = {0.0, -2.0, 0.0};
    odd.parallelScale = 0.0;
    odd.parallelProjection = false;
    viewport.setCamera(odd);
    const Camera stored = *viewport.getCamera();
    expectVec(stored.viewPlaneNormal, {0.0, -2.0, 0.0});
    // A parallel scale of 0 is raised to the floor of 1e-6.
    EXPECT_DOUBLE_EQ(stored.parallelScale, 1e-6);
    EXPECT_FALSE(stored.parallelProjection);
    EXPECT_FALSE(viewport.renderer()->GetActiveCamera()->GetParallelProjection());
}

TEST(VolumeViewport3D, ResizeRestoresTheCameraOfTheDirection)
{
    REQUIRE_OPENGL();
    ShownViewport shown(QStringLiteral("v3d-resize"), 120, 120);
    ASSERT_TRUE(shown.exposed);
    VolumeViewport3D& viewport = shown.viewport;
    viewport.setVolumes({VolumeInput{cacheCtVolume(QStringLiteral("v3d:resize"), 16)}});
    viewport.setViewDirection(QStringLiteral("Left"));
    const Camera directionCamera = *viewport.getCamera();

    Camera moved = directionCamera;
    moved.focalPoint = {100.0, 0.0, 0.0};
    moved.parallelScale = 3.0;
    viewport.setCamera(moved);
    // Moves only the VTK camera, so the viewport's record and the VTK camera now disagree.
    viewport.renderer()->GetActiveCamera()->Azimuth(40.0); // what a VTK drag would do

    EventLog log(viewport);
    // A resize recomputes the camera of the current direction and discards both the setCamera
    // change and the azimuth.
    viewport.resize(240, 120);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("global:resized") > 0; }));
    const Camera restored = *viewport.getCamera();
    expectVec(restored.viewPlaneNormal, directionCamera.viewPlaneNormal);
    expectVec(restored.focalPoint, directionCamera.focalPoint);
    // Wider widget, same height: the height still limits the fit.
    EXPECT_DOUBLE_EQ(restored.parallelScale, directionCamera.parallelScale);
    double dop[3];
    viewport.renderer()->GetActiveCamera()->GetDirectionOfProjection(dop);
    // The Left normal is (1,0,0), so the view looks along -x again.
    expectVec({dop[0], dop[1], dop[2]}, {-1.0, 0.0, 0.0}, 1e-9);
    // The resize event comes only from the engine target. No "own:resized" appears in the log.
    EXPECT_EQ(log.order, (QStringList{"own:camera", "global:camera", "own:rendered", "global:rendered",
                                      "global:resized"}));
    EXPECT_EQ(log.resizedTo, QSize(240, 120));

    // Unchanged size-fit camera: the event still comes.
    EventLog again(viewport);
    // Only one pixel taller, and the fitted camera is the same, yet the camera event is still
    // raised once.
    viewport.resize(240, 121);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.count("global:resized") > 0; }));
    EXPECT_EQ(again.count("own:camera"), 1);
    EXPECT_EQ(again.count("global:resized"), 1);
}

TEST(VolumeViewport3D, ParallelScaleFitsTheVolumeIntoTheWidget)
{
    // 32 mm cube seen from the front; fitted height (32 - 1) / 2 * 1.08 when the widget is square,
    // and scaled by the aspect when it is narrow.
    REQUIRE_OPENGL();
    ShownViewport square(QStringLiteral("v3d-fit-square"), 100, 100);
    ASSERT_TRUE(square.exposed);
    square.viewport.setVolumes({VolumeInput{cacheCtVolume(QStringLiteral("v3d:fit"), 32)}});
    // 32 voxels at spacing 1 span 31 mm, giving 31 / 2 × 1.08 = 16.74.
    EXPECT_NEAR(square.viewport.defaultCameraParallelScale(), 31.0 / 2.0 * 1.08, 1e-9);

    ShownViewport narrow(QStringLiteral("v3d-fit-narrow"), 50, 100);
    ASSERT_TRUE(narrow.exposed);
    narrow.viewport.setVolumes({VolumeInput{QStringLiteral("v3d:fit")}});
    // At aspect 0.5 the width limits the fit: 31 / 0.5 / 2 × 1.08 = 33.48.
    EXPECT_NEAR(narrow.viewport.getCamera()->parallelScale, 31.0 / 0.5 / 2.0 * 1.08, 1e-9);

    VolumeViewport3D empty(QStringLiteral("v3d-fit-empty"));
    // With no volume the scale falls back to 1.0.
    EXPECT_DOUBLE_EQ(empty.defaultCameraParallelScale(), 1.0);
}

TEST(VolumeViewport3D, QueriesDescribeTheShownVolume)
{
    VolumeViewport3D viewport(QStringLiteral("v3d-queries"));
    EXPECT_EQ(viewport.getNumberOfSlices(), 0);
    EXPECT_EQ(viewport.getCurrentImageIdIndex(), -1);
    EXPECT_TRUE(viewport.getViewReferenceId().isEmpty());
    EXPECT_TRUE(viewport.getFrameOfReferenceUID().isEmpty());
    EXPECT_FALSE(viewport.getImageData().has_value());
    EXPECT_FALSE(viewport.worldToIndex({0, 0, 0}).has_value());
    EXPECT_FALSE(viewport.worldToCanvas({0, 0, 0}).has_value());
    ASSERT_TRUE(viewport.getCamera().has_value());
    // The initial camera looks along +z, as the direction test shows, with view-up -y.
    expectVec(viewport.getCamera()->viewUp, {0, -1, 0});
    EXPECT_TRUE(viewport.getCamera()->parallelProjection);

    viewport.setVolumes(
        {VolumeInput{cacheCtVolume(QStringLiteral("v3d:queries"), 20, {0.5, 0.5, 2.0}, {-5.0, 0.0, 10.0})}});
    // A loaded volume counts as a single slice, at index 0.
    EXPECT_EQ(viewport.getNumberOfSlices(), 1);
    EXPECT_EQ(viewport.getCurrentImageIdIndex(), 0);
    EXPECT_TRUE(viewport.getCurrentImageId().isEmpty());
    // The reference id is the volume id behind a "volumeId:" prefix.
    EXPECT_EQ(viewport.getViewReferenceId(), QStringLiteral("volumeId:v3d:queries"));
    EXPECT_EQ(viewport.getFrameOfReferenceUID(), QStringLiteral("1.2.840.99.1"));
    EXPECT_FALSE(viewport.canvasToWorld(QPointF(10, 10)).has_value());

    const std::optional<render::core::IImageData> data = viewport.getImageData();
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->dimensions, (std::array<int, 3>{20, 20, 20}));
    expectVec(data->spacing, {0.5, 0.5, 2.0});
    expectVec(data->origin, {-5.0, 0.0, 10.0});
    EXPECT_EQ(data->modality, QStringLiteral("CT"));
    EXPECT_EQ(data->frameOfReferenceUID, QStringLiteral("1.2.840.99.1"));
    EXPECT_TRUE(data->hasPixelSpacing);
    EXPECT_EQ(data->direction, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // Index = (world - origin) / spacing: (-3.5 + 5) / 0.5 = 3, (2 - 0) / 0.5 = 4, (14 - 10) / 2 =
    // 2.
    expectVec(*data->worldToIndex({-5.0 + 1.5, 2.0, 14.0}), {3.0, 4.0, 2.0});
    expectVec(*data->indexToWorld({3.0, 4.0, 2.0}), {-3.5, 2.0, 14.0});
    EXPECT_EQ(data->dimensionsOf(), (std::array<int, 3>{20, 20, 20}));
    // Voxel (10,10,10) lies about 0.87 from the centre 9.5, inside the bone radius of 4, so its
    // value is 700.
    EXPECT_EQ(data->scalarValueAt(10, 10, 10), std::optional<double>(700.0));
    // The corner lies about 16.5 from the centre, beyond the tissue radius of 8, so it is air.
    EXPECT_EQ(data->scalarValueAt(0, 0, 0), std::optional<double>(-1000.0));
    // Checks one axis at a time. -1 is below range, and 20 equals the dimension, so both are out
    // of range.
    for (auto [i, j, k] : {std::array<int, 3>{-1, 0, 0}, {0, 20, 0}, {0, 0, 20}})
        EXPECT_FALSE(data->scalarValueAt(i, j, k).has_value());
}

TEST(VolumeViewport3D, WorldToCanvasPutsTheFocalPointAtTheWidgetCentre)
{
    REQUIRE_OPENGL();
    ShownViewport shown(QStringLiteral("v3d-canvas"), 140, 100);
    ASSERT_TRUE(shown.exposed);
    shown.viewport.setVolumes({VolumeInput{cacheCtVolume(QStringLiteral("v3d:canvas"), 16)}});
    const std::optional<QPointF> canvas = shown.viewport.worldToCanvas(shown.viewport.getCamera()->focalPoint);
    ASSERT_TRUE(canvas.has_value());
    // Half of 140 × 100 is (70, 50), allowed to be off by up to one pixel.
    EXPECT_NEAR(canvas->x(), 70.0, 1.0);
    EXPECT_NEAR(canvas->y(), 50.0, 1.0);
}

TEST(VolumeViewport3D, EngineCreatesItForThe3DKind)
{
    auto* engine = RenderingEngine::instance();
    const QString id = QStringLiteral("v3d-engine");
    // The engine builds the viewport from the Volume3D type.
    ASSERT_TRUE(engine->addViewport(id, render::core::RenderViewportType::Volume3D));
    VolumeViewport3D* viewport = engine->getVolumeViewport3D(id);
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->type(), render::core::RenderViewportType::Volume3D);
    EXPECT_EQ(viewport->id(), id);
    EXPECT_EQ(engine->getVolumeViewport3D(QStringLiteral("v3d-unknown")), nullptr);
    engine->removeViewport(id);
    // Once it is removed from the engine, the test deletes the viewport itself.
    delete viewport;
}

TEST(VolumeViewport3D, CallsFromOtherThreadsRunOnTheGuiThreadInOrder)
{
    VolumeViewport3D viewport(QStringLiteral("v3d-threads"));
    const QString volumeId = cacheCtVolume(QStringLiteral("v3d:threads"), 16);
    Camera requested;
    requested.viewPlaneNormal = {1, 0, 0};
    requested.viewUp = {0, 0, 1};
    requested.parallelScale = 7.0;
    requested.parallelProjection = true;

    std::thread worker([&] {
        viewport.setVolumes({VolumeInput{volumeId}});
        viewport.setViewDirection(QStringLiteral("Posterior"));
        viewport.setPreset(QStringLiteral("CT-Bone"));
        viewport.setMainVolumeVisible(false);
        viewport.setCamera(requested);
    });
    worker.join();
    // Nothing ran on the worker.
    EXPECT_TRUE(viewport.volumeId().isEmpty());
    EXPECT_EQ(viewport.viewDirection(), render::core::VolumeViewport3DViewDirection::Anterior);

    // A scale of 7 comes only from the last queued call, so once it shows, all five calls have
    // run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewport.getCamera()->parallelScale == 7.0; }));
    EXPECT_EQ(viewport.volumeId(), volumeId);
    EXPECT_EQ(viewport.viewDirection(), render::core::VolumeViewport3DViewDirection::Posterior);
    // CT-Bone's four colour points show that the preset call came after the volume load.
    EXPECT_EQ(viewport.volumeActor()->GetProperty()->GetRGBTransferFunction(0)->GetSize(), 4);
    EXPECT_FALSE(viewport.volumeActor()->GetVisibility());
    // The requested camera, applied last, overrides the Posterior camera.
    expectVec(viewport.getCamera()->viewPlaneNormal, {1, 0, 0});
}

TEST(VolumeViewport3D, QueuedRefreshAnnouncesTheRenderOnlyWithAVolume)
{
    VolumeViewport3D viewport(QStringLiteral("v3d-refresh"));
    EventLog empty(viewport);
    viewport.refreshRenderWindow();
    viewport.render();
    // Without a volume, neither a refresh nor a render raises any event.
    EXPECT_TRUE(empty.order.isEmpty());

    viewport.setVolumes({VolumeInput{cacheCtVolume(QStringLiteral("v3d:refresh"), 8)}});
    EventLog log(viewport);
    // Three requests in a row lead to a single render.
    for (int i = 0; i < 3; ++i) viewport.requestRenderWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.order.isEmpty(); }));
    // One more turn of the event loop, to show that no second render was still queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.order, (QStringList{"own:rendered", "global:rendered"}));
}

// A frame too costly for one turn is shown as a preview at once and refined in tiles on later
// turns; a change during the refinement starts over, and the refined frame is the very picture
// that one whole full-quality render gives.
TEST(VolumeViewport3D, ACostlyFrameIsPreviewedThenRefinedToTheWholeFrame)
{
    REQUIRE_OPENGL();
    ShownViewport shown(QStringLiteral("v3d-refine"), 200, 180);
    ASSERT_TRUE(shown.exposed);
    VolumeViewport3D& viewport = shown.viewport;
    // As fast as can be: every frame is drawn whole.
    viewport.framePlan().setNsPerSample(1e-6);
    viewport.setVolumes({VolumeInput{cacheCtVolume(QStringLiteral("v3d:refine"))}});
    viewport.setPreset(QStringLiteral("CT-Bone"));
    const QImage whole = screentest::shownFrame(viewport);
    EXPECT_TRUE(viewport.isFrameFinal());
    EXPECT_FLOAT_EQ(viewport.volumeMapper()->GetImageSampleDistance(), 1.0f);
    viewport.setPreset(QStringLiteral("CT-AAA"));
    const QImage aaa = screentest::shownFrame(viewport);
    // The two presets must differ in more than 500 pixels for the later comparisons to mean
    // anything.
    ASSERT_GT(screentest::differingPixels(whole, aaa), 500);

    // As slow as a large volume on a software renderer: a preview, then tiles.
    viewport.framePlan().setNsPerSample(5000.0);
    viewport.setPreset(QStringLiteral("CT-Soft-Tissue"));
    // A high cost per sample makes the frame unfinished: first a preview at a coarser image sample
    // distance.
    EXPECT_FALSE(viewport.isFrameFinal());
    EXPECT_GT(viewport.framePlan().preview().imageSampleDistance, 1.0f);
    QImage preview;
    // Waits up to 5 s for the painted preview to depart from the AAA picture.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        preview = screentest::paintedFrame(viewport);
        return screentest::differingPixels(preview, aaa) > 500;
    }, 5000)) << "the preview shows the new preset";
    EXPECT_FALSE(viewport.isFrameFinal());
    screentest::keepForInspection(viewport, preview, QStringLiteral("3d-preview"));

    // Some tiles in, the preset changes again: the refinement starts over for it.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // The cost is pinned again right before the change, so the new preset is also planned as
    // costly.
    viewport.framePlan().setNsPerSample(5000.0);
    viewport.setPreset(QStringLiteral("CT-Bone"));
    // Refining the whole frame in tiles can take up to 30 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewport.isFrameFinal(); }, 30000));
    const QImage refined = screentest::paintedFrame(viewport);
    screentest::keepForInspection(viewport, refined, QStringLiteral("3d-refined"));
    // CT-Bone again, so the tiled result must match the whole-frame CT-Bone picture within a
    // tolerance of 2.
    EXPECT_EQ(screentest::differingPixels(refined, whole, 2), 0) << "the tiles make up the whole frame";
    EXPECT_FLOAT_EQ(viewport.volumeMapper()->GetImageSampleDistance(), 1.0f);
    // The mapper is back at full quality: image sample distance 1 and sample distance 0.5, half
    // the mean spacing of 1.
    EXPECT_FLOAT_EQ(viewport.volumeMapper()->GetSampleDistance(), 0.5f);

    // Once refined, a paint without a change copies the frame again and renders nothing.
    screentest::RenderPassCounter passes(viewport.renderer());
    viewport.update();
    screentest::settle();
    // No pass at all: the paint reused the finished frame.
    EXPECT_EQ(passes.count(), 0);
    EXPECT_EQ(screentest::differingPixels(screentest::paintedFrame(viewport), whole, 2), 0);
}
