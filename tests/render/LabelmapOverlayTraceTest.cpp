// The "DICOM_LABELMAP_TRACE" switch, read once per process: each case runs this test
// executable again in a process of its own, with and without the variable.

#include "render/core/volume/VolumeViewport.h"
#include "tests/render/VolumeViewportTestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <memory>

using render::core::Viewport;
using namespace vvtest;

// Runs only inside the child process started below.
TEST(DISABLED_LabelmapOverlayTraceChild, UpdatesOneOverlay)
{
    VolumeSpec spec;
    spec.volumeId = QStringLiteral("vv:trace");
    spec.dimensions = {16, 16, 16};
    makeVolume(spec);
    auto viewport = makeViewport(QStringLiteral("mpr-trace"));
    viewport->setVolumes({{spec.volumeId}});
    // The trace line's sliceIndex and currentPlaneNonZero rely on this starting slice of 7.
    ASSERT_EQ(viewport->getSliceIndex(), 7);

    auto labels = std::make_shared<QList<int>>(16 * 16 * 16, 0);
    // Eight labels lie on plane 7 (row y = 3), and label 2 at index 0 lies on plane 0, for 9
    // non-zero voxels. Entry 1 has alpha 0, so the first visible alpha is entry 2's 0.4.
    for (int x = 0; x < 8; ++x) (*labels)[x + 16 * (3 + 16 * 7)] = 1; // 8 labels on plane z = 7
    (*labels)[0] = 2;
    Viewport::LabelmapOverlayImage image;
    image.dimensions = {16, 16, 16};
    image.scalarStorage = labels;
    image.scalars = labels.get();
    image.colorTable = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0.4}};
    viewport->upsertLabelmapOverlayActor(QStringLiteral("seg-trace"), image);
    QList<int> edited = *labels;
    edited[1] = 1;
    // The edit at index 1 raises the count to 10, and two listed slices give modifiedSlices=2.
    viewport->updateLabelmapOverlayActorData(QStringLiteral("seg-trace"), edited, {0, 7});
    viewport->updateLabelmapOverlayActorColorTable(QStringLiteral("seg-trace"), {{0, 0, 0, 0}, {1, 0, 0, 0.6}});
}

namespace {

QString runChild(bool traceSet)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable is removed first, so a value in the parent's environment can't reach the quiet
    // run; for the traced run it is added with an empty value, because presence is what counts.
    environment.remove(QStringLiteral("DICOM_LABELMAP_TRACE"));
    if (traceSet) environment.insert(QStringLiteral("DICOM_LABELMAP_TRACE"), QString()); // presence counts
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child is this same executable, running only the disabled child test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=DISABLED_LabelmapOverlayTraceChild.*")});
    EXPECT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The passed line shows that the child test really ran, since an exit code of 0 alone would
    // also come from a filter that matched no test.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    return output;
}

} // namespace

TEST(LabelmapOverlayTraceTest, TraceLinesOnlyWhenTheSwitchIsSet)
{
    const QString quiet = runChild(false);
    EXPECT_FALSE(quiet.contains(QStringLiteral("Volume Labelmap overlay"))) << quiet.toStdString();

    const QString traced = runChild(true);
    const QString prefix = QStringLiteral("viewportId=mpr-trace segmentationId=seg-trace");
    EXPECT_TRUE(traced.contains(QStringLiteral("Volume Labelmap overlay 已更新: ") + prefix +
                                QStringLiteral(" dimensions=16,16,16 nonZeroVoxels=9 currentPlaneNonZero=8 "
                                               "firstVisibleAlpha=0.4")))
        << traced.toStdString();
    EXPECT_TRUE(traced.contains(QStringLiteral("Volume Labelmap overlay 数据刷新: ") + prefix +
                                QStringLiteral(" modifiedSlices=2 nonZeroVoxels=10 currentPlaneNonZero=8 sliceIndex=7")))
        << traced.toStdString();
    EXPECT_TRUE(traced.contains(QStringLiteral("Volume Labelmap overlay 颜色刷新: ") + prefix +
                                QStringLiteral(" firstVisibleAlpha=0.6")))
        << traced.toStdString();
    // Exactly one line per call: upsert, data update and colour update.
    EXPECT_EQ(traced.count(QStringLiteral("Volume Labelmap overlay")), 3);
}
