/*
 * Implements a circular region-of-interest annotation whose handle list holds the centre at point
 * 0 and a rim point at point 1. A new annotation starts with both points at the press point and
 * grows as the rim is dragged. Hit tests compare canvas distances against the centre-to-rim
 * radius, and drags either move the rim or shift both points together. Drawing takes the radius
 * from the canvas points. Text lines measure in index space with calibrated units, add pixel
 * statistics for pixels inside the canvas circle, and pass everything to the per-view-reference
 * statistics cache.
 */
#include "render/tools/CircleROITool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/drawing/Drawing.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/utilities/RoiRegion.h"
#include "render/tools/utilities/SegmentDistance.h"

#include <QVariantMap>

#include <cmath>
#include <numbers>

namespace render::tools {

using stateManagement::AnnotationPtr;

namespace {

// Builds one row of the statistics list as a map with the keys value, name, unit and type.
QVariantMap statsEntry(double value, const QString& name, const QString& unit, const QString& type)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("name"), name}, {QStringLiteral("unit"), unit},
            {QStringLiteral("type"), type}};
}

} // namespace

CircleROITool::CircleROITool(ToolProps props)
    : AnnotationTool(std::move(props))
{
}

// Tests for a point on the outline, not inside it: the point's distance from the centre must lie
// within proximity of the radius. With the centre at (0,0) and the rim at (10,0) the radius is 10.
// A point at (12,0) is off by 2 and passes when proximity is 3, while (5,0) is off by 5 and fails.
// Fewer than two points always fails.
bool CircleROITool::isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                                     double proximity) const
{
    if (canvasPoints.size() < 2) return false;
    const double radius = utilities::canvasDistance(canvasPoints[1], canvasPoints[0]);
    return std::abs(utilities::canvasDistance(canvasPoint, canvasPoints[0]) - radius) <= proximity;
}

// Returns true only for a point strictly inside the circle that is not within proximity of the
// outline. A point on the outline gives false here, and a missing viewport or fewer than two
// projected points also gives false.
bool CircleROITool::isPointNearTool(const ToolEvent& event, const AnnotationPtr& annotation, double proximity) const
{
    const render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(event.viewportId);
    if (!viewport) return false;
    const auto canvasPoints = canvasCoordinatesForAnnotation(viewport, annotation, 2);
    if (!canvasPoints || canvasPoints->size() < 2) return false;
    if (isPointNearShape(*canvasPoints, event.currentPoint.canvas, proximity)) return false;
    return utilities::canvasDistance(event.currentPoint.canvas, canvasPoints->at(0)) < utilities::canvasDistance(canvasPoints->at(1), canvasPoints->at(0));
}

// Clears the active handle before testing so a stale index does not survive a miss. The text box
// is tested first, so a click on it returns -1 even where it overlaps the outline. Any point near
// the outline returns 1, the rim handle, so grabbing the circle anywhere on its edge resizes it.
// Everything else returns nullopt.
std::optional<int> CircleROITool::getHandleNearImagePoint(const ToolEvent& event, const AnnotationPtr& annotation,
                                                          double proximity) const
{
    if (!annotation) return std::nullopt;
    const render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(event.viewportId);
    if (!viewport) return std::nullopt;
    annotation->data.handles.activeHandleIndex.reset();
    if (isPointInsideTextBox(viewport, annotation, event.currentPoint.canvas)) return -1;
    const auto canvasPoints = canvasCoordinatesForAnnotation(viewport, annotation, 2);
    if (canvasPoints && isPointNearShape(*canvasPoints, event.currentPoint.canvas, proximity)) return 1;
    return std::nullopt;
}

// Places the centre and the rim at the same world point, which gives a zero radius. Together with
// initialHandleIndex 1, the drag that follows the press moves the rim. Without a world point no
// annotation points are produced.
QList<AnnotationTool::WorldPoint> CircleROITool::initialPoints(const ToolEvent& event) const
{
    if (!event.currentPoint.world) return {};
    return {*event.currentPoint.world, *event.currentPoint.world};
}

// With the centre at (100,100) and the rim at (110,100), r is 10 and the corners are (90,90),
// (110,90), (90,110) and (110,110). Fewer than two points are returned unchanged.
QList<QPointF> CircleROITool::textBoxAnchorPoints(const QList<QPointF>& canvasPoints) const
{
    if (canvasPoints.size() < 2) return canvasPoints;
    const QPointF centre = canvasPoints[0];
    const double r = utilities::canvasDistance(centre, canvasPoints[1]);
    return {centre + QPointF(-r, -r), centre + QPointF(r, -r), centre + QPointF(-r, r), centre + QPointF(r, r)};
}

// Handle 1 jumps the rim to the cursor, which changes only the radius. Handle 0 adds the world
// delta to every point, so the circle moves without changing size. Any other index, such as -1 for
// the text box, and a handle 0 drag without a delta both leave the points untouched.
void CircleROITool::updateHandleDrag(const ToolEvent& event, const AnnotationPtr& annotation, int handleIndex)
{
    if (!annotation || !event.currentPoint.world) return;
    auto& points = annotation->data.handles.points;
    if (points.size() < 2) return;
    if (handleIndex == 1) {
        points[1] = *event.currentPoint.world;
    } else if (handleIndex == 0 && event.deltaPoint.world) {
        for (WorldPoint& point : points) {
            for (int axis = 0; axis < 3; ++axis) point[axis] += (*event.deltaPoint.world)[axis];
        }
    }
}

void CircleROITool::renderShape(render::core::Viewport* viewport, const QString&, const AnnotationPtr& annotation,
                                const QList<QPointF>& canvasPoints, const QVariant& color, const QVariant& lineWidth,
                                const QVariant& lineDash, const QVariant&)
{
    if (canvasPoints.size() < 2) return;
    const std::optional<EditData>& edit = editData();
    // Counts as a resize only while an existing annotation is being dragged by its rim. Drawing a
    // new circle does not count.
    const bool resizing = edit && edit->annotation == annotation && edit->handleIndex == 1 && !edit->newAnnotation;
    // The line is drawn wider while a handle is active or during that resize, and at the given
    // width otherwise.
    const QVariant width = annotation->data.handles.activeHandleIndex || resizing
        ? utilities::emphasizedLineWidth(lineWidth)
        : lineWidth;
    const drawing::DrawPolylineOptions options = utilities::roiOutlineOptions(color, width, lineDash);
    // The circle's radius is the canvas distance from point 0 to point 1, so it follows the
    // current zoom.
    drawing::drawCircle(viewport, annotation->annotationUID, QStringLiteral("0"), canvasPoints[0],
                        utilities::canvasDistance(canvasPoints[0], canvasPoints[1]), options,
                        QStringLiteral("%1-circle").arg(annotation->annotationUID));
}

// Any failure returns no lines at all: a missing viewport or image, fewer than two points, a world
// point that cannot be mapped to index space, a NaN radius or an empty view reference.
QList<QString> CircleROITool::textLines(const AnnotationPtr& annotation, render::core::Viewport* viewport) const
{
    if (!viewport || !annotation || annotation->data.handles.points.size() < 2) return {};
    const std::optional<render::core::IImageData> image = viewport->getImageData();
    if (!image || !image->worldToIndex) return {};
    const auto& points = annotation->data.handles.points;
    QList<WorldPoint> indexPoints;
    for (int i = 0; i < 2; ++i) {
        const std::optional<WorldPoint> index = image->worldToIndex(points[i]);
        if (!index) return {};
        indexPoints.append(*index);
    }
    const utilities::CalibratedLengthUnitsAndScale units =
        utilities::getCalibratedLengthUnitsAndScale(*image, indexPoints);
    // The radius is measured between the two index points in the calibrated units returned above.
    const double radius = calculateLengthInIndex(units, indexPoints);
    const QString viewReference = viewport->getViewReferenceId();
    if (std::isnan(radius) || viewReference.isEmpty()) return {};
    // With radius 2 the circumference is 4π, about 12.566, and the area is also 4π. With radius 3
    // the circumference is about 18.85 and the area about 28.27.
    const double circumference = (2.0 * std::numbers::pi) * radius;
    const double area = std::numbers::pi * radius * radius;
    // The area unit appends "2" to the length unit, so mm becomes mm2.
    const QString areaUnit = units.unit + QStringLiteral("2");
    QVariantMap map;
    map.insert(QStringLiteral("radius"), radius);
    map.insert(QStringLiteral("radiusUnit"), units.unit);
    map.insert(QStringLiteral("area"), area);
    // A zero radius, as right after the press, marks the area as empty.
    map.insert(QStringLiteral("isEmptyArea"), radius == 0.0);
    map.insert(QStringLiteral("areaUnit"), areaUnit);
    map.insert(QStringLiteral("perimeter"), circumference);
    map.insert(QStringLiteral("statsArray"),
               QVariantList{statsEntry(area, QStringLiteral("area"), areaUnit, QStringLiteral("Area")),
                            statsEntry(radius, QStringLiteral("radius"), units.unit, QStringLiteral("Linear")),
                            statsEntry(circumference, QStringLiteral("circumference"), units.unit,
                                       QStringLiteral("Linear"))});

    const std::optional<QPointF> centre = viewport->worldToCanvas(points[0]);
    const std::optional<QPointF> rim = viewport->worldToCanvas(points[1]);
    // Pixel statistics are added only when both points project to the canvas and the image can map
    // index to world. Otherwise the map keeps just the geometric values.
    if (centre && rim && image->indexToWorld) {
        // The box holds all four corners of the circle's canvas square, so that a view turned
        // against the image axes keeps its full extent.
        const double r = utilities::canvasDistance(*centre, *rim);
        const QList<QPointF> corners{*centre + QPointF(-r, -r), *centre + QPointF(r, -r), *centre + QPointF(-r, r),
                                     *centre + QPointF(r, r)};
        utilities::addRoiPixelStats(map, *image, utilities::boundsOfCanvasPoints(*viewport, *image, corners),
                                    utilities::canvasEllipseTest(*viewport, *image, *centre, r, r));
    }
    // The radius line always comes first and is rounded to 2 decimals. The cached statistics lines
    // follow it.
    QList<QString> lines{QStringLiteral("Radius: %1 %2").arg(roundNumber(radius, 2), units.unit)};
    lines.append(utilities::cacheAreaStatistics(*annotation, viewReference, map));
    return lines;
}

} // namespace render::tools
