// A generated 100-slice DICOM series assembled by the data layer and shown in an axial
// volume viewport: slice count, slice ends and the source image of the current plane.

#include "data/dicom/ImageId.h"
#include "render/cache/VolumeAssembly.h"
#include "render/core/volume/VolumeViewport.h"
#include "tests/render/VolumeViewportTestSupport.h"
#include "tests/support/PydicomCtSlice.h"
#include "tests/support/TestEnvironment.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace vvtest;

namespace {

// Writes slice k of 100 as "s<k>.dcm": 4 x 4 CT pixels of value k, 2.5 mm apart along z.
const char* kHundredSliceWriter = SEREVIN_PYDICOM_CT_SLICE R"PY(
import sys, os
import numpy as np
from pydicom.uid import generate_uid
folder = sys.argv[1]
study, series = generate_uid(), generate_uid()
for k in range(100):
    ds = ct_slice("s%d.dcm" % k, generate_uid())
    ds.PatientName, ds.PatientID = "Mpr^Series", "MPR1"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 1, k + 1
    ds.FrameOfReferenceUID = "1.2.826.0.1.3680043.2.1125.100"
    ds.ImagePositionPatient = [-2.0, -2.0, 2.5 * k]
    ds.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
    ds.PixelSpacing = [1.0, 1.0]
    ds.SliceThickness = 2.5
    ds.Rows, ds.Columns = 4, 4
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.PixelData = (np.zeros(16, dtype=np.uint16) + k).tobytes()
    ds.save_as(os.path.join(folder, "s%d.dcm" % k), write_like_original=False)
)PY";

} // namespace

TEST(VolumeViewportSeriesTest, AssembledHundredSliceSeries)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess python;
    // Runs the embedded script with the folder as its only argument, so the 100 files land in the
    // temporary folder that is removed when the test ends.
    python.start(testsupport::systemPython(), {QStringLiteral("-c"), QString::fromUtf8(kHundredSliceWriter), folder.path()});
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

    QList<QString> ids;
    for (int k = 0; k < 100; ++k) {
        ids.append(data::dicom::wadouri::buildFileImageId(folder.filePath(QStringLiteral("s%1.dcm").arg(k)), 1));
    }
    QList<QString> shuffled = ids;
    // The fixed seed 7 gives the same shuffle on every run; since every check below indexes the
    // unshuffled ids by k, passing shows that slice order comes from the files and not from the
    // list order.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    const QString volumeId = QStringLiteral("streamingImageVolume:1.2.826.0.1.3680043.2.1125.100");
    QFuture<render::cache::IImageVolume> future = render::cache::createAndCacheVolume(volumeId, shuffled);
    // qWaitFor keeps processing events while it polls, so assembly can finish within the 120 s
    // limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 120000));
    ASSERT_EQ(future.resultCount(), 1);

    auto viewport = makeViewport(QStringLiteral("mpr-1-1"));
    viewport->setVolumes({{volumeId}});
    ASSERT_TRUE(viewport->imageData());
    EXPECT_EQ(viewport->getNumberOfSlices(), 100);
    // Focal point on voxel slice 50 (z = 125); the axial normal (0, 0, -1) counts from the top.
    EXPECT_EQ(viewport->getSliceIndex(), 49);
    // Slice 50 lies at z = 2.5 * 50 = 125, so the current image is the file written with k = 50.
    EXPECT_EQ(viewport->getCurrentImageId(), ids[50]);

    // Index 0 is the top of the stack, the file with k = 99 at z = 247.5, and index 99 is k = 0.
    viewport->jumpToSliceIndex(0);
    EXPECT_EQ(viewport->getCurrentImageIdIndex(), 0);
    EXPECT_EQ(viewport->getCurrentImageId(), ids[99]);
    viewport->jumpToSliceIndex(99);
    EXPECT_EQ(viewport->getCurrentImageId(), ids[0]);
    // Scrolling -10 from index 99 gives 89, and 99 - 89 = 10 picks the file with k = 10.
    viewport->scroll(-10);
    EXPECT_EQ(viewport->getSliceIndex(), 89);
    EXPECT_EQ(viewport->getCurrentImageId(), ids[10]);
    const auto data = viewport->getImageData();
    ASSERT_TRUE(data);
    // Every pixel of slice k holds k, so voxel (1, 1, 10) reads 10 only if volume index 10 is the
    // file with k = 10.
    EXPECT_EQ(data->scalarValueAt(1, 1, 10), std::optional<double>(10.0));
    EXPECT_EQ(data->modality, QStringLiteral("CT"));

    EXPECT_TRUE(viewport->hasImageId(ids[3]));
    // The same id with the text before its first colon replaced by "dicomfile:" must also be
    // recognised.
    EXPECT_TRUE(viewport->hasImageId(QStringLiteral("dicomfile:") + ids[3].mid(ids[3].indexOf(QLatin1Char(':')) + 1)));
    EXPECT_EQ(viewport->getFrameOfReferenceUID(), QStringLiteral("1.2.826.0.1.3680043.2.1125.100"));
}
