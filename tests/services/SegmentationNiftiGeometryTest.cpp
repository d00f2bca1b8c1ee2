// Where exported and autosaved labelmap files lie: on dcm2niix's image of the same DICOM series,
// for axial, sagittal and double-oblique series written by pydicom.
#include "tests/services/NiftiLabelmapTestSupport.h"
#include "tests/services/SegmentationSeriesTestSupport.h"
#include "tests/support/NiftiAlignmentCheck.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace segservicetest {
namespace {

using ImportInput = SegmentationService::ImportTotalSegmentatorLabelmapInput;

constexpr int kGeoColumns = 16;
constexpr int kGeoRows = 12;
constexpr int kGeoSlices = 6;

// One series' orientation and spacing: row and column directions (patient LPS), pixel spacing
// between rows and between columns, and the gap between slices.
struct GeoSeries {
    const char* name;
    std::array<double, 3> row;
    std::array<double, 3> column;
    double rowSpacing;
    double columnSpacing;
    double gap;
};

// Pixel (column x, row y) of the k-th slice along the normal holds 1 + x + columns * (y + rows * k),
// so every voxel of the series has a value of its own. Files and instance numbers are shuffled.
const QString kGeoSeriesWriter = QStringLiteral(SEREVIN_PYDICOM_CT_SLICE R"(
import json, os, sys
import numpy as np
out, study, series = sys.argv[1:4]
g = json.loads(sys.argv[4])
columns, rows, slices = 16, 12, 6
r, c = np.array(g["row"]), np.array(g["column"])
n = np.cross(r, c)
origin = np.array([-40.5, 22.25, 13.0])
order = [3, 0, 5, 1, 4, 2]
os.makedirs(out)
for file_index, k in enumerate(order):
    ds = ct_slice("s.dcm", "%s.%d" % (series, k + 1))
    ds.PatientName, ds.PatientID = "Geometry^Check", "GEO1"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
    ds.StudyDate, ds.StudyTime = "20240302", "091500"
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 7, len(order) - file_index
    ds.FrameOfReferenceUID = study + ".9"
    ds.ImagePositionPatient = ["%.6f" % v for v in origin + k * g["gap"] * n]
    ds.ImageOrientationPatient = ["%.10f" % v for v in list(r) + list(c)]
    ds.PixelSpacing = ["%.4f" % g["rowSpacing"], "%.4f" % g["columnSpacing"]]
    ds.SliceThickness = "%.4f" % g["gap"]
    ds.Rows, ds.Columns = rows, columns
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.PixelData = (1 + np.arange(rows * columns, dtype=np.uint16) + columns * rows * k).tobytes()
    ds.save_as(os.path.join(out, "f%02d.dcm" % file_index), write_like_original=False)
)");

std::array<double, 3> rotated(const std::array<double, 3>& v, double aboutX, double aboutZ)
{
    const double y = v[1] * std::cos(aboutX) - v[2] * std::sin(aboutX);
    const double z = v[1] * std::sin(aboutX) + v[2] * std::cos(aboutX);
    return {v[0] * std::cos(aboutZ) - y * std::sin(aboutZ), v[0] * std::sin(aboutZ) + y * std::cos(aboutZ), z};
}

QString geometryJson(const GeoSeries& g)
{
    const auto array = [](const std::array<double, 3>& v) { return QJsonArray{v[0], v[1], v[2]}; };
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"row", array(g.row)},
                                                       {"column", array(g.column)},
                                                       {"rowSpacing", g.rowSpacing},
                                                       {"columnSpacing", g.columnSpacing},
                                                       {"gap", g.gap}})
                                 .toJson(QJsonDocument::Compact));
}

// dcm2niix's NIfTI of the series in folder, written into out.
QString dcm2niixImage(const QString& folder, const QString& out)
{
    QDir().mkpath(out);
    const importtest::ProcessOutput converted = importtest::runTool(
        QStringLiteral("dcm2niix"), {QStringLiteral("-z"), QStringLiteral("n"), QStringLiteral("-b"),
                                     QStringLiteral("n"), QStringLiteral("-f"), QStringLiteral("ref"),
                                     QStringLiteral("-o"), out, folder});
    EXPECT_EQ(converted.exitCode, 0) << converted.out.toStdString() << converted.err.toStdString();
    const QStringList images = QDir(out).entryList({QStringLiteral("*.nii")}, QDir::Files);
    EXPECT_EQ(images.size(), 1) << images.join(u' ').toStdString();
    return images.isEmpty() ? QString() : out + QLatin1Char('/') + images.first();
}

class SegmentationNiftiGeometryTest : public SegmentationServiceTest {};

TEST_F(SegmentationNiftiGeometryTest, ExportedAndAutosavedLabelmapsLieOnDcm2niixImageOfTheSeries)
{
    importtest::resetLibrary();
    const double tiltX = 20.0 * M_PI / 180.0, tiltZ = -15.0 * M_PI / 180.0;
    const GeoSeries geometries[] = {
        {"axial", {1, 0, 0}, {0, 1, 0}, 0.7, 0.7, 2.5},
        {"sagittal", {0, 1, 0}, {0, 0, -1}, 0.6, 0.9, 3.0},
        {"oblique", rotated({1, 0, 0}, tiltX, tiltZ), rotated({0, 1, 0}, tiltX, tiltZ), 0.8, 0.7, 2.0},
    };
    QTemporaryDir folder;
    int seriesNumber = 0;
    for (const GeoSeries& geometry : geometries) {
        SCOPED_TRACE(geometry.name);
        const QString name = QString::fromLatin1(geometry.name);
        const QString dicom = folder.filePath(name);
        const QString seriesUid = QStringLiteral("1.2.826.0.1.3680043.8.498.808.%1").arg(++seriesNumber);
        importtest::runPython(kGeoSeriesWriter,
                              {dicom, QStringLiteral("1.2.826.0.1.3680043.8.498.808"), seriesUid, geometryJson(geometry)});
        const LibrarySeries series = importSeriesFolder(dicom, seriesUid, kGeoSlices);
        ASSERT_EQ(series.imageIds.size(), kGeoSlices);

        // Painted on the series' volume: a block on slice 2 and one voxel on slice 4.
        const QString id = QStringLiteral("SEG_GEO_") + name;
        addShell(id, seriesUid);
        ASSERT_TRUE(valueOf(service().applySegmentationToViewports(
            {id, seriesUid, series.volumeId, series.imageIds, {QStringLiteral("vp-geo")}}, true)));
        const std::optional<render::cache::IImageVolume> volume =
            render::cache::IImageVolumeCache::instance()->getVolume(series.volumeId);
        ASSERT_TRUE(volume.has_value());
        QList<int>& labels = *manager().mutableVolumeLabelmapScalarData(id);
        ASSERT_EQ(labels.size(), kGeoColumns * kGeoRows * kGeoSlices);
        QList<double> paintedValues;
        const auto paint = [&](int x, int y, int z) {
            labels[(z * kGeoRows + y) * kGeoColumns + x] = 1;
            paintedValues.append(volume->imageData->GetScalarComponentAsDouble(x, y, z, 0));
        };
        for (int y = 2; y < 5; ++y) {
            for (int x = 3; x < 7; ++x) paint(x, y, 2);
        }
        paint(14, 10, 4);
        std::sort(paintedValues.begin(), paintedValues.end());
        const QList<int> painted = labels;

        testsupport::MessageCapture log;
        manager().triggerSegmentationDataModified(id, {}, std::nullopt);
        service().requestAutosavePlaceholder({id, QStringLiteral("vp-geo"), QStringLiteral("Brush"), 1});
        const QString exported = folder.filePath(name + QStringLiteral("-export.nii.gz"));
        ASSERT_TRUE(valueOf(service().exportSegmentationToNifti({id, exported})));
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("分割自动保存完成")) == 1; }, 30000));

        const QString reference = dcm2niixImage(dicom, folder.filePath(name + QStringLiteral("-dcm2niix")));
        ASSERT_FALSE(reference.isEmpty());
        for (const QString& file : {exported, service().segmentationLabelmapFilePath(id)}) {
            SCOPED_TRACE(file.toStdString());
            const QJsonObject check = niftitest::pythonJson(QString::fromLatin1(testsupport::kNiftiAlignmentCheck),
                                                            {file, reference, dicom});
            EXPECT_LT(check.value("affineError").toDouble(1.0), 1e-3);
            EXPECT_TRUE(check.value("oneToOne").toBool());
            EXPECT_EQ(niftitest::jsonInts(check.value("codes")), (QList<int>{1, 1}));
            EXPECT_GE(check.value("qformError").toDouble(), 0.0);
            EXPECT_LT(check.value("qformError").toDouble(), 1e-4);
            const QJsonArray pixdim = check.value("pixdim").toArray();
            EXPECT_EQ(pixdim[0].toDouble(), 1.0);
            EXPECT_NEAR(pixdim[1].toDouble(), geometry.columnSpacing, 1e-6);
            EXPECT_NEAR(pixdim[2].toDouble(), geometry.rowSpacing, 1e-6);
            EXPECT_NEAR(pixdim[3].toDouble(), geometry.gap, 1e-5);
            // The painted voxels sit on the very DICOM pixels painted, and dcm2niix holds them there.
            EXPECT_EQ(check.value("painted").toInt(), paintedValues.size());
            EXPECT_EQ(check.value("offGrid").toInt(), 0);
            EXPECT_EQ(check.value("valueMismatches").toInt(), 0);
            QList<double> dicomValues;
            for (const QJsonValue& value : check.value("dicomValues").toArray()) dicomValues.append(value.toDouble());
            EXPECT_EQ(dicomValues, paintedValues);
        }

        // Read back onto the series through its own affine: the same voxels.
        ImportInput input;
        input.seriesId = seriesUid;
        input.volumeId = series.volumeId;
        input.imageIds = series.imageIds;
        input.path = exported;
        const SegmentationService::ImportTotalSegmentatorLabelmapResult back =
            valueOf(service().addVolumeSegmentationFromTotalSegmentatorPath(input));
        ASSERT_TRUE(back.success);
        EXPECT_EQ(*manager().volumeLabelmapScalarData(back.segmentationId), painted);
    }
}

} // namespace
} // namespace segservicetest
