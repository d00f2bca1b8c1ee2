/*
 * An arrow annotation tool whose geometry is two handle points. A new annotation starts with both
 * handles at the press, and handle 1 follows the pointer while drawing. The arrow is drawn from
 * handle 1 to handle 0, the text box shows only the annotation's label, and the hit test measures
 * the distance to the segment between the two handles.
 */
#include "render/tools/ArrowAnnotateTool.h"

#include "render/tools/drawing/Drawing.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/utilities/SegmentDistance.h"

namespace render::tools {

using stateManagement::AnnotationPtr;

ArrowAnnotateTool::ArrowAnnotateTool(ToolProps props)
    : AnnotationTool(std::move(props))
{
}

QList<AnnotationTool::WorldPoint> ArrowAnnotateTool::initialPoints(const ToolEvent& event) const
{
    // Without a world position under the pointer there are no points to start from.
    if (!event.currentPoint.world) return {};
    // Handle 0 stays at the press while handle 1, the one named by initialHandleIndex, is dragged
    // away from it.
    return {*event.currentPoint.world, *event.currentPoint.world};
}

void ArrowAnnotateTool::renderShape(render::core::Viewport* viewport, const QString&,
                                    const AnnotationPtr& annotation, const QList<QPointF>& canvasPoints,
                                    const QVariant& color, const QVariant& lineWidth, const QVariant& lineDash,
                                    const QVariant&)
{
    // Fewer than two points give no segment to draw.
    if (canvasPoints.size() < 2) return;
    drawing::DrawArrowOptions options;
    options.color = color;
    options.width = lineWidth;
    options.lineWidth = lineWidth;
    options.opacity = 1.0;
    options.lineDash = lineDash;
    options.headLength = QStringLiteral("10");
    // The points are passed in reverse: handle 1 first, then handle 0.
    drawing::drawArrow(viewport, annotation->annotationUID, QStringLiteral("0"), canvasPoints[1], canvasPoints[0],
                       options, QStringLiteral("%1-arrow").arg(annotation->annotationUID));
}

QList<QString> ArrowAnnotateTool::textLines(const AnnotationPtr& annotation, render::core::Viewport*) const
{
    // An empty label gives no lines, so renderAnnotation draws no text box and clears the box's
    // hit area.
    if (!annotation || annotation->data.label.isEmpty()) return {};
    return {annotation->data.label};
}

bool ArrowAnnotateTool::isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                                         double proximity) const
{
    if (canvasPoints.size() < 2) return false;
    // The point counts as near when its distance to the segment is at most the proximity.
    return proximity >= utilities::distanceToSegment(canvasPoint, canvasPoints[0], canvasPoints[1]);
}

} // namespace render::tools
