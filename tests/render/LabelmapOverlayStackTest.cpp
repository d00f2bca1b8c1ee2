// Labelmap overlays in the stack viewport.

#include "render/cache/IImageCache.h"
#include "render/core/stack/StackViewport.h"
#include "tests/render/ScreenGrabSupport.h"
#include "tests/render/TestViewport.h"

#include <QImage>
#include <QTest>

#include <vtkImageData.h>
#include <vtkImageProperty.h>
#include <vtkImageSlice.h>
#include <vtkImageSliceMapper.h>
#include <vtkRenderer.h>

#include <gtest/gtest.h>

#include <memory>

using render::core::StackViewport;
using render::core::Viewport;

namespace {

using Colors = QList<std::array<double, 4>>;

// Caches a w x h image of zeros (spacing 0.5, origin (10, 20, 30)) under the id.
void cacheImage(const QString& imageId, int w = 8, int h = 6)
{
    // Every test that upserts a plane relies on this image's geometry, since the overlay takes the
    // shown image's spacing and origin rather than its own, as the checks on the overlay's spacing
    // and origin show.
    render::cache::IImage image;
    image.imageId = imageId;
    image.imageData = vtkSmartPointer<vtkImageData>::New();
    image.imageData->SetDimensions(w, h, 1);
    image.imageData->SetSpacing(0.5, 0.5, 1.0);
    image.imageData->SetOrigin(10, 20, 30);
    image.imageData->AllocateScalars(VTK_SHORT, 1);
    image.imageData->GetPointData();
    // Every voxel is written with 0 so it reads as 0 whatever the allocation left in memory; the
    // count is w * h because the image is one slice deep.
    auto* voxels = static_cast<short*>(image.imageData->GetScalarPointer());
    std::fill(voxels, voxels + w * h, short(0));
    image.windowWidth = 100;
    image.windowCenter = 50;
    // A short takes two bytes, so an 8 x 6 image reports 96 bytes.
    image.sizeInBytes = w * h * 2;
    // The image goes into the process-wide cache, where stackShowing finds it by id; each test
    // uses its own ids, so images cached by earlier tests don't get in the way.
    render::cache::IImageCache::instance()->putImage(image);
}

// Builds a w x h x slices labelmap of zeros with one stripe of label on row y = 2, x from 2 to 5
// and clipped to w. For example, plane(8, 6, 1) sets indices 18 to 21, so voxel (3, 2) reads 1. A
// negative count sizes the storage exactly; any other count lets a case make it too short.
Viewport::LabelmapOverlayImage plane(int w, int h, int label, int slices = 1, qsizetype count = -1)
{
    Viewport::LabelmapOverlayImage image;
    image.dimensions = {w, h, slices};
    image.scalarStorage = std::make_shared<QList<int>>(count < 0 ? w * h * slices : count, 0);
    for (int x = 2; x < 6 && x < w; ++x) (*image.scalarStorage)[x + w * 2] = label;
    // scalars points into scalarStorage, so the raw pointer stays valid for as long as the
    // returned image holds the shared list.
    image.scalars = image.scalarStorage.get();
    // Colour index equals label: 0 is fully transparent, 1 is opaque red and 2 is opaque blue.
    image.colorTable = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 0, 1, 1}};
    return image;
}

// Upserts need an image on screen, so the helper renders once and checks that the first id is the
// one shown; show is only needed for screen grabs, which must wait until the window is exposed.
std::unique_ptr<StackViewport> stackShowing(const QList<QString>& ids, bool show = false)
{
    auto viewport = std::make_unique<StackViewport>(QStringLiteral("stack-9-9"));
    viewport->resize(160, 120);
    if (show) {
        viewport->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(viewport.get()));
    }
    viewport->setStack(ids, 0);
    viewport->render();
    EXPECT_EQ(viewport->renderedImageIdValue(), ids.first());
    return viewport;
}

// Returns -1 when no overlay exists under the id, so a missing overlay can never pass for label 0.
int overlayValue(StackViewport& viewport, const QString& id, int x, int y)
{
    vtkImageData* image = viewport.labelmapOverlayImage(id);
    return image ? static_cast<int>(image->GetScalarComponentAsDouble(x, y, 0, 0)) : -1;
}

} // namespace

TEST(LabelmapOverlayStackTest, UpsertLaysACopiedPlaneOnTheShownImage)
{
    cacheImage(QStringLiteral("lmstack:a/0"));
    auto viewport = stackShowing({QStringLiteral("lmstack:a/0")});
    const QString id = QStringLiteral("seg");
    Viewport::LabelmapOverlayImage image = plane(8, 6, 1);
    viewport->upsertLabelmapOverlayActor(id, image);
    ASSERT_TRUE(viewport->hasLabelmapOverlayActor(id));
    // An empty id never names an overlay, even after a successful upsert.
    EXPECT_FALSE(viewport->hasLabelmapOverlayActor(QString()));
    image.scalarStorage->fill(0); // a copy: the caller's list no longer matters
    EXPECT_EQ(overlayValue(*viewport, id, 3, 2), 1);

    // Spacing 0.5 and origin z 30 come from the cached image, because the overlay plane carries
    // only dimensions and values.
    vtkImageData* overlay = viewport->labelmapOverlayImage(id);
    EXPECT_DOUBLE_EQ(overlay->GetSpacing()[0], 0.5);
    EXPECT_DOUBLE_EQ(overlay->GetOrigin()[2], 30.0);
    vtkImageSlice* actor = viewport->labelmapOverlayActor(id);
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(viewport->vtkRendererObject()->HasViewProp(actor));
    // A slice mapper showing slice 0 with orientation 2 draws the single XY plane; nearest
    // interpolation keeps labels whole instead of blending neighbouring label values into ones
    // that mean nothing.
    auto* mapper = vtkImageSliceMapper::SafeDownCast(actor->GetMapper());
    ASSERT_NE(mapper, nullptr);
    EXPECT_EQ(mapper->GetSliceNumber(), 0);
    EXPECT_EQ(mapper->GetOrientation(), 2);
    EXPECT_EQ(actor->GetProperty()->GetInterpolationType(), VTK_NEAREST_INTERPOLATION);

    // Same dimensions reuse both; a data update copies a whole plane.
    viewport->upsertLabelmapOverlayActor(id, plane(8, 6, 2));
    EXPECT_EQ(viewport->labelmapOverlayImage(id), overlay);
    EXPECT_EQ(viewport->labelmapOverlayActor(id), actor);
    EXPECT_EQ(overlayValue(*viewport, id, 3, 2), 2);
    // Index 7 + 8 * 5 = 47 is voxel (7, 5); the update replaces the whole plane, so the stripe at
    // (3, 2) goes back to 0.
    QList<int> edited(8 * 6, 0);
    edited[7 + 8 * 5] = 1;
    viewport->updateLabelmapOverlayActorData(id, edited, {});
    EXPECT_EQ(overlayValue(*viewport, id, 7, 5), 1);
    EXPECT_EQ(overlayValue(*viewport, id, 3, 2), 0);
    // 40 values for a 48-voxel plane is dropped whole, so nothing is partly written.
    viewport->updateLabelmapOverlayActorData(id, QList<int>(8 * 5, 1), {});
    EXPECT_EQ(overlayValue(*viewport, id, 0, 0), 0) << "a mismatching count is ignored";

    // Removal also takes the actor out of the renderer, not only out of the viewport's lookup.
    viewport->removeLabelmapOverlayActor(id);
    EXPECT_FALSE(viewport->hasLabelmapOverlayActor(id));
    EXPECT_FALSE(viewport->vtkRendererObject()->HasViewProp(actor));
}

TEST(LabelmapOverlayStackTest, RefusesWhatDoesNotFitThePlane)
{
    // This viewport has no stack set and shows no image, so there is no plane to lay the overlay
    // on.
    auto empty = std::make_unique<StackViewport>(QStringLiteral("stack-8-8"));
    empty->upsertLabelmapOverlayActor(QStringLiteral("seg"), plane(8, 6, 1));
    EXPECT_FALSE(empty->hasLabelmapOverlayActor(QStringLiteral("seg"))) << "no image on screen";

    cacheImage(QStringLiteral("lmstack:b/0"), 16, 16);
    auto viewport = stackShowing({QStringLiteral("lmstack:b/0")});
    struct Case {
        const char* name;
        QString id;
        Viewport::LabelmapOverlayImage image;
    };
    // Each case breaks one rule: a second slice, 240 values for 256 voxels, a zero width, or an
    // empty id.
    const Case cases[] = {
        {"two slices", QStringLiteral("a"), plane(16, 16, 1, 2)},
        {"one value short", QStringLiteral("b"), plane(16, 16, 1, 1, 16 * 16 - 16)},
        {"zero width", QStringLiteral("c"), plane(0, 16, 1)},
        {"empty id", QString(), plane(16, 16, 1)},
    };
    for (const Case& c : cases) {
        viewport->upsertLabelmapOverlayActor(c.id, c.image);
        // A null image is the check that the refused upsert left nothing behind.
        EXPECT_FALSE(viewport->labelmapOverlayImage(c.id)) << c.name;
    }
}

TEST(LabelmapOverlayStackTest, SameGeometryKeepsOverlaysAndANewStackDropsThem)
{
    cacheImage(QStringLiteral("lmstack:c/0"));
    cacheImage(QStringLiteral("lmstack:c/1"));
    auto viewport = stackShowing({QStringLiteral("lmstack:c/0"), QStringLiteral("lmstack:c/1")});
    viewport->upsertLabelmapOverlayActor(QStringLiteral("seg"), plane(8, 6, 1));
    // The smart pointer keeps the actor alive after the viewport drops it, so the renderer can
    // still be asked about it at the end.
    vtkSmartPointer<vtkImageSlice> actor = viewport->labelmapOverlayActor(QStringLiteral("seg"));
    // Both cached images are 8 x 6 with the same spacing and origin, so scrolling keeps the same
    // actor; its values stay those from the upsert until new data is sent.
    viewport->scroll(1, false);
    ASSERT_EQ(viewport->renderedImageIdValue(), QStringLiteral("lmstack:c/1"));
    EXPECT_EQ(viewport->labelmapOverlayActor(QStringLiteral("seg")), actor.Get());
    EXPECT_EQ(overlayValue(*viewport, QStringLiteral("seg"), 3, 2), 1) << "old values until refreshed";

    cacheImage(QStringLiteral("lmstack:d/0"));
    // A new stack drops overlays even though its image has the same geometry as the old one.
    viewport->setStack({QStringLiteral("lmstack:d/0")}, 0);
    viewport->render();
    EXPECT_FALSE(viewport->hasLabelmapOverlayActor(QStringLiteral("seg")));
    EXPECT_FALSE(viewport->vtkRendererObject()->HasViewProp(actor));
}

TEST(LabelmapOverlayStackTest, OverlayIsDrawnWithItsColourTable)
{
    REQUIRE_OPENGL();
    cacheImage(QStringLiteral("lmstack:e/0"), 8, 8);
    auto viewport = stackShowing({QStringLiteral("lmstack:e/0")}, true);
    Viewport::LabelmapOverlayImage image = plane(8, 8, 1);
    // The first 32 values are rows 0 to 3 of the 8-wide plane, so row 1 is labelled and row 6 is
    // clear; this also overwrites the stripe that plane set.
    for (int i = 0; i < 64; ++i) (*image.scalarStorage)[i] = i < 32 ? 1 : 0; // lower half labelled
    viewport->upsertLabelmapOverlayActor(QStringLiteral("seg"), image);
    viewport->refreshRenderWindow();
    const QImage picture = screentest::shownFrame(*viewport);
    // worldToCanvas gives logical coordinates, and the ratio scales them to pixels of the grabbed
    // frame.
    const double r = viewport->devicePixelRatioF();
    // Canvas position of pixel (4, row) of the 0.5 mm image at (10, 20, 30).
    const auto canvasOf = [&](int row) {
        // World position is origin plus 0.5 times the index; for example, row 1 maps to (12, 20.5,
        // 30).
        const auto canvas = viewport->worldToCanvas({10 + 0.5 * 4, 20 + 0.5 * row, 30});
        EXPECT_TRUE(canvas);
        return canvas.value_or(QPointF());
    };
    const auto at = [&](const QImage& shot, QPointF p) { return shot.pixelColor(int(p.x() * r), int(p.y() * r)); };
    const QColor labelled = at(picture, canvasOf(1));
    const QColor clear = at(picture, canvasOf(6));
    // Label 1 draws as opaque red; label 0 is transparent, so the zero image underneath stays
    // dark.
    EXPECT_GT(labelled.red(), 200);
    EXPECT_LT(clear.red(), 60);

    // Only the table changes: label 1 turns blue without any data update.
    viewport->updateLabelmapOverlayActorColorTable(QStringLiteral("seg"), {{0, 0, 0, 0}, {0, 0, 1, 1}});
    viewport->refreshRenderWindow();
    const QImage recoloured = screentest::shownFrame(*viewport);
    EXPECT_GT(at(recoloured, canvasOf(1)).blue(), 200);
    EXPECT_LT(at(recoloured, canvasOf(1)).red(), 60);
}
