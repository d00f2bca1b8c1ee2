#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>

namespace render::core {
struct IImageData;
}

// Length units and ROI pixel statistics shared by the measurement tools. GUI thread; no state.
namespace render::tools::utilities {

using IndexPoint = std::array<double, 3>;

// Lengths are index differences divided by these scales (index steps per unit).
struct CalibratedLengthUnitsAndScale {
    QString unit; // "mm" with pixel spacing, else "px"
    double scaleX = 1.0;
    double scaleY = 1.0;
    double scaleZ = 1.0;
};

// An inclusive box of voxel indices inside the image.
struct RoiIndexBounds {
    int xMin = 0;
    int xMax = 0;
    int yMin = 0;
    int yMax = 0;
    int zMin = 0;
    int zMax = 0;
};

struct RoiPixelStats {
    qint64 count = 0;
    double mean = 0.0;
    double max = 0.0;
    double min = 0.0;
    double stdDev = 0.0; // population (divisor count)
    QString modalityUnit;
    // Four entries (mean, max, min, stdDev), each a map with "name", "label", "value", "unit", "type".
    QList<QVariant> statsArray;
};

// Answers whether the voxel at integer index (x, y, z) belongs to the ROI.
using RoiInsideTest = std::function<bool(const IndexPoint&)>;

// Depends on the image alone; the points do not change the answer.
CalibratedLengthUnitsAndScale getCalibratedLengthUnitsAndScale(const render::core::IImageData& image,
                                                               const QList<IndexPoint>& indexPoints = {});
// Every voxel whose centre lies between the two continuous index corners (given in either
// order), clamped into the image; empty for an empty image or an ROI wholly outside it.
std::optional<RoiIndexBounds> makeClampedBounds(const render::core::IImageData& image, const IndexPoint& corner1,
                                                const IndexPoint& corner2);
// One pass over the box with Welford's running mean; voxels the inside test rejects or that
// hold no number are left out. Empty when no voxel counted.
std::optional<RoiPixelStats> calculateRoiPixelStats(const render::core::IImageData& image,
                                                    const RoiIndexBounds& bounds,
                                                    const RoiInsideTest& isInside = {});
// Writes "mean", "max", "min", "stdDev", "modalityUnit" and appends the four entries to "statsArray".
void insertRoiPixelStats(QMap<QString, QVariant>& cachedStats, const RoiPixelStats& stats);

} // namespace render::tools::utilities
