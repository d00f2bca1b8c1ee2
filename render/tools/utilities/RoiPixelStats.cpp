/*
 * Measures what an ROI holds. It derives the per-axis scales that turn index distances into
 * calibrated lengths, clamps a box spanned by two continuous index corners to the image, and walks
 * that box voxel by voxel for count, mean, extremes and standard deviation. makeClampedBounds
 * feeds its box to calculateRoiPixelStats, whose result insertRoiPixelStats merges into a tool's
 * cached statistics map as keyed scalars plus appended descriptive entries. No state is kept
 * between calls.
 */
#include "render/tools/utilities/RoiPixelStats.h"

#include "render/core/RenderingRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace render::tools::utilities {

namespace {

// Zero, negative and NaN spacings become 1, since NaN > 0 is false, so the divisions below never
// divide by zero.
double positiveOrOne(double spacing)
{
    return spacing > 0.0 ? spacing : 1.0;
}

// Every entry carries the same five keys and the type "Scalar".
QVariant statsEntry(const QString& name, const QString& label, double value, const QString& unit)
{
    return QVariantMap{
        {QStringLiteral("name"), name},
        {QStringLiteral("label"), label},
        {QStringLiteral("value"), value},
        {QStringLiteral("unit"), unit},
        {QStringLiteral("type"), QStringLiteral("Scalar")},
    };
}

// "HU" for CT; for PT "SUV", "unitless" or "raw" by the pre-scaling; else empty.
QString modalityUnitForImage(const render::core::IImageData& image)
{
    if (image.modality == QLatin1String("CT")) return QStringLiteral("HU");
    if (image.modality != QLatin1String("PT")) return QString();
    const auto& preScale = image.scaling;
    if (!preScale || !preScale->scaled) return QStringLiteral("raw");
    if (preScale->scalingParameters && preScale->scalingParameters->suvbw) return QStringLiteral("SUV");
    return QStringLiteral("unitless");
}

} // namespace

CalibratedLengthUnitsAndScale getCalibratedLengthUnitsAndScale(const render::core::IImageData& image,
                                                               const QList<IndexPoint>&)
{
    CalibratedLengthUnitsAndScale result;
    // The unit follows hasPixelSpacing alone; a calibration changes the scales but not the unit.
    result.unit = image.hasPixelSpacing ? QStringLiteral("mm") : QStringLiteral("px");
    const auto& calibration = image.calibration;
    // A missing or non-positive calibration scale counts as 1. Example: spacing 0.5 and no
    // calibration give scaleX 2, so 10 index steps measure 10 / 2 = 5 mm; a scale of 2 makes
    // scaleX 4.
    const double factor = calibration && calibration->scale && *calibration->scale > 0.0 ? *calibration->scale : 1.0;
    const double spacingX =
        calibration && calibration->columnPixelSpacing ? *calibration->columnPixelSpacing : image.spacing[0];
    const double spacingY = calibration && calibration->rowPixelSpacing ? *calibration->rowPixelSpacing : image.spacing[1];
    result.scaleX = factor / positiveOrOne(spacingX);
    result.scaleY = factor / positiveOrOne(spacingY);
    // Calibration can replace only the column and row spacing; the slice axis always uses the
    // image spacing.
    result.scaleZ = factor / positiveOrOne(image.spacing[2]);
    return result;
}

std::optional<RoiIndexBounds> makeClampedBounds(const render::core::IImageData& image, const IndexPoint& corner1,
                                                const IndexPoint& corner2)
{
    const auto& dimensions = image.dimensions;
    // An image with no voxels along any axis gives no box.
    if (dimensions[0] < 1 || dimensions[1] < 1 || dimensions[2] < 1) return std::nullopt;
    std::array<int, 6> bounds{};
    for (int axis = 0; axis < 3; ++axis) {
        // Compared as doubles: a corner far outside the image must not overflow an int, and
        // a corner that is not a number gives no box.
        const double low = std::floor(std::min(corner1[axis], corner2[axis]));
        const double high = std::floor(std::max(corner1[axis], corner2[axis]));
        if (!std::isfinite(low) || !std::isfinite(high)) return std::nullopt;
        // Example with 10 voxels along x: corners 2.7 and -3.2 floor to 2 and -4 and clamp to
        // 0..2. Corners 12 and 15 start past index 9 and give no box.
        if (high < 0.0 || low >= double(dimensions[axis])) return std::nullopt;
        bounds[2 * axis] = int(std::max(0.0, low));
        bounds[2 * axis + 1] = int(std::min(double(dimensions[axis] - 1), high));
    }
    return RoiIndexBounds{bounds[0], bounds[1], bounds[2], bounds[3], bounds[4], bounds[5]};
}

std::optional<RoiPixelStats> calculateRoiPixelStats(const render::core::IImageData& image,
                                                    const RoiIndexBounds& bounds, const RoiInsideTest& isInside)
{
    // Only the z and y order is checked here. An xMin above xMax runs no inner loop, counts
    // nothing and ends in the empty result below.
    if (!image.scalarValueAt || bounds.zMin > bounds.zMax || bounds.yMin > bounds.yMax) return std::nullopt;
    qint64 count = 0;
    double mean = 0.0;
    double squaredDeviations = 0.0;
    double maximum = -std::numeric_limits<double>::infinity();
    double minimum = std::numeric_limits<double>::infinity();
    // Loop counters are 64-bit so that a bound of INT_MAX still ends the loop.
    for (qint64 z = bounds.zMin; z <= bounds.zMax; ++z) {
        for (qint64 y = bounds.yMin; y <= bounds.yMax; ++y) {
            for (qint64 x = bounds.xMin; x <= bounds.xMax; ++x) {
                // With no inside test, every voxel of the box is admitted; the test receives the
                // integer index as doubles.
                if (isInside && !isInside({double(x), double(y), double(z)})) continue;
                const std::optional<double> value = image.scalarValueAt(int(x), int(y), int(z));
                // Voxels without a value and NaN values are skipped; infinities are counted.
                if (!value || std::isnan(*value)) continue;
                const double v = *value;
                ++count;
                // Welford update: for values 2 then 4, mean goes to 2 then 3 and squaredDeviations
                // to 0 then 2 × (4 − 3) = 2, so stdDev below is √(2/2) = 1.
                const double delta = v - mean;
                mean += delta / double(count);
                squaredDeviations += delta * (v - mean);
                if (v > maximum) maximum = v;
                if (v < minimum) minimum = v;
            }
        }
    }
    if (count == 0) return std::nullopt;

    RoiPixelStats stats;
    stats.count = count;
    stats.mean = mean;
    stats.max = maximum;
    stats.min = minimum;
    stats.stdDev = std::sqrt(squaredDeviations / double(count));
    // The unit comes from the image and is copied into every entry.
    stats.modalityUnit = modalityUnitForImage(image);
    stats.statsArray = {
        statsEntry(QStringLiteral("mean"), QStringLiteral("Mean Pixel"), stats.mean, stats.modalityUnit),
        statsEntry(QStringLiteral("max"), QStringLiteral("Max Pixel"), stats.max, stats.modalityUnit),
        statsEntry(QStringLiteral("min"), QStringLiteral("Min Pixel"), stats.min, stats.modalityUnit),
        statsEntry(QStringLiteral("stdDev"), QStringLiteral("Standard Deviation"), stats.stdDev, stats.modalityUnit),
    };
    return stats;
}

// Scalar keys are overwritten while statsArray is appended to, so a second call leaves eight
// entries with the older four first.
void insertRoiPixelStats(QMap<QString, QVariant>& cachedStats, const RoiPixelStats& stats)
{
    QList<QVariant> entries = cachedStats.value(QStringLiteral("statsArray")).toList();
    entries.append(stats.statsArray);
    cachedStats.insert(QStringLiteral("mean"), stats.mean);
    cachedStats.insert(QStringLiteral("max"), stats.max);
    cachedStats.insert(QStringLiteral("min"), stats.min);
    cachedStats.insert(QStringLiteral("stdDev"), stats.stdDev);
    cachedStats.insert(QStringLiteral("modalityUnit"), stats.modalityUnit);
    cachedStats.insert(QStringLiteral("statsArray"), entries);
}

} // namespace render::tools::utilities
