// Volume viewport slices: counts and indices, scroll and jump, playback, source image ids.

#include "render/core/RenderingEngine.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/events/RenderEvents.h"
#include "tests/render/VolumeViewportTestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

using render::core::Camera;
using render::core::VolumeViewport;
using namespace vvtest;

namespace {

// 4 x 4 x 100 voxels, 2.5 mm apart along z, one image id per slice.
const render::cache::IImageVolume& hundredSlices()
{
    // The lambda builds the volume once for the whole process, and the static reference keeps it.
    // putVolume, however, runs on every call, so each test that asks for the series hands it to
    // the shared cache again.
    static const render::cache::IImageVolume volume = [] {
        VolumeSpec spec;
        spec.volumeId = QStringLiteral("vv:series-100");
        spec.dimensions = {4, 4, 100};
        // With origin z 10 and 2.5 mm spacing, slice k lies at z = 10 + 2.5k, so slice 99 sits at
        // 257.5; these are the range ends the geometry test expects.
        spec.spacing = {1.0, 1.0, 2.5};
        spec.origin = {-2, -2, 10};
        // Image ids are numbered by k, the voxel index along z, and not by the viewport's slice
        // index. Under the axial normal (0, 0, -1), slice index 0 therefore shows id .../99.
        spec.imageIdPrefix = QStringLiteral("wadouri:/series100/slice");
        // Each voxel holds 10·k, so every slice carries a value of its own.
        spec.value = [](int, int, int k) { return static_cast<short>(k * 10); };
        return makeVolume(spec);
    }();
    render::cache::IImageVolumeCache::instance()->putVolume(volume);
    return volume;
}

// 4 x 4 x 11 voxels of 1 mm: ten spacings along the axial normal (N = 10).
void elevenSlices()
{
    VolumeSpec spec;
    spec.volumeId = QStringLiteral("vv:series-11");
    spec.dimensions = {4, 4, 11};
    spec.imageIdPrefix = QStringLiteral("wadouri:/series11/slice");
    // The returned volume is dropped, and the test that calls this reaches the series only by id,
    // so it depends on makeVolume leaving it in the cache. With origin and spacing left as they
    // are, the tests treat the slices as z = 0 to 10.
    makeVolume(spec);
}

// Moves the focal point (and eye) along the view normal to the given distance.
void placeFocalDistance(VolumeViewport& viewport, double distance)
{
    // The function works on a copy, so the whole change reaches the viewport in one setCamera
    // call, which raises the events the tests count.
    Camera camera = *viewport.getCamera();
    const auto& n = camera.viewPlaneNormal;
    // The dot product of focal point and normal gives the focal plane's signed distance along the
    // normal. Example: with normal (0, 0, -1) and focal z 133.75 this is -133.75; a target of
    // -257.5 then shifts by -123.75 along the normal, i.e. +123.75 in z, to z 257.5.
    const double current = camera.focalPoint[0] * n[0] + camera.focalPoint[1] * n[1] + camera.focalPoint[2] * n[2];
    // Focal point and eye move by the same vector, so the view direction and the eye-to-focal
    // distance stay as they were and only the shown plane changes.
    for (int a = 0; a < 3; ++a) {
        camera.focalPoint[a] += n[a] * (distance - current);
        camera.position[a] += n[a] * (distance - current);
    }
    viewport.setCamera(camera);
}

// Collects, for one viewport, the slice indices announced by new-image events, the ids of rendered
// images, a count of camera events and each (index, count) slice-state report. The listeners
// capture this, so a Recorder must stay where it is while the viewport can still raise events.
struct Recorder {
    explicit Recorder(VolumeViewport& viewport)
    {
        newImages = viewport.eventTarget().addEventListener<render::events::VolumeNewImageEvent>(
            [this](const render::events::VolumeNewImageEvent& e) { slices.append(e.sliceIndex); });
        rendered = viewport.eventTarget().addEventListener<render::events::ImageRenderedEvent>(
            [this](const render::events::ImageRenderedEvent& e) { imageIds.append(e.imageId); });
        cameras = viewport.eventTarget().addEventListener<render::events::CameraModifiedEvent>(
            [this](const render::events::CameraModifiedEvent&) { ++cameraEvents; });
        viewport.updateSliceStateChangedCallback([this](int index, int count) { states.append({index, count}); });
        // Registering the slice-state callback reports the current state at once (the loading test
        // sees (-1, 0) this way), so the list is emptied to keep only what happens after
        // construction.
        states.clear();
    }
    QList<int> slices;
    QStringList imageIds;
    int cameraEvents = 0;
    QList<std::pair<int, int>> states;
    render::events::RenderEventTarget::Subscription newImages, rendered, cameras;
};

} // namespace

// With normal (0, 0, 1), the range runs from slice 0 at z 10 to slice 99 at 10 + 2.5·99 = 257.5,
// and the focal distance is (0, 0, 20) dotted with the normal. Spacing ignores the normal's sign.
// For the 45° normal (r, 0, r), the expected spacing is sqrt((r·1)² + (r·2.5)²) = sqrt(0.5 +
// 3.125) ≈ 1.904.
TEST(VolumeViewportSlicesTest, GeometryFunctionsFollowTheNormal)
{
    const auto& volume = hundredSlices();
    const auto axial = render::core::computeSliceRange(volume.imageData, {0, 0, 1}, {0, 0, 20});
    ASSERT_TRUE(axial);
    EXPECT_DOUBLE_EQ(axial->minDistance, 10.0);
    EXPECT_DOUBLE_EQ(axial->maxDistance, 257.5);
    EXPECT_DOUBLE_EQ(axial->focalDistance, 20.0);
    EXPECT_DOUBLE_EQ(render::core::computeSliceSpacing(volume.imageData, {0, 0, -1}), 2.5);
    EXPECT_DOUBLE_EQ(render::core::computeSliceSpacing(volume.imageData, {1, 0, 0}), 1.0);
    const double r = std::sqrt(0.5);
    EXPECT_NEAR(render::core::computeSliceSpacing(volume.imageData, {r, 0, r}), std::sqrt(0.5 + 0.5 * 6.25), 1e-12);
}

// One voxel gives no slice geometry, so the count is 0 and both indices are -1. The four calls
// after the Recorder starts produce three (-1, 0) reports; none announces a slice, and play does
// not start.
TEST(VolumeViewportSlicesTest, SingleVoxelVolumeHasNoSliceGeometry)
{
    VolumeSpec spec;
    spec.volumeId = QStringLiteral("vv:slices-one");
    spec.dimensions = {1, 1, 1};
    makeVolume(spec);
    auto viewport = makeViewport(QStringLiteral("mpr-one-slice"));
    viewport->setVolumes({{spec.volumeId}});
    Recorder recorder(*viewport);
    EXPECT_EQ(viewport->getNumberOfSlices(), 0);
    EXPECT_EQ(viewport->getSliceIndex(), -1);
    EXPECT_EQ(viewport->getCurrentImageIdIndex(), -1);
    viewport->notifySliceStateChanged();
    viewport->scroll(1);
    viewport->jumpToSliceIndex(3);
    viewport->play(10, true);
    EXPECT_FALSE(viewport->isPlaying());
    EXPECT_EQ(recorder.states, (QList<std::pair<int, int>>{{-1, 0}, {-1, 0}, {-1, 0}}));
    EXPECT_TRUE(recorder.slices.isEmpty());
}

TEST(VolumeViewportSlicesTest, HundredSliceSeriesCountsAndEnds)
{
    const auto& volume = hundredSlices();
    auto viewport = makeViewport(QStringLiteral("mpr-100"));
    viewport->setVolumes({{volume.volumeId}});
    EXPECT_EQ(viewport->getNumberOfSlices(), 100);

    // Axial normal (0, 0, -1): distances run from -257.5 (top slice) to -10.
    placeFocalDistance(*viewport, -257.5);
    // Distance -257.5 is the plane z = 257.5, the first slice along the normal, yet it holds
    // source image 99. At -10 the order flips, to index 99 and image 0.
    EXPECT_EQ(viewport->getSliceIndex(), 0);
    EXPECT_EQ(viewport->getCurrentImageIdIndex(), 0);
    EXPECT_EQ(viewport->getCurrentImageId(), QStringLiteral("wadouri:/series100/slice/99"));
    placeFocalDistance(*viewport, -10.0);
    EXPECT_EQ(viewport->getSliceIndex(), 99);
    EXPECT_EQ(viewport->getCurrentImageId(), QStringLiteral("wadouri:/series100/slice/0"));

    // The slice count comes from the 4-voxel dimension across each plane. Image ids stay empty
    // because every source image is an axial z slice.
    for (auto orientation : {render::cache::Coronal, render::cache::Sagittal}) {
        auto other = makeViewport(QStringLiteral("mpr-100-other"));
        other->setOrientation(orientation);
        other->setVolumes({{volume.volumeId}});
        EXPECT_EQ(other->getNumberOfSlices(), 4);
        EXPECT_TRUE(other->getCurrentImageId().isEmpty()) << "no source image lies on this plane";
    }
}

// A camera put on another slice (as the crosshairs do) announces the slice as a scroll does;
// one that keeps the slice (a zoom, or a move within half a slice) only reports the state.
TEST(VolumeViewportSlicesTest, ACameraMovedToAnotherSliceAnnouncesIt)
{
    const auto& volume = hundredSlices();
    auto viewport = makeViewport(QStringLiteral("mpr-camera-slice"));
    viewport->setVolumes({{volume.volumeId}});
    placeFocalDistance(*viewport, -257.5);
    Recorder recorder(*viewport);

    // -257.5 + 2.5·40 = -157.5 is slice 40. Because it is a new slice, this gives one
    // announcement, one state report and one camera event.
    placeFocalDistance(*viewport, -257.5 + 2.5 * 40);
    EXPECT_EQ(recorder.slices, QList<int>{40});
    EXPECT_EQ(recorder.states, (QList<std::pair<int, int>>{{40, 100}}));
    EXPECT_EQ(recorder.cameraEvents, 1);

    // 1.0 mm past slice 40 is within half a spacing (1.25), so the index stays 40. This move and
    // the zoom each add a camera event and a state report (3 of each so far), but no announcement.
    placeFocalDistance(*viewport, -257.5 + 2.5 * 40 + 1.0);
    render::core::Camera zoomed = *viewport->getCamera();
    zoomed.parallelScale *= 0.5;
    viewport->setCamera(zoomed);
    EXPECT_EQ(recorder.slices, QList<int>{40});
    EXPECT_EQ(recorder.states.size(), 3);
    EXPECT_EQ(recorder.states.last(), std::make_pair(40, 100));
    EXPECT_EQ(recorder.cameraEvents, 3);
    EXPECT_TRUE(recorder.imageIds.isEmpty()) << "the caller renders";
}

TEST(VolumeViewportSlicesTest, ShownSliceAndScrollStartAgreeOffTheSlices)
{
    // Eleven slices at 1 mm give N = 10 spacings between the distance ends -10 and 0 along (0, 0,
    // -1).
    elevenSlices();
    auto viewport = makeViewport(QStringLiteral("mpr-11"));
    viewport->setVolumes({{QStringLiteral("vv:series-11")}});
    ASSERT_EQ(viewport->getNumberOfSlices(), 11);

    // t x N = 4.5 (distance -10 + 4.5): both indices name slice 5, and a jump to 6 lands on 6.
    placeFocalDistance(*viewport, -5.5);
    // -5.5 lies 4.5 spacings from -10, exactly between slices 4 and 5. The shown index and the
    // image id index both take 5, so a later step starts from the slice that is displayed.
    EXPECT_EQ(viewport->getSliceIndex(), 5);
    EXPECT_EQ(viewport->getCurrentImageIdIndex(), 5);
    viewport->jumpToSliceIndex(6);
    EXPECT_EQ(viewport->getSliceIndex(), 6);
    // Slice 6 is at distance -10 + 6 = -4, which puts the focal point at z 4.
    EXPECT_NEAR(viewport->getCamera()->focalPoint[2], 4.0, 1e-9) << "on slice 6, 6 mm below the top";

    // 92 % of the way (t x N = 9.2): the nearest slice is 9 for display and stepping alike.
    placeFocalDistance(*viewport, -10.0 + 9.2);
    // 9.2 rounds to 9, and scroll(1) counts from 9, so it lands on 10.
    EXPECT_EQ(viewport->getSliceIndex(), 9);
    EXPECT_EQ(viewport->getCurrentImageIdIndex(), 9);
    viewport->scroll(1);
    EXPECT_EQ(viewport->getSliceIndex(), 10);
}

TEST(VolumeViewportSlicesTest, ScrollClampsAndAnnouncesWithoutCameraEvent)
{
    const auto& volume = hundredSlices();
    auto viewport = makeViewport(QStringLiteral("mpr-scroll"));
    viewport->setVolumes({{volume.volumeId}});
    viewport->jumpToSliceIndex(98);
    ASSERT_EQ(viewport->getSliceIndex(), 98);
    Recorder recorder(*viewport);

    // From 98, a step of 5 clamps at 99. Scrolling moves the plane without a camera event, but it
    // announces the slice, reports state and renders once. The render shows image 0 because index
    // 99 is z 10.
    viewport->scroll(5);
    EXPECT_EQ(viewport->getSliceIndex(), 99);
    EXPECT_EQ(recorder.slices, QList<int>{99});
    EXPECT_EQ(recorder.states, (QList<std::pair<int, int>>{{99, 100}}));
    EXPECT_EQ(recorder.cameraEvents, 0);
    ASSERT_EQ(recorder.imageIds.size(), 1) << "scroll renders once";
    EXPECT_EQ(recorder.imageIds.first(), QStringLiteral("wadouri:/series100/slice/0"));

    // At the last slice, a zero step and a further forward step change nothing: there is no
    // announcement and no render.
    viewport->scroll(0);
    viewport->scroll(1);
    EXPECT_EQ(recorder.slices.size(), 1);
    EXPECT_EQ(recorder.imageIds.size(), 1);

    viewport->jumpToSliceIndex(0);
    EXPECT_EQ(viewport->getSliceIndex(), 0);
    const int announced = recorder.slices.size();
    const int renders = recorder.imageIds.size();
    // Likewise, at slice 0 a backward step does nothing.
    viewport->scroll(-1);
    EXPECT_EQ(recorder.slices.size(), announced);
    EXPECT_EQ(recorder.imageIds.size(), renders);
}

TEST(VolumeViewportSlicesTest, JumpClampsAndRerendersTheCurrentSlice)
{
    const auto& volume = hundredSlices();
    auto viewport = makeViewport(QStringLiteral("mpr-jump"));
    viewport->setVolumes({{volume.volumeId}});
    Recorder recorder(*viewport);
    // Out-of-range targets clamp, -3 to 0 and 1000 to 99, and each is announced because the slice
    // changed.
    viewport->jumpToSliceIndex(-3);
    EXPECT_EQ(viewport->getSliceIndex(), 0);
    viewport->jumpToSliceIndex(1000);
    EXPECT_EQ(viewport->getSliceIndex(), 99);
    EXPECT_EQ(recorder.slices, (QList<int>{0, 99}));

    recorder.states.clear();
    recorder.imageIds.clear();
    // Jumping to the slice already shown still renders once and reports state, but it is not
    // announced again.
    viewport->jumpToSliceIndex(99);
    EXPECT_EQ(recorder.imageIds.size(), 1);
    EXPECT_EQ(recorder.states, (QList<std::pair<int, int>>{{99, 100}}));
    EXPECT_EQ(recorder.slices.size(), 2) << "the same slice is not announced again";
}

TEST(VolumeViewportSlicesTest, ScrollFromWorkerThreadRunsOnGuiThread)
{
    const auto& volume = hundredSlices();
    auto viewport = makeViewport(QStringLiteral("mpr-scroll-worker"));
    viewport->setVolumes({{volume.volumeId}});
    const int start = viewport->getSliceIndex();
    VolumeViewport* raw = viewport.get();
    // The worker's scroll is posted rather than applied. Right after join the index is unchanged,
    // and the step lands only once qWaitFor runs the GUI event loop.
    std::thread([raw] { raw->scroll(3); }).join();
    EXPECT_EQ(raw->getSliceIndex(), start);
    EXPECT_TRUE(QTest::qWaitFor([&] { return raw->getSliceIndex() == start + 3; }, 5000));
}

TEST(VolumeViewportSlicesTest, PlaybackIntervalsAndStopAtTheEndWithoutLoop)
{
    const auto& volume = hundredSlices();
    auto viewport = makeViewport(QStringLiteral("mpr-play"));
    viewport->setVolumes({{volume.volumeId}});
    // Playback is driven by a QTimer child of the viewport; the test reads the first one found.
    auto* timer = viewport->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);

    struct Case {
        int fps;
        int interval;
    };
    // Rates of 0 or below fall back to 50 ms. 2000 fps would be 0.5 ms and becomes 1 ms, and 30
    // fps gives 1000 / 30 = 33 ms, rounded down. Calling play while already playing takes the new
    // rate.
    for (const Case c : {Case{0, 50}, Case{-4, 50}, Case{2000, 1}, Case{30, 33}}) {
        viewport->play(c.fps, true);
        EXPECT_TRUE(viewport->isPlaying());
        EXPECT_EQ(timer->interval(), c.interval) << c.fps;
        EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    }
    // Changing the rate while playing updates the interval to 1000 / 10 = 100 ms.
    viewport->setPlaybackFps(10);
    EXPECT_EQ(timer->interval(), 100);
    viewport->pause();
    EXPECT_FALSE(viewport->isPlaying());
    EXPECT_FALSE(timer->isActive());

    viewport->jumpToSliceIndex(96);
    Recorder recorder(*viewport);
    // At 200 fps without looping, playback from 96 announces 97, 98 and 99 and then stops by
    // itself at the last slice; that stop reports (99, 100) once more.
    viewport->play(200, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewport->isPlaying(); }, 5000));
    EXPECT_EQ(viewport->getSliceIndex(), 99);
    EXPECT_EQ(recorder.slices, (QList<int>{97, 98, 99}));
    ASSERT_FALSE(recorder.states.isEmpty());
    EXPECT_EQ(recorder.states.last(), std::make_pair(99, 100)) << "the pause notifies once more";

    // Looping wraps to the first slice; a new volume stops playback.
    viewport->play(200, true);
    // With looping, the step past 99 wraps to 0. Loading a volume afterwards halts playback and
    // its timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewport->getSliceIndex() == 0; }, 5000));
    viewport->setVolumes({{volume.volumeId}});
    EXPECT_FALSE(viewport->isPlaying());
    EXPECT_FALSE(timer->isActive());
}

TEST(VolumeViewportSlicesTest, ClosestImageIdNeedsAParallelPlaneWithinHalfASlice)
{
    const auto& volume = hundredSlices();
    auto viewport = makeViewport(QStringLiteral("mpr-closest"));
    viewport->setVolumes({{volume.volumeId}});
    const std::array<double, 3> down{0, 0, -1};
    // Slice 40 lies at z = 10 + 2.5·40 = 110, so a point on it with the axial normal matches image
    // 40.
    EXPECT_EQ(viewport->getClosestImageId({0, 0, 10 + 2.5 * 40}, down), QStringLiteral("wadouri:/series100/slice/40"));
    // 1.2 mm off, under half the 2.5 mm spacing, still matches, and the opposite normal direction
    // is accepted.
    EXPECT_EQ(viewport->getClosestImageId({0, 0, 10 + 2.5 * 40 + 1.2}, {0, 0, 1}),
              QStringLiteral("wadouri:/series100/slice/40"));
    // At exactly 1.25 mm, half a spacing, nothing matches, so the distance must be strictly less
    // than half.
    EXPECT_TRUE(viewport->getClosestImageId({0, 0, 10 + 2.5 * 40 + 1.25}, down).isEmpty()) << "half a slice away";
    const double tilt = std::numbers::pi / 180.0;
    // A plane tilted by one degree matches no image, even at a point on slice 40. The last check
    // uses z 5, which is 5 mm below slice 0 at z 10.
    EXPECT_TRUE(viewport->getClosestImageId({0, 0, 110}, {std::sin(tilt), 0, -std::cos(tilt)}).isEmpty());
    EXPECT_TRUE(viewport->getClosestImageId({0, 0, 10 - 5.0}, down).isEmpty()) << "outside the series";
}

TEST(VolumeViewportSlicesTest, HasImageIdIgnoresTheSchemePrefix)
{
    const auto& volume = hundredSlices();
    auto viewport = makeViewport(QStringLiteral("mpr-has"));
    // Before a volume is set, no id matches.
    EXPECT_FALSE(viewport->hasImageId(QStringLiteral("wadouri:/series100/slice/3")));
    viewport->setVolumes({{volume.volumeId}});
    EXPECT_TRUE(viewport->hasImageId(QStringLiteral("wadouri:/series100/slice/3")));
    // Only the part after the scheme is compared, so another scheme naming the same slice matches.
    // Index 100 is past the last slice, and an empty id or a wrong last segment does not match.
    EXPECT_TRUE(viewport->hasImageId(QStringLiteral("dicomfile:/series100/slice/3")));
    EXPECT_FALSE(viewport->hasImageId(QStringLiteral("wadouri:/series100/slice/100")));
    EXPECT_FALSE(viewport->hasImageId(QString()));
    EXPECT_FALSE(viewport->hasImageId(QStringLiteral("/series100/slice/3x")));
}
