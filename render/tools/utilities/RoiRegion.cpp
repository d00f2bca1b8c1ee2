/*
 * Turns ROI shapes drawn on the canvas into voxel work and display output. boundsOfCanvasPoints
 * projects canvas points to an index box. canvasEllipseTest and canvasRectangleTest build
 * per-voxel tests that map each voxel centre back onto the canvas, and addRoiPixelStats runs box
 * and test through calculateRoiPixelStats into a statistics map. cacheAreaStatistics stores that
 * map on the annotation and formats it into text lines, while roiOutlineOptions and
 * emphasizedLineWidth style the drawn outline.
 */
#include "render/tools/utilities/RoiRegion.h"

#include "render/core/RenderingRecords.h"
#include "render/core/Viewport.h"
#include "render/tools/stateManagement/Annotation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace render::tools::utilities {

namespace {

// Two decimals; "NaN" for NaN.
QString twoDecimals(double value)
{
    return std::isnan(value) ? QStringLiteral("NaN") : QString::number(value, 'f', 2);
}

} // namespace

std::optional<RoiIndexBounds> boundsOfCanvasPoints(const render::core::Viewport& viewport,
                                                   const render::core::IImageData& image,
                                                   const QList<QPointF>& canvasPoints)
{
    // Corners start at +∞ and −∞ so the first point sets both. One failed canvas-to-world or
    // world-to-index conversion drops the whole box.
    if (canvasPoints.isEmpty() || !image.worldToIndex) return std::nullopt;
    IndexPoint low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::infinity()};
    IndexPoint high{-low[0], -low[1], -low[2]};
    for (const QPointF& canvas : canvasPoints) {
        const auto world = viewport.canvasToWorld(canvas);
        if (!world) return std::nullopt;
        const auto index = image.worldToIndex(*world);
        if (!index) return std::nullopt;
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], (*index)[axis]);
            high[axis] = std::max(high[axis], (*index)[axis]);
        }
    }
    // Example: points mapping to index (3.2, 5.9, 0) and (8.7, 1.1, 0) give x 3..8, y 1..5 and z
    // 0..0 once makeClampedBounds floors and clamps them.
    return makeClampedBounds(image, low, high);
}

namespace {

// The canvas position of a voxel centre.
std::optional<QPointF> voxelOnCanvas(const render::core::Viewport& viewport, const render::core::IImageData& image,
                                     const IndexPoint& index)
{
    // indexToWorld is called unchecked here; both tests below return early before reaching this
    // when it is unset.
    const auto world = image.indexToWorld(index);
    if (!world) return std::nullopt;
    return viewport.worldToCanvas(*world);
}

} // namespace

RoiInsideTest canvasEllipseTest(const render::core::Viewport& viewport, const render::core::IImageData& image,
                                QPointF centre, double radiusX, double radiusY)
{
    // Without indexToWorld no voxel passes, so addRoiPixelStats then writes nothing.
    if (!image.indexToWorld) return [](const IndexPoint&) { return false; };
    // The viewport is captured by reference and must outlive the test; the image is captured by
    // value. Example: centre (100, 100), radii 10 and 5, and a voxel at (106, 103) sum to 0.36 +
    // 0.36 = 0.72, which is inside.
    return [&viewport, image, centre, radiusX, radiusY](const IndexPoint& index) {
        const std::optional<QPointF> canvas = voxelOnCanvas(viewport, image, index);
        if (!canvas) return false;
        double sum = 0.0;
        // A near-zero radius adds nothing for its axis, so with both radii tiny every voxel passes
        // and only the box limits the region.
        if (radiusX > 1e-6) sum += std::pow((canvas->x() - centre.x()) / radiusX, 2);
        if (radiusY > 1e-6) sum += std::pow((canvas->y() - centre.y()) / radiusY, 2);
        return sum <= 1.0;
    };
}

RoiInsideTest canvasRectangleTest(const render::core::Viewport& viewport, const render::core::IImageData& image,
                                  QPointF corner1, QPointF corner2)
{
    if (!image.indexToWorld) return [](const IndexPoint&) { return false; };
    // Corners are sorted so either order works; the edges count as inside.
    const double minX = std::min(corner1.x(), corner2.x());
    const double maxX = std::max(corner1.x(), corner2.x());
    const double minY = std::min(corner1.y(), corner2.y());
    const double maxY = std::max(corner1.y(), corner2.y());
    return [&viewport, image, minX, maxX, minY, maxY](const IndexPoint& index) {
        const std::optional<QPointF> canvas = voxelOnCanvas(viewport, image, index);
        if (!canvas) return false;
        return canvas->x() >= minX && canvas->x() <= maxX && canvas->y() >= minY && canvas->y() <= maxY;
    };
}

void addRoiPixelStats(QMap<QString, QVariant>& map, const render::core::IImageData& image,
                      const std::optional<RoiIndexBounds>& bounds, const RoiInsideTest& isInside)
{
    // No box, or no counted voxel, leaves the map unchanged.
    if (!bounds) return;
    if (const std::optional<RoiPixelStats> stats = calculateRoiPixelStats(image, *bounds, isInside)) {
        insertRoiPixelStats(map, *stats);
    }
}

QList<QString> roiStatisticsLines(const QMap<QString, QVariant>& map)
{
    // The "mean" key marks that statistics were stored, and absent keys read as 0. Example: mean
    // 12.345 with unit "HU" gives "Mean: 12.35 HU".
    if (!map.contains(QStringLiteral("mean"))) return {};
    const QString unit = map.value(QStringLiteral("modalityUnit")).toString();
    const auto line = [&](const QString& label, const QString& key) {
        return QStringLiteral("%1: %2 %3").arg(label, twoDecimals(map.value(key).toDouble()), unit);
    };
    return {line(QStringLiteral("Mean"), QStringLiteral("mean")), line(QStringLiteral("Max"), QStringLiteral("max")),
            line(QStringLiteral("Min"), QStringLiteral("min")),
            line(QStringLiteral("Std Dev"), QStringLiteral("stdDev"))};
}

QList<QString> cacheAreaStatistics(stateManagement::Annotation& annotation, const QString& viewReference,
                                   const QMap<QString, QVariant>& map)
{
    // Replaces any earlier map for this view reference; the maps of other views stay.
    annotation.data.cachedStats.insert(viewReference, map);
    annotation.invalidated = false;
    // A missing area reads as 0 and shows as "0.00".
    QList<QString> lines{QStringLiteral("Area: %1 %2").arg(twoDecimals(map.value(QStringLiteral("area")).toDouble()),
                                                         map.value(QStringLiteral("areaUnit")).toString())};
    lines.append(roiStatisticsLines(map));
    return lines;
}

render::tools::drawing::DrawPolylineOptions roiOutlineOptions(const QVariant& color, const QVariant& width,
                                                            const QVariant& lineDash, bool closed)
{
    render::tools::drawing::DrawPolylineOptions options;
    options.color = color;
    // The width goes into both width and lineWidth; opacity is fixed at full.
    options.width = width;
    options.lineWidth = width;
    options.opacity = 1.0;
    options.closed = closed;
    options.lineDash = lineDash;
    return options;
}

QVariant emphasizedLineWidth(const QVariant& lineWidth)
{
    bool ok = false;
    const double width = lineWidth.toDouble(&ok);
    // Example: 3 or "3" gives 4, while a value that is no number or an infinite width gives 2.
    return ok && std::isfinite(width) ? width + 1.0 : 2.0;
}

} // namespace render::tools::utilities
