// Volume viewport window, inversion, slab thickness and blend mode.

#include "render/cache/IImageCache.h"
#include "render/core/RenderingEngine.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/events/RenderEvents.h"
#include "tests/render/TestViewport.h"
#include "tests/render/VolumeViewportTestSupport.h"

#include <vtkImageProperty.h>
#include <vtkImageResliceMapper.h>
#include <vtkImageSlice.h>
#include <vtkLookupTable.h>
#include <vtkRenderer.h>
#include <vtkSystemIncludes.h>

#include <gtest/gtest.h>

using render::core::VoiRange;
using render::core::VolumeViewport;
using render::core::VolumeViewportProperties;
using namespace vvtest;

namespace {

// Collects every VoiModifiedEvent raised on the viewport's own target. It also counts the ones on
// the engine's shared target that name this viewport, so a test can check that each change reaches
// both. The listeners capture this, so the recorder has to stay where it was built while they can
// fire.
struct VoiRecorder {
    explicit VoiRecorder(VolumeViewport& viewport)
    {
        own = viewport.eventTarget().addEventListener<render::events::VoiModifiedEvent>(
            [this](const render::events::VoiModifiedEvent& e) { events.append(e); });
        global = render::core::RenderingEngine::instance()->eventTarget().addEventListener<
            render::events::VoiModifiedEvent>([this, id = viewport.id()](const render::events::VoiModifiedEvent& e) {
            // The engine target carries events from every viewport, so only those naming this
            // viewport's id are counted.
            if (e.viewportId == id) ++globalCount;
        });
    }
    QList<render::events::VoiModifiedEvent> events;
    int globalCount = 0;
    render::events::RenderEventTarget::Subscription own, global;
};

// Caches an 8 by 8 by 8 volume and shows it. Column i = 0 holds -value and every other voxel holds
// value, so the scalar range is two-sided: -100 to 100 by default. makeVolume caches before
// setVolumes, which looks the volume up by id.
void loadBox(VolumeViewport& viewport, const QString& volumeId, short value = 100)
{
    VolumeSpec spec;
    spec.volumeId = volumeId;
    spec.dimensions = {8, 8, 8};
    spec.value = [value](int i, int, int) { return static_cast<short>(i == 0 ? -value : value); };
    makeVolume(spec);
    viewport.setVolumes({{volumeId}});
}

} // namespace

// The default window comes from the width and centre of the cached image in the middle of the
// volume's image ids, else from the voxel scalar range. The range is lower = centre - 0.5 - (width
// - 1) / 2 and upper = centre - 0.5 + (width - 1) / 2, so width 400 and centre 40 give -160 and
// 239.
TEST(VolumeViewportWindowTest, DefaultWindowFromMiddleCachedImageElseScalarRange)
{
    // Middle image (index 2 of 5) cached with width 400 and centre 40.
    VolumeSpec spec;
    spec.volumeId = QStringLiteral("vv:voi-ct");
    spec.dimensions = {4, 4, 5};
    spec.imageIdPrefix = QStringLiteral("vvtest:voi-ct");
    spec.value = [](int, int, int k) { return static_cast<short>(k * 100 - 1000); };
    makeVolume(spec);
    render::cache::IImage middle;
    // The id matches the one makeVolume gives slice 2 (prefix, slash, index), which is how the
    // viewport finds this image.
    middle.imageId = QStringLiteral("vvtest:voi-ct/2");
    middle.imageData = vtkSmartPointer<vtkImageData>::New();
    middle.imageData->SetDimensions(1, 1, 1);
    middle.imageData->AllocateScalars(VTK_SHORT, 1);
    middle.windowWidth = 400;
    middle.windowCenter = 40;
    middle.sizeInBytes = 2;
    render::cache::IImageCache::instance()->putImage(middle);

    auto viewport = makeViewport(QStringLiteral("mpr-voi"));
    VoiRecorder recorder(*viewport);
    viewport->setVolumes({{spec.volumeId}});
    ASSERT_TRUE(viewport->voiRange());
    EXPECT_DOUBLE_EQ(viewport->voiRange()->lower, -160.0);
    EXPECT_DOUBLE_EQ(viewport->voiRange()->upper, 239.0);
    EXPECT_TRUE(recorder.events.isEmpty()) << "the default window raises nothing";

    // Without the cached image: scalar range -1000 .. -600, width 400, centre -800.
    render::cache::IImageCache::instance()->removeImage(middle.imageId);
    // Setting the same volume again recomputes the default window, here -1000 to -601.
    viewport->setVolumes({{spec.volumeId}});
    EXPECT_DOUBLE_EQ(viewport->voiRange()->lower, -800.0 - 0.5 - 199.5);
    EXPECT_DOUBLE_EQ(viewport->voiRange()->upper, -800.0 - 0.5 + 199.5);

    // All voxels 0: width 1, centre 0, stored as computed even though it is empty.
    VolumeSpec zeros;
    zeros.volumeId = QStringLiteral("vv:voi-zero");
    zeros.dimensions = {4, 4, 4};
    makeVolume(zeros);
    viewport->setVolumes({{zeros.volumeId}});
    // Width 1 and centre 0 give lower = upper = 0 - 0.5 - 0 = -0.5, a pair setVOI itself would
    // refuse.
    EXPECT_DOUBLE_EQ(viewport->voiRange()->lower, -0.5);
    EXPECT_DOUBLE_EQ(viewport->voiRange()->upper, -0.5);
    const auto props = viewport->getProperties();
    // After loading, the invert property is present and false.
    ASSERT_TRUE(props.invert);
    EXPECT_FALSE(*props.invert);
}

TEST(VolumeViewportWindowTest, GreyTableAndImagePropertyFollowTheRange)
{
    auto viewport = makeViewport(QStringLiteral("mpr-grey"));
    loadBox(*viewport, QStringLiteral("vv:grey"));
    // For window 0 to 255 the table spans that range with 256 entries, entry n at grey n / 255.
    // The property gets width 255 - 0 + 1 = 256 and level 0 + 0.5 + 255 / 2 = 128, the inverse of
    // the range formula.
    viewport->setVOI({0.0, 255.0});
    vtkLookupTable* table = viewport->grayLookupTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetNumberOfTableValues(), 256);
    EXPECT_DOUBLE_EQ(table->GetTableRange()[0], 0.0);
    EXPECT_DOUBLE_EQ(table->GetTableRange()[1], 255.0);
    double rgba[4];
    table->GetTableValue(51, rgba);
    EXPECT_DOUBLE_EQ(rgba[0], 51 / 255.0);
    EXPECT_DOUBLE_EQ(rgba[3], 1.0);
    vtkImageProperty* property = viewport->imageSlice()->GetProperty();
    EXPECT_DOUBLE_EQ(property->GetColorWindow(), 256.0);
    EXPECT_DOUBLE_EQ(property->GetColorLevel(), 128.0);
    EXPECT_EQ(property->GetLookupTable(), table);
    // With the lookup table's scalar range in use, the table's range rather than window and level
    // maps scalars to colour.
    EXPECT_TRUE(property->GetUseLookupTableScalarRange());
    EXPECT_EQ(property->GetInterpolationType(), VTK_LINEAR_INTERPOLATION);

    // Inversion rewrites the same table in place, so the pointer read earlier sees entry 51 flip
    // to 1 - 51/255.
    viewport->setInvert(true);
    table->GetTableValue(51, rgba);
    EXPECT_DOUBLE_EQ(rgba[0], 1.0 - 51 / 255.0);
}

TEST(VolumeViewportWindowTest, SetVoiIgnoresInvalidAndUnchangedRanges)
{
    auto viewport = makeViewport(QStringLiteral("mpr-setvoi"));
    loadBox(*viewport, QStringLiteral("vv:setvoi"));
    VoiRecorder recorder(*viewport);
    // An empty range (10 to 10) and a reversed one (20 to 10) are both dropped without an event.
    viewport->setVOI({10.0, 10.0});
    viewport->setVOI({20.0, 10.0});
    EXPECT_TRUE(recorder.events.isEmpty());

    viewport->setVOI({-50.0, 150.0});
    ASSERT_EQ(recorder.events.size(), 1);
    EXPECT_EQ(recorder.globalCount, 1);
    EXPECT_DOUBLE_EQ(recorder.events[0].range.lower, -50.0);
    EXPECT_FALSE(recorder.events[0].invertStateChanged);
    // Bounds within 5e-7 of the stored ones count as unchanged and raise nothing.
    viewport->setVOI({-50.0 + 5e-7, 150.0 - 5e-7});
    // A true second argument stores a changed range, -40 below, without raising the event.
    viewport->setVOI({-50.0, 150.0}, true);
    EXPECT_EQ(recorder.events.size(), 1);
    viewport->setVOI({-40.0, 150.0}, true);
    EXPECT_EQ(recorder.events.size(), 1);
    EXPECT_DOUBLE_EQ(viewport->voiRange()->lower, -40.0);
}

TEST(VolumeViewportWindowTest, InvertReportsTheInvertedDisplay)
{
    auto viewport = makeViewport(QStringLiteral("mpr-invert"));
    VoiRecorder recorder(*viewport);
    double background[3];

    // Before any volume: flag and background change, no event (no range).
    viewport->setInvert(true);
    EXPECT_TRUE(viewport->isInverted());
    EXPECT_TRUE(viewport->isInvertedDisplay());
    // With no volume there is no range to report, yet the flag and the white background still
    // change.
    viewport->renderer()->GetBackground(background);
    EXPECT_DOUBLE_EQ(background[0], 1.0);
    EXPECT_TRUE(recorder.events.isEmpty());

    // A new volume resets the inversion without an event.
    loadBox(*viewport, QStringLiteral("vv:invert"));
    EXPECT_FALSE(viewport->isInvertedDisplay());
    viewport->renderer()->GetBackground(background);
    // Red 0.02 is the background when not inverted; inverted it was 1.0.
    EXPECT_DOUBLE_EQ(background[0], 0.02);
    EXPECT_TRUE(recorder.events.isEmpty());

    viewport->setInvert(true);
    EXPECT_TRUE(viewport->isInvertedDisplay());
    // isInvertedDisplay answers the same through the Viewport base pointer.
    render::core::Viewport* base = viewport.get();
    EXPECT_TRUE(base->isInvertedDisplay());
    ASSERT_EQ(recorder.events.size(), 1);
    EXPECT_TRUE(recorder.events[0].invert);
    EXPECT_TRUE(recorder.events[0].invertStateChanged);
    // Repeating the current state raises nothing, and false with a true second argument changes
    // the display without an event.
    viewport->setInvert(true);
    viewport->setInvert(false, true);
    EXPECT_EQ(recorder.events.size(), 1);
    EXPECT_FALSE(base->isInvertedDisplay());
}

TEST(VolumeViewportWindowTest, SetPropertiesRaisesOneEventPerChange)
{
    auto viewport = makeViewport(QStringLiteral("mpr-props"));
    loadBox(*viewport, QStringLiteral("vv:props"));
    const VoiRange stored = *viewport->voiRange();
    VoiRecorder recorder(*viewport);

    VolumeViewportProperties sameRange;
    sameRange.voiRange = stored;
    sameRange.invert = true;
    viewport->setProperties(sameRange);
    EXPECT_TRUE(viewport->isInverted());
    EXPECT_TRUE(recorder.events.isEmpty()) << "invert with the current range raises nothing";

    // invert false together with voiLutFunction 1 raises exactly one event carrying both values
    // and invertStateChanged.
    VolumeViewportProperties invertOnly;
    invertOnly.invert = false;
    invertOnly.voiLutFunction = 1;
    viewport->setProperties(invertOnly);
    ASSERT_EQ(recorder.events.size(), 1);
    EXPECT_TRUE(recorder.events[0].invertStateChanged);
    EXPECT_FALSE(recorder.events[0].invert);
    EXPECT_EQ(recorder.events[0].voiLutFunction, 1);

    VolumeViewportProperties nothing;
    // Properties with nothing set put voiLutFunction back to 0 and raise no event.
    viewport->setProperties(nothing);
    EXPECT_EQ(viewport->getProperties().voiLutFunction, 0);
    EXPECT_EQ(recorder.events.size(), 1);

    VolumeViewportProperties newRange;
    newRange.voiRange = VoiRange{1.0, 2.0};
    viewport->setProperties(newRange);
    ASSERT_EQ(recorder.events.size(), 2);
    EXPECT_FALSE(recorder.events[1].invertStateChanged);
    // A reversed range is refused through setProperties too, leaving 1 to 2 stored.
    newRange.voiRange = VoiRange{3.0, 2.0};
    viewport->setProperties(newRange);
    EXPECT_EQ(recorder.events.size(), 2);
    EXPECT_DOUBLE_EQ(viewport->getProperties().voiRange->lower, 1.0);
}

TEST(VolumeViewportWindowTest, SlabThicknessStoredAndGivenToTheMapper)
{
    auto viewport = makeViewport(QStringLiteral("mpr-slab"));
    struct Case {
        double requested;
        double stored;
        double mapper;
    };
    // Each case reads requested, stored, mapper thickness. Any request below 0.1, negatives
    // included, is stored as 0.05 and leaves the mapper at 0. Requests of 0.1 and above reach both
    // unchanged.
    const Case cases[] = {{0.08, 0.05, 0.0}, {0.1, 0.1, 0.1}, {-5.0, 0.05, 0.0}, {10.0, 10.0, 10.0}, {0.05, 0.05, 0.0}};
    // A thickness set before any volume is kept and given to the mapper made when a volume loads.
    viewport->setSlabThickness(7.0);
    EXPECT_DOUBLE_EQ(viewport->getSlabThickness(), 7.0) << "stored before any volume";
    loadBox(*viewport, QStringLiteral("vv:slab"));
    EXPECT_DOUBLE_EQ(viewport->sliceMapper()->GetSlabThickness(), 7.0) << "pushed into the new mapper";
    for (const Case& c : cases) {
        viewport->setSlabThickness(c.requested);
        EXPECT_DOUBLE_EQ(viewport->getSlabThickness(), c.stored) << c.requested;
        EXPECT_DOUBLE_EQ(viewport->sliceMapper()->GetSlabThickness(), c.mapper) << c.requested;
        // The slab sample factor stays 1 whatever the thickness.
        EXPECT_EQ(viewport->sliceMapper()->GetSlabSampleFactor(), 1);
    }

    viewport->setBlendMode(1);
    EXPECT_EQ(viewport->sliceMapper()->GetSlabType(), VTK_IMAGE_SLAB_MAX);
    // getBlendMode reports 7 even though no slab type goes with it.
    viewport->setBlendMode(7);
    EXPECT_EQ(viewport->getBlendMode(), 7);
    EXPECT_EQ(viewport->sliceMapper()->GetSlabType(), VTK_IMAGE_SLAB_MAX) << "unknown modes leave the mapper";
    viewport->setSlabThickness(10.0);
    // resetSlabThickness also puts the blend mode back to 0, which maps to the mean slab, and sets
    // the mapper thickness to 0.
    viewport->resetSlabThickness();
    EXPECT_EQ(viewport->getBlendMode(), 0);
    EXPECT_EQ(viewport->sliceMapper()->GetSlabType(), VTK_IMAGE_SLAB_MEAN);
    EXPECT_DOUBLE_EQ(viewport->sliceMapper()->GetSlabThickness(), 0.0);

    // Slab and blend outlive a volume change.
    viewport->setBlendMode(1);
    viewport->setSlabThickness(4.0);
    loadBox(*viewport, QStringLiteral("vv:slab-2"));
    EXPECT_EQ(viewport->sliceMapper()->GetSlabType(), VTK_IMAGE_SLAB_MAX);
    EXPECT_DOUBLE_EQ(viewport->sliceMapper()->GetSlabThickness(), 4.0);
}

// Reads back shown pixels, so it needs a GL context. The block covers i and j 8 to 23, centred in
// x and y, so it lies under the canvas centre (80, 80) once the camera fits the volume.
TEST(VolumeViewportWindowTest, MaximumSlabShowsWhatTheThinSliceMisses)
{
    REQUIRE_OPENGL();
    // 32^3 volume, dark except a bright block 3 to 5 slices above the focal plane (z = 16).
    VolumeSpec spec;
    spec.volumeId = QStringLiteral("vv:mip");
    spec.dimensions = {32, 32, 32};
    spec.value = [](int i, int j, int k) {
        return static_cast<short>(k >= 19 && k <= 21 && i >= 8 && i < 24 && j >= 8 && j < 24 ? 1000 : 0);
    };
    makeVolume(spec);
    auto viewport = makeViewport(QStringLiteral("mpr-mip"), 160, 160, true);
    viewport->setVolumes({{spec.volumeId}});
    viewport->refitCameraToViewportSize();
    // 0 maps to black and 1000 to white, without an event.
    viewport->setVOI({0.0, 1000.0}, true);
    viewport->render();
    const QColor thin = pixelAt(*viewport, QPointF(80, 80));
    EXPECT_LT(thin.red(), 40) << "the block is not on the thin plane";

    viewport->setBlendMode(1);
    // At spacing 1, a 10 mm slab reaches about 5 slices either side of the focal plane, far enough
    // for slices 19 to 21.
    viewport->setSlabThickness(10.0);
    viewport->render();
    const QColor mip = pixelAt(*viewport, QPointF(80, 80));
    EXPECT_GT(mip.red(), 200) << "the maximum over 10 mm reaches the block";
    const QColor outside = pixelAt(*viewport, QPointF(80, 10));
    EXPECT_LT(outside.red(), 40);

    // Mean blend over the same slab: three bright slices among about ten give a grey between the
    // thin and the maximum readings.
    viewport->setBlendMode(0);
    viewport->render();
    const QColor mean = pixelAt(*viewport, QPointF(80, 80));
    EXPECT_GT(mean.red(), thin.red() + 10) << "the mean over the slab shows the block faintly";
    EXPECT_LT(mean.red(), mip.red() - 50);

    // Back to the thin plane, where the centre is dark, so inverted it reads light.
    viewport->resetSlabThickness();
    viewport->setInvert(true);
    viewport->render();
    EXPECT_GT(pixelAt(*viewport, QPointF(80, 80)).red(), 215) << "inverted: dark voxels show light";
}
