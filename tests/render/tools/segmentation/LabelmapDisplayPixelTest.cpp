// Painted labels on screen: one segmentation shown in a stack viewport and in the three MPR
// viewports of a generated volume; after an edit and its data-modified event the voxels show
// in the segment's colour in all four, read back from the X server's copy of the window.

#include "render/cache/IImageCache.h"
#include "render/core/stack/StackViewport.h"
#include "render/tools/eventListeners/segmentation/SegmentationEventListeners.h"
#include "render/tools/stateManagement/segmentation/SegmentationConfig.h"
#include "tests/render/TestViewport.h"
#include "tests/render/VolumeViewportTestSupport.h"
#include "tests/render/tools/segmentation/SegmentationTestSupport.h"
#include "tests/support/FutureWait.h"

#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

using namespace segtest;
using render::core::StackViewport;
using render::core::Viewport;
using render::core::VolumeViewport;

namespace {

// The volume, its slice images and the segmentation all take ids under "seg-pixel", and the stack
// viewport later loads the same image ids the volume was built from.
const QString kVolumeId = QStringLiteral("seg-pixel:vol");
const QString kSegmentationId = QStringLiteral("seg-pixel");
// The generated volume is 32 x 32 x 16, so the point (16, 16, 8) checked below sits in the middle
// of every view and inside the painted box.
constexpr int kX = 32, kY = 32, kZ = 16;

// Gives "seg-pixel:img/k", the prefix handed to makeVolume plus "/k", so the stack's images and
// the volume's slices use the same ids.
QString imageId(int k)
{
    return QStringLiteral("seg-pixel:img/%1").arg(k);
}

// Fills the cache with a slice of zeros; with window width 100 and centre 50 the window runs from
// 0 to 100, so a value of 0 sits at its bottom and draws black.
void cacheBlackImage(const QString& id)
{
    render::cache::IImage image;
    image.imageId = id;
    image.imageData = vtkSmartPointer<vtkImageData>::New();
    image.imageData->SetDimensions(kX, kY, 1);
    image.imageData->AllocateScalars(VTK_SHORT, 1);
    std::fill_n(static_cast<short*>(image.imageData->GetScalarPointer()), kX * kY, short(0));
    image.windowWidth = 100;
    image.windowCenter = 50;
    // Two bytes per VTK_SHORT value: 32 * 32 * 2 = 2048 bytes.
    image.sizeInBytes = qint64(kX) * kY * 2;
    render::cache::IImageCache::instance()->putImage(image);
}

// The window as the X server shows it.
QImage screenOf(QWidget& window)
{
    // One grab by the native window id covers all four viewports, so every viewport in a check is
    // sampled from the same moment.
    return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
}

QColor colourAt(const QImage& screen, QWidget& window, const Viewport& viewport, const std::array<double, 3>& world)
{
    // When the world point has no canvas position the result is magenta; near() never matches
    // magenta to black, so the check fails instead of passing.
    const std::optional<QPointF> canvas = viewport.worldToCanvas(world);
    if (!canvas) return QColor(Qt::magenta);
    // The grab covers the whole window, so the viewport-local canvas point is moved into window
    // coordinates.
    const QPoint onWindow = viewport.mapTo(&window, canvas->toPoint());
    // The grab is in device pixels; at a ratio of 2, window point (100, 50) is read at (200, 100).
    const double ratio = screen.devicePixelRatio();
    return screen.pixelColor(int(onWindow.x() * ratio), int(onWindow.y() * ratio));
}

// Compares each of red, green and blue on its own and ignores alpha; with the default tolerance
// 16, a shown (60, 0, 0) passes against an expected (63, 0, 0).
bool near(const QColor& shown, const QColor& expected, int tolerance = 16)
{
    return std::abs(shown.red() - expected.red()) <= tolerance &&
           std::abs(shown.green() - expected.green()) <= tolerance &&
           std::abs(shown.blue() - expected.blue()) <= tolerance;
}

std::string text(const QColor& c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

} // namespace

using LabelmapDisplayPixelTest = SegmentationStateTest;

TEST_F(LabelmapDisplayPixelTest, PaintedVoxelsShowInTheSegmentColourInStackAndAllThreeMprViews)
{
    REQUIRE_OPENGL();
    vvtest::VolumeSpec spec;
    spec.volumeId = kVolumeId;
    spec.dimensions = {kX, kY, kZ};
    spec.imageIdPrefix = QStringLiteral("seg-pixel:img");
    vvtest::makeVolume(spec);
    QList<QString> imageIds;
    // Each slice is cached as its own 2-D image so the stack viewport can load it by id.
    for (int k = 0; k < kZ; ++k) {
        cacheBlackImage(imageId(k));
        imageIds << imageId(k);
    }

    auto* engine = render::core::RenderingEngine::instance();
    QWidget window;
    window.setWindowTitle(QStringLiteral("labelmap display"));
    auto* grid = new QGridLayout(&window);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    const QList<QString> mprIds{"mpr-seg-axial", "mpr-seg-coronal", "mpr-seg-sagittal"};
    // The engine creates the viewports and hands them back by id; they are removed from it by id
    // at the end.
    ASSERT_TRUE(engine->addViewport("stack-seg-pixel", render::core::RenderViewportType::Stack));
    for (const QString& id : mprIds) ASSERT_TRUE(engine->addViewport(id, render::core::RenderViewportType::Volume));
    StackViewport* stack = engine->getStackViewport("stack-seg-pixel");
    grid->addWidget(stack, 0, 0);
    QList<VolumeViewport*> mprs;
    for (int i = 0; i < 3; ++i) {
        mprs << engine->getVolumeViewport(mprIds[i]);
        // The stack goes at (0, 0); i = 0, 1, 2 give (0, 1), (1, 0) and (1, 1), which makes a 2 x
        // 2 grid.
        grid->addWidget(mprs[i], (i + 1) / 2, (i + 1) % 2);
    }
    window.resize(420, 420);
    window.show();
    // The camera refit below runs only after the window is shown, so it fits the laid-out viewport
    // size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const render::cache::VolumeOrientation orientations[] = {render::cache::Axial, render::cache::Coronal,
                                                             render::cache::Sagittal};
    for (int i = 0; i < 3; ++i) {
        mprs[i]->setOrientation(orientations[i]);
        mprs[i]->setVolumes({{kVolumeId}});
        // A VOI of 0..100 matches the stack images' window of width 100 and centre 50, so a zero
        // value shows black in the MPR views too.
        mprs[i]->setVOI({0.0, 100.0}, true);
        mprs[i]->refitCameraToViewportSize();
    }
    // Shows image 8, which matches the k = 8 of the inside point checked below.
    stack->setStack(imageIds, 8);
    stack->render();
    testsupport::drainEvents();

    // Kept in a local for the whole test; the listeners it subscribes carry the data-modified
    // event below to the viewports.
    const auto subscriptions =
        render::tools::eventListeners::segmentation::subscribeSegmentationEventListeners(engine->eventTarget());
    // The segmentation gets segment 2, the label the edit below writes.
    ASSERT_TRUE(manager().addSegmentation(seg::helpers::createLabelmapSegmentation(kSegmentationId, "Pixels")));
    ASSERT_TRUE(manager().upsertSegment(kSegmentationId, segment(2), true));
    // The label volume is given the referenced volume's dimensions, so each label lines up with
    // one voxel.
    ASSERT_TRUE(manager().ensureVolumeLabelmap(kSegmentationId, kSegmentationId, kVolumeId, {kX, kY, kZ}));
    ASSERT_TRUE(seg::addLabelmapRepresentationToViewport(stack->id(), kSegmentationId, -1));
    for (VolumeViewport* mpr : mprs)
        ASSERT_TRUE(seg::addLabelmapRepresentationToViewport(mpr->id(), kSegmentationId, -1));
    testsupport::drainEvents();

    // Before painting: black everywhere.
    const std::array<double, 3> inside{16, 16, 8};
    // All four viewports sample the same world point, so a check says whether every view shows the
    // same thing there.
    const QList<Viewport*> all{stack, mprs[0], mprs[1], mprs[2]};
    const auto allShow = [&](const QColor& colour) {
        const QImage now = screenOf(window);
        return std::all_of(all.begin(), all.end(),
                           [&](Viewport* v) { return near(colourAt(now, window, *v, inside), colour); });
    };
    // Renders are queued: each check waits for the screen to catch up first.
    (void)QTest::qWaitFor([&] { return allShow(Qt::black); }, 10000);
    // The wait's result is ignored; these per-viewport expectations name the viewport that fails
    // instead of reporting a bare timeout.
    QImage screen = screenOf(window);
    for (Viewport* viewport : all) {
        EXPECT_TRUE(near(colourAt(screen, window, *viewport, inside), Qt::black))
            << viewport->id().toStdString() << text(colourAt(screen, window, *viewport, inside));
    }

    // A brush-like edit: segment 2 in the box 10..21 x 10..21 x 4..11, written in place.
    QList<int>& labels = *manager().mutableVolumeLabelmapScalarData(kSegmentationId);
    QList<int> modifiedSlices;
    for (int k = 4; k < 12; ++k) {
        for (int j = 10; j < 22; ++j) {
            // The index is i + x * (j + y * k); for example (10, 10, 4) gives 10 + 32 * (10 + 32 *
            // 4) = 4426.
            for (int i = 10; i < 22; ++i) labels[i + qint64(kX) * (j + qint64(kY) * k)] = 2;
        }
        // Each written slice k from 4 to 11 is listed, so the event names exactly the slices that
        // changed.
        modifiedSlices << k;
    }
    // The event names slices 4..11 and segment 2; the listeners subscribed above pass it on to the
    // four viewports.
    manager().triggerSegmentationDataModified(kSegmentationId, modifiedSlices, 2);

    // Segment 2's colour at the active alpha 0.5 over black.
    const std::array<double, 4> rgba = *seg::config::getSegmentIndexColor(0, 2);
    // Drawn over black at alpha 0.5, each channel is half the colour; a channel of 1.0 gives
    // int(127.5) = 127.
    const QColor expected(int(rgba[0] * 255 * 0.5), int(rgba[1] * 255 * 0.5), int(rgba[2] * 255 * 0.5));
    const std::array<double, 3> outside{3, 3, 8}; // axial, coronal and stack: outside the box
    // The sagittal view is checked at its own point, (8, 3, 2), rather than at the shared outside
    // point.
    const std::array<double, 3> outsideSagittal{8, 3, 2};
    (void)QTest::qWaitFor([&] { return allShow(expected); }, 10000);
    screen = screenOf(window);
    // The grab is written to the temporary directory so a failed run can be looked at afterwards.
    screen.save(QDir::temp().filePath(QStringLiteral("serevin-labelmap-display.png")));
    // Pairs each viewport with the world point expected to stay black in it.
    struct Check {
        Viewport* viewport;
        std::array<double, 3> outside;
    };
    for (const Check& c :
         {Check{stack, outside}, Check{mprs[0], outside}, Check{mprs[1], outside}, Check{mprs[2], outsideSagittal}}) {
        const QColor shown = colourAt(screen, window, *c.viewport, inside);
        EXPECT_TRUE(near(shown, expected))
            << c.viewport->id().toStdString() << " shows " << text(shown) << ", expected " << text(expected);
        const QColor empty = colourAt(screen, window, *c.viewport, c.outside);
        EXPECT_TRUE(near(empty, Qt::black)) << c.viewport->id().toStdString() << " outside shows " << text(empty);
    }

    // Hiding the segment clears it from every view on the next render.
    for (Viewport* viewport : all) {
        // Visibility is set for each viewport on its own, so all four have to be switched off
        // before every view can clear.
        ASSERT_TRUE(manager().setSegmentIndexVisibility(viewport->id(), kSegmentationId, 2, false, std::nullopt));
    }
    (void)QTest::qWaitFor([&] { return allShow(Qt::black); }, 10000);
    screen = screenOf(window);
    for (Viewport* viewport : all) {
        const QColor shown = colourAt(screen, window, *viewport, inside);
        EXPECT_TRUE(near(shown, Qt::black)) << viewport->id().toStdString() << " hidden shows " << text(shown);
    }

    // The viewports are removed from the engine by id; the window itself goes at the end of the
    // scope.
    engine->removeViewport(stack->id());
    for (const QString& id : mprIds) engine->removeViewport(id);
}
