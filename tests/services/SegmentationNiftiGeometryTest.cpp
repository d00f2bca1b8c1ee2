// Exported and autosaved labelmap files against dcm2niix's image of the same DICOM series (the
// same affine, the same voxel indices), for axial, sagittal and double-oblique series written
// by pydicom; and stored files of the earlier voxel order read back.
#include "services/segmentation/LabelmapSaveTask.h"
#include "services/segmentation/NiftiHeader.h"
#include "services/segmentation/NiftiLabelTable.h"
#include "services/segmentation/SegmentationLabelmapGrid.h"
#include "tests/services/NiftiLabelmapTestSupport.h"
#include "tests/services/SegmentationSeriesTestSupport.h"
#include "tests/support/NiftiAlignmentCheck.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstdint>

namespace segservicetest {
namespace {

using ImportInput = SegmentationService::ImportTotalSegmentatorLabelmapInput;

// The grid size here must equal `columns, rows, slices = 16, 12, 6` in kGeoSeriesWriter. `paint`
// refuses any labelmap whose size is not 16 * 12 * 6 = 1152.
constexpr int kGeoColumns = 16;
constexpr int kGeoRows = 12;
constexpr int kGeoSlices = 6;

// One series' orientation and spacing: row and column directions (patient LPS), pixel spacing
// between rows and between columns, and the gap between slices; and how its instance numbers
// run: "shuffled", or "against" the slice position.
struct GeoSeries {
    const char* name;
    std::array<double, 3> row;
    std::array<double, 3> column;
    // Written first into PixelSpacing, which in DICOM is the spacing between rows. The checks
    // expect it back as pixdim[2], the NIfTI y spacing.
    double rowSpacing;
    // Written second into PixelSpacing. The checks expect it back as pixdim[1], the NIfTI x
    // spacing.
    double columnSpacing;
    // The writer uses the gap twice: to step ImagePositionPatient along the normal `row × column`
    // from one slice to the next, and as SliceThickness. pixdim[3] is expected to equal it.
    double gap;
    // Picks the writer's InstanceNumber list. With "against", slice k = 0 gets 6 and k = 5 gets 1,
    // so instance numbers fall as slice position rises. With "shuffled" they follow neither order.
    const char* numbering;
};

// Pixel (column x, row y) of the k-th slice along the normal holds 1 + x + columns * (y + rows * k),
// so every voxel of the series has a value of its own. The files are written in shuffled order.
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
numbers = {"shuffled": [4, 1, 6, 2, 5, 3], "against": [6, 5, 4, 3, 2, 1]}[g["numbering"]]
os.makedirs(out)
for file_index, k in enumerate(order):
    ds = ct_slice("s.dcm", "%s.%d" % (series, k + 1))
    ds.PatientName, ds.PatientID = "Geometry^Check", "GEO1"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
    ds.StudyDate, ds.StudyTime = "20240302", "091500"
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 7, numbers[k]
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

// Rotates v about the X axis by aboutX, then about the Z axis by aboutZ, both right-handed. A
// rotation keeps lengths and angles, so rotated unit row and column vectors stay unit length and
// perpendicular, and the writer's cross product of them is still a unit normal.
std::array<double, 3> rotated(const std::array<double, 3>& v, double aboutX, double aboutZ)
{
    // Rotation about X changes only y and z.
    const double y = v[1] * std::cos(aboutX) - v[2] * std::sin(aboutX);
    const double z = v[1] * std::sin(aboutX) + v[2] * std::cos(aboutX);
    // Rotation about Z of (x, y') with z kept. For example, rotated({1, 0, 0}, a, b) gives (cos b,
    // sin b, 0), because y and z are 0 after the first step.
    return {v[0] * std::cos(aboutZ) - y * std::sin(aboutZ), v[0] * std::sin(aboutZ) + y * std::cos(aboutZ), z};
}

// Serialises the geometry under exactly the keys the Python writer reads with
// `json.loads(sys.argv[4])`. Compact output keeps it to one line.
QString geometryJson(const GeoSeries& g)
{
    const auto array = [](const std::array<double, 3>& v) { return QJsonArray{v[0], v[1], v[2]}; };
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"row", array(g.row)},
                                                       {"column", array(g.column)},
                                                       {"rowSpacing", g.rowSpacing},
                                                       {"columnSpacing", g.columnSpacing},
                                                       {"gap", g.gap},
                                                       {"numbering", QString::fromLatin1(g.numbering)}})
                                 .toJson(QJsonDocument::Compact));
}

// dcm2niix's NIfTI of the series in folder, written into out.
QString dcm2niixImage(const QString& folder, const QString& out)
{
    // dcm2niix writes into `-o`, so the folder is created first.
    QDir().mkpath(out);
    // `-z n` asks for an uncompressed .nii, `-b n` skips the JSON sidecar, and `-f ref` names the
    // output, so exactly one *.nii is expected in out.
    const importtest::ProcessOutput converted = importtest::runTool(
        QStringLiteral("dcm2niix"), {QStringLiteral("-z"), QStringLiteral("n"), QStringLiteral("-b"),
                                     QStringLiteral("n"), QStringLiteral("-f"), QStringLiteral("ref"),
                                     QStringLiteral("-o"), out, folder});
    EXPECT_EQ(converted.exitCode, 0) << converted.out.toStdString() << converted.err.toStdString();
    const QStringList images = QDir(out).entryList({QStringLiteral("*.nii")}, QDir::Files);
    EXPECT_EQ(images.size(), 1) << images.join(u' ').toStdString();
    // An empty path when nothing was converted, which callers assert against. When there are
    // several images, the expectation above has already failed and the first listed one is
    // returned.
    return images.isEmpty() ? QString() : out + QLatin1Char('/') + images.first();
}

// Adds the geometry series writer and the painting used by both tests below.
class SegmentationNiftiGeometryTest : public SegmentationServiceTest {
protected:
    // Writes the series into the folder dicom and imports it; the segmentation id is bound to it.
    LibrarySeries importAndBind(const GeoSeries& geometry, const QString& dicom, const QString& seriesUid,
                                const QString& id)
    {
        // Arguments are in the order the writer unpacks them: output folder, study UID and series
        // UID from sys.argv[1:4], then the geometry JSON as sys.argv[4].
        importtest::runPython(kGeoSeriesWriter,
                              {dicom, QStringLiteral("1.2.826.0.1.3680043.8.498.808"), seriesUid, geometryJson(geometry)});
        // The import is expected to yield all kGeoSlices images of the series.
        const LibrarySeries series = importSeriesFolder(dicom, seriesUid, kGeoSlices);
        // The shell segmentation must exist before it is applied. Applying it to viewport "vp-geo"
        // gives it a volume labelmap on the series' volume, which `paint` then writes into.
        addShell(id, seriesUid);
        EXPECT_TRUE(valueOf(service().applySegmentationToViewports(
            {id, seriesUid, series.volumeId, series.imageIds, {QStringLiteral("vp-geo")}}, true)));
        return series;
    }

    // Paints a block of 1 on slice 2, a 2 in the far corner of slice 4 and a 3 on the first
    // voxel; nothing when the labelmap has another size.
    static QList<int> paint(const QString& id)
    {
        // nullptr when the segmentation has no volume labelmap.
        QList<int>* bound = manager().mutableVolumeLabelmapScalarData(id);
        // Returning an empty list lets the caller's ASSERT_EQ on the size fail instead of writing
        // out of range.
        if (bound == nullptr || bound->size() != kGeoColumns * kGeoRows * kGeoSlices) return {};
        QList<int>& labels = *bound;
        // x varies fastest, then y, then z. For example, at(14, 10, 4) is (4 * 12 + 10) * 16 + 14
        // = 942.
        const auto at = [&](int x, int y, int z) -> int& { return labels[(z * kGeoRows + y) * kGeoColumns + x]; };
        // Rows 2..4 by columns 3..6 is 12 voxels of label 1. With the two single voxels that makes
        // the 14 painted voxels the alignment check expects.
        for (int y = 2; y < 5; ++y) {
            for (int x = 3; x < 7; ++x) at(x, y, 2) = 1;
        }
        at(14, 10, 4) = 2;
        at(0, 0, 0) = 3;
        // A copy of the painted values. Both tests compare read-back labelmaps against it.
        return labels;
    }
};

// Tilt angles for the double-oblique series: a turn about X, then about Z, passed to `rotated`.
const double kTiltX = 20.0 * M_PI / 180.0;
const double kTiltZ = -15.0 * M_PI / 180.0;

TEST_F(SegmentationNiftiGeometryTest, ExportedAndAutosavedLabelmapsMatchDcm2niixAffineAndIndices)
{
    importtest::resetLibrary();
    // Three orientations, each in both numberings. The sagittal row (0,1,0) and column (0,0,-1)
    // give the normal (-1,0,0), so its slices step toward patient right.
    const GeoSeries geometries[] = {
        {"axial", {1, 0, 0}, {0, 1, 0}, 0.7, 0.7, 2.5, "shuffled"},
        {"axialAgainst", {1, 0, 0}, {0, 1, 0}, 0.7, 0.7, 2.5, "against"},
        {"sagittal", {0, 1, 0}, {0, 0, -1}, 0.6, 0.9, 3.0, "shuffled"},
        {"sagittalAgainst", {0, 1, 0}, {0, 0, -1}, 0.6, 0.9, 3.0, "against"},
        {"oblique", rotated({1, 0, 0}, kTiltX, kTiltZ), rotated({0, 1, 0}, kTiltX, kTiltZ), 0.8, 0.7, 2.0, "shuffled"},
        {"obliqueAgainst", rotated({1, 0, 0}, kTiltX, kTiltZ), rotated({0, 1, 0}, kTiltX, kTiltZ), 0.8, 0.7, 2.0,
         "against"},
    };
    QTemporaryDir folder;
    // Gives each geometry its own series UID suffix, .1 to .6, so the six imports do not collide
    // in the library.
    int seriesNumber = 0;
    for (const GeoSeries& geometry : geometries) {
        // Failures inside the loop then name the geometry they came from.
        SCOPED_TRACE(geometry.name);
        const QString name = QString::fromLatin1(geometry.name);
        const QString dicom = folder.filePath(name);
        const QString seriesUid = QStringLiteral("1.2.826.0.1.3680043.8.498.808.%1").arg(++seriesNumber);
        const QString id = QStringLiteral("SEG_GEO_") + name;
        const LibrarySeries series = importAndBind(geometry, dicom, seriesUid, id);
        const QList<int> painted = paint(id);
        ASSERT_EQ(painted.size(), kGeoColumns * kGeoRows * kGeoSlices);
        const std::optional<render::cache::IImageVolume> volume =
            render::cache::IImageVolumeCache::instance()->getVolume(series.volumeId);
        ASSERT_TRUE(volume.has_value());

        // The capture starts before the autosave is requested, so its completion message cannot be
        // missed.
        testsupport::MessageCapture log;
        // Marks the labelmap as changed before asking for the autosave.
        manager().triggerSegmentationDataModified(id, {}, std::nullopt);
        service().requestAutosavePlaceholder({id, QStringLiteral("vp-geo"), QStringLiteral("Brush"), 1});
        const QString exported = folder.filePath(name + QStringLiteral("-export.nii.gz"));
        ASSERT_TRUE(valueOf(service().exportSegmentationToNifti({id, exported})));
        // Waits up to 30 s for exactly one autosave completion. Only then does
        // `segmentationLabelmapFilePath(id)` hold this series' painted labelmap.
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("分割自动保存完成")) == 1; }, 30000));

        const QString reference = dcm2niixImage(dicom, folder.filePath(name + QStringLiteral("-dcm2niix")));
        ASSERT_FALSE(reference.isEmpty());
        const QString pixels = folder.filePath(name + QStringLiteral("-pixels.json"));
        // Gives the check script the painted values with the grid size and the image ids in volume
        // order, so it can find each painted voxel's DICOM image.
        ASSERT_TRUE(testsupport::writePaintedPixels(pixels, painted, {kGeoColumns, kGeoRows, kGeoSlices},
                                                    volume->imageIds));
        // Both the explicit export and the autosaved file must meet the same checks.
        for (const QString& file : {exported, service().segmentationLabelmapFilePath(id)}) {
            SCOPED_TRACE(file.toStdString());
            // The script receives the file under test, dcm2niix's image, the DICOM folder and the
            // painted pixels, in that order.
            const QJsonObject check = niftitest::pythonJson(QString::fromLatin1(testsupport::kNiftiAlignmentCheck),
                                                            {file, reference, dicom, pixels});
            // dcm2niix's affine as sform and qform, and its voxel order.
            EXPECT_GE(check.value("sformError").toDouble(-1), 0.0);
            EXPECT_LT(check.value("sformError").toDouble(-1), 1e-3);
            EXPECT_GE(check.value("qformError").toDouble(-1), 0.0);
            EXPECT_LT(check.value("qformError").toDouble(-1), 1e-3);
            // The two header codes reported by the script must both be 1.
            EXPECT_EQ(niftitest::jsonInts(check.value("codes")), (QList<int>{1, 1}));
            const QJsonArray pixdim = check.value("pixdim").toArray();
            // pixdim[0] is the NIfTI qfac, expected to be -1 here.
            EXPECT_EQ(pixdim[0].toDouble(), -1.0);
            EXPECT_NEAR(pixdim[1].toDouble(), geometry.columnSpacing, 1e-6);
            EXPECT_NEAR(pixdim[2].toDouble(), geometry.rowSpacing, 1e-6);
            EXPECT_NEAR(pixdim[3].toDouble(), geometry.gap, 1e-5);
            EXPECT_TRUE(check.value("sameShape").toBool());
            // Each painted DICOM pixel at the index where dcm2niix holds it, and nothing else painted.
            EXPECT_EQ(check.value("pixels").toInt(), 14);
            EXPECT_EQ(check.value("painted").toInt(), 14);
            EXPECT_EQ(check.value("unmatched").toInt(), 0) << check.value("firstUnmatched").toString().toStdString();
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
        // Dereferenced without a null check: this relies on a successful import having created a
        // labelmap for the new id.
        EXPECT_EQ(*manager().volumeLabelmapScalarData(back.segmentationId), painted);
    }
}

// A stored labelmap file as the app wrote placed files before they took dcm2niix's order: rows
// and slices reversed, with the affine of that order on the grid, and a label table.
bool writeReversedOrderFile(const QString& path, const services::nifti::VolumeGrid& grid, const QList<int>& labels)
{
    // The affine below mirrors rows and slices, so height and depth decide where voxel 0 lies.
    const auto& [width, height, depth] = grid.dimensions;
    services::nifti::FileAffine affine{};
    // Flipping x and y turns the grid's LPS coordinates into the RAS coordinates the NIfTI affine
    // uses.
    const std::array<double, 3> toRas{-1.0, -1.0, 1.0};
    for (std::size_t row = 0; row < 3; ++row) {
        // i, j and k are this RAS row's parts of the steps along the grid's x, y and z axes. Axis
        // a's direction sits at direction[3a..3a+2].
        const double i = grid.spacing[0] * grid.direction[row];
        const double j = grid.spacing[1] * grid.direction[3 + row];
        const double k = grid.spacing[2] * grid.direction[6 + row];
        // j and k are negated because rows and slices are written reversed. The translation moves
        // the origin to grid voxel (0, height - 1, depth - 1). For the 16 x 12 x 6 grid it adds 11
        // * j + 5 * k.
        affine[row] = {toRas[row] * i, -toRas[row] * j, -toRas[row] * k,
                       toRas[row] * (grid.origin[row] + (height - 1) * j + (depth - 1) * k)};
    }
    const QByteArray extension = services::nifti::buildLabelTableExtension(
        services::nifti::writeLabelTableXml({niftitest::label(1, QStringLiteral("Liver"))}));
    // The header is told the extension's size so the voxel offset lands after the extension.
    QByteArray bytes = services::nifti::buildLabelmapHeader(width, height, depth, int(extension.size()), affine);
    // The four bytes after the NIfTI-1 header are the extension flag. A nonzero first byte says an
    // extension follows.
    bytes += QByteArray("\1\0\0\0", 4) + extension;
    // z and y run downward and x upward, matching the reversed j and k columns of the affine.
    for (int z = depth - 1; z >= 0; --z) {
        for (int y = height - 1; y >= 0; --y) {
            for (int x = 0; x < width; ++x) {
                char value[4];
                // Voxels are 32-bit little-endian integers, read from the labels in x-fastest grid
                // order.
                qToLittleEndian<std::int32_t>(labels[(qsizetype(z) * height + y) * width + x], value);
                bytes.append(value, 4);
            }
        }
    }
    gzFile gz = gzopen(QFile::encodeName(path).constData(), "wb");
    if (gz == nullptr) return false;
    // gzwrite returns the count of uncompressed bytes taken, so anything short of the full buffer
    // counts as a failure.
    const bool written = gzwrite(gz, bytes.constData(), unsigned(bytes.size())) == int(bytes.size());
    // gzclose is called even when the write fell short. Both results must succeed.
    return gzclose(gz) == Z_OK && written;
}

TEST_F(SegmentationNiftiGeometryTest, StoredFilesOfEitherVoxelOrderReadBackOntoThePaintedVoxels)
{
    importtest::resetLibrary();
    // A double-oblique series with instance numbers against slice order.
    const GeoSeries oblique{"stored", rotated({1, 0, 0}, kTiltX, kTiltZ), rotated({0, 1, 0}, kTiltX, kTiltZ),
                            0.8, 0.7, 2.0, "against"};
    QTemporaryDir folder;
    const QString seriesUid = QStringLiteral("1.2.826.0.1.3680043.8.498.809.1");
    const QString id = QStringLiteral("SEG_STORED");
    const LibrarySeries series = importAndBind(oblique, folder.filePath(QStringLiteral("dicom")), seriesUid, id);
    const QList<int> painted = paint(id);
    ASSERT_EQ(painted.size(), kGeoColumns * kGeoRows * kGeoSlices);
    const std::optional<render::cache::IImageVolume> volume =
        render::cache::IImageVolumeCache::instance()->getVolume(series.volumeId);
    ASSERT_TRUE(volume.has_value());
    // The same path is later overwritten with the reversed-order file, so both reads below go
    // through one stored location.
    const QString stored = service().segmentationLabelmapFilePath(id);
    testsupport::MessageCapture log;

    // After a restart, the shell reads its stored file: without a volume, and on being applied.
    const auto restartAndRead = [&](const char* label) {
        SCOPED_TRACE(label);
        manager().resetState();
        addShell(id, seriesUid);
        // Reads the file named by the stored row while no volume is bound. The voxels must still
        // come back in the painted grid order.
        EXPECT_TRUE(service().loadPersistedLabelmapVoxels(id, *dbtest::db().loadSegmentation(id)));
        ASSERT_NE(manager().volumeLabelmapScalarData(id), nullptr);
        EXPECT_EQ(*manager().volumeLabelmapScalarData(id), painted);

        manager().resetState();
        addShell(id, seriesUid);
        // Clearing first means the count below covers only the write triggered by this apply.
        log.clear();
        ASSERT_TRUE(valueOf(service().applySegmentationToViewports(
            {id, seriesUid, series.volumeId, series.imageIds, {QStringLiteral("vp-geo")}}, true)));
        EXPECT_EQ(manager().volumeLabelmapData(id)->referencedVolumeId, series.volumeId);
        EXPECT_EQ(*manager().volumeLabelmapScalarData(id), painted);
        // Binding writes the file anew.
        EXPECT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("导入分割绑定后持久化保存完成")) == 1; }, 30000));
    };

    // Written by the app now.
    ASSERT_TRUE(testsupport::waitForFuture(services::persistCurrentLabelmapAsync(id, QStringLiteral("测试保存"))));
    ASSERT_EQ(log.count(QStringLiteral("测试保存完成")), 1);
    restartAndRead("dcm2niix order");

    // Written before placed files took dcm2niix's order; the series' import reads it too.
    ASSERT_TRUE(writeReversedOrderFile(stored, services::volumeGridOf(*volume), painted));
    ImportInput input;
    input.seriesId = seriesUid;
    input.volumeId = series.volumeId;
    input.imageIds = series.imageIds;
    input.path = stored;
    const SegmentationService::ImportTotalSegmentatorLabelmapResult imported =
        valueOf(service().addVolumeSegmentationFromTotalSegmentatorPath(input));
    ASSERT_TRUE(imported.success);
    EXPECT_EQ(*manager().volumeLabelmapScalarData(imported.segmentationId), painted);
    // Waits for the import's own persistence to finish before the restart reads the stored file of
    // id.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("导入分割持久化保存完成")) == 1; }, 30000));
    restartAndRead("reversed order");
}

} // namespace
} // namespace segservicetest
