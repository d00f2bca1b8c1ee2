/*
 * Checks the ROI statistics helpers against hand-worked numbers and, in the last test, against
 * numpy. getCalibratedLengthUnitsAndScale derives a length unit and per-axis scales from spacing
 * and calibration. makeClampedBounds turns two continuous index corners into an inclusive integer
 * box inside the image. calculateRoiPixelStats walks that box, asking an optional inside test and
 * skipping NaN voxels, to give count, mean, population deviation, min, max and a modality unit.
 * insertRoiPixelStats merges the result into a tool's stats map, while imageWith builds synthetic
 * images from a captured value list and describe prints a box for comparison.
 */
#include "render/tools/utilities/RoiPixelStats.h"

#include "render/core/RenderingRecords.h"
#include "tests/render/StackViewportTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace render::tools::utilities;
using render::core::IImageData;

namespace {

// A width x height x depth image whose voxel values come from a list, x fastest.
IImageData imageWith(int width, int height, int depth, QList<double> values = {})
{
    IImageData image;
    image.dimensions = {width, height, depth};
    // An empty list means a uniform image of ones, one value per voxel.
    if (values.isEmpty()) values.fill(1.0, qsizetype(width) * height * depth);
    image.scalarValueAt = [width, height, depth, values](int x, int y, int z) -> std::optional<double> {
        if (x < 0 || y < 0 || z < 0 || x >= width || y >= height || z >= depth) return std::nullopt;
        // Row-major with x fastest: in the 4 x 2 image used below, (x 2, y 1, z 0) reads index (0
        // * 2 + 1) * 4 + 2 = 6, the value 7.
        return values.at((qsizetype(z) * height + y) * width + x);
    };
    return image;
}

std::string describe(const std::optional<RoiIndexBounds>& b)
{
    // Prints the inclusive bounds as one line so each case compares with a single string.
    if (!b) return "none";
    return QStringLiteral("x %1..%2 y %3..%4 z %5..%6")
        .arg(b->xMin).arg(b->xMax).arg(b->yMin).arg(b->yMax).arg(b->zMin).arg(b->zMax).toStdString();
}

} // namespace

TEST(RoiPixelStats, UnitsAndScalesFollowSpacingAndCalibration)
{
    IImageData image = imageWith(4, 4, 1);
    image.spacing = {0.5, 2.0, 0.0};
    image.hasPixelSpacing = false;
    // Each scale is the reciprocal of its spacing, 1 / 0.5 = 2 and 1 / 2 = 0.5, although the unit
    // stays px without pixel spacing.
    auto units = getCalibratedLengthUnitsAndScale(image, {{1, 2, 0}});
    EXPECT_EQ(units.unit, QStringLiteral("px")); // and still the spacing values below
    EXPECT_EQ(units.scaleX, 2.0);
    EXPECT_EQ(units.scaleY, 0.5);
    EXPECT_EQ(units.scaleZ, 1.0); // spacing 0 counts as 1

    image.hasPixelSpacing = true;
    // Calibration row and column spacings replace the y and x spacings, and a positive scale
    // multiplies both: column 0.25 with scale 3 gives x 3 / 0.25 = 12 and y 3 * 0.5 = 1.5. A zero,
    // negative or absent scale is ignored, and the case with a negative row and NaN column spacing
    // gives 1 on both axes.
    const struct {
        std::optional<double> row;
        std::optional<double> column;
        std::optional<double> scale;
        double scaleX;
        double scaleY;
    } cases[] = {
        {std::nullopt, std::nullopt, 0.0, 2.0, 0.5},
        {std::nullopt, std::nullopt, -3.0, 2.0, 0.5},
        {std::nullopt, std::nullopt, std::nullopt, 2.0, 0.5},
        {4.0, std::nullopt, std::nullopt, 2.0, 0.25}, // only a row spacing: y replaced, x kept
        {std::nullopt, 0.25, 3.0, 12.0, 1.5},
        {-1.0, std::numeric_limits<double>::quiet_NaN(), std::nullopt, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        image.calibration = render::core::IImageCalibration{c.row, c.column, c.scale, {}};
        units = getCalibratedLengthUnitsAndScale(image);
        EXPECT_EQ(units.unit, QStringLiteral("mm"));
        EXPECT_EQ(units.scaleX, c.scaleX);
        EXPECT_EQ(units.scaleY, c.scaleY);
        EXPECT_GT(units.scaleZ, 0.0);
    }
}

TEST(RoiPixelStats, BoundsTakeEveryVoxelCentreBetweenTheCornersInsideTheImage)
{
    const IImageData image = imageWith(10, 10, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        IndexPoint a;
        IndexPoint b;
        const char* expected;
    } cases[] = {
        {{2.6, 3.2, 0.0}, {7.4, 9.9, 0.0}, "x 2..7 y 3..9 z 0..0"},
        {{7.4, 9.9, 0.0}, {2.6, 3.2, 0.0}, "x 2..7 y 3..9 z 0..0"}, // either order
        {{-3.5, -0.2, -1.0}, {4.0, 2.0, 0.0}, "x 0..4 y 0..2 z 0..0"},
        {{5.0, 5.0, 0.0}, {14.0, 30.5, 3.0}, "x 5..9 y 5..9 z 0..0"},
        {{-4.0, 2.0, 0.0}, {-0.5, 3.0, 0.0}, "none"}, // wholly left of the image
        {{10.0, 2.0, 0.0}, {12.0, 3.0, 0.0}, "none"}, // wholly beyond it
        {{2.0, 2.0, 1.0}, {3.0, 3.0, 1.0}, "none"},
        // Far-away and undefined corners neither overflow nor make a box.
        {{-1e300, -1e12, 0.0}, {1e300, 1e12, 0.0}, "x 0..9 y 0..9 z 0..0"},
        {{nan, 2.0, 0.0}, {3.0, 3.0, 0.0}, "none"},
        {{1.0, 2.0, 0.0}, {3.0, std::numeric_limits<double>::infinity(), 0.0}, "none"},
    };
    // Traced on the cases: each corner coordinate rounds down (2.6 to 2, 9.9 to 9, -0.5 to -1),
    // the corners are ordered, and the box is clamped to 0 .. size - 1. If nothing is left on an
    // axis, as for x -4 .. -1, x 10 .. 12 or z 1 in a depth-1 image, there is no box. NaN or
    // infinite corners give none, while huge finite ones clamp.
    for (const auto& c : cases) {
        EXPECT_EQ(describe(makeClampedBounds(image, c.a, c.b)), c.expected)
            << c.a[0] << "," << c.a[1] << "," << c.a[2] << " / " << c.b[0] << "," << c.b[1] << "," << c.b[2];
    }
    // An image with a zero dimension, or one with default data, yields no box.
    EXPECT_FALSE(makeClampedBounds(imageWith(0, 10, 1), {0, 0, 0}, {1, 1, 0}));
    EXPECT_FALSE(makeClampedBounds(IImageData{}, {0, 0, 0}, {1, 1, 0}));
}

TEST(RoiPixelStats, WelfordMeanAndPopulationDeviation)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Row 0: 1 2 3 4; row 1: 5 NaN 7 8.
    IImageData image = imageWith(4, 2, 1, {1, 2, 3, 4, 5, nan, 7, 8});
    image.modality = QStringLiteral("CT");

    // Bounds read xMin, xMax, yMin, yMax, zMin, zMax, all inclusive, so this is row 0: mean 2.5
    // and squared deviations 2.25 + 0.25 + 0.25 + 2.25 = 5, divided by the count 4, give variance
    // 1.25.
    auto stats = calculateRoiPixelStats(image, {0, 3, 0, 0, 0, 0});
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->count, 4);
    EXPECT_DOUBLE_EQ(stats->mean, 2.5);
    EXPECT_NEAR(stats->stdDev, 1.1180339887, 1e-9) << "population, not the sample 1.2910";
    EXPECT_EQ(stats->max, 4.0);
    EXPECT_EQ(stats->min, 1.0);
    EXPECT_EQ(stats->modalityUnit, QStringLiteral("HU"));

    // One voxel, x 2 and y 1, gives a deviation of exactly 0.
    stats = calculateRoiPixelStats(image, {2, 2, 1, 1, 0, 0});
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->count, 1);
    EXPECT_EQ(stats->mean, 7.0);
    EXPECT_EQ(stats->stdDev, 0.0);

    // The NaN voxel and those the inside test rejects count nowhere.
    stats = calculateRoiPixelStats(image, {0, 3, 0, 1, 0, 0}, [](const IndexPoint& p) { return p[0] != 3.0; });
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->count, 5);
    EXPECT_DOUBLE_EQ(stats->mean, 18.0 / 5.0);
    EXPECT_EQ(stats->max, 7.0);

    // Nothing counted, no accessor or an empty box: no statistics.
    EXPECT_FALSE(calculateRoiPixelStats(image, {0, 3, 0, 1, 0, 0}, [](const IndexPoint&) { return false; }));
    // The only voxel in this box is the NaN one, so nothing is counted; the next three boxes have
    // yMin, zMin or xMin above the matching maximum.
    EXPECT_FALSE(calculateRoiPixelStats(image, {1, 1, 1, 1, 0, 0}));
    EXPECT_FALSE(calculateRoiPixelStats(image, {0, 3, 1, 0, 0, 0}));
    EXPECT_FALSE(calculateRoiPixelStats(image, {0, 3, 0, 1, 1, 0}));
    EXPECT_FALSE(calculateRoiPixelStats(image, {3, 0, 0, 1, 0, 0}));
    IImageData blind = image;
    blind.scalarValueAt = nullptr;
    // Without a value accessor no voxel can be read, so there are no statistics.
    EXPECT_FALSE(calculateRoiPixelStats(blind, {0, 3, 0, 1, 0, 0}));
}

TEST(RoiPixelStats, ModalityUnits)
{
    using render::cache::PreScale;
    using render::cache::ScalingParameters;
    // The two parameter sets differ only in the fourth field, and only its presence turns PT into
    // SUV below.
    const ScalingParameters withBodyWeight{QStringLiteral("PT"), 1.0, 0.0, 0.00042};
    const ScalingParameters withoutBodyWeight{QStringLiteral("PT"), 1.0, 0.0, std::nullopt};
    // Units follow the exact modality text: CT gives HU, lowercase ct and MR give nothing. PT
    // gives SUV only when both PreScale flags are true and the scaling has its fourth value,
    // unitless when the flags are true but that value or the scaling is missing, and raw when the
    // second flag is false or there is no PreScale.
    const struct {
        const char* modality;
        std::optional<PreScale> preScale;
        const char* unit;
    } cases[] = {
        {"CT", std::nullopt, "HU"},
        {"PT", PreScale{true, true, withBodyWeight}, "SUV"},
        {"PT", PreScale{true, true, withoutBodyWeight}, "unitless"},
        {"PT", PreScale{true, true, std::nullopt}, "unitless"},
        {"PT", PreScale{true, false, withBodyWeight}, "raw"},
        {"PT", std::nullopt, "raw"},
        {"MR", PreScale{true, true, withBodyWeight}, ""},
        {"ct", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        IImageData image = imageWith(1, 1, 1);
        image.modality = QString::fromLatin1(c.modality);
        image.scaling = c.preScale;
        // A one-voxel box on the one-voxel image, so only the unit varies between cases.
        const auto stats = calculateRoiPixelStats(image, {0, 0, 0, 0, 0, 0});
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->modalityUnit, QString::fromLatin1(c.unit)) << c.modality;
        for (const QVariant& entry : stats->statsArray) {
            EXPECT_EQ(entry.toMap().value(QStringLiteral("unit")).toString(), QString::fromLatin1(c.unit));
        }
    }
}

TEST(RoiPixelStats, InsertionAppendsFourEntriesAndSetsTheValues)
{
    IImageData image = imageWith(4, 1, 1, {1, 2, 3, 4});
    image.modality = QStringLiteral("PT");
    const auto stats = calculateRoiPixelStats(image, {0, 3, 0, 0, 0, 0});
    ASSERT_TRUE(stats);
    ASSERT_EQ(stats->statsArray.size(), 4);
    const char* names[] = {"mean", "max", "min", "stdDev"};
    const char* labels[] = {"Mean Pixel", "Max Pixel", "Min Pixel", "Standard Deviation"};
    const double values[] = {2.5, 4.0, 1.0, std::sqrt(1.25)};
    for (int i = 0; i < 4; ++i) {
        const QVariantMap entry = stats->statsArray[i].toMap();
        // The map's keys come back sorted, and each entry holds exactly these five.
        EXPECT_EQ(QStringList(entry.keys()),
                  (QStringList{"label", "name", "type", "unit", "value"}));
        EXPECT_EQ(entry.value(QStringLiteral("name")).toString(), QString::fromLatin1(names[i]));
        EXPECT_EQ(entry.value(QStringLiteral("label")).toString(), QString::fromLatin1(labels[i]));
        EXPECT_NEAR(entry.value(QStringLiteral("value")).toDouble(), values[i], 1e-12);
        EXPECT_EQ(entry.value(QStringLiteral("unit")).toString(), QStringLiteral("raw"));
        EXPECT_EQ(entry.value(QStringLiteral("type")).toString(), QStringLiteral("Scalar"));
    }

    QMap<QString, QVariant> empty;
    // Into a map without statsArray the four entries become a new list, and each value plus
    // modalityUnit becomes a top-level key.
    insertRoiPixelStats(empty, *stats);
    EXPECT_EQ(empty.value(QStringLiteral("statsArray")).toList().size(), 4);
    EXPECT_EQ(empty.value(QStringLiteral("mean")).toDouble(), 2.5);
    EXPECT_EQ(empty.value(QStringLiteral("modalityUnit")).toString(), QStringLiteral("raw"));

    const QVariantMap area{{QStringLiteral("name"), QStringLiteral("area")}, {QStringLiteral("type"), QStringLiteral("Area")}};
    QMap<QString, QVariant> circle{{QStringLiteral("statsArray"), QVariantList{area, area, area}},
                                   {QStringLiteral("area"), 12.0},
                                   {QStringLiteral("mean"), 99.0}};
    // An existing statsArray keeps its three entries in front with the four new ones appended;
    // top-level keys already present are overwritten only where the statistics name them.
    insertRoiPixelStats(circle, *stats);
    const QVariantList entries = circle.value(QStringLiteral("statsArray")).toList();
    ASSERT_EQ(entries.size(), 7);
    EXPECT_EQ(entries[2].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("area"));
    EXPECT_EQ(entries[3].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("mean"));
    EXPECT_EQ(circle.value(QStringLiteral("area")).toDouble(), 12.0); // the tool's own keys stay
    EXPECT_EQ(circle.value(QStringLiteral("mean")).toDouble(), 2.5);
    EXPECT_EQ(circle.value(QStringLiteral("stdDev")).toDouble(), std::sqrt(1.25));
}

// CT_small in a shown stack viewport: an elliptical region's statistics equal numpy's over the
// same rescaled pixels as pydicom reads them.
TEST(RoiPixelStatsOnCtSmall, MatchesNumpyOnTheRescaledPixels)
{
    REQUIRE_OPENGL();
    const QString path = testsupport::pydicomFile(QStringLiteral("CT_small.dcm"));
    ASSERT_FALSE(path.isEmpty());
    auto viewport = stacktest::shownViewport(QStringLiteral("stack-roi-ct-small"));
    const QString imageId = stacktest::fileId(QStringLiteral("CT_small.dcm"));
    viewport->setStack({imageId}, 0);
    ASSERT_TRUE(stacktest::waitShown(*viewport, imageId));
    const auto image = viewport->getImageData();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->modality, QStringLiteral("CT"));

    // Fractional corners with z 0.2 and -0.3 round down to x 30..90, y 40..100 and z -1..0, which
    // clamps to the single slice.
    const IndexPoint cornerA{30.3, 40.7, 0.2};
    const IndexPoint cornerB{90.2, 100.5, -0.3};
    const auto bounds = makeClampedBounds(*image, cornerA, cornerB);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(describe(bounds), "x 30..90 y 40..100 z 0..0");
    // The ellipse fills the box: its centre is the corners' midpoint, (30.3 + 90.2) / 2 = 60.25
    // and (40.7 + 100.5) / 2 = 70.6, and each radius is half the span, (90.2 - 30.3) / 2 = 29.95.
    const double cx = 60.25, cy = 70.6, rx = 29.95, ry = 29.9;
    // Tests integer voxel indices, the same grid the numpy mask is built on, so both sides select
    // identical voxels.
    const auto inside = [=](const IndexPoint& p) {
        const double u = (p[0] - cx) / rx;
        const double v = (p[1] - cy) / ry;
        return u * u + v * v <= 1.0;
    };
    const auto stats = calculateRoiPixelStats(*image, *bounds, inside);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->modalityUnit, QStringLiteral("HU"));
    const auto units = getCalibratedLengthUnitsAndScale(*image);

    // Rescales the stored pixels with slope and intercept, slices the same inclusive box (end + 1,
    // since Python slices exclude the end), applies the same ellipse, and prints count, mean,
    // numpy's default population deviation, min, max and both pixel spacings as JSON.
    const char* script = R"PY(
import sys, json
import numpy as np
import pydicom
ds = pydicom.dcmread(sys.argv[1])
a = ds.pixel_array.astype(np.float64) * float(ds.RescaleSlope) + float(ds.RescaleIntercept)
x0, x1, y0, y1 = 30, 90, 40, 100
cx, cy, rx, ry = 60.25, 70.6, 29.95, 29.9
ys, xs = np.mgrid[y0:y1 + 1, x0:x1 + 1].astype(np.float64)
mask = ((xs - cx) / rx) ** 2 + ((ys - cy) / ry) ** 2 <= 1.0
v = a[y0:y1 + 1, x0:x1 + 1][mask]
print(json.dumps({"count": int(v.size), "mean": float(v.mean()), "std": float(v.std()), "min": float(v.min()),
                  "max": float(v.max()), "rowSpacing": float(ds.PixelSpacing[0]), "columnSpacing": float(ds.PixelSpacing[1])}))
)PY";
    QProcess python;
    // The script runs through -c with the DICOM path as sys.argv[1].
    python.start(testsupport::systemPython(), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject numpy = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    ASSERT_FALSE(numpy.isEmpty());

    EXPECT_EQ(stats->count, numpy.value(QStringLiteral("count")).toInt());
    EXPECT_GT(stats->count, 2000);
    EXPECT_NEAR(stats->mean, numpy.value(QStringLiteral("mean")).toDouble(), 1e-9);
    EXPECT_NEAR(stats->stdDev, numpy.value(QStringLiteral("std")).toDouble(), 1e-9);
    EXPECT_EQ(stats->min, numpy.value(QStringLiteral("min")).toDouble());
    EXPECT_EQ(stats->max, numpy.value(QStringLiteral("max")).toDouble());
    EXPECT_GT(stats->max - stats->min, 100.0) << "a region with real contrast";
    EXPECT_EQ(units.unit, QStringLiteral("mm"));
    // scaleX is the reciprocal of the column spacing, PixelSpacing[1], and scaleY that of the row
    // spacing.
    EXPECT_NEAR(units.scaleX, 1.0 / numpy.value(QStringLiteral("columnSpacing")).toDouble(), 1e-9);
    EXPECT_NEAR(units.scaleY, 1.0 / numpy.value(QStringLiteral("rowSpacing")).toDouble(), 1e-9);
}
