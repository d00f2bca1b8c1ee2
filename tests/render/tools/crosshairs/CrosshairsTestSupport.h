/*
 * Builds a gtest fixture that writes a synthetic CT series with an embedded Python script,
 * assembles it into a cached volume, and shows it in three fixed-size volume viewports laid out
 * side by side as axial, coronal and sagittal. The viewports join one tool group in which the
 * crosshairs tool is Passive and a recording tool holds the primary binding. Tests drive the
 * viewports through the press, release and moveTo helpers and read back the tool's reference-line
 * cache. SetUp has a required order: register the tools, cache the volume, attach the viewports,
 * expose the window, then render the annotations. TearDown undoes this in reverse and shuts the
 * tool service down.
 */
#pragma once

// Three orthogonal volume viewports of one real series (generated with pydicom, loaded and
// assembled by the image loaders) in an "mpr" tool group with the crosshairs Passive, wired
// by render::tools::init as the tool service does.

#include "data/dicom/ImageId.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/cache/VolumeAssembly.h"
#include "render/core/AnnotationOverlay.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/CrosshairsTool.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "tests/render/tools/dispatch/DispatchTestSupport.h"
#include "tests/support/PydicomCtSlice.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

namespace crosshairstest {

using namespace dispatchtest;
using render::core::VolumeViewport;
using render::tools::CrosshairsTool;
using Operation = CrosshairsTool::Operation;

// 48 axial 48 x 48 CT slices, 1 mm apart in every direction, centred on the origin: soft
// tissue with a bright 3 mm ball at (10, 4, 0), 4 mm in front of the central coronal plane.
inline const char* kCubeWriter = SEREVIN_PYDICOM_CT_SLICE R"PY(
import sys, os
import numpy as np
from pydicom.uid import generate_uid
folder, frame = sys.argv[1], sys.argv[2]
study, series = generate_uid(), generate_uid()
row, col = np.mgrid[0:48, 0:48]
x, y = col - 24.0, row - 24.0
for k in range(48):
    z = k - 24.0
    ds = ct_slice("cube%d.dcm" % k, generate_uid())
    ds.PatientName, ds.PatientID = "Cross^Hairs", "CH1"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 1, k + 1
    ds.FrameOfReferenceUID = frame
    ds.ImagePositionPatient = [-24.0, -24.0, z]
    ds.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
    ds.PixelSpacing = [1.0, 1.0]
    ds.SliceThickness = 1.0
    ds.Rows, ds.Columns = 48, 48
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
    ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
    ds.WindowCenter, ds.WindowWidth = 300, 1400
    body = (x ** 2 + y ** 2) / 22.0 ** 2 + z ** 2 / 23.0 ** 2 <= 1.0
    ball = (x - 10) ** 2 + (y - 4) ** 2 + z ** 2 <= 9.0
    pixels = np.where(body, 1064, 24) + np.where(ball, 1000, 0)
    ds.PixelData = pixels.astype(np.int16).tobytes()
    ds.save_as(os.path.join(folder, "cube%d.dcm" % k), write_like_original=False)
)PY";

class CrosshairsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OPENGL();
        auto& registry = render::tools::ToolRegistry::instance();
        registry.addTool<CrosshairsTool>();
        registry.addTool<RecordingTool>();
        // Both tool classes are registered before init and before the group below adds them by
        // their toolName.
        render::tools::init();
        // The log is reached through a static accessor, so entries left by an earlier test would
        // otherwise show up in this one.
        RecordingTool::log().clear();

        ASSERT_TRUE(folder.isValid());
        QProcess python;
        // With "-c", the script reads the output folder as sys.argv[1] and the frame of reference
        // UID as sys.argv[2].
        python.start(testsupport::systemPython(),
                     {QStringLiteral("-c"), QString::fromUtf8(kCubeWriter), folder.path(), kFrameOfReference});
        ASSERT_TRUE(python.waitForFinished(120000));
        // On a non-zero exit, the script's stderr is printed with the failure.
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        QList<QString> series;
        for (int k = 0; k < 48; ++k) {
            // Image ids are built in file order, so entry k is the slice at z = k - 24 with
            // InstanceNumber k + 1.
            series.append(data::dicom::wadouri::buildFileImageId(folder.filePath(QStringLiteral("cube%1.dcm").arg(k)), 1));
        }
        auto future = render::cache::createAndCacheVolume(volumeId, series);
        ASSERT_TRUE(testsupport::waitForFuture(future, 120000));
        // The volume is ready only once the future has delivered exactly one result.
        ASSERT_EQ(future.resultCount(), 1);

        group = render::tools::ToolGroupManager::instance().createToolGroup(uniqueGroupId(QStringLiteral("mpr")));
        ASSERT_TRUE(group->addTool(CrosshairsTool::toolName()));
        group->setToolPassive(CrosshairsTool::toolName());
        // The dynamic_cast yields null, and the assert fails, if the tool registered under that
        // name is not a CrosshairsTool.
        tool = dynamic_cast<CrosshairsTool*>(group->getTool(CrosshairsTool::toolName()));
        ASSERT_NE(tool, nullptr);
        ASSERT_TRUE(group->addToolInstance(QStringLiteral("Recorder"), RecordingTool::toolName()));
        // The recorder takes the primary binding; the crosshairs tool stays Passive.
        group->setToolActive(QStringLiteral("Recorder"), {render::tools::kPrimaryBinding});

        container = std::make_unique<QWidget>();
        container->setWindowTitle(QStringLiteral("crosshairs"));
        auto* layout = new QHBoxLayout(container.get());
        layout->setSpacing(4);
        layout->setContentsMargins(4, 4, 4, 4);
        // This order fixes views[0..2] to match axial(), coronal() and sagittal().
        const render::cache::VolumeOrientation orientations[] = {render::cache::Axial, render::cache::Coronal,
                                                                 render::cache::Sagittal};
        auto* engine = render::core::RenderingEngine::instance();
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(engine->addViewport(ids[i], render::core::RenderViewportType::Volume));
            VolumeViewport* viewport = engine->getVolumeViewport(ids[i]);
            viewport->setFixedSize(kSide, kSide);
            layout->addWidget(viewport);
            viewport->setOrientation(orientations[i]);
            viewport->setVolumes({{volumeId}});
            // A non-null imageData confirms that the cached volume was actually attached to this
            // viewport.
            ASSERT_NE(viewport->imageData(), nullptr);
            group->addViewport(ids[i]);
            views[i] = viewport;
        }
        container->show();
        // Annotations are rendered only after the window is exposed and pending events are
        // drained. This way every test starts with the reference lines drawn once and the geometry
        // cache filled.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(container.get()));
        testsupport::drainEvents();
        render::tools::triggerAnnotationRenderForViewportIds(group->viewportIds());
        testsupport::drainEvents();
    }

    void TearDown() override
    {
        releaseModifiers();
        State::instance().setInteractingWithTool(false);
        auto* engine = render::core::RenderingEngine::instance();
        for (const QString& id : ids) {
            // An ASSERT failure in SetUp returns early, so some ids may never have been added;
            // only viewports that exist are removed.
            if (engine->getViewport(id)) engine->removeViewport(id);
        }
        // The container is destroyed after the engine has let go of the viewports it holds.
        container.reset();
        render::cache::IImageVolumeCache::instance()->removeVolume(volumeId);
        // The tool service shuts down last, after its viewports and the volume are gone.
        render::tools::shutdown();
    }

    VolumeViewport* axial() const { return views[0]; }
    VolumeViewport* coronal() const { return views[1]; }
    VolumeViewport* sagittal() const { return views[2]; }

    static void press(VolumeViewport* at, QPoint point, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(at, button, modifiers, point);
    }
    static void release(VolumeViewport* at, QPoint point, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(at, button, QGuiApplication::keyboardModifiers(), point);
    }
    static void moveTo(VolumeViewport* at, QPointF point, Qt::MouseButtons held = Qt::NoButton)
    {
        // toPoint rounds the position to the nearest pixel. The event is built directly so that
        // the held buttons of a drag can be passed, while the moving button stays NoButton.
        const QPoint pixel = point.toPoint();
        QMouseEvent move(QEvent::MouseMove, pixel, at->mapToGlobal(pixel), Qt::NoButton, held,
                         QGuiApplication::keyboardModifiers());
        QCoreApplication::sendEvent(at, &move);
    }

    // The reference line of `other` as last drawn in `in`.
    CrosshairsTool::ReferenceLineGeometry geometry(const VolumeViewport* in, const VolumeViewport* other) const
    {
        // value() gives an empty list when nothing was drawn in `in`, so the result is a
        // default-constructed geometry then, or when `other` has no line there.
        for (const auto& g : tool->referenceLineGeometryCache().value(in->id())) {
            if (g.viewportId == other->id()) return g;
        }
        return {};
    }

    static QString lineId(const VolumeViewport* in, const VolumeViewport* other, int segment)
    {
        // For example, lineId(axial(), coronal(), 0) gives
        // "crosshairs-mpr-1-1-line-mpr-1-2-line-0".
        return QStringLiteral("crosshairs-%1-line-%2-line-%3").arg(in->id(), other->id()).arg(segment);
    }

    const QString kFrameOfReference = QStringLiteral("1.2.826.0.1.3680043.2.1125.7331");
    const QString volumeId = QStringLiteral("streamingImageVolume:") + kFrameOfReference;
    static constexpr int kSide = 240;
    const QString ids[3] = {QStringLiteral("mpr-1-1"), QStringLiteral("mpr-1-2"), QStringLiteral("mpr-1-3")};
    QTemporaryDir folder;
    FreshAnnotationState state;
    ToolGroup* group = nullptr;
    CrosshairsTool* tool = nullptr;
    std::unique_ptr<QWidget> container;
    VolumeViewport* views[3] = {nullptr, nullptr, nullptr};
};

} // namespace crosshairstest
