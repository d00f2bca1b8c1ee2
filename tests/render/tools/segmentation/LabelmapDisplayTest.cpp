// Labelmap display: colour tables with display alphas, the label plane of a stack image, and
// what the overlays of real stack and volume viewports hold after render and data updates.

#include "render/cache/IImageCache.h"
#include "render/core/labelmap/LabelmapScalarBinding.h"
#include "render/core/stack/StackViewport.h"
#include "render/tools/displayTools/labelmap/LabelmapDisplay.h"
#include "render/tools/displayTools/labelmap/LabelmapOverlayImages.h"
#include "render/tools/eventListeners/segmentation/SegmentationEventListeners.h"
#include "tests/render/VolumeViewportTestSupport.h"
#include "tests/render/tools/segmentation/SegmentationTestSupport.h"
#include "tests/support/FutureWait.h"

#include <vtkImageData.h>
#include <vtkImageProperty.h>
#include <vtkImageSlice.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>

#include <gtest/gtest.h>

using namespace segtest;
namespace display = render::tools::displayTools::labelmap;
using render::core::StackViewport;
using render::core::VolumeViewport;
using Repr = seg::SegmentationRepresentation;

namespace {

// The representation type that every helper below builds.
constexpr auto kLabelmap = SegmentationRepresentationType::Labelmap;

// Builds a representation with only these four fields set: active by default and colour table 0,
// with every other field left at its default, including no segment states.
Repr representation(const QString& segmentationId, bool active = true, int table = 0)
{
    Repr r;
    r.segmentationId = segmentationId;
    r.type = kLabelmap;
    r.active = active;
    r.colorLUTIndex = table;
    return r;
}

// A w x h image of zeros in the image cache.
void cacheImage(const QString& imageId, int w, int h)
{
    // Zero-valued shorts with width 100 and centre 50, the same black image as in the pixel test,
    // at any size.
    render::cache::IImage image;
    image.imageId = imageId;
    image.imageData = vtkSmartPointer<vtkImageData>::New();
    image.imageData->SetDimensions(w, h, 1);
    image.imageData->AllocateScalars(VTK_SHORT, 1);
    std::fill_n(static_cast<short*>(image.imageData->GetScalarPointer()), w * h, short(0));
    image.windowWidth = 100;
    image.windowCenter = 50;
    image.sizeInBytes = qint64(w) * h * 2;
    render::cache::IImageCache::instance()->putImage(image);
}

// A 4 x 3 x 5 volume "vol" whose slices are the images "img/0" .. "img/4", all cached.
void cacheReferencedVolume()
{
    // The volume's slice ids come from the prefix plus "/k", and each slice is cached separately
    // as a 4 x 3 image.
    vvtest::VolumeSpec spec;
    spec.volumeId = QStringLiteral("seg-display:vol");
    spec.dimensions = {4, 3, 5};
    spec.imageIdPrefix = QStringLiteral("seg-display:img");
    vvtest::makeVolume(spec);
    for (int k = 0; k < 5; ++k) cacheImage(QStringLiteral("seg-display:img/%1").arg(k), 4, 3);
}

QString imageId(int k)
{
    return QStringLiteral("seg-display:img/%1").arg(k);
}

// Exposes the overlay's raw scalar pointer so a test can compare it with the stored list's
// constData and tell a bound buffer from a copy; a null image gives null.
const int* overlayScalars(vtkImageData* image)
{
    return image ? static_cast<const int*>(image->GetScalarPointer()) : nullptr;
}

using LabelmapDisplayTest = SegmentationStateTest;

} // namespace

TEST_F(LabelmapDisplayTest, OverlayColourTableAppliesDisplayAlphas)
{
    // Table entries 0..3; the last entry's alpha of 7 lies outside 0..1.
    manager().addColorLUT({{0.1, 0.2, 0.3, 1}, {1, 0, 0, 1}, {0, 1, 0, 0.5}, {0, 0, 1, 7}});
    Repr active = representation("S", true);
    // Active representation: the alphas are halved, so 1 gives 0.5, 0.5 gives 0.25, and 7 is first
    // clamped to 1 and then gives 0.5; entry 0 keeps its colour but gets alpha 0.
    seg::ColorLUT table = display::buildOverlayColorTable(active);
    ASSERT_EQ(table.size(), 4);
    EXPECT_EQ(table[0], (std::array<double, 4>{0.1, 0.2, 0.3, 0})) << "entry 0 always transparent";
    EXPECT_DOUBLE_EQ(table[1][3], 0.5);
    EXPECT_DOUBLE_EQ(table[2][3], 0.25);
    EXPECT_DOUBLE_EQ(table[3][3], 0.5) << "clamped before scaling";
    EXPECT_EQ(table[1][0], 1.0);

    Repr inactive = representation("S", false);
    inactive.segmentStates = {{1, true}, {2, false}};
    // Inactive representation: the scale is 0.4, so 1 and the clamped 7 both give 0.4, while
    // segment 2's false state gives 0.
    table = display::buildOverlayColorTable(inactive);
    EXPECT_DOUBLE_EQ(table[1][3], 0.4);
    EXPECT_DOUBLE_EQ(table[2][3], 0.0) << "hidden segment";
    EXPECT_DOUBLE_EQ(table[3][3], 0.4) << "missing state counts as shown";

    // Asking for colour table 9, which was never added here, gives an empty table.
    EXPECT_TRUE(display::buildOverlayColorTable(representation("S", true, 9)).isEmpty());
}

TEST_F(LabelmapDisplayTest, StackPlaneComesFromStackLabelsTheVolumeSliceOrBoth)
{
    cacheReferencedVolume();
    // A stack viewport built on its own, not added to the engine.
    StackViewport viewport(QStringLiteral("stack-seg-display"));
    // Current index 2; the fourth id is not a slice of the volume.
    const QList<QString> stackIds{imageId(0), imageId(1), imageId(2), QStringLiteral("seg-display:elsewhere")};
    viewport.setStack(stackIds, 2);
    manager().addColorLUT({{0, 0, 0, 0}, {1, 0, 0, 1}});

    addLabelmap("S");
    const Repr r = representation("S");
    // Segmentation S exists but has neither stack nor volume labels yet.
    EXPECT_FALSE(display::buildStackOverlayImage(viewport, r)) << "no labels at all";

    // Stack labels alone: the stored list itself.
    ASSERT_TRUE(manager().ensureStackLabelmapImage("S", "lm-2", 3, 4));
    // The reference ties image 2 to labelmap image lm-2, and it is through this reference that the
    // overlay finds the stack labels.
    manager().setLabelmapImageIdReference("S", imageId(2), "lm-2");
    QList<int>* stackLabels = manager().mutableStackLabelmapScalarData("S", "lm-2");
    (*stackLabels)[0] = 5; // (0, 0): no slice value there
    (*stackLabels)[1] = 5; // (1, 0): the slice overrides it
    auto image = display::buildStackOverlayImage(viewport, r);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->dimensions, (std::array<int, 3>{4, 3, 1}));
    // With stack labels alone the overlay points at the stored list itself.
    EXPECT_EQ(image->scalars, stackLabels) << "passed by reference";
    EXPECT_EQ(image->colorTable.size(), 2);

    // The volume slice of the current image, laid over the stack labels.
    ASSERT_TRUE(manager().ensureVolumeLabelmap("S", "S", "seg-display:vol", {4, 3, 5}));
    QList<int>& volumeLabels = *manager().mutableVolumeLabelmapScalarData("S");
    // Index 1 + 4 * (0 + 3 * 2) = 25.
    volumeLabels[1 + 4 * (0 + 3 * 2)] = 1; // (1, 0, 2)
    // Index 3 + 4 * (2 + 3 * 2) = 35.
    volumeLabels[3 + 4 * (2 + 3 * 2)] = 2; // (3, 2, 2)
    // Index 3 + 4 * (2 + 3 * 1) = 23, which is on slice 1 and must not appear in the overlay.
    volumeLabels[3 + 4 * (2 + 3 * 1)] = 9; // another slice
    image = display::buildStackOverlayImage(viewport, r);
    ASSERT_TRUE(image);
    // A merge cannot point at either source, so the result owns its list through scalarStorage.
    ASSERT_EQ(image->scalars, image->scalarStorage.get()) << "the merge is owned by the image";
    // Expected merge: the stack's 5 stays at (0, 0), where the slice holds 0; the slice's 1
    // replaces the stack's 5 at (1, 0); and the slice's 2 lands at index 11, which is (3, 2); the
    // 9 from slice 1 is absent.
    QList<int> expected(12, 0);
    expected[0] = 5;
    expected[1] = 1;
    expected[2 * 4 + 3] = 2;
    EXPECT_EQ(*image->scalars, expected);

    // Without stack labels the slice alone.
    addLabelmap("V");
    ASSERT_TRUE(manager().ensureVolumeLabelmap("V", "V", "seg-display:vol", {4, 3, 5}));
    (*manager().mutableVolumeLabelmapScalarData("V"))[3 + 4 * (2 + 3 * 2)] = 2;
    image = display::buildStackOverlayImage(viewport, representation("V"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->dimensions, (std::array<int, 3>{4, 3, 1}));
    // Index 11 = 3 + 4 * 2, the (3, 2) voxel of slice 2.
    EXPECT_EQ(image->scalars->at(11), 2);

    // Stack labels of another size are shown alone; an image outside the volume shows only its stack labels.
    ASSERT_TRUE(manager().ensureStackLabelmapImage("V", "lm-v", 2, 2));
    manager().setLabelmapImageIdReference("V", imageId(2), "lm-v");
    image = display::buildStackOverlayImage(viewport, representation("V"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->dimensions, (std::array<int, 3>{2, 2, 1}));
    EXPECT_EQ(image->scalars, manager().stackLabelmapScalarData("V", "lm-v"));
    // Index 3 is the image outside the volume, and S has no stack labels referenced for it.
    viewport.setStack(stackIds, 3);
    EXPECT_FALSE(display::buildStackOverlayImage(viewport, r)) << "not in the volume, no stack labels";

    // A volume whose labels fall short of its dimensions gives nothing.
    viewport.setStack(stackIds, 1);
    seg::Segmentation shortened = *manager().getSegmentation("V");
    // 59 values, one short of 4 * 3 * 5 = 60.
    shortened.labelmap->volume->scalarData.resize(59);
    // The stack part is dropped so that only the short volume remains as a source.
    shortened.labelmap->stack.reset();
    ASSERT_TRUE(manager().updateSegmentation(shortened, true));
    EXPECT_FALSE(display::buildStackOverlayImage(viewport, representation("V")));
    EXPECT_FALSE(display::buildVolumeOverlayImage(representation("V")));
}

TEST_F(LabelmapDisplayTest, StackOverlayFollowsVisibilityAndData)
{
    cacheReferencedVolume();
    StackViewport viewport(QStringLiteral("stack-seg-overlay"));
    // A real widget size is needed before rendering.
    viewport.resize(120, 90);
    viewport.setStack({imageId(0), imageId(1)}, 1);
    viewport.render();
    // Image 1 must already be drawn before the overlay is checked against slice 1.
    ASSERT_EQ(viewport.renderedImageIdValue(), imageId(1));
    manager().addColorLUT({{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}});
    addLabelmap("S");
    ASSERT_TRUE(manager().ensureVolumeLabelmap("S", "S", "seg-display:vol", {4, 3, 5}));
    (*manager().mutableVolumeLabelmapScalarData("S"))[2 + 4 * (1 + 3 * 1)] = 2;

    Repr r = representation("S");
    EXPECT_TRUE(display::render(viewport, r));
    vtkImageData* overlay = viewport.labelmapOverlayImage("S");
    ASSERT_NE(overlay, nullptr);
    // The stack overlay is a single plane, so slice 1's voxel is read at z = 0.
    EXPECT_EQ(overlay->GetScalarComponentAsDouble(2, 1, 0, 0), 2.0);
    auto* table = vtkLookupTable::SafeDownCast(viewport.labelmapOverlayActor("S")->GetProperty()->GetLookupTable());
    // vtkLookupTable keeps its colours as bytes, so the alpha is compared to within 1/255.
    EXPECT_NEAR(table->GetTableValue(2)[3], 0.5, 1.0 / 255);

    (*manager().mutableVolumeLabelmapScalarData("S"))[0 + 4 * (0 + 3 * 1)] = 1;
    // The pointer fetched before this update still sees the new value, so the update refreshes the
    // same overlay image and does not replace it.
    EXPECT_TRUE(display::updateRepresentationData(viewport, r, {1}));
    EXPECT_EQ(overlay->GetScalarComponentAsDouble(0, 0, 0, 0), 1.0);

    r.active = false;
    // Rendering again after the representation goes inactive rebuilds the table with the inactive
    // scale of 0.4.
    EXPECT_TRUE(display::render(viewport, r));
    table = vtkLookupTable::SafeDownCast(viewport.labelmapOverlayActor("S")->GetProperty()->GetLookupTable());
    EXPECT_NEAR(table->GetTableValue(2)[3], 0.4, 1.0 / 255);

    // Once hidden, both the data update and the render return false and the overlay actor is
    // removed.
    r.visible = false;
    EXPECT_FALSE(display::updateRepresentationData(viewport, r, {}));
    EXPECT_FALSE(display::render(viewport, r));
    EXPECT_FALSE(viewport.hasLabelmapOverlayActor("S")) << "a hidden representation loses its overlay";
}

TEST_F(LabelmapDisplayTest, VolumeOverlaysReadTheStoredLabelsAndSeeEditsWithoutCopies)
{
    vvtest::VolumeSpec spec;
    spec.volumeId = QStringLiteral("seg-display:mpr");
    spec.dimensions = {16, 16, 16};
    vvtest::makeVolume(spec);
    std::vector<std::unique_ptr<VolumeViewport>> viewports;
    auto* engine = render::core::RenderingEngine::instance();
    for (auto orientation : {render::cache::Axial, render::cache::Coronal, render::cache::Sagittal}) {
        // The id carries the orientation's integer value, which keeps the three viewport ids
        // apart.
        const QString id = QStringLiteral("mpr-seg-%1").arg(int(orientation));
        ASSERT_TRUE(engine->addViewport(id, render::core::RenderViewportType::Volume));
        viewports.emplace_back(engine->getVolumeViewport(id));
        viewports.back()->setOrientation(orientation);
        viewports.back()->setVolumes({{spec.volumeId}});
    }
    // Kept for the whole test so that the data-modified and segmentation events below reach the
    // three viewports.
    const auto subscriptions =
        render::tools::eventListeners::segmentation::subscribeSegmentationEventListeners(engine->eventTarget());

    addLabelmap("S");
    ASSERT_TRUE(manager().ensureVolumeLabelmap("S", "S", spec.volumeId, {16, 16, 16}));
    for (const auto& viewport : viewports)
        ASSERT_TRUE(seg::addLabelmapRepresentationToViewport(viewport->id(), "S", 0));
    // Draining lets the events queued by adding the representations build the overlays before they
    // are inspected.
    testsupport::drainEvents();
    const QList<int>* stored = manager().volumeLabelmapScalarData("S");
    for (const auto& viewport : viewports) {
        vtkImageData* overlay = viewport->labelmapOverlayImage("S");
        ASSERT_NE(overlay, nullptr) << viewport->id().toStdString();
        // Every view reads the manager's own list; no view has its own copy.
        EXPECT_EQ(overlayScalars(overlay), stored->constData()) << "bound, not copied";
    }

    // A brush-like edit of one slice: written in place, announced with its slice.
    const int* buffer = stored->constData();
    QList<int>& labels = *manager().mutableVolumeLabelmapScalarData("S");
    // Voxel (8, 8, 8) at 8 + 16 * (8 + 16 * 8) = 2184.
    labels[8 + 16 * (8 + 16 * 8)] = 1;
    // No other QList shares the buffer, so writing through the mutable reference does not detach
    // it.
    EXPECT_EQ(labels.constData(), buffer) << "no copy-on-write detach";
    manager().triggerSegmentationDataModified("S", {8}, 1);
    for (const auto& viewport : viewports) {
        EXPECT_EQ(viewport->labelmapOverlayImage("S")->GetScalarComponentAsDouble(8, 8, 8, 0), 1.0);
        EXPECT_EQ(overlayScalars(viewport->labelmapOverlayImage("S")), buffer);
    }

    // Someone keeping a copy makes the next write move the buffer: the update re-points the
    // overlays at the list's new buffer.
    QList<int> snapshot = labels;
    labels[0] = 2;
    ASSERT_NE(labels.constData(), buffer);
    manager().triggerSegmentationDataModified("S", {0}, 2);
    for (const auto& viewport : viewports) {
        // The data-modified event moved every overlay onto the new buffer.
        EXPECT_EQ(overlayScalars(viewport->labelmapOverlayImage("S")), labels.constData());
        EXPECT_EQ(viewport->labelmapOverlayImage("S")->GetScalarComponentAsDouble(0, 0, 0, 0), 2.0);
    }
    // Releasing the copy frees the old buffer; the overlays no longer point at it.
    snapshot.clear();

    // Labels assigned wholesale move the buffer too: the next render re-points the overlays
    // before drawing, even without a data-modified event.
    labels = QList<int>(16 * 16 * 16, 3);
    // Changing the active segment only causes a render, which must bind the overlays to the new
    // buffer by itself.
    ASSERT_TRUE(manager().setActiveSegmentIndex("S", 1));
    testsupport::drainEvents();
    for (const auto& viewport : viewports) {
        EXPECT_EQ(overlayScalars(viewport->labelmapOverlayImage("S")), labels.constData());
        EXPECT_EQ(viewport->labelmapOverlayImage("S")->GetScalarComponentAsDouble(4, 4, 4, 0), 3.0);
    }
    // Labels that no longer fill the volume are never read: the overlays go.
    labels = QList<int>(10, 1);
    // An event with no slices and no segment index.
    manager().triggerSegmentationDataModified("S", {}, std::nullopt);
    for (const auto& viewport : viewports) EXPECT_FALSE(viewport->hasLabelmapOverlayActor("S"));
    // Full-size labels again, so the overlays return on the next event.
    labels = QList<int>(16 * 16 * 16, 0);
    manager().triggerSegmentationDataModified("S", {}, std::nullopt);
    for (const auto& viewport : viewports) EXPECT_TRUE(viewport->hasLabelmapOverlayActor("S")) << "back once they fit";

    // Labels replaced in the manager (other dimensions) are bound again at the next render.
    ASSERT_TRUE(manager().ensureVolumeLabelmap("S", "S", spec.volumeId, {8, 8, 8}));
    ASSERT_TRUE(manager().setActiveSegmentIndex("S", 1));
    testsupport::drainEvents();
    for (const auto& viewport : viewports) {
        int dims[3] = {0, 0, 0};
        viewport->labelmapOverlayImage("S")->GetDimensions(dims);
        EXPECT_EQ(dims[0], 8) << viewport->id().toStdString();
        EXPECT_EQ(overlayScalars(viewport->labelmapOverlayImage("S")),
                  manager().volumeLabelmapScalarData("S")->constData());
    }

    // A representation removed silently leaves its overlay; at the next data-modified event
    // that overlay takes its labels into its own hands, so moving the stored buffer later
    // (a write while someone shares it) never leaves it reading freed memory.
    ASSERT_TRUE(manager().removeSegmentationRepresentations(viewports[2]->id(), "S", std::nullopt, true));
    QList<int>& current = *manager().mutableVolumeLabelmapScalarData("S");
    current[1] = 4;
    manager().triggerSegmentationDataModified("S", {0}, 4);
    ASSERT_TRUE(viewports[2]->hasLabelmapOverlayActor("S"));
    // The list the released overlay reads from.
    const QList<int>* held = render::core::labelmap::boundLabelmapScalars(viewports[2]->labelmapOverlayImage("S"));
    ASSERT_NE(held, nullptr);
    // The overlay holds a list of its own and no longer points at the manager's.
    ASSERT_NE(held, &current) << "its own list object";
    // Sharing the buffer makes the next write move current onto new memory.
    QList<int> sharer = current;
    current[1] = 5; // moves the stored buffer
    sharer.clear(); // frees the old one, had the overlay still read it
    manager().triggerSegmentationDataModified("S", {0}, 5);
    // Viewport 0 is still bound to the manager and sees the new 5 at (1, 0, 0).
    EXPECT_EQ(viewports[0]->labelmapOverlayImage("S")->GetScalarComponentAsDouble(1, 0, 0, 0), 5.0);
    EXPECT_EQ(viewports[2]->labelmapOverlayImage("S")->GetScalarComponentAsDouble(1, 0, 0, 0), 4.0)
        << "the released overlay keeps what it showed";

    // Removed, the overlay stays until its owner removes it.
    ASSERT_TRUE(manager().removeSegmentation("S"));
    testsupport::drainEvents();
    EXPECT_TRUE(viewports[0]->hasLabelmapOverlayActor("S"));
    // The overlay goes only when removed from the viewport directly.
    display::removeRepresentation(*viewports[0], "S");
    EXPECT_FALSE(viewports[0]->hasLabelmapOverlayActor("S"));
    // The engine removes each viewport by id.
    for (const auto& viewport : viewports) engine->removeViewport(viewport->id());
}
