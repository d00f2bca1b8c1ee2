// Labelmap overlays: the shared colour table and the volume viewport's overlays.

#include "render/core/labelmap/LabelmapColorTable.h"
#include "render/core/labelmap/LabelmapScalarBinding.h"
#include "render/core/labelmap/LabelmapTrace.h"
#include "render/core/volume/VolumeViewport.h"
#include "tests/render/TestViewport.h"
#include "tests/render/VolumeViewportTestSupport.h"

#include <vtkImageProperty.h>
#include <vtkImageResliceMapper.h>
#include <vtkImageSlice.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkRenderer.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using render::core::Viewport;
using render::core::VolumeViewport;
using namespace vvtest;

namespace {

using Colors = QList<std::array<double, 4>>;

// Label 0 is transparent, label 1 is opaque red and label 2 is green at half alpha; the 0.5 alpha
// is what the table tests compare against.
const Colors kColors{{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 0.5}};

// 16^3 volume of zeros shown in an axial viewport (focal plane z = 8).
std::unique_ptr<VolumeViewport> volumeViewport(const QString& volumeId, bool show = false)
{
    VolumeSpec spec;
    spec.volumeId = volumeId;
    spec.dimensions = {16, 16, 16};
    spec.spacing = {1.0, 1.0, 1.0};
    // Origin -8 with spacing 1 puts index 8 at world 0.
    spec.origin = {-8, -8, -8};
    makeVolume(spec);
    auto viewport = makeViewport(QStringLiteral("mpr-labelmap"), 160, 160, show);
    viewport->setVolumes({{volumeId}});
    return viewport;
}

// Labels 1 in the square 4..11 x 4..11 of plane z.
QList<int> squareOnPlane(int z, int label = 1)
{
    // The index x + 16 * (y + 16 * z) runs x fastest, then y, then z; each plane gets an 8 x 8
    // square of 64 labels.
    QList<int> values(16 * 16 * 16, 0);
    for (int y = 4; y < 12; ++y) {
        for (int x = 4; x < 12; ++x) values[x + 16 * (y + 16 * z)] = label;
    }
    return values;
}

// The values are copied into a fresh shared list, so the overlay never shares the caller's list.
Viewport::LabelmapOverlayImage overlayOf(const QList<int>& values, std::array<int, 3> dims = {16, 16, 16})
{
    Viewport::LabelmapOverlayImage image;
    image.dimensions = dims;
    image.scalarStorage = std::make_shared<QList<int>>(values);
    image.scalars = image.scalarStorage.get();
    image.colorTable = kColors;
    return image;
}

// Returns -1 when no overlay exists, so a missing overlay can't read as label 0.
int overlayValue(VolumeViewport& viewport, const QString& id, int x, int y, int z)
{
    vtkImageData* image = viewport.labelmapOverlayImage(id);
    return image ? static_cast<int>(image->GetScalarComponentAsDouble(x, y, z, 0)) : -1;
}

} // namespace

TEST(LabelmapOverlayTest, ColourTableMapsLabelsToEntriesClamped)
{
    // One table entry per colour, with range 0 to 2, so label n maps to entry n.
    auto table = render::core::labelmap::buildLabelmapLookupTable(kColors);
    EXPECT_EQ(table->GetNumberOfTableValues(), 3);
    EXPECT_DOUBLE_EQ(table->GetTableRange()[1], 2.0);
    double rgba[4];
    table->GetTableValue(2, rgba);
    EXPECT_DOUBLE_EQ(rgba[1], 1.0);
    // The tolerance allows one step of 8-bit rounding, because the lookup table keeps its colours
    // as bytes.
    EXPECT_NEAR(rgba[3], 0.5, 1.0 / 255);
    // MapValue returns RGBA bytes; label 2 maps to full green and no red.
    const unsigned char* mapped = table->MapValue(2.0);
    EXPECT_EQ(mapped[1], 255);
    EXPECT_EQ(mapped[0], 0);

    // An empty colour list still yields a one-entry table, and its alpha of 0 leaves every label
    // transparent.
    auto empty = render::core::labelmap::buildLabelmapLookupTable({});
    ASSERT_EQ(empty->GetNumberOfTableValues(), 1);
    empty->GetTableValue(0, rgba);
    EXPECT_DOUBLE_EQ(rgba[3], 0.0) << "every label transparent";

    // Components outside 0 to 1 are clamped: -1 becomes 0 and both 2 and 7 become 1.
    auto clamped = render::core::labelmap::buildLabelmapLookupTable({{-1, 2, 0.5, 7}});
    clamped->GetTableValue(0, rgba);
    EXPECT_DOUBLE_EQ(rgba[0], 0.0);
    EXPECT_DOUBLE_EQ(rgba[1], 1.0);
    EXPECT_NEAR(rgba[2], 0.5, 1.0 / 255);
    EXPECT_DOUBLE_EQ(rgba[3], 1.0);

    // Entry 0 does not count: the second table's opaque entry 0 still gives 0.0. The trace test's
    // table, whose entry 1 has alpha 0 and entry 2 has alpha 0.4, gives 0.4.
    EXPECT_DOUBLE_EQ(render::core::labelmap::firstVisibleAlpha(kColors), 1.0);
    EXPECT_DOUBLE_EQ(render::core::labelmap::firstVisibleAlpha({{0, 0, 0, 1}, {1, 1, 1, 0}}), 0.0);
    // Plane z = 3 holds the square. Index 3 on axis 0 counts all 64 labels, and index 5 on axis 1
    // cuts one 8-voxel line through the square. An index of 16 lies past the grid, and dimensions
    // that don't match the 4096 values give 0.
    EXPECT_EQ(render::core::labelmap::countPlaneNonZero(squareOnPlane(3), {16, 16, 16}, 0, 3), 64);
    EXPECT_EQ(render::core::labelmap::countPlaneNonZero(squareOnPlane(3), {16, 16, 16}, 1, 5), 8);
    EXPECT_EQ(render::core::labelmap::countPlaneNonZero(squareOnPlane(3), {16, 16, 16}, 2, 16), 0);
    EXPECT_EQ(render::core::labelmap::countPlaneNonZero(squareOnPlane(3), {16, 16, 15}, 0, 3), 0);
}

TEST(LabelmapOverlayTest, VolumeUpsertBuildsAThinResliceOverlayOnTheVolumeGrid)
{
    auto viewport = volumeViewport(QStringLiteral("vv:lm-build"));
    const QString id = QStringLiteral("seg-1");
    viewport->upsertLabelmapOverlayActor(id, overlayOf(squareOnPlane(8)));
    ASSERT_TRUE(viewport->hasLabelmapOverlayActor(id));
    EXPECT_FALSE(viewport->hasLabelmapOverlayActor(QString()));

    vtkImageSlice* actor = viewport->labelmapOverlayActor(id);
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(viewport->renderer()->HasViewProp(actor));
    // Forced translucency lets the table's alphas blend over the volume, and a non-pickable actor
    // keeps the overlay out of picking.
    EXPECT_TRUE(actor->GetForceTranslucent());
    EXPECT_FALSE(actor->GetPickable());
    // A reslice mapper that faces the camera at the focal point, never jumps to the nearest slice
    // and has a slab thickness of 0 draws exactly the plane being viewed, one voxel thick.
    auto* mapper = vtkImageResliceMapper::SafeDownCast(actor->GetMapper());
    ASSERT_NE(mapper, nullptr);
    EXPECT_TRUE(mapper->GetSliceFacesCamera());
    EXPECT_TRUE(mapper->GetSliceAtFocalPoint());
    EXPECT_FALSE(mapper->GetJumpToNearestSlice());
    EXPECT_FALSE(mapper->GetResampleToScreenPixels());
    EXPECT_DOUBLE_EQ(mapper->GetSlabThickness(), 0.0);
    vtkImageProperty* property = actor->GetProperty();
    // Opacity stays 1 because transparency comes from the table's alphas; the table's own scalar
    // range maps label values straight to entries instead of using a window and level.
    EXPECT_DOUBLE_EQ(property->GetOpacity(), 1.0);
    EXPECT_EQ(property->GetInterpolationType(), VTK_NEAREST_INTERPOLATION);
    EXPECT_TRUE(property->GetUseLookupTableScalarRange());

    vtkImageData* image = viewport->labelmapOverlayImage(id);
    ASSERT_NE(image, nullptr);
    // The overlay sits on the volume grid, so it takes the volume's origin of -8.
    EXPECT_DOUBLE_EQ(image->GetOrigin()[0], -8.0);
    // Plane 8 holds the square, and the neighbouring plane 7 stays clear.
    EXPECT_EQ(overlayValue(*viewport, id, 5, 5, 8), 1);
    EXPECT_EQ(overlayValue(*viewport, id, 5, 5, 7), 0);

    // Same dimensions reuse image and actor; other dimensions replace the image only.
    viewport->upsertLabelmapOverlayActor(id, overlayOf(squareOnPlane(8, 2)));
    EXPECT_EQ(viewport->labelmapOverlayImage(id), image);
    EXPECT_EQ(viewport->labelmapOverlayActor(id), actor);
    EXPECT_EQ(overlayValue(*viewport, id, 5, 5, 8), 2);
    // An 8^3 labelmap has other dimensions, so a new image is made, while the same actor's mapper
    // is pointed at it.
    viewport->upsertLabelmapOverlayActor(id, overlayOf(QList<int>(8 * 8 * 8, 1), {8, 8, 8}));
    EXPECT_NE(viewport->labelmapOverlayImage(id), image);
    EXPECT_EQ(viewport->labelmapOverlayActor(id), actor);
    EXPECT_EQ(mapper->GetInput(), viewport->labelmapOverlayImage(id));

    // Removal clears all three: the lookup, the renderer's prop and the image.
    viewport->removeLabelmapOverlayActor(id);
    EXPECT_FALSE(viewport->hasLabelmapOverlayActor(id));
    EXPECT_FALSE(viewport->renderer()->HasViewProp(actor));
    EXPECT_EQ(viewport->labelmapOverlayImage(id), nullptr);
}

TEST(LabelmapOverlayTest, VolumeOverlayPreconditionsLeaveNothingBehind)
{
    // No volume is set on this viewport, so there is no grid to put the overlay on.
    auto empty = makeViewport(QStringLiteral("mpr-lm-none"));
    empty->upsertLabelmapOverlayActor(QStringLiteral("seg"), overlayOf(squareOnPlane(1)));
    EXPECT_FALSE(empty->hasLabelmapOverlayActor(QStringLiteral("seg"))) << "no volume shown";

    auto viewport = volumeViewport(QStringLiteral("vv:lm-pre"));
    struct Case {
        const char* name;
        QString id;
        Viewport::LabelmapOverlayImage image;
    };
    // The storage is still present, so this case shows that the raw scalars pointer is what gets
    // checked.
    Viewport::LabelmapOverlayImage noScalars = overlayOf(squareOnPlane(1));
    noScalars.scalars = nullptr;
    // The cases are an empty id, a zero depth, 4095 values for 4096 voxels, and null scalars.
    const Case cases[] = {
        {"empty id", QString(), overlayOf(squareOnPlane(1))},
        {"zero dimension", QStringLiteral("a"), overlayOf({}, {16, 16, 0})},
        {"count off by one", QStringLiteral("b"), overlayOf(QList<int>(16 * 16 * 16 - 1, 1))},
        {"no scalars", QStringLiteral("c"), noScalars},
    };
    for (const Case& c : cases) {
        viewport->upsertLabelmapOverlayActor(c.id, c.image);
        EXPECT_FALSE(viewport->labelmapOverlayImage(c.id)) << c.name;
    }

    viewport->upsertLabelmapOverlayActor(QStringLiteral("seg"), overlayOf(squareOnPlane(8)));
    // All three updates are dropped: 10 values, an empty list, and an id with no overlay.
    viewport->updateLabelmapOverlayActorData(QStringLiteral("seg"), QList<int>(10, 3), {});
    viewport->updateLabelmapOverlayActorData(QStringLiteral("seg"), {}, {});
    viewport->updateLabelmapOverlayActorData(QStringLiteral("other"), squareOnPlane(2), {});
    EXPECT_EQ(overlayValue(*viewport, QStringLiteral("seg"), 5, 5, 8), 1) << "mismatched updates are ignored";
    // Plane 8 is cleared even though only slice 2 is listed, so the whole list replaces the data;
    // the list only names the slices that changed.
    viewport->updateLabelmapOverlayActorData(QStringLiteral("seg"), squareOnPlane(2, 2), {2});
    EXPECT_EQ(overlayValue(*viewport, QStringLiteral("seg"), 5, 5, 8), 0);
    EXPECT_EQ(overlayValue(*viewport, QStringLiteral("seg"), 5, 5, 2), 2);
}

TEST(LabelmapOverlayTest, SharedLabelsAreReadInPlaceWithoutACopy)
{
    auto viewport = volumeViewport(QStringLiteral("vv:lm-shared"));
    const QString id = QStringLiteral("seg-shared");
    // Passing the list as scalarStorage lets the overlay share it instead of copying it.
    auto labels = std::make_shared<QList<int>>(squareOnPlane(8));
    Viewport::LabelmapOverlayImage image;
    image.dimensions = {16, 16, 16};
    image.scalarStorage = labels;
    image.scalars = labels.get();
    image.colorTable = kColors;
    viewport->upsertLabelmapOverlayActor(id, image);
    image = {}; // the caller keeps only its own reference

    // The VTK image's scalar pointer is the list's own buffer.
    const int* buffer = labels->constData();
    EXPECT_EQ(static_cast<const void*>(viewport->labelmapOverlayImage(id)->GetScalarPointer()),
              static_cast<const void*>(buffer));
    // Brush strokes write into the one shared list: no copy on write, before or after the
    // overlay is told about them.
    (*labels)[5 + 16 * (5 + 16 * 3)] = 2;
    // QList copies its buffer on write while another QList shares it, so an unchanged buffer shows
    // the viewport holds no second QList sharing this one.
    EXPECT_EQ(labels->constData(), buffer) << "the first edit after the bind copied the labelmap";
    // The update is given the same values, and the overlay keeps reading the shared buffer
    // afterwards.
    viewport->updateLabelmapOverlayActorData(id, *labels, {3});
    (*labels)[6 + 16 * (6 + 16 * 3)] = 2;
    EXPECT_EQ(labels->constData(), buffer) << "an edit after the update copied the labelmap";
    // Both edits show without any further update because the image reads the buffer directly.
    EXPECT_EQ(overlayValue(*viewport, id, 5, 5, 3), 2);
    EXPECT_EQ(overlayValue(*viewport, id, 6, 6, 3), 2);

    // The list lives as long as either side needs it.
    const std::weak_ptr<QList<int>> weak = labels;
    labels.reset();
    // After the test drops its reference, the overlay's reference keeps the list alive, and
    // removing the overlay releases the last one.
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(overlayValue(*viewport, id, 5, 5, 8), 1);
    viewport->removeLabelmapOverlayActor(id);
    EXPECT_TRUE(weak.expired());
}

TEST(LabelmapOverlayTest, SharedLabelsThatMoveAreReboundBeforeTheNextRender)
{
    REQUIRE_OPENGL();
    auto viewport = volumeViewport(QStringLiteral("vv:lm-moved"), true);
    viewport->refitCameraToViewportSize();
    viewport->setVOI({0.0, 100.0}, true); // the empty volume draws black
    auto labels = std::make_shared<QList<int>>(squareOnPlane(8));
    Viewport::LabelmapOverlayImage image;
    image.dimensions = {16, 16, 16};
    image.scalarStorage = labels;
    image.scalars = labels.get();
    image.colorTable = kColors;
    viewport->upsertLabelmapOverlayActor(QStringLiteral("seg"), image);
    // The 8 x 8 square sits at the centre of the 160-pixel view, so the centre pixel shows label 1
    // in red.
    viewport->render();
    const QPointF centre(80, 80);
    EXPECT_GT(pixelAt(*viewport, centre).red(), 200);

    struct Step {
        const char* name;
        std::function<void()> change;
        bool red;
        bool green;
    };
    // Reassigning gives the list a new buffer holding label 2, which draws green at half alpha and
    // so has no red. Shrinking to 100 values no longer fits 4096 voxels, so nothing is drawn.
    const Step steps[] = {
        // A new buffer (the old one is freed): the overlay must follow, never read the old one.
        {"reassigned", [&] { *labels = squareOnPlane(8, 2); }, false, true},
        // A list that no longer fits the grid is not drawn at all.
        {"shrunk", [&] { labels->resize(100); }, false, false},
        {"restored", [&] { *labels = squareOnPlane(8, 1); }, true, false},
    };
    for (const Step& step : steps) {
        step.change();
        // Only render runs between a change and the check, so following the list's current buffer
        // and size has to happen during render.
        viewport->render();
        const QColor shown = pixelAt(*viewport, centre);
        EXPECT_EQ(shown.red() > 200, step.red) << step.name;
        EXPECT_EQ(shown.green() > 100, step.green) << step.name;
    }
}

TEST(LabelmapOverlayTest, UnsharedLabelsOutliveTheCallersList)
{
    auto viewport = volumeViewport(QStringLiteral("vv:lm-own"));
    const QString id = QStringLiteral("seg-own");
    {
        // No scalarStorage is given, only raw scalars, so the viewport has to keep values of its
        // own. The edit and the fill below leave the overlay's label 1 in place.
        auto labels = std::make_shared<QList<int>>(squareOnPlane(8));
        Viewport::LabelmapOverlayImage image;
        image.dimensions = {16, 16, 16};
        image.scalars = labels.get();
        image.colorTable = kColors;
        viewport->upsertLabelmapOverlayActor(id, image);
        // The caller edits its own list in place, then frees it.
        (*labels)[5 + 16 * (5 + 16 * 8)] = 2;
        labels->fill(0);
    }
    EXPECT_EQ(overlayValue(*viewport, id, 5, 5, 8), 1);
    EXPECT_EQ(overlayValue(*viewport, id, 6, 6, 8), 1);
    // The list the image is bound to holds all 4096 values, and its buffer is the image's scalar
    // pointer, so the viewport copied once into a list of its own and binds that list without a
    // second copy.
    const QList<int>* bound = render::core::labelmap::boundLabelmapScalars(viewport->labelmapOverlayImage(id));
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->size(), 16 * 16 * 16);
    EXPECT_EQ(static_cast<const void*>(viewport->labelmapOverlayImage(id)->GetScalarPointer()),
              static_cast<const void*>(bound->constData()))
        << "bound without a copy";

    // The data update keeps its own reference too.
    {
        QList<int> edited = squareOnPlane(3, 2);
        // The viewport keeps its own reference to these values, so filling edited afterwards
        // leaves the overlay untouched: plane 3 reads 2 and plane 8 is cleared.
        viewport->updateLabelmapOverlayActorData(id, edited, {3});
        edited.fill(9);
    }
    EXPECT_EQ(overlayValue(*viewport, id, 5, 5, 3), 2);
    EXPECT_EQ(overlayValue(*viewport, id, 5, 5, 8), 0);
}

TEST(LabelmapOverlayTest, VolumeOverlayFromWorkerThreadArrivesWithItsOwnLabels)
{
    auto viewport = volumeViewport(QStringLiteral("vv:lm-worker"));
    VolumeViewport* raw = viewport.get();
    // The labels are filled with 7 and freed before the GUI thread applies the upsert, so reading
    // 1 later proves the values were taken at call time on the worker.
    std::thread([raw] {
        auto labels = std::make_unique<QList<int>>(squareOnPlane(8));
        Viewport::LabelmapOverlayImage image;
        image.dimensions = {16, 16, 16};
        image.scalars = labels.get();
        image.colorTable = kColors;
        raw->upsertLabelmapOverlayActor(QStringLiteral("seg-worker"), image);
        labels->fill(7);
        labels.reset(); // freed before the GUI thread runs the posted call
        raw->updateLabelmapOverlayActorColorTable(QStringLiteral("seg-worker"), {{0, 0, 0, 0}, {0, 0, 1, 1}});
    }).join();
    // A call from another thread is posted, so nothing has changed yet when join returns.
    EXPECT_FALSE(raw->hasLabelmapOverlayActor(QStringLiteral("seg-worker"))) << "posted, not yet applied";
    // qWaitFor runs the event loop for up to 5000 ms, until the posted upsert has run.
    ASSERT_TRUE(QTest::qWaitFor([raw] { return raw->hasLabelmapOverlayActor(QStringLiteral("seg-worker")); }, 5000));
    // This also lets the posted colour update run.
    QCoreApplication::processEvents();
    EXPECT_EQ(overlayValue(*raw, QStringLiteral("seg-worker"), 5, 5, 8), 1);
    EXPECT_EQ(overlayValue(*raw, QStringLiteral("seg-worker"), 0, 0, 8), 0);
    auto* table = vtkLookupTable::SafeDownCast(raw->labelmapOverlayActor(QStringLiteral("seg-worker"))->GetProperty()->GetLookupTable());
    ASSERT_NE(table, nullptr);
    double rgba[4];
    // Entry 1 is blue, so the colour update ran after the upsert, in the order the calls were
    // made.
    table->GetTableValue(1, rgba);
    EXPECT_DOUBLE_EQ(rgba[2], 1.0) << "the colour update ran after the upsert";

    // Removal from a worker thread is posted too, and it is applied only through the event loop.
    std::thread([raw] { raw->removeLabelmapOverlayActor(QStringLiteral("seg-worker")); }).join();
    ASSERT_TRUE(QTest::qWaitFor([raw] { return !raw->hasLabelmapOverlayActor(QStringLiteral("seg-worker")); }, 5000));
}

TEST(LabelmapOverlayTest, AnotherVolumeDropsTheOverlays)
{
    auto viewport = volumeViewport(QStringLiteral("vv:lm-first"));
    viewport->upsertLabelmapOverlayActor(QStringLiteral("seg"), overlayOf(squareOnPlane(8)));
    vtkSmartPointer<vtkImageSlice> actor = viewport->labelmapOverlayActor(QStringLiteral("seg"));
    VolumeSpec other;
    other.volumeId = QStringLiteral("vv:lm-second");
    other.dimensions = {16, 16, 16};
    makeVolume(other);
    // Setting another volume drops the overlay and its actor, and a new upsert on the new volume
    // succeeds.
    viewport->setVolumes({{other.volumeId}});
    EXPECT_FALSE(viewport->hasLabelmapOverlayActor(QStringLiteral("seg")));
    EXPECT_FALSE(viewport->renderer()->HasViewProp(actor));
    viewport->upsertLabelmapOverlayActor(QStringLiteral("seg"), overlayOf(squareOnPlane(8)));
    EXPECT_TRUE(viewport->hasLabelmapOverlayActor(QStringLiteral("seg")));
}

TEST(LabelmapOverlayTest, PlaneChangesMarkOverlaysModifiedButRefitsDoNot)
{
    auto viewport = volumeViewport(QStringLiteral("vv:lm-mtime"));
    viewport->upsertLabelmapOverlayActor(QStringLiteral("seg"), overlayOf(squareOnPlane(8)));
    vtkImageSlice* actor = viewport->labelmapOverlayActor(QStringLiteral("seg"));
    auto* mapper = vtkImageResliceMapper::SafeDownCast(actor->GetMapper());
    struct Step {
        const char* name;
        std::function<void()> run;
        bool marks;
    };
    // Scrolling, setting the camera and changing the slab thickness move the plane and must mark
    // the overlay modified; changing the blend mode and refitting the camera must not.
    const Step steps[] = {
        {"scroll", [&] { viewport->scroll(1); }, true},
        {"setCamera", [&] { viewport->setCamera(*viewport->getCamera()); }, true},
        {"setSlabThickness", [&] { viewport->setSlabThickness(3.0); }, true},
        {"setBlendMode", [&] { viewport->setBlendMode(1); }, false},
        {"refit", [&] { viewport->refitCameraToViewportSize(); }, false},
    };
    for (const Step& step : steps) {
        // The qualified call reads the mapper's own modified time rather than its virtual
        // override, so only changes made to the mapper itself count.
        const vtkMTimeType actorTime = actor->GetMTime();
        const vtkMTimeType mapperTime = mapper->vtkObject::GetMTime();
        step.run();
        EXPECT_EQ(actor->GetMTime() > actorTime, step.marks) << step.name;
        EXPECT_EQ(mapper->vtkObject::GetMTime() > mapperTime, step.marks) << step.name;
    }
    // The viewport's slab of 3 never reaches the overlay's mapper.
    EXPECT_DOUBLE_EQ(mapper->GetSlabThickness(), 0.0) << "the overlay stays a thin slice under a slab";
}

TEST(LabelmapOverlayTest, VolumeOverlayIsDrawnOnItsPlaneOnly)
{
    REQUIRE_OPENGL();
    auto viewport = volumeViewport(QStringLiteral("vv:lm-draw"), true);
    viewport->refitCameraToViewportSize();
    viewport->setVOI({0.0, 100.0}, true); // the empty volume draws black
    viewport->upsertLabelmapOverlayActor(QStringLiteral("seg"), overlayOf(squareOnPlane(8)));
    viewport->render();
    const QPointF centre(80, 80);
    QColor shown = pixelAt(*viewport, centre);
    // The centre shows opaque red from label 1.
    EXPECT_GT(shown.red(), 200);
    EXPECT_LT(shown.green(), 40);
    // The corner lies outside the square; label 0 is transparent there over the black volume.
    EXPECT_LT(pixelAt(*viewport, QPointF(5, 5)).red(), 40) << "label 0 is transparent";

    // Two planes away from plane 8 there are no labels.
    viewport->scroll(2);
    EXPECT_LT(pixelAt(*viewport, centre).red(), 40) << "the overlay follows the plane";

    // A 10 mm slab around a plane 2 mm away still shows only the focal plane's labels.
    viewport->setBlendMode(1);
    viewport->setSlabThickness(10.0);
    viewport->render();
    EXPECT_LT(pixelAt(*viewport, centre).red(), 40);

    viewport->resetSlabThickness();
    viewport->scroll(-2);
    // Back on plane 8, the new table turns label 1 green without any data update.
    viewport->updateLabelmapOverlayActorColorTable(QStringLiteral("seg"), {{0, 0, 0, 0}, {0, 1, 0, 1}});
    viewport->render();
    shown = pixelAt(*viewport, centre);
    EXPECT_GT(shown.green(), 200);
    EXPECT_LT(shown.red(), 40);
}
