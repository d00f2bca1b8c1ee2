// Real series in shown stack and volume viewports: an annotation filed on a frame of
// reference is drawn in every viewport that shows its plane and in none that does not.

#include "data/dicom/ImageId.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/cache/VolumeAssembly.h"
#include "render/core/AnnotationOverlay.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/tools/ToolTestSupport.h"
#include "tests/support/PydicomCtSlice.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QGridLayout>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tooltest;
namespace sm = render::tools::stateManagement;
using render::core::RenderViewportType;

namespace {

// One frame of reference is shared by every written slice and by the volume ID below.
const QString kFrameOfReference = QStringLiteral("1.2.826.0.1.3680043.2.1125.4242");

// Twelve axial 64 x 64 CT slices 2 mm apart: a bright disc on soft tissue that shrinks
// from slice to slice, rescaled to Hounsfield units.
const char* kSeriesWriter = SEREVIN_PYDICOM_CT_SLICE R"PY(
import sys, os
import numpy as np
from pydicom.uid import generate_uid
folder, frame = sys.argv[1], sys.argv[2]
study, series = generate_uid(), generate_uid()
y, x = np.mgrid[0:64, 0:64]
for k in range(12):
    ds = ct_slice("ct%d.dcm" % k, generate_uid())
    ds.PatientName, ds.PatientID = "Tool^Core", "TC1"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 1, k + 1
    ds.FrameOfReferenceUID = frame
    ds.ImagePositionPatient = [-22.4, -22.4, -11.0 + 2.0 * k]
    ds.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
    ds.PixelSpacing = [0.7, 0.7]
    ds.SliceThickness = 2.0
    ds.Rows, ds.Columns = 64, 64
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
    ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
    ds.WindowCenter, ds.WindowWidth = 40, 400
    body = ((x - 32) ** 2 / 28.0 ** 2 + (y - 32) ** 2 / 24.0 ** 2) <= 1.0
    disc = (x - 38) ** 2 + (y - 28) ** 2 <= (12 - k) ** 2
    pixels = np.where(body, 1064, 24) + np.where(disc, 700, 0)
    ds.PixelData = pixels.astype(np.int16).tobytes()
    ds.save_as(os.path.join(folder, "ct%d.dcm" % k), write_like_original=False)
)PY";

// Overlay red: the images themselves are grey.
int redPixels(const QImage& image)
{
    // Only strongly red pixels count. A grey pixel has equal channels, so it cannot have red above
    // 180 and green below 70. That keeps the image itself from adding to the count.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += qRed(p) > 180 && qGreen(p) < 70 && qBlue(p) < 70 ? 1 : 0;
        }
    }
    return count;
}

// This fixture writes a twelve-slice series, builds two tool groups that track viewports through
// engine events, and lays viewports out in a shown grid.
class AnnotationAcrossViewports : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OPENGL();
        registerTestTools();
        ASSERT_TRUE(folder.isValid());
        // The script receives the folder and frame of reference as argv[1] and argv[2]. The wait
        // is up to 120 s, and a non-zero exit reports the script's stderr.
        QProcess python;
        python.start(testsupport::systemPython(),
                     {QStringLiteral("-c"), QString::fromUtf8(kSeriesWriter), folder.path(), kFrameOfReference});
        ASSERT_TRUE(python.waitForFinished(120000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        // The IDs are appended in slice order, so series[k] names ct{k}.dcm.
        for (int k = 0; k < 12; ++k) {
            series.append(data::dicom::wadouri::buildFileImageId(folder.filePath(QStringLiteral("ct%1.dcm").arg(k)), 1));
        }

        // Tool groups as the tool service builds them: stack viewports in one, MPR in the
        // other, joining when enabled and leaving when removed.
        auto& groups = render::tools::ToolGroupManager::instance();
        stackGroup = groups.createToolGroup(uniqueGroupId(QStringLiteral("default")));
        mprGroup = groups.createToolGroup(uniqueGroupId(QStringLiteral("mpr")));
        // Both groups carry the drawing tool in passive mode.
        for (render::tools::ToolGroup* group : {stackGroup, mprGroup}) {
            ASSERT_TRUE(group->addTool(DrawingTestTool::toolName()));
            group->setToolPassive(DrawingTestTool::toolName());
        }
        auto& target = render::core::RenderingEngine::instance()->eventTarget();
        // Enabled viewports are registered first. IDs starting with "mpr-" then join mprGroup, and
        // all others join stackGroup.
        wiring.push_back(target.addEventListener<render::events::ViewportEnabledEvent>(
            [this](const render::events::ViewportEnabledEvent& e) {
                render::tools::addEnabledElement(e);
                (e.viewportId.startsWith(QStringLiteral("mpr-")) ? mprGroup : stackGroup)->addViewport(e.viewportId);
            }));
        wiring.push_back(target.addEventListener<render::events::ViewportDisabledEvent>(
            [this](const render::events::ViewportDisabledEvent& e) {
                render::tools::removeEnabledElement(e);
                // The disabled handler removes the ID from both groups without checking which
                // group held it.
                stackGroup->removeViewport(e.viewportId);
                mprGroup->removeViewport(e.viewportId);
            }));

        container = std::make_unique<QWidget>();
        container->setWindowTitle(QStringLiteral("annotation-across-viewports"));
        layout = new QGridLayout(container.get());
        layout->setSpacing(4);
        layout->setContentsMargins(4, 4, 4, 4);
        // There are four 224-pixel columns and two 224-pixel rows, plus the 4-pixel margins on
        // each side: 904 by 456.
        container->resize(4 * 224 + 8, 2 * 224 + 8);
        container->show();
        // The fixture waits until the window is exposed so the viewports have a real size.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(container.get()));
    }

    void TearDown() override
    {
        auto* engine = render::core::RenderingEngine::instance();
        for (const QString& id : engine->viewportIds()) {
            // Only viewports whose IDs end in "-across", the ones this fixture adds, are removed.
            if (id.endsWith(QStringLiteral("-across"))) engine->removeViewport(id);
        }
        container.reset();
        // The cached volume is dropped so it does not outlive the test.
        render::cache::IImageVolumeCache::instance()->removeVolume(volumeId);
    }

    render::core::StackViewport* addStack(const QString& id, int row, int column, const QList<QString>& ids, int index)
    {
        auto* engine = render::core::RenderingEngine::instance();
        // The result is null if the engine refuses the ID, or below if the chosen image is never
        // shown.
        if (!engine->addViewport(id, RenderViewportType::Stack)) return nullptr;
        auto* viewport = engine->getStackViewport(id);
        layout->addWidget(viewport, row, column);
        // A 220 minimum fits inside each 224 grid cell.
        viewport->setMinimumSize(220, 220);
        viewport->setStack(ids, index);
        return stacktest::waitShown(*viewport, ids.at(index)) ? viewport : nullptr;
    }

    render::core::VolumeViewport* addVolume(const QString& id, int row, int column,
                                            render::cache::VolumeOrientation orientation)
    {
        auto* engine = render::core::RenderingEngine::instance();
        if (!engine->addViewport(id, RenderViewportType::Volume)) return nullptr;
        auto* viewport = engine->getVolumeViewport(id);
        layout->addWidget(viewport, row, column);
        viewport->setMinimumSize(220, 220);
        viewport->setOrientation(orientation);
        viewport->setVolumes({{volumeId}});
        // The result is null when setting the volume produced no image data.
        return viewport->imageData() ? viewport : nullptr;
    }

    // Moves an axial volume viewport onto the slice of the image.
    static bool showImage(render::core::VolumeViewport& viewport, const QString& imageId)
    {
        // Slices are stepped from 0 until the current image ID matches. On failure the viewport is
        // left on the last slice.
        for (int slice = 0; slice < viewport.getNumberOfSlices(); ++slice) {
            viewport.jumpToSliceIndex(slice);
            if (viewport.getCurrentImageId() == imageId) return true;
        }
        return false;
    }

    QTemporaryDir folder;
    QList<QString> series;
    // The volume is keyed by the frame of reference. TearDown uses the same ID to drop it from the
    // cache.
    const QString volumeId = QStringLiteral("streamingImageVolume:") + kFrameOfReference;
    FreshAnnotationState state;
    render::tools::ToolGroup* stackGroup = nullptr;
    render::tools::ToolGroup* mprGroup = nullptr;
    // The event subscriptions are held for the fixture's lifetime.
    std::vector<render::events::Subscription> wiring;
    std::unique_ptr<QWidget> container;
    QGridLayout* layout = nullptr;
};

} // namespace

TEST_F(AnnotationAcrossViewports, DrawnWhereItsPlaneIsShown)
{
    // The volume is built and cached from all twelve IDs, waiting up to 120 s for exactly one
    // result.
    auto future = render::cache::createAndCacheVolume(volumeId, series);
    ASSERT_TRUE(testsupport::waitForFuture(future, 120000));
    ASSERT_EQ(future.resultCount(), 1);

    const QString ctSmall = stacktest::fileId(QStringLiteral("CT_small.dcm"));
    // Row 0 holds four stacks: slices 5, 5, 8 and the other series. Row 1 holds axial, axial and
    // sagittal volume views.
    auto* sliceFive = addStack(QStringLiteral("stack-1-across"), 0, 0, series, 5);
    auto* sliceFiveAgain = addStack(QStringLiteral("stack-2-across"), 0, 1, series, 5);
    auto* sliceEight = addStack(QStringLiteral("stack-3-across"), 0, 2, series, 8);
    auto* otherSeries = addStack(QStringLiteral("stack-4-across"), 0, 3, {ctSmall}, 0);
    auto* axialFive = addVolume(QStringLiteral("mpr-1-across"), 1, 0, render::cache::Axial);
    auto* axialEight = addVolume(QStringLiteral("mpr-2-across"), 1, 1, render::cache::Axial);
    auto* sagittal = addVolume(QStringLiteral("mpr-3-across"), 1, 2, render::cache::Sagittal);
    for (render::core::Viewport* viewport : std::initializer_list<render::core::Viewport*>{
             sliceFive, sliceFiveAgain, sliceEight, otherSeries, axialFive, axialEight, sagittal}) {
        ASSERT_NE(viewport, nullptr);
    }
    // The two axial volume views are moved to the same slices as the stacks, 5 and 8.
    ASSERT_TRUE(showImage(*axialFive, series[5]));
    ASSERT_TRUE(showImage(*axialEight, series[8]));
    // The routing by ID prefix puts four viewports in stackGroup and three in mprGroup.
    EXPECT_EQ(stackGroup->viewportIds().size(), 4);
    EXPECT_EQ(mprGroup->viewportIds().size(), 3);
    // Volume views select annotations by the frame of reference, while the other series' stack
    // does not.
    EXPECT_EQ(render::tools::getAnnotationGroupSelectorForViewport(QStringLiteral("mpr-3-across")), kFrameOfReference);
    EXPECT_NE(render::tools::getAnnotationGroupSelectorForViewport(QStringLiteral("stack-4-across")), kFrameOfReference);
    testsupport::drainEvents();

    // A: drawn on slice 5 of the stack. B: drawn on the slice of image 8 in the volume.
    auto* stackTool = dynamic_cast<DrawingTestTool*>(stackGroup->getTool(DrawingTestTool::toolName()));
    auto* mprTool = dynamic_cast<DrawingTestTool*>(mprGroup->getTool(DrawingTestTool::toolName()));
    const auto worldAt = [](render::core::Viewport* viewport, const QPointF& canvas) { return *viewport->canvasToWorld(canvas); };
    ToolEvent onStack;
    onStack.viewportId = sliceFive->id();
    // A is drawn on stack slice 5 and B on the axial volume slice of image 8. Each records the
    // image shown where it was drawn.
    const AnnotationPtr a = stackTool->createAnnotation(
        onStack, {worldAt(sliceFive, QPointF(50, 60)), worldAt(sliceFive, QPointF(170, 150))});
    ToolEvent onVolume;
    onVolume.viewportId = axialEight->id();
    const AnnotationPtr b = mprTool->createAnnotation(
        onVolume, {worldAt(axialEight, QPointF(60, 170)), worldAt(axialEight, QPointF(160, 40))});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->metadata.referencedImageId, series[5]);
    EXPECT_EQ(b->metadata.referencedImageId, series[8]);

    // The pass counts are cleared so they reflect only the two additions below.
    DrawingTestTool::passes().clear();
    const QString aUid = sm::addAnnotation(a, render::tools::getAnnotationGroupSelectorForViewport(sliceFive->id()));
    const QString bUid = sm::addAnnotation(b, render::tools::getAnnotationGroupSelectorForViewport(axialEight->id()));
    testsupport::drainEvents();
    // Every viewport of the frame of reference had one pass for both additions.
    for (const char* id : {"stack-1-across", "stack-3-across", "mpr-1-across", "mpr-3-across"}) {
        EXPECT_EQ(DrawingTestTool::passes().value(QString::fromLatin1(id)), 1) << id;
    }
    EXPECT_FALSE(DrawingTestTool::passes().contains(QStringLiteral("stack-4-across"))) << "another frame of reference";
    // An explicit render of every viewport comes before the overlays are read.
    render::tools::triggerAnnotationRenderForViewportIds(render::core::RenderingEngine::instance()->viewportIds());
    testsupport::drainEvents();

    // A appears only where slice 5 is shown, and B only where slice 8 is shown. The sagittal view
    // and the other series show neither.
    const struct {
        render::core::Viewport* viewport;
        bool showsA;
        bool showsB;
    } expectations[] = {
        {sliceFive, true, false},   {sliceFiveAgain, true, false}, {sliceEight, false, true},
        {otherSeries, false, false}, {axialFive, true, false},     {axialEight, false, true},
        {sagittal, false, false},
    };
    // Each composed picture is painted at its viewport's place in the container, scaled by device
    // pixel ratio, to build one saved contact sheet.
    QImage sheet(container->size() * container->devicePixelRatio(), QImage::Format_RGB32);
    sheet.fill(Qt::black);
    QPainter sheetPainter(&sheet);
    for (const auto& e : expectations) {
        const auto& lines = e.viewport->annotationOverlay()->lineItems();
        EXPECT_EQ(lines.contains(aUid + QStringLiteral("-line")), e.showsA) << e.viewport->id().toStdString();
        EXPECT_EQ(lines.contains(bUid + QStringLiteral("-line")), e.showsB) << e.viewport->id().toStdString();
        const QImage picture = composedPicture(*e.viewport);
        const int red = redPixels(picture);
        // A drawn line must give more than 150 red pixels, and an empty view must give none.
        if (e.showsA || e.showsB) {
            EXPECT_GT(red, 150) << e.viewport->id().toStdString();
        } else {
            EXPECT_EQ(red, 0) << e.viewport->id().toStdString();
        }
        sheetPainter.drawImage(e.viewport->mapTo(container.get(), QPoint(0, 0)) * container->devicePixelRatio(), picture);
    }
    sheetPainter.end();
    // The line lies where it was drawn on the stack.
    const auto stackLine = sliceFive->annotationOverlay()->lineItems().value(aUid + QStringLiteral("-line"));
    EXPECT_NEAR(stackLine.start.x(), 50.0, 1e-6);
    EXPECT_NEAR(stackLine.end.y(), 150.0, 1e-6);
    const QString sheetPath = QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(QStringLiteral("annotation-across-viewports.png"));
    EXPECT_TRUE(sheet.save(sheetPath));

    // A removed viewport is never reached again: no pass for it however often others render.
    ASSERT_TRUE(render::core::RenderingEngine::instance()->removeViewport(sliceFiveAgain->id()));
    EXPECT_FALSE(stackGroup->hasViewport(sliceFiveAgain->id()));
    DrawingTestTool::passes().clear();
    sm::addAnnotation(makeAnnotation(DrawingTestTool::toolName(), kFrameOfReference, a->data.handles.points),
                      kFrameOfReference);
    // The render request names the removed ID and the live viewport. Only the live one records a
    // pass.
    render::tools::triggerAnnotationRenderForViewportIds({sliceFiveAgain->id(), sliceFive->id()});
    testsupport::drainEvents();
    EXPECT_EQ(DrawingTestTool::passes().value(sliceFive->id()), 1);
    EXPECT_FALSE(DrawingTestTool::passes().contains(sliceFiveAgain->id()));

    // Removing A takes it off every viewport at the next pass.
    sm::removeAnnotation(aUid);
    testsupport::drainEvents();
    for (render::core::Viewport* viewport : {static_cast<render::core::Viewport*>(sliceFive),
                                             static_cast<render::core::Viewport*>(axialFive)}) {
        EXPECT_FALSE(viewport->annotationOverlay()->lineItems().contains(aUid + QStringLiteral("-line")));
    }
}
