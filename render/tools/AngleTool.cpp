#include "render/tools/AngleTool.h"

#include "render/core/Viewport.h"
#include "render/tools/State.h"
#include "render/tools/drawing/Drawing.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/utilities/SegmentDistance.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace render::tools {

using stateManagement::AnnotationPtr;

AngleTool::AngleTool(ToolProps props)
    : AnnotationTool(std::move(props))
{
}

AnnotationPtr AngleTool::addNewAnnotation(const ToolEvent& event, InteractionType interactionType)
{
    AnnotationPtr annotation = AnnotationTool::addNewAnnotation(event, interactionType);
    if (annotation) {
        drawingNewAngle_ = true;
        State::instance().setMultiPartToolActive(true);
    }
    return annotation;
}

QList<AnnotationTool::WorldPoint> AngleTool::initialPoints(const ToolEvent& event) const
{
    if (!event.currentPoint.world) return {};
    return {*event.currentPoint.world, *event.currentPoint.world};
}

void AngleTool::renderShape(render::core::Viewport* viewport, const QString&, const AnnotationPtr& annotation,
                            const QList<QPointF>& canvasPoints, const QVariant& color, const QVariant& lineWidth,
                            const QVariant& lineDash, const QVariant& shadow)
{
    if (canvasPoints.size() < 2) return;
    const drawing::DrawLineOptions options = drawing::annotationLineOptions(color, lineWidth, lineDash, shadow);
    const QString& uid = annotation->annotationUID;
    drawing::drawLine(viewport, uid, QStringLiteral("1"), canvasPoints[0], canvasPoints[1], options,
                      QStringLiteral("%1-angle-line-1").arg(uid));
    if (canvasPoints.size() >= 3) {
        drawing::drawLine(viewport, uid, QStringLiteral("2"), canvasPoints[1], canvasPoints[2], options,
                          QStringLiteral("%1-angle-line-2").arg(uid));
    }
}

std::optional<double> AngleTool::angleDegrees(const WorldPoint& p0, const WorldPoint& vertex, const WorldPoint& p2)
{
    double a[3];
    double b[3];
    double dot = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (int i = 0; i < 3; ++i) {
        a[i] = p0[i] - vertex[i];
        b[i] = p2[i] - vertex[i];
        dot += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    const double lengthA = std::sqrt(aa);
    const double lengthB = std::sqrt(bb);
    if (!(lengthA > 1e-6) || !(lengthB > 1e-6)) return std::nullopt;
    return std::acos(std::clamp(dot / (lengthA * lengthB), -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

QList<QString> AngleTool::textLines(const AnnotationPtr& annotation, render::core::Viewport* viewport) const
{
    if (!annotation || !viewport) return {};
    const auto& points = annotation->data.handles.points;
    if (points.size() < 3) return {};
    const std::optional<double> angle = angleDegrees(points[0], points[1], points[2]);
    const QString viewReference = viewport->getViewReferenceId();
    if (viewReference.isEmpty()) return {};
    QVariantMap stats;
    if (!angle) {
        stats.insert(QStringLiteral("angle"), QStringLiteral("Incomplete Angle"));
        annotation->data.cachedStats.insert(viewReference, stats);
        return {};
    }
    stats.insert(QStringLiteral("angle"), *angle);
    annotation->data.cachedStats.insert(viewReference, stats);
    annotation->invalidated = false;
    return {QStringLiteral("%1 °").arg(roundNumber(*angle, 2))};
}

QList<QPointF> AngleTool::textBoxAnchorPoints(const QList<QPointF>& canvasPoints) const
{
    if (canvasPoints.size() >= 2) return {canvasPoints[1], canvasPoints[1]};
    return canvasPoints;
}

bool AngleTool::isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                                 double proximity) const
{
    if (canvasPoints.size() < 2) return false;
    if (proximity >= utilities::distanceToSegment(canvasPoint, canvasPoints[0], canvasPoints[1])) return true;
    return canvasPoints.size() >= 3
        && proximity >= utilities::distanceToSegment(canvasPoint, canvasPoints[1], canvasPoints[2]);
}

bool AngleTool::beforeEndCallback(const ToolEvent&)
{
    std::optional<EditData>& edit = editData();
    if (!edit || !edit->annotation || !drawingNewAngle_) return true;
    auto& points = edit->annotation->data.handles.points;
    if (points.size() != 2) return true;
    points.append(points[1]);
    edit->handleIndex = 2;
    edit->newAnnotation = false;
    edit->hasMoved = false;
    return false;
}

void AngleTool::afterEndCallback(const ToolEvent&)
{
    drawingNewAngle_ = false;
    State::instance().setMultiPartToolActive(false);
}

} // namespace render::tools
