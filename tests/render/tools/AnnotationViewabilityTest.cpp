// New annotation records from a viewport, and which viewports show an annotation: the same
// image on a stack, the same plane within half a voxel, the plane-orientation threshold.

#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/VolumeViewportTestSupport.h"
#include "tests/render/tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tooltest;
namespace sm = render::tools::stateManagement;
using render::tools::stateManagement::config::AnnotationStyleState;

namespace {

// Built with DrawingTestTool's own toolName, so records made with makeAnnotation under that name
// belong to this tool.
DrawingTestTool makeTool()
{
    return DrawingTestTool(ToolProps{DrawingTestTool::toolName(), QStringLiteral("viewability"), {}});
}

// Only the viewport id and an optional world point are set; everything else keeps the ToolEvent
// defaults, which is all createAnnotation needs in these tests.
ToolEvent eventAt(const QString& viewportId, std::optional<Vec3> world = std::nullopt)
{
    ToolEvent event;
    event.viewportId = viewportId;
    event.currentPoint.world = world;
    return event;
}

// ASSERT_TRUE returns only from this helper, so an empty vector skips the component checks while
// the calling test carries on.
void expectVec(const std::optional<Vec3>& actual, const Vec3& expected, const char* what)
{
    ASSERT_TRUE(actual.has_value()) << what;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*actual)[i], expected[i], 1e-9) << what << "[" << i << "]";
}

// A shown stack viewport registered with the engine, showing three synthetic 8 x 6 images.
class StackViewability : public ::testing::Test {
protected:
    // The viewport opens on the middle of three cached images, so tests can scroll away from it.
    // Setup waits until that image is shown before any test reads the camera.
    void SetUp() override
    {
        REQUIRE_OPENGL();
        auto* engine = render::core::RenderingEngine::instance();
        ASSERT_TRUE(engine->addViewport(viewportId, render::core::RenderViewportType::Stack));
        viewport.reset(engine->getStackViewport(viewportId));
        viewport->resize(200, 160);
        viewport->show();
        ids = stacktest::cachedStack(3);
        viewport->setStack(ids, 1);
        ASSERT_TRUE(stacktest::waitShown(*viewport, ids[1]));
    }

    void TearDown() override
    {
        // The removal runs only if setup got as far as a viewport.
        if (viewport) render::core::RenderingEngine::instance()->removeViewport(viewportId);
    }

    // An annotation on the image plane without image id: normal m, handle at height z.
    AnnotationPtr planeAnnotation(const Vec3& normal, double z)
    {
        // The handle is at (2,2,z) under frame "1.2.3" with no referenced image, so only the
        // normal and the distance decide viewability in the stack tests.
        auto annotation = makeAnnotation(DrawingTestTool::toolName(), QStringLiteral("1.2.3"), {{2, 2, z}});
        annotation->metadata.viewPlaneNormal = normal;
        return annotation;
    }

    // Declared before the viewport, so it is built first and destroyed last.
    FreshAnnotationState state;
    const QString viewportId = QStringLiteral("stack-viewability");
    std::unique_ptr<render::core::StackViewport> viewport;
    QList<QString> ids;
};

// A shown axial volume viewport over an 8 x 8 x 8 volume of 1 mm voxels.
class VolumeViewability : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OPENGL();
        vvtest::VolumeSpec spec;
        // Fresh UUIDs keep each test's volume and image ids apart from volumes built by earlier
        // tests; the voxel value i+j+k makes the volume non-uniform.
        spec.volumeId = QStringLiteral("streamingImageVolume:viewability-") + QUuid::createUuid().toString(QUuid::Id128);
        spec.imageIdPrefix = QStringLiteral("generated:viewability-") + QUuid::createUuid().toString(QUuid::Id128);
        spec.value = [](int i, int j, int k) { return short(i + j + k); };
        volume = vvtest::makeVolume(spec);
        auto* engine = render::core::RenderingEngine::instance();
        ASSERT_TRUE(engine->addViewport(viewportId, render::core::RenderViewportType::Volume));
        viewport.reset(engine->getVolumeViewport(viewportId));
        viewport->resize(200, 200);
        viewport->show();
        // The volume is set only once the window is exposed, and imageData must exist before any
        // test runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewport.get()));
        viewport->setVolumes({{spec.volumeId}});
        ASSERT_TRUE(viewport->imageData());
    }

    void TearDown() override
    {
        if (viewport) render::core::RenderingEngine::instance()->removeViewport(viewportId);
    }

    // A point of the shown plane, offset along the view normal.
    Vec3 onPlane(double dx, double dy, double offset = 0.0) const
    {
        const auto camera = *viewport->getCamera();
        const Vec3& f = camera.focalPoint;
        const Vec3& n = camera.viewPlaneNormal;
        return {f[0] + dx + n[0] * offset, f[1] + dy + n[1] * offset, f[2] + n[2] * offset};
    }

    FreshAnnotationState state;
    const QString viewportId = QStringLiteral("mpr-viewability");
    render::cache::IImageVolume volume;
    std::unique_ptr<render::core::VolumeViewport> viewport;
};

} // namespace

// createAnnotation only builds the record, so its UID is empty. With an unknown viewport, the
// event's viewport id becomes the frame of reference and no camera-derived metadata is set.
TEST(AnnotationCreation, UnknownViewportGivesTheIdAsFrameOfReference)
{
    const DrawingTestTool tool = makeTool();
    const auto annotation = tool.createAnnotation(eventAt(QStringLiteral("no-such-viewport")), {{1, 2, 3}});
    ASSERT_TRUE(annotation);
    EXPECT_EQ(annotation->metadata.FrameOfReferenceUID, QStringLiteral("no-such-viewport"));
    EXPECT_EQ(annotation->metadata.toolName, DrawingTestTool::toolName());
    EXPECT_TRUE(annotation->highlighted);
    EXPECT_TRUE(annotation->invalidated);
    EXPECT_FALSE(annotation->isSelected || annotation->isLocked);
    EXPECT_TRUE(annotation->isVisible);
    EXPECT_FALSE(annotation->metadata.cameraFocalPoint || annotation->metadata.viewPlaneNormal
                 || annotation->metadata.planeRestriction || annotation->metadata.sliceIndex);
    EXPECT_EQ(annotation->data.handles.points, (QList<Vec3>{{1, 2, 3}}));
    EXPECT_TRUE(annotation->annotationUID.isEmpty()) << "not stored";
}

// Flags are added one at a time: locked gives Locked, adding selected gives Selected, and adding
// highlighted gives Highlighted. So highlighted outranks selected, which outranks locked, and null
// gives Default.
TEST(AnnotationStyleStates, HighlightedThenSelectedThenLocked)
{
    const DrawingTestTool tool = makeTool();
    auto annotation = makeAnnotation(DrawingTestTool::toolName(), QStringLiteral("f"));
    EXPECT_EQ(tool.styleStateForAnnotation(nullptr), AnnotationStyleState::Default);
    EXPECT_EQ(tool.styleStateForAnnotation(annotation), AnnotationStyleState::Default);
    annotation->isLocked = true;
    EXPECT_EQ(tool.styleStateForAnnotation(annotation), AnnotationStyleState::Locked);
    annotation->isSelected = true;
    EXPECT_EQ(tool.styleStateForAnnotation(annotation), AnnotationStyleState::Selected);
    annotation->highlighted = true;
    EXPECT_EQ(tool.styleStateForAnnotation(annotation), AnnotationStyleState::Highlighted);
}

TEST_F(StackViewability, CreatedAnnotationReferencesTheCurrentImage)
{
    const DrawingTestTool tool = makeTool();
    // The handle list is passed empty, while the event's world point (9,9,0) becomes the plane
    // restriction's point. This shows the two are taken from different inputs.
    const auto annotation = tool.createAnnotation(eventAt(viewportId, Vec3{9, 9, 0}), {});
    ASSERT_TRUE(annotation);
    EXPECT_EQ(annotation->metadata.referencedImageId, ids[1]);
    EXPECT_EQ(annotation->metadata.sliceIndex, std::optional<int>(1));
    const auto camera = *viewport->getCamera();
    expectVec(annotation->metadata.viewPlaneNormal, camera.viewPlaneNormal, "normal");
    expectVec(annotation->metadata.cameraFocalPoint, camera.focalPoint, "focal point");
    ASSERT_TRUE(annotation->metadata.planeRestriction);
    expectVec(annotation->metadata.planeRestriction->point, {9, 9, 0}, "reference point from the event");
    expectVec(annotation->metadata.planeRestriction->inPlaneVector1, camera.viewUp, "view up");
    EXPECT_TRUE(annotation->data.handles.points.isEmpty());

    EXPECT_TRUE(tool.isAnnotationReferenceViewableForViewport(viewportId, annotation));
    // After one image forward, the shown image no longer matches the referenced one.
    viewport->scroll(1, false);
    EXPECT_FALSE(tool.isAnnotationReferenceViewableForViewport(viewportId, annotation));
    EXPECT_FALSE(tool.isAnnotationReferenceViewableForViewport(QStringLiteral("no-such-viewport"), annotation));
    EXPECT_FALSE(tool.isAnnotationReferenceViewable(viewport.get(), nullptr));
}

TEST_F(StackViewability, ImageIdsMatchWithoutTheirScheme)
{
    const DrawingTestTool tool = makeTool();
    auto annotation = makeAnnotation(DrawingTestTool::toolName(), QString());
    // rest is the id after its first colon. The cases show that a match ignores the scheme,
    // whether it is replaced or absent, while a different image never matches.
    const QString rest = ids[1].mid(ids[1].indexOf(QLatin1Char(':')) + 1);
    const struct {
        QString referenced;
        bool viewable;
    } cases[] = {{ids[1], true}, {QStringLiteral("wadouri:") + rest, true}, {rest, true}, {ids[0], false}};
    for (const auto& c : cases) {
        annotation->metadata.referencedImageId = c.referenced;
        EXPECT_EQ(tool.isAnnotationReferenceViewable(viewport.get(), annotation), c.viewable) << c.referenced.toStdString();
    }
}

TEST_F(StackViewability, PlaneOrientationAndHalfVoxelDistance)
{
    const DrawingTestTool tool = makeTool();
    // With tilt, (tilt,0,0.999) is a unit normal whose dot product with the view normal (0,0,1) is
    // exactly 0.999; (0.0316,0,0.9995) is nearly unit, with a dot product of 0.9995. The table
    // shows that |n·m| must be strictly above 0.999, that the sign of the normal does not matter,
    // and that a distance of exactly 0.5 already fails.
    const double tilt = std::sqrt(1.0 - 0.999 * 0.999);
    const struct {
        Vec3 normal;
        double z;
        bool viewable;
        const char* what;
    } cases[] = {
        {{0, 0, 1}, 0.0, true, "on the plane"},
        {{0, 0, -1}, 0.49, true, "opposite normal, inside half a voxel"},
        {{0, 0, 1}, 0.5, false, "exactly half a voxel away"},
        {{tilt, 0, 0.999}, 0.0, false, "|n.m| = 0.999 exactly"},
        {{0.0316, 0, 0.9995}, 0.0, true, "|n.m| just above 0.999"},
        {{1, 0, 0}, 0.0, false, "perpendicular"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tool.isAnnotationReferenceViewable(viewport.get(), planeAnnotation(c.normal, c.z)), c.viewable) << c.what;
    }

    // Without handles or contour nothing is measured: viewable.
    auto pointless = planeAnnotation({0, 0, 1}, 0.0);
    pointless->data.handles.points.clear();
    EXPECT_TRUE(tool.isAnnotationReferenceViewable(viewport.get(), pointless));
    // The first contour point stands in for the handles.
    pointless->data.contour.polyline = {{0, 0, 3}};
    // The contour point at z=3 lies 3 from the plane, past half a voxel, so it fails even though
    // there are no handles.
    EXPECT_FALSE(tool.isAnnotationReferenceViewable(viewport.get(), pointless));

    // A plane restriction tests its in-plane vectors and its point.
    auto restricted = planeAnnotation({1, 0, 0}, 7.0);
    // The annotation's own normal (1,0,0) and its handle at z=7 would both fail. The restriction's
    // in-plane vectors (0,1,0) and (1,0,0) are perpendicular to the view normal, and its point is
    // 0.2 off the plane, so the restriction decides and the annotation passes.
    restricted->metadata.planeRestriction =
        sm::PlaneRestriction{QStringLiteral("1.2.3"), Vec3{0, 0, 0.2}, Vec3{0, 1, 0}, Vec3{1, 0, 0}};
    EXPECT_TRUE(tool.isAnnotationReferenceViewable(viewport.get(), restricted));
    // (0.7071,0,0.7071) has a 0.7071 component along the view normal, so the restricted plane is
    // no longer parallel to the view and the check fails.
    restricted->metadata.planeRestriction->inPlaneVector2 = Vec3{0.7071, 0, 0.7071};
    EXPECT_FALSE(tool.isAnnotationReferenceViewable(viewport.get(), restricted));
}

TEST_F(StackViewability, FilteringKeepsVisibleStoredAnnotations)
{
    const DrawingTestTool tool = makeTool();
    auto shown = planeAnnotation({0, 0, 1}, 0.0);
    auto hidden = planeAnnotation({0, 0, 1}, 0.0);
    auto elsewhere = planeAnnotation({0, 0, 1}, 4.0);
    auto unstored = planeAnnotation({0, 0, 1}, 0.0);
    // unstored is never added, so it has no UID; it is dropped together with null, the hidden
    // record and the one 4 away.
    for (const auto& a : {shown, hidden, elsewhere}) sm::addAnnotation(a, QString());
    sm::setAnnotationVisibility(hidden->annotationUID, false);
    const sm::AnnotationList all{nullptr, shown, hidden, elsewhere, unstored};
    EXPECT_EQ(tool.filterInteractableAnnotationsForViewport(viewportId, all), sm::AnnotationList{shown});
    EXPECT_TRUE(tool.filterInteractableAnnotationsForViewport(QStringLiteral("no-such-viewport"), all).isEmpty());
    EXPECT_TRUE(tool.filterInteractableAnnotationsForViewport(viewportId, {}).isEmpty());

    // Canvas coordinates need the minimum count and every point projected.
    shown->data.handles.points = {{0, 0, 0}, {7, 5, 0}};
    const auto canvas = tool.canvasCoordinatesForAnnotation(viewport.get(), shown, 2);
    ASSERT_TRUE(canvas);
    ASSERT_EQ(canvas->size(), 2);
    EXPECT_LT(canvas->at(0).x(), canvas->at(1).x());
    EXPECT_FALSE(tool.canvasCoordinatesForAnnotation(viewport.get(), shown, 3));
    EXPECT_FALSE(tool.canvasCoordinatesForAnnotation(nullptr, shown, 1));
}

TEST_F(VolumeViewability, CreatedAnnotationFollowsTheSlice)
{
    const DrawingTestTool tool = makeTool();
    // Both points lie on the shown slice; the first becomes the plane restriction's point.
    const auto annotation = tool.createAnnotation(eventAt(viewportId), {onPlane(1, 1), onPlane(-2, 1)});
    ASSERT_TRUE(annotation);
    EXPECT_EQ(annotation->metadata.volumeId, viewport->volumeId());
    EXPECT_EQ(annotation->metadata.referencedImageId, viewport->getCurrentImageId());
    EXPECT_FALSE(annotation->metadata.referencedImageId.isEmpty());
    EXPECT_EQ(annotation->metadata.sliceIndex, std::optional<int>(viewport->getSliceIndex()));
    EXPECT_EQ(annotation->metadata.FrameOfReferenceUID, volume.frameOfReferenceUID);
    ASSERT_TRUE(annotation->metadata.planeRestriction);
    expectVec(annotation->metadata.planeRestriction->point, onPlane(1, 1), "first point");

    EXPECT_TRUE(tool.isAnnotationReferenceViewable(viewport.get(), annotation));
    // Two slices of 1 mm voxels put the points 2 mm off the plane, past half a voxel; scrolling
    // back makes them viewable again.
    viewport->scroll(2);
    EXPECT_FALSE(tool.isAnnotationReferenceViewable(viewport.get(), annotation));
    viewport->scroll(-2);
    EXPECT_TRUE(tool.isAnnotationReferenceViewable(viewport.get(), annotation));

    // Each mismatch alone is enough to fail: another volume id, an image id outside this volume,
    // or another frame of reference even with the current image id.
    annotation->metadata.volumeId = QStringLiteral("streamingImageVolume:other");
    EXPECT_FALSE(tool.isAnnotationReferenceViewable(viewport.get(), annotation));
    annotation->metadata.volumeId.clear();
    annotation->metadata.referencedImageId = QStringLiteral("generated:not-in-this-volume/1");
    EXPECT_FALSE(tool.isAnnotationReferenceViewable(viewport.get(), annotation));
    annotation->metadata.FrameOfReferenceUID = QStringLiteral("9.9.9");
    annotation->metadata.referencedImageId = viewport->getCurrentImageId();
    EXPECT_FALSE(tool.isAnnotationReferenceViewable(viewport.get(), annotation)) << "another frame of reference";
}

TEST_F(VolumeViewability, AnnotationWithoutNormalAdoptsTheShownPlane)
{
    const DrawingTestTool tool = makeTool();
    // No normal is set, so the viewable check copies the camera's normal and focal point into the
    // metadata, as the expects that follow show.
    auto annotation = makeAnnotation(DrawingTestTool::toolName(), volume.frameOfReferenceUID,
                                     {onPlane(1, 1), onPlane(2, -1)});
    EXPECT_TRUE(tool.isAnnotationReferenceViewable(viewport.get(), annotation));
    const auto camera = *viewport->getCamera();
    expectVec(annotation->metadata.viewPlaneNormal, camera.viewPlaneNormal, "adopted normal");
    expectVec(annotation->metadata.cameraFocalPoint, camera.focalPoint, "adopted focal point");

    const struct {
        QList<Vec3> points;
        QString frame;
        bool viewable;
        const char* what;
    } cases[] = {
        {{onPlane(1, 1, 0.002)}, volume.frameOfReferenceUID, false, "a point off the plane"},
        {{onPlane(1, 1)}, QString(), false, "no frame of reference"},
        {{}, volume.frameOfReferenceUID, false, "no points at all"},
    };
    for (const auto& c : cases) {
        auto unbound = makeAnnotation(DrawingTestTool::toolName(), c.frame, c.points);
        EXPECT_EQ(tool.isAnnotationReferenceViewable(viewport.get(), unbound), c.viewable) << c.what;
        EXPECT_FALSE(unbound->metadata.viewPlaneNormal) << c.what;
    }

    // With a normal of its own, the distance decides, within half a voxel (0.5 mm here).
    for (const auto& [offset, viewable] : {std::pair{0.49, true}, std::pair{0.5, false}, std::pair{-0.49, true}}) {
        auto placed = makeAnnotation(DrawingTestTool::toolName(), volume.frameOfReferenceUID, {onPlane(0, 0, offset)});
        placed->metadata.viewPlaneNormal = camera.viewPlaneNormal;
        EXPECT_EQ(tool.isAnnotationReferenceViewable(viewport.get(), placed), viewable) << offset;
    }
}
