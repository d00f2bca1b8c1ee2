/*
 * Checks how VolumeViewport3D turns SurfaceData meshes into one VTK actor per segment, keyed by
 * segmentation id and segment index. Small helpers do four jobs: cache a blank volume for
 * setVolumes to find, build a square mesh, read an actor's poly data back, and count the
 * ImageRenderedEvents raised during an action. WarningCapture swaps in a Qt message handler so a
 * test can see the warning that a rejected mesh produces. The tests cover how keys and cells are
 * parsed, inputs that are ignored, actor properties, updates in place, exact id matching for hide
 * and clear, cleanup on a new volume, the on-screen picture and calls made from another thread.
 */
#include "tests/render/ScreenGrabSupport.h"
#include "tests/render/TestViewport.h"

#include "render/cache/IImageVolumeCache.h"
#include "render/core/RenderingEngine.h"
#include "render/core/volume3d/VolumeViewport3D.h"
#include "render/events/RenderEvents.h"
#include "render/polymorphicSegmentation/SurfaceData.h"

#include <QTest>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkImageData.h>
#include <vtkMapper.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkVolume.h>

#include <limits>
#include <thread>

using render::core::VolumeViewport3D;
using render::polymorphicSegmentation::surface::SurfaceData;

namespace {

// Full opacity in the fourth component. Tests that check later that an update was refused look for
// this red (component 0 equal to 1.0) on the actor.
constexpr std::array<double, 4> kRed{1.0, 0.0, 0.0, 1.0};
constexpr QRgb kBackground = 0x05080Au; // (0.02, 0.03, 0.04) without alpha

// A 16 mm cube of air with the origin at 0, cached under the id.
QString cacheAirVolume(const QString& id)
{
    // Air everywhere, so when the main volume is shown it adds nothing that could hide a surface
    // in a picture test.
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(16, 16, 16);
    image->AllocateScalars(VTK_SHORT, 1);
    auto* voxels = static_cast<short*>(image->GetScalarPointer());
    // 16 × 16 × 16 = 4096 voxels, all set to -1000.
    std::fill(voxels, voxels + 16 * 16 * 16, static_cast<short>(-1000));
    render::cache::IImageVolume volume;
    volume.volumeId = id;
    volume.imageData = image;
    // 4096 voxels × 2 bytes per short = 8192 bytes.
    volume.sizeInBytes = 16 * 16 * 16 * 2;
    // Goes into the shared cache singleton, so setVolumes can look the volume up by this id later.
    render::cache::IImageVolumeCache::instance()->putVolume(volume);
    // Returning the id lets a call sit directly inside a VolumeInput.
    return id;
}

// Two triangles making a square in the x-z plane at y = 8, facing the Anterior camera.
SurfaceData square(int segmentIndex, double x0 = 0.0, double size = 16.0)
{
    SurfaceData s;
    s.segmentIndex = segmentIndex;
    const float a = static_cast<float>(x0);
    const float b = static_cast<float>(x0 + size);
    // Corners (a,8,0), (b,8,0), (b,8,16), (a,8,16). With the defaults this is x 0..16, which spans
    // the whole air cube.
    s.points = {a, 8, 0, b, 8, 0, b, 8, 16, a, 8, 16};
    // Count-prefixed cells: triangle 0,1,2 and triangle 0,2,3 split the square along its diagonal.
    s.polys = {3, 0, 1, 2, 3, 0, 2, 3};
    return s;
}

// Returns null when no actor has the key, or when the mapper's input is not a vtkPolyData. The
// mapper itself is assumed to be present.
vtkPolyData* surfaceOf(const VolumeViewport3D& viewport, const QString& key)
{
    vtkActor* actor = viewport.segmentationSurfaceActor(key);
    return actor ? vtkPolyData::SafeDownCast(actor->GetMapper()->GetInput()) : nullptr;
}

// Counts only the ImageRenderedEvents raised while action runs. No event loop turns happen here,
// so a render posted for later is not counted.
int renderedCount(VolumeViewport3D& viewport, const std::function<void()>& action)
{
    int count = 0;
    auto sub = viewport.eventTarget().addEventListener<render::events::ImageRenderedEvent>(
        [&count](const render::events::ImageRenderedEvent&) { ++count; });
    action();
    return count;
}

// Collects warnings while it lives.
class WarningCapture {
public:
    // Clears the shared list first, so each capture starts empty. The handler keeps only
    // QtWarningMsg texts and drops every other message type.
    WarningCapture()
    {
        messages().clear();
        // The lambda captures nothing, so it converts to the plain function pointer that Qt takes.
        // That is why the list lives in a static function rather than in a member.
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg) messages().append(text);
        });
    }
    // Restores whatever handler was installed before. Captures should therefore be destroyed in
    // reverse order of creation.
    ~WarningCapture() { qInstallMessageHandler(previous_); }
    // A function-local static, shared by every capture and by the handler lambda.
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }

private:
    QtMessageHandler previous_ = nullptr;
};

} // namespace

// The id and the index are joined with "|" and nothing is escaped. An id that contains "|"
// therefore yields a key that starts like a key of another id.
TEST(VolumeViewport3DSurface, KeyJoinsSegmentationIdAndSegmentIndex)
{
    EXPECT_EQ(VolumeViewport3D::surfaceActorKey(QStringLiteral("abc"), 3), QStringLiteral("abc|3"));
    EXPECT_EQ(VolumeViewport3D::surfaceActorKey(QStringLiteral("a|b"), 12), QStringLiteral("a|b|12"));
}

// Feeds count-prefixed cell lists and point lists of chosen lengths, then checks how many points
// and triangles reach the VTK mesh.
TEST(VolumeViewport3DSurface, BuildsTrianglesFromCountPrefixedCells)
{
    // floats is how many values of corners to copy. points and triangles are the counts expected
    // on the mesh.
    struct Case {
        const char* label;
        int floats;
        QList<int> polys;
        int points;
        int triangles;
    };
    // Traces: 10 floats give 3 whole points and the tenth float is dropped. In the quad case,
    // 4,0,1,2,3 is stepped over and both triangles survive. A cut-off 3,0,1 yields no cell, and
    // then no points are kept either. -2 is skipped as a single entry, after which 3,0,1,2 is
    // read. INT_MAX stops the walk before any triangle.
    const Case cases[] = {
        {"ten floats make three points", 10, {3, 0, 1, 2}, 3, 1},
        {"a quad between two triangles is skipped", 12, {3, 0, 1, 2, 4, 0, 1, 2, 3, 3, 1, 2, 3}, 4, 2},
        {"a cut-off triangle is no cell", 12, {3, 0, 1}, 0, 0},
        {"a negative count skips one entry", 12, {-2, 3, 0, 1, 2}, 4, 1},
        {"a pair is skipped", 12, {2, 0, 1, 3, 0, 1, 2}, 4, 1},
        {"a huge count ends the walk", 12, {std::numeric_limits<int>::max(), 3, 0, 1, 2}, 0, 0},
        {"no triangles at all", 12, {}, 0, 0},
    };
    // One viewport serves every case, and each case uses its own segment so the actors do not
    // collide.
    VolumeViewport3D viewport(QStringLiteral("surface-cells"));
    // Gives keys seg|1 through seg|7, one per case in order.
    int segment = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SurfaceData surface;
        surface.segmentIndex = segment++;
        // Four points: (0,0,0), (1,0,0), (0,1,0), (1,1,1).
        const float corners[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1};
        for (int i = 0; i < c.floats; ++i) surface.points.append(corners[i]);
        surface.polys = c.polys;
        viewport.addOrUpdateSegmentationSurface(QStringLiteral("seg"), surface, kRed);
        // The actor exists even for an empty surface.
        vtkPolyData* mesh = surfaceOf(viewport, VolumeViewport3D::surfaceActorKey("seg", surface.segmentIndex));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetNumberOfPoints(), c.points);
        EXPECT_EQ(mesh->GetNumberOfPolys(), c.triangles);
        // Normals are only checked when at least one triangle was built.
        if (c.triangles > 0) {
            EXPECT_NE(mesh->GetPointData()->GetNormals(), nullptr);
        }
    }
    // Points are taken as given.
    vtkPolyData* first = surfaceOf(viewport, QStringLiteral("seg|1"));
    double p[3];
    // seg|1 is the ten-float case. Point 2 comes from corners[6..8] = (0,1,0), which shows that
    // the coordinates are stored unchanged.
    first->GetPoint(2, p);
    EXPECT_DOUBLE_EQ(p[0], 0.0);
    EXPECT_DOUBLE_EQ(p[1], 1.0);
    EXPECT_DOUBLE_EQ(p[2], 0.0);
}

// Segment 0, segment -1 and an empty segmentation id are each dropped. No actor is created, and
// the renderer ends up holding no props at all.
TEST(VolumeViewport3DSurface, BackgroundSegmentAndEmptyIdGetNoSurface)
{
    VolumeViewport3D viewport(QStringLiteral("surface-ignored"));
    viewport.addOrUpdateSegmentationSurface(QStringLiteral("seg"), square(0), kRed);
    viewport.addOrUpdateSegmentationSurface(QStringLiteral("seg"), square(-1), kRed);
    viewport.addOrUpdateSegmentationSurface(QString(), square(1), kRed);
    EXPECT_TRUE(viewport.segmentationSurfaceKeys().isEmpty());
    EXPECT_EQ(viewport.renderer()->GetViewProps()->GetNumberOfItems(), 0);
}

// A hidden surface is still added to the renderer. The alpha of the colour becomes the actor
// opacity, and the lighting and line values are fixed by the viewport.
TEST(VolumeViewport3DSurface, ActorCarriesColourLightingAndVisibility)
{
    VolumeViewport3D viewport(QStringLiteral("surface-props"));
    SurfaceData hidden = square(2);
    hidden.visible = false;
    viewport.addOrUpdateSegmentationSurface(QStringLiteral("seg"), hidden, {0.2, 0.4, 0.6, 0.5});
    vtkActor* actor = viewport.segmentationSurfaceActor(QStringLiteral("seg|2"));
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(viewport.renderer()->GetActors()->IsItemPresent(actor));
    EXPECT_FALSE(actor->GetVisibility());
    vtkProperty* property = actor->GetProperty();
    double colour[3];
    property->GetColor(colour);
    EXPECT_DOUBLE_EQ(colour[0], 0.2);
    EXPECT_DOUBLE_EQ(colour[1], 0.4);
    EXPECT_DOUBLE_EQ(colour[2], 0.6);
    EXPECT_DOUBLE_EQ(property->GetOpacity(), 0.5);
    EXPECT_FLOAT_EQ(property->GetLineWidth(), 2.0f);
    EXPECT_EQ(property->GetRepresentation(), VTK_SURFACE);
    EXPECT_DOUBLE_EQ(property->GetAmbient(), 0.25);
    EXPECT_DOUBLE_EQ(property->GetDiffuse(), 0.75);
    EXPECT_DOUBLE_EQ(property->GetSpecular(), 0.15);
    EXPECT_DOUBLE_EQ(property->GetSpecularPower(), 20.0);
}

TEST(VolumeViewport3DSurface, UpdateKeepsTheActorAndRefitsOnlyTheVtkCamera)
{
    // The main volume is hidden so the picture and the camera depend only on the surface.
    VolumeViewport3D viewport(QStringLiteral("surface-update"));
    viewport.setVolumes({render::cache::VolumeInput{cacheAirVolume(QStringLiteral("surface:update"))}});
    viewport.setMainVolumeVisible(false);
    // A copy of the viewport's own camera record, taken before any surface exists.
    const render::core::Camera recorded = *viewport.getCamera();

    int cameraEvents = 0;
    auto sub = viewport.eventTarget().addEventListener<render::events::CameraModifiedEvent>(
        [&cameraEvents](const render::events::CameraModifiedEvent&) { ++cameraEvents; });

    // Adding a surface renders exactly once before the call returns.
    EXPECT_EQ(renderedCount(viewport, [&] { viewport.addOrUpdateSegmentationSurface("seg", square(1), kRed); }), 1);
    vtkActor* actor = viewport.segmentationSurfaceActor(QStringLiteral("seg|1"));
    ASSERT_NE(actor, nullptr);
    // Hidden on purpose, to show that the update below makes the surface visible again.
    viewport.setSegmentationSurfaceVisible(QStringLiteral("seg"), 1, false);

    // A new mesh far to the side: same actor, new input, visible again, camera on the new mesh.
    EXPECT_EQ(renderedCount(viewport,
                            [&] { viewport.addOrUpdateSegmentationSurface("seg", square(1, 200.0, 16.0), {0, 1, 0, 1}); }),
              1);
    // The key list still holds one entry, so the update replaced the mesh rather than adding a
    // second one.
    EXPECT_EQ(viewport.segmentationSurfaceKeys(), QStringList{"seg|1"});
    EXPECT_EQ(viewport.segmentationSurfaceActor(QStringLiteral("seg|1")), actor);
    EXPECT_TRUE(actor->GetVisibility());
    double bounds[6];
    surfaceOf(viewport, QStringLiteral("seg|1"))->GetBounds(bounds);
    // The new square spans x 200..216.
    EXPECT_DOUBLE_EQ(bounds[0], 200.0);
    double focal[3];
    viewport.renderer()->GetActiveCamera()->GetFocalPoint(focal);
    // 208 is the middle of 200..216, so the VTK camera was refitted onto the new mesh.
    EXPECT_NEAR(focal[0], 208.0, 1e-6);
    // The green channel of the new colour {0,1,0,1} is on the same actor.
    EXPECT_EQ(actor->GetProperty()->GetColor()[1], 1.0);

    // The viewport's own camera record stays and raises nothing.
    EXPECT_TRUE(render::core::camerasEqual(recorded, *viewport.getCamera()));
    // Refitting only moves the VTK camera, so no CameraModifiedEvent is raised.
    EXPECT_EQ(cameraEvents, 0);
}

TEST(VolumeViewport3DSurface, HideAndClearMatchTheSegmentationIdExactly)
{
    VolumeViewport3D viewport(QStringLiteral("surface-match"));
    viewport.setVolumes({render::cache::VolumeInput{cacheAirVolume(QStringLiteral("surface:match"))}});
    // Keys made: abc|1, abc|x|1 and abcd|1, then abc|2 from the next line.
    for (const char* id : {"abc", "abc|x", "abcd"}) viewport.addOrUpdateSegmentationSurface(id, square(1), kRed);
    viewport.addOrUpdateSegmentationSurface("abc", square(2), kRed);
    const auto visible = [&](const char* key) {
        return viewport.segmentationSurfaceActor(QString::fromLatin1(key))->GetVisibility() != 0;
    };

    EXPECT_EQ(renderedCount(viewport, [&] { viewport.setSegmentationSurfaceVisible("abc", 2, false); }), 1);
    EXPECT_FALSE(visible("abc|2"));
    EXPECT_TRUE(visible("abc|1"));
    // An unknown segment index matches nothing and causes no render.
    EXPECT_EQ(renderedCount(viewport, [&] { viewport.setSegmentationSurfaceVisible("abc", 7, false); }), 0);

    // "abc|x|1" shares the text prefix "abc|" but belongs to another segmentation.
    EXPECT_EQ(renderedCount(viewport, [&] { viewport.setSegmentationSurfacesVisible("abc", false); }), 1);
    EXPECT_FALSE(visible("abc|1"));
    EXPECT_TRUE(visible("abc|x|1"));
    EXPECT_TRUE(visible("abcd|1"));
    viewport.setSegmentationSurfacesVisible("abc|x", false);
    EXPECT_FALSE(visible("abc|x|1"));
    EXPECT_TRUE(visible("abcd|1"));
    // A mere prefix of an id such as "ab" matches nothing, and neither does an empty id. Hiding
    // has no "all" form.
    EXPECT_EQ(renderedCount(viewport, [&] { viewport.setSegmentationSurfacesVisible("ab", false); }), 0);
    EXPECT_EQ(renderedCount(viewport, [&] { viewport.setSegmentationSurfacesVisible("", false); }), 0);
    EXPECT_TRUE(visible("abcd|1"));

    vtkActor* other = viewport.segmentationSurfaceActor(QStringLiteral("abc|x|1"));
    viewport.clearSegmentationSurfaces("abc");
    // The expected order is code-unit order: 'd' sorts before '|', so "abcd|1" comes before
    // "abc|x|1".
    EXPECT_EQ(viewport.segmentationSurfaceKeys(), (QStringList{"abcd|1", "abc|x|1"}));
    // Only the two actors of other ids are left in the renderer.
    EXPECT_EQ(viewport.renderer()->GetActors()->GetNumberOfItems(), 2);
    EXPECT_TRUE(viewport.renderer()->GetActors()->IsItemPresent(other));

    // Clearing renders even when nothing matched; an empty id clears every segmentation.
    EXPECT_EQ(renderedCount(viewport, [&] { viewport.clearSegmentationSurfaces("nothing"); }), 1);
    // Unlike hiding, an empty id removes the surfaces of every segmentation.
    viewport.clearSegmentationSurfaces(QString());
    EXPECT_TRUE(viewport.segmentationSurfaceKeys().isEmpty());
    EXPECT_EQ(viewport.renderer()->GetActors()->GetNumberOfItems(), 0);
    // Clearing removes only surface actors. The volume stays in the renderer.
    EXPECT_TRUE(viewport.renderer()->GetVolumes()->IsItemPresent(viewport.volumeActor()));
}

// Meshes whose triangle indices point outside the whole points are refused: nothing is rendered,
// one warning is logged and the existing surfaces are left alone.
TEST(VolumeViewport3DSurface, TrianglesPastThePointListAreRejectedWithAWarning)
{
    VolumeViewport3D viewport(QStringLiteral("surface-bounds"));
    viewport.setVolumes({render::cache::VolumeInput{cacheAirVolume(QStringLiteral("surface:bounds"))}});
    viewport.addOrUpdateSegmentationSurface("seg", square(1), kRed);
    vtkPolyData* good = surfaceOf(viewport, QStringLiteral("seg|1"));

    struct Case {
        const char* label;
        int segment;
        QList<float> points;
        QList<int> polys;
    };
    // The first case targets an existing segment, the second a new one. In the third, 11 floats
    // make three whole points plus two stray floats, so index 3 names a point that is not there.
    const Case cases[] = {
        {"update with an index one past the end", 1, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {3, 0, 1, 3}},
        {"new segment with a negative index", 2, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {3, 0, -1, 2}},
        {"index of a point cut off after two floats", 3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5}, {3, 0, 1, 2, 3, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SurfaceData bad;
        bad.segmentIndex = c.segment;
        bad.points = c.points;
        bad.polys = c.polys;
        // A new capture for each case, so the count of exactly one warning applies per call.
        WarningCapture warnings;
        const int renders =
            renderedCount(viewport, [&] { viewport.addOrUpdateSegmentationSurface("seg", bad, {0, 0, 1, 1}); });
        EXPECT_EQ(renders, 0);
        ASSERT_EQ(WarningCapture::messages().size(), 1);
        EXPECT_TRUE(WarningCapture::messages().first().contains(QStringLiteral("addOrUpdateSegmentationSurface")));
    }
    // The refused new segment 2 and segment 3 created no keys.
    EXPECT_EQ(viewport.segmentationSurfaceKeys(), QStringList{"seg|1"});
    // The same poly data object as before, so the refused update did not touch seg|1.
    EXPECT_EQ(surfaceOf(viewport, QStringLiteral("seg|1")), good);
    // Still red, because the blue colour of the refused update was never applied.
    EXPECT_EQ(viewport.segmentationSurfaceActor(QStringLiteral("seg|1"))->GetProperty()->GetColor()[0], 1.0);
}

// Even a setVolumes call with the same id rebuilds the pipeline and drops every surface actor.
TEST(VolumeViewport3DSurface, NewVolumeDropsTheSurfaces)
{
    VolumeViewport3D viewport(QStringLiteral("surface-rebuild"));
    const QString volumeId = cacheAirVolume(QStringLiteral("surface:rebuild"));
    viewport.setVolumes({render::cache::VolumeInput{volumeId}});
    viewport.addOrUpdateSegmentationSurface("seg", square(1), kRed);
    viewport.setVolumes({render::cache::VolumeInput{volumeId}});
    EXPECT_TRUE(viewport.segmentationSurfaceKeys().isEmpty());
    EXPECT_EQ(viewport.renderer()->GetActors()->GetNumberOfItems(), 0);
}

TEST(VolumeViewport3DSurface, SurfacesShowInTheirColoursAndHideByKey)
{
    REQUIRE_OPENGL();
    VolumeViewport3D viewport(QStringLiteral("surface-picture"));
    // 120 × 120 pixels. Columns 40 and 80 on row 60 lie in the left and right halves.
    viewport.resize(120, 120);
    viewport.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewport));
    viewport.setVolumes({render::cache::VolumeInput{cacheAirVolume(QStringLiteral("surface:picture"))}});
    viewport.setMainVolumeVisible(false);

    // Red on the left half, blue on the right, side by side in front of the camera.
    viewport.addOrUpdateSegmentationSurface("seg", square(1, 0.0, 8.0), kRed);
    viewport.addOrUpdateSegmentationSurface("seg", square(2, 8.0, 8.0), {0.0, 0.0, 1.0, 1.0});
    QImage image = screentest::shownFrame(viewport);
    // The Anterior camera has the patient's left (+x) on the screen's right.
    const QRgb left = image.pixel(40, 60);
    const QRgb right = image.pixel(80, 60);
    EXPECT_GT(qRed(left), 150);
    EXPECT_LT(qBlue(left), 100);
    EXPECT_GT(qBlue(right), 150);
    EXPECT_LT(qRed(right), 100);

    viewport.setSegmentationSurfaceVisible("seg", 1, false);
    image = screentest::shownFrame(viewport);
    // The alpha byte is masked off before comparing with the background.
    EXPECT_EQ(image.pixel(40, 60) & 0xFFFFFF, kBackground);
    EXPECT_GT(qBlue(image.pixel(80, 60)), 150);

    viewport.clearSegmentationSurfaces("seg");
    image = screentest::shownFrame(viewport);
    EXPECT_EQ(image.pixel(80, 60) & 0xFFFFFF, kBackground);
}

// Calls made off the GUI thread are queued, then run in order on the GUI thread.
TEST(VolumeViewport3DSurface, CallsFromAnotherThreadArePosted)
{
    VolumeViewport3D viewport(QStringLiteral("surface-thread"));
    std::thread worker([&] {
        viewport.addOrUpdateSegmentationSurface("seg", square(1), kRed);
        viewport.addOrUpdateSegmentationSurface("seg", square(2), kRed);
        viewport.setSegmentationSurfaceVisible("seg", 1, false);
        viewport.clearSegmentationSurfaces("other");
        viewport.setSegmentationSurfacesVisible("seg", false);
    });
    worker.join();
    // Right after the join nothing has run yet, because the calls only go through the event loop.
    EXPECT_TRUE(viewport.segmentationSurfaceKeys().isEmpty());
    // Waits for the last queued call. By then the earlier ones have run in order.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        vtkActor* second = viewport.segmentationSurfaceActor(QStringLiteral("seg|2"));
        return second && !second->GetVisibility();
    }));
    // Clearing "other" matched no key, so both seg surfaces remain.
    EXPECT_EQ(viewport.segmentationSurfaceKeys(), (QStringList{"seg|1", "seg|2"}));
    // Hidden first on its own and then again by the hide for all of seg.
    EXPECT_FALSE(viewport.segmentationSurfaceActor(QStringLiteral("seg|1"))->GetVisibility());
}
