/*
 * A two-point length measurement. Both handles start at the press point, the shape is a single
 * line between them, and the text reports the calibrated length, which is also cached in the
 * annotation's cachedStats under the viewport's view reference. Hit testing measures the pointer's
 * distance to the segment in canvas coordinates.
 */
#include "render/tools/LengthTool.h"

#include "render/core/Viewport.h"
#include "render/tools/drawing/Drawing.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/utilities/RoiPixelStats.h"
#include "render/tools/utilities/SegmentDistance.h"

#include <QVariantMap>

#include <algorithm>

#include <cmath>

namespace render::tools {

using stateManagement::AnnotationPtr;

LengthTool::LengthTool(ToolProps props)
    : AnnotationTool(std::move(props))
{
}

QList<AnnotationTool::WorldPoint> LengthTool::initialPoints(const ToolEvent& event) const
{
    if (!event.currentPoint.world) return {};
    // Both handles start at the same point, so the annotation begins as a zero-length line.
    return {*event.currentPoint.world, *event.currentPoint.world};
}

void LengthTool::renderShape(render::core::Viewport* viewport, const QString&, const AnnotationPtr& annotation,
                             const QList<QPointF>& canvasPoints, const QVariant& color, const QVariant& lineWidth,
                             const QVariant& lineDash, const QVariant& shadow)
{
    // A line needs two canvas points; with fewer, nothing is drawn.
    if (canvasPoints.size() < 2) return;
    const drawing::DrawLineOptions options = drawing::annotationLineOptions(color, lineWidth, lineDash, shadow);
    drawing::drawLine(viewport, annotation->annotationUID, QStringLiteral("1"), canvasPoints[0], canvasPoints[1],
                      options, annotation->annotationUID + QStringLiteral("-line"));
}

QList<QString> LengthTool::textLines(const AnnotationPtr& annotation, render::core::Viewport* viewport) const
{
    if (!annotation || !viewport) return {};
    const std::optional<render::core::IImageData> image = viewport->getImageData();
    if (!image || !image->worldToIndex) return {};
    // Every handle is converted to index space, and if any conversion fails the annotation shows
    // no text.
    QList<WorldPoint> indexPoints;
    for (const WorldPoint& point : annotation->data.handles.points) {
        const std::optional<WorldPoint> index = image->worldToIndex(point);
        if (!index) return {};
        indexPoints.append(*index);
    }
    const utilities::CalibratedLengthUnitsAndScale units =
        utilities::getCalibratedLengthUnitsAndScale(*image, indexPoints);
    const double length = calculateLengthInIndex(units, indexPoints);
    // A NaN length produces no text and leaves the cached stats unchanged.
    if (std::isnan(length)) return {};
    const QString viewReference = viewport->getViewReferenceId();
    // Stats are cached per view reference, so without one nothing is cached or shown.
    if (viewReference.isEmpty()) return {};
    QVariantMap stats;
    stats.insert(QStringLiteral("length"), length);
    stats.insert(QStringLiteral("unit"), units.unit);
    // Insert replaces any earlier stats for this view reference, so the cache holds only the
    // latest measurement.
    annotation->data.cachedStats.insert(viewReference, stats);
    // Two decimals, so a length of 12.3456 in mm reads "12.35 mm".
    return {QStringLiteral("%1 %2").arg(QString::number(length, 'f', 2), units.unit)};
}

bool LengthTool::isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                                  double proximity) const
{
    if (canvasPoints.size() < 2) return false;
    // The comparison is inclusive, so a point exactly `proximity` away from the segment counts as
    // near.
    return proximity >= utilities::distanceToSegment(canvasPoint, canvasPoints[0], canvasPoints[1]);
}

} // namespace render::tools
