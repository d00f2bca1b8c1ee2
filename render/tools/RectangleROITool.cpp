/*
 * Keeps a rectangle of four world corners aligned with the screen. A new rectangle starts with all
 * four corners on the press point. Dragging one corner rebuilds its two neighbours from the canvas
 * positions of the dragged corner and the corner opposite it. Hit tests accept points near a side
 * or inside the box. The text step projects that screen box into image index space and measures
 * width, height and area in calibrated units. It also gathers pixel statistics and caches
 * everything under the viewport's view reference.
 */
#include "render/tools/RectangleROITool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/drawing/Drawing.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/utilities/RoiRegion.h"
#include "render/tools/utilities/SegmentDistance.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace render::tools {

using stateManagement::AnnotationPtr;

RectangleROITool::RectangleROITool(ToolProps props)
    : AnnotationTool(std::move(props))
{
}

bool RectangleROITool::isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                                        double proximity) const
{
    if (canvasPoints.size() < 4) return false;
    // The side pairs follow the corner layout, 0 to 1, 1 to 3, 3 to 2 and 2 to 0, so the outline
    // is traced without using a diagonal.
    constexpr int sides[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
    for (const auto& side : sides) {
        if (utilities::distanceToSegment(canvasPoint, canvasPoints[side[0]], canvasPoints[side[1]]) <= proximity) {
            return true;
        }
    }
    return false;
}

bool RectangleROITool::isPointNearTool(const ToolEvent& event, const AnnotationPtr& annotation,
                                       double proximity) const
{
    const render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(event.viewportId);
    if (!viewport) return false;
    const auto corners = canvasCoordinatesForAnnotation(viewport, annotation, 4);
    if (!corners) return false;
    const QPointF point = event.currentPoint.canvas;
    // A point that is near no side still hits when it lies inside the box spanned by the opposite
    // corners 0 and 3, so a press anywhere in the rectangle selects it.
    if (isPointNearShape(*corners, point, proximity)) return true;
    if (corners->size() < 4) return false;
    const QPointF a = corners->at(0);
    const QPointF b = corners->at(3);
    return point.x() >= std::min(a.x(), b.x()) && point.x() <= std::max(a.x(), b.x())
        && point.y() >= std::min(a.y(), b.y()) && point.y() <= std::max(a.y(), b.y());
}

QList<AnnotationTool::WorldPoint> RectangleROITool::initialPoints(const ToolEvent& event) const
{
    if (!event.currentPoint.world) return {};
    const WorldPoint point = *event.currentPoint.world;
    // Four identical corners make a zero-size rectangle that grows as handle 3, the initial
    // handle, is dragged.
    return {point, point, point, point};
}

void RectangleROITool::updateHandleDrag(const ToolEvent& event, const AnnotationPtr& annotation, int handleIndex)
{
    if (!annotation || !event.currentPoint.world || handleIndex < 0) return;
    const render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(event.viewportId);
    if (!viewport) return;
    auto& points = annotation->data.handles.points;
    // Fewer than four corners or an index past the end leaves the annotation unchanged.
    if (points.size() < 4 || handleIndex >= points.size()) return;
    points[handleIndex] = *event.currentPoint.world;
    QList<QPointF> c;
    // If any corner cannot be projected, the method returns with only the dragged corner moved.
    for (int i = 0; i < 4; ++i) {
        const std::optional<QPointF> canvas = viewport->worldToCanvas(points[i]);
        if (!canvas) return;
        c.append(*canvas);
    }
    // Corners 1 and 2 are opposite, so dragging either one rebuilds 0 and 3. Corner 0 takes 2's x
    // and 1's y, and corner 3 takes 1's x and 2's y. E.g. c1=(100,10) and c2=(20,80) give
    // c0=(20,10) and c3=(100,80).
    if (handleIndex == 1 || handleIndex == 2) {
        const auto corner0 = viewport->canvasToWorld(QPointF(c[2].x(), c[1].y()));
        const auto corner3 = viewport->canvasToWorld(QPointF(c[1].x(), c[2].y()));
        if (!corner0 || !corner3) return;
        points[0] = *corner0;
        points[3] = *corner3;
    } else if (handleIndex == 0 || handleIndex == 3) {
        const auto corner1 = viewport->canvasToWorld(QPointF(c[3].x(), c[0].y()));
        const auto corner2 = viewport->canvasToWorld(QPointF(c[0].x(), c[3].y()));
        if (!corner1 || !corner2) return;
        points[1] = *corner1;
        points[2] = *corner2;
    }
}

void RectangleROITool::renderShape(render::core::Viewport* viewport, const QString&, const AnnotationPtr& annotation,
                                   const QList<QPointF>& canvasPoints, const QVariant& color,
                                   const QVariant& lineWidth, const QVariant& lineDash, const QVariant&)
{
    if (canvasPoints.size() < 4) return;
    const drawing::DrawPolylineOptions options = utilities::roiOutlineOptions(color, lineWidth, lineDash);
    // Only the first four canvas points are passed, in handle order, drawn under the annotation's
    // UID with item id "0".
    drawing::drawRect(viewport, annotation->annotationUID, QStringLiteral("0"), canvasPoints.mid(0, 4), options,
                      QStringLiteral("%1-rect").arg(annotation->annotationUID));
}

QList<QString> RectangleROITool::textLines(const AnnotationPtr& annotation, render::core::Viewport* viewport) const
{
    if (!viewport || !annotation || annotation->data.handles.points.size() < 4) return {};
    const std::optional<render::core::IImageData> image = viewport->getImageData();
    if (!image || !image->worldToIndex || !image->indexToWorld) return {};
    const auto& points = annotation->data.handles.points;
    QList<QPointF> c;
    for (int i = 0; i < 4; ++i) {
        const std::optional<QPointF> canvas = viewport->worldToCanvas(points[i]);
        if (!canvas) return {};
        c.append(*canvas);
    }
    // Using the min and max of corners 0 and 3 makes the result the same whichever way the user
    // dragged.
    const double minX = std::min(c[0].x(), c[3].x());
    const double maxX = std::max(c[0].x(), c[3].x());
    const double minY = std::min(c[0].y(), c[3].y());
    const double maxY = std::max(c[0].y(), c[3].y());
    // The corners come in the order bottom-left, bottom-right, top-left, top-right on the canvas.
    // Index 0 to 1 therefore spans the width, 0 to 2 the height, and 0 and 3 are opposite for the
    // rectangle test.
    const QList<QPointF> screen{QPointF(minX, maxY), QPointF(maxX, maxY), QPointF(minX, minY), QPointF(maxX, minY)};
    QList<WorldPoint> indexPoints;
    for (const QPointF& corner : screen) {
        const auto world = viewport->canvasToWorld(corner);
        if (!world) return {};
        const auto index = image->worldToIndex(*world);
        if (!index) return {};
        indexPoints.append(*index);
    }
    const utilities::CalibratedLengthUnitsAndScale units =
        utilities::getCalibratedLengthUnitsAndScale(*image, indexPoints);
    const double width = calculateLengthInIndex(units, {indexPoints[0], indexPoints[1]});
    const double height = calculateLengthInIndex(units, {indexPoints[0], indexPoints[2]});
    const QString viewReference = viewport->getViewReferenceId();
    // A NaN length or an empty view reference gives no text and caches nothing.
    if (std::isnan(width) || std::isnan(height) || viewReference.isEmpty()) return {};
    const double area = std::abs(width * height);
    // The area unit is the length unit with "2" appended, e.g. "mm" becomes "mm2".
    const QString areaUnit = units.unit + QStringLiteral("2");
    QVariantMap map;
    map.insert(QStringLiteral("area"), area);
    map.insert(QStringLiteral("areaUnit"), areaUnit);
    // The per-axis index bounding box over all four corners works on any slice orientation; it is
    // clamped to the image extent before the statistics are taken.
    utilities::IndexPoint low = indexPoints[0];
    utilities::IndexPoint high = indexPoints[0];
    for (const WorldPoint& index : indexPoints) {
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], index[axis]);
            high[axis] = std::max(high[axis], index[axis]);
        }
    }
    utilities::addRoiPixelStats(map, *image, utilities::makeClampedBounds(*image, low, high),
                                utilities::canvasRectangleTest(*viewport, *image, screen[0], screen[3]));
    // The returned text lines come from the map cached under the view reference.
    return utilities::cacheAreaStatistics(*annotation, viewReference, map);
}

} // namespace render::tools
