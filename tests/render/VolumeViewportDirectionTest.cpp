// Series acquired in other than axial orientation (coronal, sagittal, oblique) are shown in
// patient space: the axial, sagittal and coronal views show the patient plane with the
// voxel values of the file at their world points, picking maps canvas, world and index
// consistently, and the 3D view draws the volume where it lies.

#include "data/dicom/ImageId.h"
#include "render/cache/VolumeAssembly.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/core/volume3d/VolumeViewport3D.h"
#include "render/tools/utilities/orientation/OrientationStrings.h"
#include "tests/render/TestViewport.h"
#include "tests/render/VolumeViewportTestSupport.h"
#include "tests/support/PydicomCtSlice.h"
#include "tests/support/TestEnvironment.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

using namespace vvtest;
using render::core::VolumeViewport;
using render::core::VolumeViewport3D;
using render::tools::utilities::orientation::getOrientationStringLPS;

namespace {

// Writes a series of `slices` files "s<k>.dcm" of `size` x `size` pixels, 1 mm pixels and
// `gap` mm between slices, centred on the patient origin, with the given row and column
// cosines. "ramp" fills every voxel with 100 + 4x + 2y + z at its patient point (x, y, z);
// "block" is air (-1000) with a 700 bone cube of 6 mm around (4, -4, 4): patient left,
// anterior, head, inside the volume in every acquisition.
const char* kSeriesWriter = SEREVIN_PYDICOM_CT_SLICE R"PY(
import sys, os
import numpy as np
from pydicom.uid import generate_uid
folder, kind = sys.argv[1], sys.argv[2]
row = np.array([float(v) for v in sys.argv[3].split(",")])
col = np.array([float(v) for v in sys.argv[4].split(",")])
size, slices, gap = int(sys.argv[5]), int(sys.argv[6]), float(sys.argv[7])
normal = np.cross(row, col)
corner = -(size - 1) / 2.0 * (row + col) - (slices - 1) * gap / 2.0 * normal
study, series = generate_uid(), generate_uid()
rr, cc = np.meshgrid(np.arange(size), np.arange(size), indexing="ij")
for k in range(slices):
    position = corner + k * gap * normal
    world = position[None, None, :] + cc[..., None] * row[None, None, :] + rr[..., None] * col[None, None, :]
    if kind == "ramp":
        values = np.rint(100 + 4 * world[..., 0] + 2 * world[..., 1] + world[..., 2])
    else:
        inside = np.all(np.abs(world - np.array([4.0, -4.0, 4.0])) <= 3.0, axis=-1)
        values = np.where(inside, 700, -1000)
    ds = ct_slice("s%d.dcm" % k, generate_uid())
    ds.PatientName, ds.PatientID = "Direction^Series", "DIR1"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 1, k + 1
    ds.FrameOfReferenceUID = "1.2.826.0.1.3680043.2.1125.200"
    ds.ImagePositionPatient = ["%.6f" % v for v in position]
    ds.ImageOrientationPatient = ["%.6f" % v for v in list(row) + list(col)]
    ds.PixelSpacing = [1.0, 1.0]
    ds.SliceThickness = gap
    ds.Rows, ds.Columns = size, size
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
    ds.PixelData = values.astype(np.int16).tobytes()
    ds.save_as(os.path.join(folder, "s%d.dcm" % k), write_like_original=False)
)PY";

constexpr int kSize = 21;
constexpr int kSlices = 15;
constexpr double kGap = 1.5;

struct Acquisition {
    const char* name;
    Vec3 row;
    Vec3 column;
};

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 along(const Vec3& p, const Vec3& d, double s)
{
    return {p[0] + d[0] * s, p[1] + d[1] * s, p[2] + d[2] * s};
}

Vec3 minus(const Vec3& a, const Vec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

double rampValue(const Vec3& p)
{
    return 100 + 4 * p[0] + 2 * p[1] + p[2];
}

QString csv(const Vec3& v)
{
    return QStringLiteral("%1,%2,%3").arg(v[0], 0, 'f', 9).arg(v[1], 0, 'f', 9).arg(v[2], 0, 'f', 9);
}

// The series written and assembled into a cached volume; the volume id, or empty on failure.
QString cacheSeries(const Acquisition& acquisition, const QString& kind, QTemporaryDir& folder)
{
    QProcess python;
    python.start(testsupport::systemPython(),
                 {QStringLiteral("-c"), QString::fromUtf8(kSeriesWriter), folder.path(), kind, csv(acquisition.row),
                  csv(acquisition.column), QString::number(kSize), QString::number(kSlices), QString::number(kGap)});
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return {};
    }
    QList<QString> ids;
    for (int k = kSlices - 1; k >= 0; --k) {
        ids.append(data::dicom::wadouri::buildFileImageId(folder.filePath(QStringLiteral("s%1.dcm").arg(k)), 1));
    }
    const QString volumeId = QStringLiteral("streamingImageVolume:direction-%1-%2")
                                 .arg(QString::fromLatin1(acquisition.name), kind);
    QFuture<render::cache::IImageVolume> future = render::cache::createAndCacheVolume(volumeId, ids);
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 120000) || future.resultCount() != 1) {
        ADD_FAILURE() << "volume not assembled";
        return {};
    }
    return volumeId;
}

const double kOblique = 1.0 / std::sqrt(2.0);
const double kTiltCos = std::cos(20.0 * M_PI / 180.0);
const double kTiltSin = std::sin(20.0 * M_PI / 180.0);

const Acquisition kAcquisitions[] = {
    {"axial", {1, 0, 0}, {0, 1, 0}},
    {"coronal", {1, 0, 0}, {0, 0, -1}},
    {"sagittal", {0, 1, 0}, {0, 0, -1}},
    // Turned 45 degrees about the feet-head axis and tilted 20 degrees out of the axial plane.
    {"oblique", {kOblique, kOblique, 0}, {-kOblique * kTiltCos, kOblique * kTiltCos, -kTiltSin}},
};

struct View {
    render::cache::VolumeOrientation orientation;
    const char* name;
    Vec3 normal;
    QString top;  // patient direction at the top of the canvas
    QString left; // and at its left
};

const View kViews[] = {
    {render::cache::Axial, "axial", {0, 0, -1}, QStringLiteral("A"), QStringLiteral("R")},
    {render::cache::Coronal, "coronal", {0, -1, 0}, QStringLiteral("H"), QStringLiteral("R")},
    {render::cache::Sagittal, "sagittal", {1, 0, 0}, QStringLiteral("H"), QStringLiteral("A")},
};

void PrintTo(const Acquisition& acquisition, std::ostream* out)
{
    *out << acquisition.name;
}

class DirectionTest : public ::testing::TestWithParam<Acquisition> {};

} // namespace

// Each view shows its patient plane: the camera normal is the plane's whatever the
// acquisition, the canvas reads in patient directions, and the shown grey at world points of
// the plane is the voxel value written there, on the middle slice and after scrolling.
TEST_P(DirectionTest, ViewsShowThePatientPlaneWithTheFilesValues)
{
    REQUIRE_OPENGL();
    const Acquisition& acquisition = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString volumeId = cacheSeries(acquisition, QStringLiteral("ramp"), folder);
    ASSERT_FALSE(volumeId.isEmpty());

    for (const View& view : kViews) {
        SCOPED_TRACE(view.name);
        auto viewport = makeViewport(QStringLiteral("direction-%1").arg(QString::fromLatin1(view.name)), 240, 240, true);
        viewport->setOrientation(view.orientation);
        viewport->setVolumes({{volumeId}});
        ASSERT_TRUE(viewport->imageData());
        viewport->setVOI({0.0, 255.0});
        viewport->render();

        const render::core::Camera camera = *viewport->getCamera();
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(camera.viewPlaneNormal[a], view.normal[a], 1e-9);

        // Patient directions of the canvas, read back through picking.
        const QPointF centre(viewport->width() / 2.0, viewport->height() / 2.0);
        const auto atCentre = viewport->canvasToWorld(centre);
        const auto aboveCentre = viewport->canvasToWorld(centre - QPointF(0, 50));
        const auto leftOfCentre = viewport->canvasToWorld(centre - QPointF(50, 0));
        ASSERT_TRUE(atCentre && aboveCentre && leftOfCentre);
        EXPECT_EQ(getOrientationStringLPS(minus(*aboveCentre, *atCentre)), view.top);
        EXPECT_EQ(getOrientationStringLPS(minus(*leftOfCentre, *atCentre)), view.left);

        const Vec3 up = camera.viewUp;
        const Vec3 right = cross(up, camera.viewPlaneNormal);
        for (int scrolled : {0, 3}) {
            SCOPED_TRACE(scrolled);
            if (scrolled) viewport->scroll(scrolled);
            const Vec3 focal = viewport->getCamera()->focalPoint;
            for (double u : {-5.0, 0.0, 5.0}) {
                for (double r : {-5.0, 0.0, 5.0}) {
                    const Vec3 point = along(along(focal, up, u), right, r);
                    const std::optional<QPointF> canvas = viewport->worldToCanvas(point);
                    ASSERT_TRUE(canvas);
                    const int shown = pixelAt(*viewport, *canvas).red();
                    EXPECT_NEAR(shown, rampValue(point), 7.0)
                        << "world " << point[0] << "," << point[1] << "," << point[2];
                    // Picking goes back to the same world point on the plane.
                    const auto picked = viewport->canvasToWorld(*canvas);
                    ASSERT_TRUE(picked);
                    for (int a = 0; a < 3; ++a) EXPECT_NEAR((*picked)[a], point[a], 0.05);
                }
            }
        }
    }
}

// A labelmap overlay on the volume's grid lies on the voxels it labels: the voxels of the
// patient's left half (x > 0.5) show red in the axial view, the right half shows grey.
TEST_P(DirectionTest, LabelmapOverlayLiesOnTheVoxelsItLabels)
{
    REQUIRE_OPENGL();
    const Acquisition& acquisition = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString volumeId = cacheSeries(acquisition, QStringLiteral("ramp"), folder);
    ASSERT_FALSE(volumeId.isEmpty());
    auto viewport = makeViewport(QStringLiteral("direction-labelmap"), 240, 240, true);
    viewport->setVolumes({{volumeId}});
    ASSERT_TRUE(viewport->imageData());
    viewport->setVOI({0.0, 255.0});

    vtkImageData* image = viewport->imageData();
    int dims[3] = {0, 0, 0};
    image->GetDimensions(dims);
    auto labels = std::make_shared<QList<int>>(qsizetype(dims[0]) * dims[1] * dims[2], 0);
    for (int k = 0; k < dims[2]; ++k) {
        for (int j = 0; j < dims[1]; ++j) {
            for (int i = 0; i < dims[0]; ++i) {
                double world[3];
                image->TransformIndexToPhysicalPoint(i, j, k, world);
                if (world[0] > 0.5) (*labels)[i + dims[0] * (j + dims[1] * k)] = 1;
            }
        }
    }
    VolumeViewport::LabelmapOverlayImage overlay;
    overlay.dimensions = {dims[0], dims[1], dims[2]};
    overlay.scalarStorage = labels;
    overlay.scalars = labels.get();
    overlay.colorTable = {{0, 0, 0, 0}, {1, 0, 0, 1}};
    viewport->upsertLabelmapOverlayActor(QStringLiteral("seg"), overlay);
    viewport->render();

    const Vec3 focal = viewport->getCamera()->focalPoint;
    for (const double x : {-5.0, 5.0}) {
        const Vec3 point{x, focal[1] + 3.0, focal[2]};
        const QColor shown = pixelAt(*viewport, viewport->worldToCanvas(point).value_or(QPointF()));
        if (x > 0) {
            EXPECT_GT(shown.red(), 200) << x;
            EXPECT_LT(shown.green(), 40) << x;
        } else {
            EXPECT_NEAR(shown.red(), shown.green(), 3) << x;
            EXPECT_NEAR(shown.green(), rampValue(point), 7.0) << x;
        }
    }
}

// World and index agree with the file's geometry: the index of a world point is its position
// along the row, column and slice directions, and the voxel there holds that point's value.
TEST_P(DirectionTest, WorldAndIndexFollowTheDirectionCosines)
{
    const Acquisition& acquisition = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString volumeId = cacheSeries(acquisition, QStringLiteral("ramp"), folder);
    ASSERT_FALSE(volumeId.isEmpty());
    auto viewport = makeViewport(QStringLiteral("direction-index"));
    viewport->setVolumes({{volumeId}});
    ASSERT_TRUE(viewport->imageData());
    const auto data = viewport->getImageData();
    ASSERT_TRUE(data);

    const Vec3 normal = cross(acquisition.row, acquisition.column);
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(data->direction[a], acquisition.row[a], 1e-6);
        EXPECT_NEAR(data->direction[3 + a], acquisition.column[a], 1e-6);
        EXPECT_NEAR(data->direction[6 + a], normal[a], 1e-6);
    }
    const Vec3 corner = along(along(along({0, 0, 0}, acquisition.row, -(kSize - 1) / 2.0), acquisition.column,
                                    -(kSize - 1) / 2.0),
                              normal, -(kSlices - 1) * kGap / 2.0);
    for (const std::array<int, 3>& index : {std::array<int, 3>{0, 0, 0}, std::array<int, 3>{20, 0, 0},
                                            std::array<int, 3>{3, 17, 2}, std::array<int, 3>{10, 10, 7},
                                            std::array<int, 3>{20, 20, 14}}) {
        const Vec3 world = along(along(along(corner, acquisition.row, index[0]), acquisition.column, index[1]),
                                 normal, index[2] * kGap);
        const auto toIndex = viewport->worldToIndex(world);
        const auto toWorld = viewport->indexToWorld({double(index[0]), double(index[1]), double(index[2])});
        ASSERT_TRUE(toIndex && toWorld);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR((*toIndex)[a], index[a], 1e-4);
            EXPECT_NEAR((*toWorld)[a], world[a], 1e-4);
        }
        EXPECT_EQ(data->scalarValueAt(index[0], index[1], index[2]), std::optional<double>(std::rint(rampValue(world))));
    }
}

// The 3D view draws the bone cube at its patient place: seen from the front (patient right on
// the left of the canvas, head up) it lies in the upper right, and nothing lies mirrored.
TEST_P(DirectionTest, ThreeDViewDrawsTheVolumeInItsPatientPlace)
{
    REQUIRE_OPENGL();
    const Acquisition& acquisition = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString volumeId = cacheSeries(acquisition, QStringLiteral("block"), folder);
    ASSERT_FALSE(volumeId.isEmpty());

    VolumeViewport3D viewport(QStringLiteral("direction-3d"));
    viewport.resize(200, 200);
    viewport.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewport));
    viewport.setVolumes({render::cache::VolumeInput{volumeId}});
    ASSERT_TRUE(viewport.imageData());
    viewport.render();

    const QImage frame = screentest::shownFrame(viewport);
    ASSERT_FALSE(frame.isNull());
    screentest::keepForInspection(viewport, frame, QStringLiteral("direction-3d-%1").arg(acquisition.name));
    const QColor background = frame.pixelColor(1, 1);
    // The largest difference from the background within 3 pixels of a canvas point.
    const auto differs = [&](const QPointF& canvas) {
        const int x = int(canvas.x() * frame.width() / viewport.width());
        const int y = int(canvas.y() * frame.height() / viewport.height());
        int most = 0;
        for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
                const QColor c = frame.pixelColor(x + dx, y + dy);
                most = std::max(most, std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                                          + std::abs(c.blue() - background.blue()));
            }
        }
        return most;
    };
    const std::optional<QPointF> block = viewport.worldToCanvas({4.0, -4.0, 4.0});
    const std::optional<QPointF> mirrored = viewport.worldToCanvas({-4.0, -4.0, -4.0});
    const std::optional<QPointF> centre = viewport.worldToCanvas({0.0, 0.0, 0.0});
    ASSERT_TRUE(block && mirrored && centre);
    EXPECT_GT(block->x(), centre->x() + 5);
    EXPECT_LT(block->y(), centre->y() - 5);
    EXPECT_GT(differs(*block), 100);
    EXPECT_LT(differs(*mirrored), 10);
    EXPECT_LT(differs(*centre), 10);
}

INSTANTIATE_TEST_SUITE_P(Acquisitions, DirectionTest, ::testing::ValuesIn(kAcquisitions),
                         [](const ::testing::TestParamInfo<Acquisition>& info) { return std::string(info.param.name); });
