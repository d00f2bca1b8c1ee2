/*
 * Implements an ellipse region annotation whose four handles are the ends of its two axes in
 * canvas space. hitEllipse tests a pointer against the screen ellipse those handles span, and
 * serves both whole-shape and handle picking. When a handle is grabbed, the ellipse's canvas
 * centre, width and height and the handle's position are saved. Each drag step then rebuilds all
 * four handles from that saved state, while a new shape grows about its press point. Text lines
 * report the area and the pixel statistics of the region the screen ellipse covers.
 */
#include "render/tools/EllipticalROITool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/drawing/Drawing.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/utilities/RoiRegion.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace render::tools {

using stateManagement::AnnotationPtr;

namespace {

// inside: strictly within the ellipse. near: within proximity of its outline. handle: set only
// when near, naming the axis end the pointer points toward.
struct EllipseHit {
    bool inside = false;
    bool near = false;
    std::optional<int> handle;
};

// Hit geometry of the screen ellipse spanned by handles 0..3.
EllipseHit hitEllipse(const QList<QPointF>& c, const QPointF& pointer, double proximity)
{
    EllipseHit hit;
    // Fewer than four points, or a zero width or height, gives an all-false hit.
    if (c.size() < 4) return hit;
    // The box takes x from handles 2 and 3 and y from handles 0 and 1, in either order.
    const double left = std::min(c[2].x(), c[3].x());
    const double right = std::max(c[2].x(), c[3].x());
    const double top = std::min(c[0].y(), c[1].y());
    const double bottom = std::max(c[0].y(), c[1].y());
    const double rx = (right - left) / 2;
    const double ry = (bottom - top) / 2;
    if (rx <= 0 || ry <= 0) return hit;
    const QPointF centre((left + right) / 2, (top + bottom) / 2);
    const double dx = pointer.x() - centre.x();
    const double dy = pointer.y() - centre.y();
    const double u = dx / rx;
    const double v = dy / ry;
    hit.inside = u * u + v * v < 1;
    const auto sum = [&](double a, double b) { return (dx / a) * (dx / a) + (dy / b) * (dy / b); };
    // Near means inside the ellipse grown by proximity on both radii and outside the one shrunk by
    // it. If the shrunk one is empty, every point inside the grown one counts. Example: handles
    // spanning x 10..90 and y 20..80 give rx 40, ry 30 and centre (50,50). Pointer (50,21) with
    // proximity 6 gives (29/36)² ≈ 0.65 ≤ 1 and (29/24)² ≈ 1.46 ≥ 1, so it is near.
    const bool withinOuter = sum(rx + proximity, ry + proximity) <= 1;
    const bool innerEmpty = rx - proximity <= 0 || ry - proximity <= 0;
    const bool outsideInner = innerEmpty || sum(rx - proximity, ry - proximity) >= 1;
    hit.near = withinOuter && outsideInner;
    if (hit.near) {
        // The larger normalised offset picks the axis. Vertical offsets give 1 when v < 0 and 0
        // otherwise; horizontal ones give 2 when u < 0 and 3 otherwise. The example above gives 1.
        if (std::abs(u) < std::abs(v)) {
            hit.handle = v < 0 ? 1 : 0;
        } else {
            hit.handle = u < 0 ? 2 : 3;
        }
    }
    return hit;
}

} // namespace

EllipticalROITool::EllipticalROITool(ToolProps props)
    : AnnotationTool(std::move(props))
{
}

void EllipticalROITool::clearDragState()
{
    // Resets everything the handle drag reads, so values from an earlier drag never carry over.
    dragCenter_.reset();
    dragHandleStart_.reset();
    dragWidth_ = 0.0;
    dragHeight_ = 0.0;
}

bool EllipticalROITool::isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                                         double proximity) const
{
    return hitEllipse(canvasPoints, canvasPoint, proximity).near;
}

bool EllipticalROITool::isPointNearTool(const ToolEvent& event, const AnnotationPtr& annotation,
                                        double proximity) const
{
    const render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(event.viewportId);
    if (!viewport) return false;
    const auto canvasPoints = canvasCoordinatesForAnnotation(viewport, annotation, 4);
    if (!canvasPoints) return false;
    const EllipseHit hit = hitEllipse(*canvasPoints, event.currentPoint.canvas, proximity);
    // Only interior points away from the outline select the whole shape; points near the outline
    // are left to handle picking.
    return hit.inside && !hit.near;
}

std::optional<int> EllipticalROITool::getHandleNearImagePoint(const ToolEvent& event, const AnnotationPtr& annotation,
                                                              double proximity) const
{
    if (!annotation) return std::nullopt;
    const render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(event.viewportId);
    if (!viewport) return std::nullopt;
    // The active handle is cleared before each test, so a miss leaves none marked.
    annotation->data.handles.activeHandleIndex.reset();
    // -1 reports a hit on the text box, checked before the outline.
    if (isPointInsideTextBox(viewport, annotation, event.currentPoint.canvas)) return -1;
    const auto canvasPoints = canvasCoordinatesForAnnotation(viewport, annotation, 4);
    if (!canvasPoints) return std::nullopt;
    return hitEllipse(*canvasPoints, event.currentPoint.canvas, proximity).handle;
}

void EllipticalROITool::handleSelectedCallback(const ToolEvent& event, const AnnotationPtr& annotation,
                                               int handleIndex)
{
    // If any of the four handles fails to map to canvas, no drag state is saved, and dragging an
    // existing shape then does nothing.
    clearDragState();
    const render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(event.viewportId);
    if (handleIndex >= 0 && annotation && annotation->data.handles.points.size() >= 4 && viewport) {
        QList<QPointF> c;
        for (int i = 0; i < 4; ++i) {
            const std::optional<QPointF> canvas = viewport->worldToCanvas(annotation->data.handles.points[i]);
            if (!canvas) break;
            c.append(*canvas);
        }
        if (c.size() == 4) {
            dragWidth_ = std::abs(c[2].x() - c[3].x());
            dragHeight_ = std::abs(c[0].y() - c[1].y());
            dragCenter_ = QPointF((c[2].x() + c[3].x()) / 2, (c[0].y() + c[1].y()) / 2);
            // An index of 4 or more keeps the size and centre but records no start point.
            if (handleIndex < 4) dragHandleStart_ = c[handleIndex];
        }
    }
    AnnotationTool::handleSelectedCallback(event, annotation, handleIndex);
}

QList<AnnotationTool::WorldPoint> EllipticalROITool::initialPoints(const ToolEvent& event) const
{
    if (!event.currentPoint.world) return {};
    const WorldPoint point = *event.currentPoint.world;
    // All four handles start at the press point; the first drag reads handle 0 as the centre.
    return {point, point, point, point};
}

void EllipticalROITool::updateHandleDrag(const ToolEvent& event, const AnnotationPtr& annotation, int handleIndex)
{
    if (!annotation || !event.currentPoint.world || annotation->data.handles.points.size() < 4) return;
    const render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(event.viewportId);
    if (!viewport) return;
    const QPointF p = event.currentPoint.canvas;
    double a = 0.0;
    double b = 0.0;
    const std::optional<EditData>& edit = editData();
    // A new shape grows about the press point. From a press at (100,100), a pointer at (130,80)
    // gives a = 20 and b = 30. The handles become (100,80), (100,120), (70,100) and (130,100).
    if (edit && edit->newAnnotation) {
        if (!dragCenter_) {
            const std::optional<QPointF> press = viewport->worldToCanvas(annotation->data.handles.points[0]);
            if (!press) return;
            dragCenter_ = *press;
        }
        a = std::abs(p.y() - dragCenter_->y());
        b = std::abs(p.x() - dragCenter_->x());
    } else {
        if (!dragCenter_ || !dragHandleStart_) return;
        // On an existing shape, the grabbed handle's axis follows the pointer symmetrically about
        // the saved centre. The other radius starts at half the saved size and changes by the
        // pointer's offset, along that other axis, from where the handle was grabbed.
        if (handleIndex == 0 || handleIndex == 1) {
            a = std::abs(p.y() - dragCenter_->y());
            b = (p.x() - dragHandleStart_->x()) + dragWidth_ / 2;
        } else if (handleIndex == 2 || handleIndex == 3) {
            b = std::abs(p.x() - dragCenter_->x());
            a = (p.y() - dragHandleStart_->y()) + dragHeight_ / 2;
        } else {
            return;
        }
    }
    const QPointF c = *dragCenter_;
    const auto top = viewport->canvasToWorld(QPointF(c.x(), c.y() - a));
    const auto bottom = viewport->canvasToWorld(QPointF(c.x(), c.y() + a));
    const auto left = viewport->canvasToWorld(QPointF(c.x() - b, c.y()));
    const auto right = viewport->canvasToWorld(QPointF(c.x() + b, c.y()));
    // The handles change only if all four canvas points map to world; otherwise the previous shape
    // stays.
    if (!top || !bottom || !left || !right) return;
    annotation->data.handles.points = {*top, *bottom, *left, *right};
}

void EllipticalROITool::afterEndCallback(const ToolEvent&)
{
    // Runs at the end of an edit, so the next grab starts from fresh drag state.
    clearDragState();
}

void EllipticalROITool::renderShape(render::core::Viewport* viewport, const QString&, const AnnotationPtr& annotation,
                                    const QList<QPointF>& canvasPoints, const QVariant& color,
                                    const QVariant& lineWidth, const QVariant& lineDash, const QVariant&)
{
    if (canvasPoints.size() < 4) return;
    const std::optional<EditData>& edit = editData();
    // The outline is emphasised while a handle is active, or while an existing shape is edited
    // through a handle; a new shape being drawn is not emphasised.
    const bool editing = edit && edit->annotation == annotation && edit->handleIndex && !edit->newAnnotation;
    const QVariant width = annotation->data.handles.activeHandleIndex || editing
        ? utilities::emphasizedLineWidth(lineWidth)
        : lineWidth;
    const drawing::DrawPolylineOptions options = utilities::roiOutlineOptions(color, width, lineDash);
    drawing::drawEllipse(viewport, annotation->annotationUID, QStringLiteral("0"), canvasPoints.mid(0, 4), options,
                         QStringLiteral("%1-ellipse").arg(annotation->annotationUID));
}

QList<QString> EllipticalROITool::textLines(const AnnotationPtr& annotation, render::core::Viewport* viewport) const
{
    if (!viewport || !annotation || annotation->data.handles.points.size() < 4) return {};
    const std::optional<render::core::IImageData> image = viewport->getImageData();
    // Both index mappings are required; without them, or if any handle fails to map, there are no
    // text lines.
    if (!image || !image->worldToIndex || !image->indexToWorld) return {};
    const auto& points = annotation->data.handles.points;
    QList<QPointF> c;
    QList<WorldPoint> indexPoints;
    for (int i = 0; i < 4; ++i) {
        const std::optional<QPointF> canvas = viewport->worldToCanvas(points[i]);
        const std::optional<WorldPoint> index = image->worldToIndex(points[i]);
        if (!canvas || !index) return {};
        c.append(*canvas);
        indexPoints.append(*index);
    }
    const utilities::CalibratedLengthUnitsAndScale units =
        utilities::getCalibratedLengthUnitsAndScale(*image, indexPoints);
    // Opposite corners of the canvas bounding box: handle 2's x with handle 1's y, and handle 3's
    // x with handle 0's y.
    const QPointF cornerA(c[2].x(), c[1].y());
    const QPointF cornerB(c[3].x(), c[0].y());
    const auto worldA = viewport->canvasToWorld(cornerA);
    const auto worldB = viewport->canvasToWorld(cornerB);
    const QString viewReference = viewport->getViewReferenceId();
    if (!worldA || !worldB || viewReference.isEmpty()) return {};
    const double width = calculateLengthInIndex(units, {indexPoints[2], indexPoints[3]});
    const double height = calculateLengthInIndex(units, {indexPoints[0], indexPoints[1]});
    // Ellipse area from the calibrated full widths: 20 by 10 gives π·10·5 ≈ 157.08.
    const double area = std::numbers::pi * (width / 2) * (height / 2);
    // The length unit with "2" appended.
    const QString areaUnit = units.unit + QStringLiteral("2");
    QVariantMap map;
    map.insert(QStringLiteral("area"), area);
    map.insert(QStringLiteral("areaUnit"), areaUnit);
    const auto indexA = image->worldToIndex(*worldA);
    const auto indexB = image->worldToIndex(*worldB);
    // Pixel statistics are added only when both corners map back to index space; the area is
    // cached either way.
    if (indexA && indexB) {
        // The box and the test use the whole canvas rectangle and the screen ellipse, so that a
        // view turned against the image axes keeps the region it shows.
        const QPointF centre = (cornerA + cornerB) / 2;
        const double rx = std::abs(cornerB.x() - cornerA.x()) / 2;
        const double ry = std::abs(cornerB.y() - cornerA.y()) / 2;
        const QList<QPointF> corners{cornerA, cornerB, QPointF(cornerA.x(), cornerB.y()),
                                     QPointF(cornerB.x(), cornerA.y())};
        utilities::addRoiPixelStats(map, *image, utilities::boundsOfCanvasPoints(*viewport, *image, corners),
                                    utilities::canvasEllipseTest(*viewport, *image, centre, rx, ry));
    }
    return utilities::cacheAreaStatistics(*annotation, viewReference, map);
}

} // namespace render::tools
