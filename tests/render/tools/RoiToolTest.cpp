// The circle, rectangle and ellipse ROI tools in shown stack viewports: measurements on a
// generated uniform CT slice, and pixel statistics on pydicom's CT_small compared with numpy
// over the same voxels of the rescaled image, in a plain view and in a view turned by 45°.

#include "render/tools/CircleROITool.h"
#include "render/tools/EllipticalROITool.h"
#include "render/tools/RectangleROITool.h"
#include "tests/render/tools/MeasureToolTestSupport.h"
#include "tests/support/PydicomCtSlice.h"

#include <QProcess>

#include <cmath>

using namespace tooltest;
namespace sm = render::tools::stateManagement;
using render::tools::CircleROITool;
using render::tools::EllipticalROITool;
using render::tools::RectangleROITool;

namespace {

// One axial CT slice of size×size, every pixel 40 HU (stored 1064, intercept −1024).
QString writeUniformCt(const QString& path, int size, double spacing)
{
    // The script sets the stored value 1064 with slope 1 and intercept −1024, so every rescaled
    // pixel is 40 HU. The zero origin and identity orientation place continuous index (i, j) at
    // world (i·spacing, j·spacing, 0). The prefix macro is concatenated ahead of the script body,
    // which then calls ct_slice.
    static const char* kWriter = SEREVIN_PYDICOM_CT_SLICE R"PY(
import sys
import numpy as np
from pydicom.uid import generate_uid
path, size, spacing = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
ds = ct_slice(path, generate_uid())
ds.PatientName, ds.PatientID = "Roi^Uniform", "RU1"
ds.StudyInstanceUID, ds.SeriesInstanceUID = generate_uid(), generate_uid()
ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 1, 1
ds.FrameOfReferenceUID = generate_uid()
ds.ImagePositionPatient = [0.0, 0.0, 0.0]
ds.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
ds.PixelSpacing, ds.SliceThickness = [spacing, spacing], 1.0
ds.Rows, ds.Columns = size, size
ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
ds.WindowCenter, ds.WindowWidth = 40, 400
ds.PixelData = np.full((size, size), 1064, np.int16).tobytes()
ds.save_as(path, write_like_original=False)
)PY";
    QProcess python;
    // With -c, the arguments after the script become sys.argv[1:], in the order path, size,
    // spacing. Seventeen significant digits let the spacing double reach Python's float unchanged.
    python.start(testsupport::systemPython(), {QStringLiteral("-c"), QString::fromUtf8(kWriter), path,
                                               QString::number(size), QString::number(spacing, 'g', 17)});
    // An empty string means success, and showUniform compares the result with an empty QString. A
    // timeout after 120 s or a nonzero exit returns a message instead, so the failure shows up in
    // that comparison.
    if (!python.waitForFinished(120000)) return QStringLiteral("python did not finish");
    if (python.exitCode() != 0) return QString::fromUtf8(python.readAllStandardError());
    return {};
}

// A region in continuous image indices: voxel (i, j) of the slice belongs to it when
// (i, j) − centre = s·u + t·v with s² + t² ≤ 1 (ellipse) or |s| ≤ 1 and |t| ≤ 1 (rectangle).
// u and v are the index vectors of the region's two screen semi-axes.
struct IndexRegion {
    // This selects the test in the numpy script: true asks for the unit disc s² + t² ≤ 1, false
    // for the square |s|, |t| ≤ 1.
    bool elliptic = true;
    // (cx, cy) is the centre in continuous index. (ux, uy) and (vx, vy) are index-space vectors,
    // so in a rotated view they are not axis-aligned.
    double cx = 0, cy = 0, ux = 0, uy = 0, vx = 0, vy = 0;
};

// The fields follow the order of the script's printed output: voxel count, mean, population
// standard deviation, min and max.
struct NumpyStats {
    int count = 0;
    double mean = 0, stdDev = 0, min = 0, max = 0;
};

// numpy's statistics over the region of the rescaled image that pydicom reads.
std::optional<NumpyStats> numpyStats(const QString& path, const IndexRegion& r)
{
    // np.mgrid yields row j and column i, so i matches the index x used by the viewport. The
    // script solves (dx, dy) = s·u + t·v by Cramer's rule. For example, u = (10, 0), v = (0, 5)
    // and a voxel at dx = 10, dy = 0 give det = 50, s = 1 and t = 0, so a border voxel counts.
    // v.std() uses numpy's default ddof of 0, which is the population deviation.
    static const char* kStats = R"PY(
import sys
import numpy as np
import pydicom
path, kind = sys.argv[1], sys.argv[2]
cx, cy, ux, uy, vx, vy = map(float, sys.argv[3:9])
ds = pydicom.dcmread(path)
image = ds.pixel_array.astype(np.float64) * float(getattr(ds, "RescaleSlope", 1)) + float(getattr(ds, "RescaleIntercept", 0))
j, i = np.mgrid[0:image.shape[0], 0:image.shape[1]]
dx, dy = i - cx, j - cy
det = ux * vy - uy * vx
s = (dx * vy - dy * vx) / det
t = (ux * dy - uy * dx) / det
mask = (s * s + t * t <= 1) if kind == "ellipse" else ((np.abs(s) <= 1) & (np.abs(t) <= 1))
v = image[mask]
print(v.size, repr(float(v.mean())), repr(float(v.std())), repr(float(v.min())), repr(float(v.max())))
)PY";
    // The kind argument is "ellipse" or "rectangle". The script tests only for "ellipse", so
    // anything else gets the square test.
    QStringList args{QStringLiteral("-c"), QString::fromUtf8(kStats), path,
                     r.elliptic ? QStringLiteral("ellipse") : QStringLiteral("rectangle")};
    // The six region numbers follow as sys.argv[3:9], written with 17 digits so the index geometry
    // survives the round trip.
    for (double value : {r.cx, r.cy, r.ux, r.uy, r.vx, r.vy}) args.append(QString::number(value, 'g', 17));
    QProcess python;
    python.start(testsupport::systemPython(), args);
    // A timeout or a Python error records a non-fatal gtest failure carrying stderr and returns
    // nullopt, so callers stop at their ASSERT_TRUE.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return std::nullopt;
    }
    // Python's repr of a float is the shortest string that reads back to the same double, which is
    // what lets min and max be compared exactly.
    const QStringList parts = QString::fromUtf8(python.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
    // Output that does not split into exactly five fields gives nullopt with no message of its
    // own; the caller's ASSERT_TRUE reports it.
    if (parts.size() != 5) return std::nullopt;
    return NumpyStats{parts[0].toInt(), parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble(),
                      parts[4].toDouble()};
}

class RoiToolTest : public MeasureToolTest {
protected:
    QString ctSmall() const { return testsupport::pydicomFile(QStringLiteral("CT_small.dcm")); }

    // This shows a one-image stack made from frame 1 of the file, on a 320×320 canvas unless
    // another size is given.
    render::core::StackViewport* showFile(const QString& id, const QString& path, QSize size = QSize(320, 320))
    {
        return addStack(id, {data::dicom::wadouri::buildFileImageId(path, 1)}, 0, size);
    }

    render::core::StackViewport* showUniform(const QString& id, int size, double spacing,
                                             QSize canvas = QSize(320, 320))
    {
        // Every call writes uniform.dcm in the fixture's folder, so one test showing two uniform
        // slices would overwrite the first file.
        const QString path = folder.filePath(QStringLiteral("uniform.dcm"));
        EXPECT_EQ(writeUniformCt(path, size, spacing), QString());
        return showFile(id, path, canvas);
    }

    // The continuous image index of a canvas point.
    static std::optional<Vec3> indexAt(render::core::StackViewport& viewport, QPointF canvas)
    {
        // Both mappings are optional; a failed canvas-to-world step ends as nullopt here.
        const auto world = viewport.canvasToWorld(canvas);
        if (!world) return std::nullopt;
        return viewport.worldToIndex(*world);
    }

    // The region of a screen-aligned shape with the canvas centre and semi-axes.
    static IndexRegion regionOf(render::core::StackViewport& viewport, bool elliptic, QPointF centre, double rx,
                                double ry)
    {
        // The semi-axes are measured as canvas offsets along screen x and y and then mapped to
        // index space. In a view turned 45°, u and v come out diagonal in the index grid.
        const Vec3 c = *indexAt(viewport, centre);
        const Vec3 u = *indexAt(viewport, centre + QPointF(rx, 0));
        const Vec3 v = *indexAt(viewport, centre + QPointF(0, ry));
        // The z index is dropped because every region lies on a single slice.
        return {elliptic, c[0], c[1], u[0] - c[0], u[1] - c[1], v[0] - c[0], v[1] - c[1]};
    }

    // The region that each tool's annotation covers, from its points on the canvas.
    static IndexRegion regionOfAnnotation(render::core::StackViewport& viewport, const AnnotationPtr& annotation)
    {
        QList<QPointF> c;
        // The handles are stored in world coordinates, so they are brought to the canvas to
        // rebuild the screen-aligned shape the tool drew.
        for (const Vec3& point : annotation->data.handles.points) c.append(*viewport.worldToCanvas(point));
        const QString tool = annotation->metadata.toolName;
        if (tool == CircleROITool::toolName()) {
            // Point 0 is the centre and point 1 lies on the rim. For example, centre (100, 100)
            // and rim (130, 140) give r = 50 canvas units.
            const double r = std::hypot(c[1].x() - c[0].x(), c[1].y() - c[0].y());
            return regionOf(viewport, true, c[0], r, r);
        }
        // Corners 0 and 3 are opposite. The centre is their midpoint, and the half-widths are half
        // of the canvas extents.
        if (tool == RectangleROITool::toolName()) {
            return regionOf(viewport, false, (c[0] + c[3]) / 2, std::abs(c[3].x() - c[0].x()) / 2,
                            std::abs(c[3].y() - c[0].y()) / 2);
        }
        // The handles are ordered top, bottom, left, right. x comes from the left/right midpoint
        // and y from the top/bottom one. Top (260, 280), bottom (260, 320), left (230, 300) and
        // right (290, 300) give centre (260, 300) with rx 30 and ry 20.
        const QPointF centre((c[2].x() + c[3].x()) / 2, (c[0].y() + c[1].y()) / 2);
        return regionOf(viewport, true, centre, std::abs(c[3].x() - c[2].x()) / 2, std::abs(c[1].y() - c[0].y()) / 2);
    }

    // The cached statistics and the text lines agree with numpy over the same voxels.
    void expectStatsMatchNumpy(render::core::StackViewport& viewport, const AnnotationPtr& annotation,
                               const QString& path)
    {
        // The text lines are read before statsOf, the same order the tests below keep when they
        // call a text method before reading stats.
        const QList<QString> lines = textOf(viewport, annotation);
        const QVariantMap stats = statsOf(annotation, viewport);
        const std::optional<NumpyStats> expected = numpyStats(path, regionOfAnnotation(viewport, annotation));
        ASSERT_TRUE(expected);
        // More than 20 voxels keeps the comparison from resting on a handful of pixels.
        ASSERT_GT(expected->count, 20);
        SCOPED_TRACE(annotation->metadata.toolName.toStdString());
        // Mean and deviation get a tolerance of 1e-6 because summation order may differ from
        // numpy's. Min and max are voxel values and must match exactly.
        EXPECT_NEAR(stats.value(QStringLiteral("mean")).toDouble(), expected->mean, 1e-6);
        EXPECT_NEAR(stats.value(QStringLiteral("stdDev")).toDouble(), expected->stdDev, 1e-6);
        EXPECT_DOUBLE_EQ(stats.value(QStringLiteral("min")).toDouble(), expected->min);
        EXPECT_DOUBLE_EQ(stats.value(QStringLiteral("max")).toDouble(), expected->max);
        // The labels use two decimals, as in "Mean: 40.00 HU". On failure, every line is printed
        // joined by " | ".
        EXPECT_TRUE(lines.contains(QStringLiteral("Mean: %1 HU").arg(expected->mean, 0, 'f', 2)))
            << lines.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Std Dev: %1 HU").arg(expected->stdDev, 0, 'f', 2)));
    }

    // Draws one ROI by a real drag on CT_small turned by 45° and checks it against numpy.
    template <typename Tool>
    void drawOnTurnedCtSmall(QPoint from, QPoint to)
    {
        // The tool comes from the fixture's useTool, and the drag below goes to it.
        Tool* tool = useTool<Tool>();
        ASSERT_NE(tool, nullptr);
        auto* viewport = showFile(QStringLiteral("stack-turned"), ctSmall(), QSize(640, 640));
        ASSERT_NE(viewport, nullptr);
        // Turning the camera's view-up by 45° makes screen axes diagonal to the index axes, so
        // regionOf yields a region that is not axis-aligned.
        viewport->rotateCameraViewUp(45);
        // Events are drained so that the rotation has taken effect before the drag maps canvas
        // points.
        testsupport::drainEvents();
        drag(viewport, from, to);
        // A single drag must create exactly one annotation.
        ASSERT_EQ(sm::getAllAnnotations().size(), 1);
        const AnnotationPtr annotation = sm::getAllAnnotations().first();
        EXPECT_EQ(annotation->metadata.toolName, Tool::toolName());
        expectStatsMatchNumpy(*viewport, annotation, ctSmall());
        // The composed picture is saved to the binary directory under the tool's name, for
        // inspection.
        const QImage picture = composedPicture(*viewport);
        picture.save(QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR))
                         .filePath(QStringLiteral("roi-turned-%1.png").arg(Tool::toolName())));
    }
};

TEST_F(RoiToolTest, CircleOnAUniformCtShowsItsGeometryAndFlatStatistics)
{
    CircleROITool* tool = useTool<CircleROITool>();
    ASSERT_NE(tool, nullptr);
    auto* viewport = showUniform(QStringLiteral("stack-circle-1"), 128, 0.5);
    ASSERT_NE(viewport, nullptr);

    // Radius 20 voxels of 0.5 mm.
    const AnnotationPtr circle = file(tool, *viewport, {{64, 64, 0}, {84, 64, 0}});
    // A radius of 10 mm gives area π·10² = 314.159…, shown as 314.16. A uniform slice makes mean,
    // max and min all 40 and the deviation 0.
    EXPECT_EQ(textOf(*viewport, circle),
              (QList<QString>{QStringLiteral("Radius: 10.00 mm"), QStringLiteral("Area: 314.16 mm2"),
                              QStringLiteral("Mean: 40.00 HU"), QStringLiteral("Max: 40.00 HU"),
                              QStringLiteral("Min: 40.00 HU"), QStringLiteral("Std Dev: 0.00 HU")}));
    const QVariantMap stats = statsOf(circle, *viewport);
    // The perimeter is 2π·10 = 62.83 mm.
    EXPECT_NEAR(stats.value(QStringLiteral("perimeter")).toDouble(), 62.83, 0.005);
    EXPECT_EQ(stats.value(QStringLiteral("areaUnit")).toString(), QStringLiteral("mm2"));
    EXPECT_FALSE(stats.value(QStringLiteral("isEmptyArea")).toBool());
    QList<QString> names;
    for (const QVariant& entry : stats.value(QStringLiteral("statsArray")).toList()) {
        names.append(entry.toMap().value(QStringLiteral("name")).toString());
    }
    // The stats array lists area, radius and circumference first, then more entries for 7 in all.
    EXPECT_EQ(names.mid(0, 3), (QList<QString>{QStringLiteral("area"), QStringLiteral("radius"),
                                                QStringLiteral("circumference")}));
    EXPECT_EQ(names.size(), 7);
    EXPECT_FALSE(circle->invalidated);

    // A circle with its rim on its centre covers one voxel and shows an empty area.
    const AnnotationPtr dot = file(tool, *viewport, {{30.3, 30.6, 0}, {30.3, 30.6, 0}});
    // The radius and area are zero, yet the mean still reads 40 HU from the single voxel covered.
    EXPECT_EQ(textOf(*viewport, dot).mid(0, 3),
              (QList<QString>{QStringLiteral("Radius: 0.00 mm"), QStringLiteral("Area: 0.00 mm2"),
                              QStringLiteral("Mean: 40.00 HU")}));
    EXPECT_TRUE(statsOf(dot, *viewport).value(QStringLiteral("isEmptyArea")).toBool());
}

TEST_F(RoiToolTest, CircleDrawnByDragFollowsTheRimAndMovesWhole)
{
    CircleROITool* tool = useTool<CircleROITool>();
    ASSERT_NE(tool, nullptr);
    auto* viewport = showUniform(QStringLiteral("stack-circle-2"), 128, 0.5, QSize(640, 640));
    ASSERT_NE(viewport, nullptr);
    // Index points are turned into integer canvas points, so a drag can land up to about half a
    // canvas unit off the index target.
    const QPoint centre = canvasOf(*viewport, {64, 64, 0});
    const QPoint rim = canvasOf(*viewport, {84, 64, 0});
    drag(viewport, centre, rim);
    ASSERT_EQ(sm::getAllAnnotations().size(), 1);
    const AnnotationPtr circle = sm::getAllAnnotations().first();
    EXPECT_EQ(circle->metadata.toolName, QStringLiteral("CircleROI"));
    // The fixture's log holds one "completed:" entry per finished drawing or edit.
    EXPECT_EQ(log.entries.filter(QStringLiteral("completed:")).size(), 1);
    // The lambda drains events before reading, so the stats reflect the latest edit.
    const auto radius = [&] {
        testsupport::drainEvents();
        return statsOf(circle, *viewport).value(QStringLiteral("radius")).toDouble();
    };
    // Twenty voxels of 0.5 mm give 10 mm. The 0.25 tolerance absorbs the rounding to canvas
    // points.
    EXPECT_NEAR(radius(), 10.0, 0.25);
    // The text box stays clear of the circle's square.
    const double r = rim.x() - centre.x();
    const QRectF square(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    const auto& box = circle->data.handles.textBox.worldBoundingBox;
    const QRectF text(*viewport->worldToCanvas(box.topLeft), *viewport->worldToCanvas(box.bottomRight));
    // This checks that the text box does not overlap the circle's bounding square on the canvas.
    EXPECT_FALSE(text.normalized().intersects(square)) << text.x() << "," << text.y() << " " << square.x();
    composedPicture(*viewport).save(
        QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(QStringLiteral("roi-circle-drawn.png")));
    const QVariantMap stats = statsOf(circle, *viewport);
    EXPECT_DOUBLE_EQ(stats.value(QStringLiteral("mean")).toDouble(), 40.0);

    // The rim drags the radius; a press inside, away from the rim, moves the circle whole.
    drag(viewport, rim, canvasOf(*viewport, {94, 64, 0}));
    // Moving the rim to index x 94 makes the radius 30 voxels, which is 15 mm.
    EXPECT_NEAR(radius(), 15.0, 0.25);
    const Vec3 before = *viewport->worldToIndex(circle->data.handles.points[0]);
    // The press at (60, 60) is about 5.7 voxels from the centre and far inside the 30-voxel rim,
    // so it grabs the whole circle instead of a handle.
    drag(viewport, canvasOf(*viewport, {60, 60, 0}), canvasOf(*viewport, {50, 60, 0}));
    const Vec3 after = *viewport->worldToIndex(circle->data.handles.points[0]);
    // The centre moves −10 voxels in i and stays put in j. The 0.45 voxel tolerance covers the
    // integer canvas points.
    EXPECT_NEAR(after[0] - before[0], -10, 0.45);
    EXPECT_NEAR(after[1] - before[1], 0, 0.45);
    EXPECT_NEAR(radius(), 15.0, 0.25);
    EXPECT_EQ(sm::getAllAnnotations().size(), 1);
}

TEST_F(RoiToolTest, RectangleAndEllipseAreasInMillimetres)
{
    RectangleROITool* rectangles = useTool<RectangleROITool>();
    ASSERT_NE(rectangles, nullptr);
    // This ellipse tool is built locally rather than through useTool, so its text is requested
    // directly below.
    EllipticalROITool ellipses{render::tools::ToolProps{EllipticalROITool::toolName(), {}, {}}};
    auto* viewport = showUniform(QStringLiteral("stack-rect-1"), 128, 0.5);
    ASSERT_NE(viewport, nullptr);

    // 40×20 voxels of 0.5 mm; corners 0 and 3 opposite.
    const AnnotationPtr rect = file(rectangles, *viewport, {{40, 40, 0}, {80, 40, 0}, {40, 60, 0}, {80, 60, 0}});
    // 40 × 20 voxels at 0.5 mm give 20 mm × 10 mm = 200 mm².
    EXPECT_EQ(textOf(*viewport, rect),
              (QList<QString>{QStringLiteral("Area: 200.00 mm2"), QStringLiteral("Mean: 40.00 HU"),
                              QStringLiteral("Max: 40.00 HU"), QStringLiteral("Min: 40.00 HU"),
                              QStringLiteral("Std Dev: 0.00 HU")}));
    // The rectangle has 4 stats entries, against the circle's 7.
    EXPECT_EQ(statsOf(rect, *viewport).value(QStringLiteral("statsArray")).toList().size(), 4);

    // Top, bottom, left and right ends: 20×10 voxels across.
    const AnnotationPtr ellipse =
        file(&ellipses, *viewport, {{50, 45, 0}, {50, 55, 0}, {40, 50, 0}, {60, 50, 0}});
    render::tools::triggerAnnotationRenderForViewportIds({viewport->id()});
    EXPECT_EQ(ellipse->metadata.toolName, QStringLiteral("EllipticalROI"));
    const QList<QString> lines = ellipses.textLines(ellipse, viewport);
    ASSERT_FALSE(lines.isEmpty());
    // The semi-axes are 10 and 5 voxels, that is 5 mm and 2.5 mm, so the area is π·5·2.5 = 39.27
    // mm².
    EXPECT_EQ(lines.first(), QStringLiteral("Area: 39.27 mm2"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Mean: 40.00 HU")));
}

TEST_F(RoiToolTest, EllipseGrowsAboutThePressAndItsHandlesKeepTheCentre)
{
    EllipticalROITool* tool = useTool<EllipticalROITool>();
    ASSERT_NE(tool, nullptr);
    auto* viewport = showUniform(QStringLiteral("stack-ellipse-1"), 128, 0.5, QSize(640, 640));
    ASSERT_NE(viewport, nullptr);
    const QPoint press(260, 300);
    // Dragging up-left gives the same ellipse as down-right: both semi-axes are distances.
    drag(viewport, press, press + QPoint(-30, -20));
    ASSERT_EQ(sm::getAllAnnotations().size(), 1);
    const AnnotationPtr ellipse = sm::getAllAnnotations().first();
    const auto canvas = [&] {
        QList<QPointF> c;
        for (const Vec3& point : ellipse->data.handles.points) c.append(*viewport->worldToCanvas(point));
        return c;
    };
    const QList<QPointF> drawn = canvas();
    const QList<QPointF> expected{press + QPoint(0, -20), press + QPoint(0, 20), press + QPoint(-30, 0),
                                  press + QPoint(30, 0)};
    // A tolerance of 1e-6 holds because the handles go from canvas to world and back through exact
    // mappings.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(drawn[i].x(), expected[i].x(), 1e-6) << i;
        EXPECT_NEAR(drawn[i].y(), expected[i].y(), 1e-6) << i;
    }

    // The top handle moved up by 10 and right by 5: 10 more at each end vertically, 5 more at
    // each side horizontally, the centre held.
    drag(viewport, press + QPoint(0, -20), press + QPoint(5, -30));
    const QList<QPointF> edited = canvas();
    // The top and bottom handles land at ±30, so the vertical semi-axis grows from 20 to 30 about
    // the held centre.
    EXPECT_NEAR(edited[0].y(), press.y() - 30, 1e-6);
    EXPECT_NEAR(edited[1].y(), press.y() + 30, 1e-6);
    // The left and right handles land at ±35, so the horizontal semi-axis grows by the 5-unit
    // sideways move.
    EXPECT_NEAR(edited[2].x(), press.x() - 35, 1e-6);
    EXPECT_NEAR(edited[3].x(), press.x() + 35, 1e-6);
    EXPECT_NEAR(edited[0].x(), press.x(), 1e-6);
    // Two "completed:" entries are expected: one for drawing and one for the handle edit.
    EXPECT_EQ(log.entries.filter(QStringLiteral("completed:")).size(), 2);

    // Inside, away from the outline, the press moves the whole ellipse.
    drag(viewport, press, press + QPoint(40, 0));
    // The whole ellipse shifts by 40, so the top handle's x follows the centre.
    EXPECT_NEAR(canvas()[0].x(), press.x() + 40, 1e-6);
    EXPECT_EQ(sm::getAllAnnotations().size(), 1);
}

TEST_F(RoiToolTest, RectangleDrawnBackwardsStaysARectangle)
{
    RectangleROITool* tool = useTool<RectangleROITool>();
    ASSERT_NE(tool, nullptr);
    auto* viewport = showUniform(QStringLiteral("stack-rect-2"), 128, 0.5, QSize(640, 640));
    ASSERT_NE(viewport, nullptr);
    // Corner 3 dragged to the upper left of corner 0.
    const QPoint from(330, 340);
    // Dragging from (330, 340) to (250, 290) ends above and to the left of the start.
    const QPoint to(250, 290);
    drag(viewport, from, to);
    ASSERT_EQ(sm::getAllAnnotations().size(), 1);
    const AnnotationPtr rect = sm::getAllAnnotations().first();
    QList<QPointF> c;
    for (const Vec3& point : rect->data.handles.points) c.append(*viewport->worldToCanvas(point));
    // Corners 0 and 1 share y, 1 and 3 share x, 0 and 2 share x, and 2 and 3 share y, whichever
    // way the drag went.
    EXPECT_NEAR(c[1].y(), c[0].y(), 1e-6);
    EXPECT_NEAR(c[1].x(), c[3].x(), 1e-6);
    EXPECT_NEAR(c[2].x(), c[0].x(), 1e-6);
    EXPECT_NEAR(c[2].y(), c[3].y(), 1e-6);
    // The text lines are requested before the stats are read, as in expectStatsMatchNumpy.
    textOf(*viewport, rect);
    const QVariantMap stats = statsOf(rect, *viewport);
    EXPECT_GT(stats.value(QStringLiteral("area")).toDouble(), 0.0);
    // 80×50 canvas units: the area in mm² is that divided by the squared canvas units per mm.
    const double unitsPerMm = (*viewport->worldToCanvas({10, 0, 0}) - *viewport->worldToCanvas({0, 0, 0})).x() / 10;
    // 80 × 50 canvas units over (units per mm)² give the area in mm².
    EXPECT_NEAR(stats.value(QStringLiteral("area")).toDouble(), 80.0 * 50.0 / (unitsPerMm * unitsPerMm), 1e-6);
    EXPECT_DOUBLE_EQ(stats.value(QStringLiteral("mean")).toDouble(), 40.0);
}

TEST_F(RoiToolTest, CtSmallStatisticsMatchNumpyOverTheSameVoxels)
{
    const QString path = ctSmall();
    ASSERT_FALSE(path.isEmpty());
    RectangleROITool* rectangles = useTool<RectangleROITool>();
    ASSERT_NE(rectangles, nullptr);
    // The circle and ellipse tools are local instances, so their text is requested directly below.
    CircleROITool circles{render::tools::ToolProps{CircleROITool::toolName(), {}, {}}};
    EllipticalROITool ellipses{render::tools::ToolProps{EllipticalROITool::toolName(), {}, {}}};
    auto* viewport = showFile(QStringLiteral("stack-ctsmall-1"), path);
    ASSERT_NE(viewport, nullptr);

    // Off-grid geometry, so that no voxel centre lies on a border.
    const AnnotationPtr circle = file(&circles, *viewport, {{60.3, 70.2, 0}, {75.67, 70.2, 0}});
    const AnnotationPtr rect =
        file(rectangles, *viewport, {{30.4, 40.6, 0}, {75.7, 40.6, 0}, {30.4, 60.2, 0}, {75.7, 60.2, 0}});
    const AnnotationPtr ellipse =
        file(&ellipses, *viewport, {{64.2, 46.1, 0}, {64.2, 71.3, 0}, {43.9, 58.7, 0}, {84.5, 58.7, 0}});
    // Only the active tool draws; the others are measured directly.
    EXPECT_EQ(textOf(*viewport, rect).first(), QStringLiteral("Area: %1 mm2").arg(
                                                    statsOf(rect, *viewport).value(QStringLiteral("area")).toDouble(),
                                                    0, 'f', 2));
    // The text results are discarded; the calls come before statsOf, as elsewhere in this file.
    circles.textLines(circle, viewport);
    ellipses.textLines(ellipse, viewport);
    for (const AnnotationPtr& annotation : {circle, rect, ellipse}) {
        const std::optional<NumpyStats> expected = numpyStats(path, regionOfAnnotation(*viewport, annotation));
        ASSERT_TRUE(expected);
        const QVariantMap stats = statsOf(annotation, *viewport);
        SCOPED_TRACE(annotation->metadata.toolName.toStdString());
        // The regions here are larger than in the turned views, so more than 100 voxels must fall
        // inside.
        EXPECT_GT(expected->count, 100);
        EXPECT_NEAR(stats.value(QStringLiteral("mean")).toDouble(), expected->mean, 1e-6);
        EXPECT_NEAR(stats.value(QStringLiteral("stdDev")).toDouble(), expected->stdDev, 1e-6);
        EXPECT_DOUBLE_EQ(stats.value(QStringLiteral("min")).toDouble(), expected->min);
        EXPECT_DOUBLE_EQ(stats.value(QStringLiteral("max")).toDouble(), expected->max);
        // CT_small is a CT image, so its statistics are reported in HU.
        EXPECT_EQ(stats.value(QStringLiteral("modalityUnit")).toString(), QStringLiteral("HU"));
    }
}

TEST_F(RoiToolTest, CircleOnAViewTurned45DegreesMatchesNumpy)
{
    // The rim sits (80, 30) canvas units from the press, a radius of about 85.4 units.
    drawOnTurnedCtSmall<CircleROITool>(QPoint(300, 340), QPoint(380, 370));
}

TEST_F(RoiToolTest, EllipseOnAViewTurned45DegreesMatchesNumpy)
{
    // Growing about the press, this drag gives semi-axes of 110 and 70 canvas units.
    drawOnTurnedCtSmall<EllipticalROITool>(QPoint(320, 300), QPoint(430, 370));
}

TEST_F(RoiToolTest, RectangleOnAViewTurned45DegreesMatchesNumpy)
{
    // The opposite corners span 190 × 130 canvas units, and the turned view makes their index
    // region diagonal.
    drawOnTurnedCtSmall<RectangleROITool>(QPoint(220, 240), QPoint(410, 370));
}

} // namespace
