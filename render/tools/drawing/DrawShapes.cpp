/*
 * Turns annotation geometry into overlay items on a viewport: lines, polylines, the closed shapes
 * and arrows built from polylines, and handle markers. Each public function resolves loose style
 * values through the StyleValues helpers, builds an item id from the annotation UID and the
 * primitive's UID, and upserts one viewport actor under that id, so drawing again with the same
 * ids replaces the earlier item. Circles, ellipses and rectangles become point lists routed
 * through drawPolyline with closed forced on. An arrow is two polylines, the shaft and the head.
 */
#include "render/core/Viewport.h"
#include "render/tools/drawing/Drawing.h"
#include "render/tools/drawing/StyleValues.h"

#include <cmath>

namespace render::tools::drawing {

namespace {

// Circles and ellipses are sampled at this many evenly spaced angles. The polyline is closed, so
// the last sample joins the first.
constexpr int kCurvePoints = 96;
// Used when options.headLength holds no positive, finite number.
constexpr double kDefaultHeadLength = 14.0;
// Head wings at 0.55 rad either side of the shaft.
constexpr double kHeadCos = 0.8525245220595057;
// Together with kHeadCos this forms the rotation that drawArrow applies, once each way, to the
// unit vector pointing back along the shaft.
constexpr double kHeadSin = 0.5226872289306592;

// Shared guard: with no viewport, or with an empty annotation UID (part of every item id), nothing
// is drawn.
bool canDraw(const render::core::Viewport* viewport, const QString& annotationUID)
{
    return viewport && !annotationUID.isEmpty();
}

// A non-empty idOverride is used as it stands. Otherwise %1 becomes the annotation UID and %2 the
// primitive UID, e.g. "%1-line-%2" with "a7" and "L1" gives "a7-line-L1".
QString itemId(const QString& idOverride, const QString& pattern, const QString& annotationUID, const QString& uid)
{
    // One multi-argument arg(): a '%' inside a UID is never substituted again.
    return idOverride.isEmpty() ? pattern.arg(annotationUID, uid) : idOverride;
}

// Parametric ellipse that starts at center + (rx, 0) and steps by 2π/96; with rx == ry it is a
// circle. The sample at 2π is left out because the closed flag supplies the last segment.
QList<QPointF> ellipsePoints(const QPointF& center, double rx, double ry)
{
    QList<QPointF> points;
    points.reserve(kCurvePoints);
    for (int i = 0; i < kCurvePoints; ++i) {
        const double theta = 2.0 * M_PI * double(i) / double(kCurvePoints);
        points.append(QPointF(center.x() + rx * std::cos(theta), center.y() + ry * std::sin(theta)));
    }
    return points;
}

// Returns a copy with closed set, so the caller's options are left unchanged.
DrawPolylineOptions closedCopy(const DrawPolylineOptions& options)
{
    DrawPolylineOptions copy = options;
    copy.closed = true;
    return copy;
}

} // namespace

void drawLine(render::core::Viewport* viewport, const QString& annotationUID, const QString& lineUID,
              const QPointF& start, const QPointF& end, const DrawLineOptions& options, const QString& idOverride)
{
    if (!canDraw(viewport, annotationUID)) return;
    // Colour defaults to yellow. Width prefers lineWidth, then width, and a missing, zero or
    // non-numeric value gives 1.
    const Rgb color = styleColor(options.color, kYellow);
    render::core::Viewport::AnnotationLineActorStyle style;
    style.red = color[0];
    style.green = color[1];
    style.blue = color[2];
    style.lineWidth = styleStrokeWidth(options.lineWidth, options.width, 1.0);
    style.opacity = styleNumber(options.opacity, 1.0);
    style.dashed = styleDashed(options.lineDash);
    viewport->upsertLineAnnotationActor(itemId(idOverride, QStringLiteral("%1-line-%2"), annotationUID, lineUID),
                                        start, end, style);
}

void drawPolyline(render::core::Viewport* viewport, const QString& annotationUID, const QString& polylineUID,
                  const QList<QPointF>& points, const DrawPolylineOptions& options, const QString& idOverride)
{
    // One point cannot form a segment, so a list with fewer than two points is dropped before
    // anything is upserted.
    if (!canDraw(viewport, annotationUID) || points.size() < 2) return;
    const Rgb color = styleColor(options.color, kYellow);
    render::core::Viewport::AnnotationPolylineActorStyle style;
    style.red = color[0];
    style.green = color[1];
    style.blue = color[2];
    style.lineWidth = styleStrokeWidth(options.lineWidth, options.width, 1.0);
    style.opacity = styleNumber(options.opacity, 1.0);
    style.closed = options.closed;
    style.dashed = styleDashed(options.lineDash);
    viewport->upsertPolylineAnnotationActor(
        itemId(idOverride, QStringLiteral("%1-polyline-%2"), annotationUID, polylineUID), points, style);
}

void drawCircle(render::core::Viewport* viewport, const QString& annotationUID, const QString& circleUID,
                const QPointF& center, double radius, const DrawPolylineOptions& options, const QString& idOverride)
{
    // The negated comparison also rejects a NaN radius, which a plain radius <= 0.0 test would let
    // through.
    if (!(radius > 0.0)) return;
    drawPolyline(viewport, annotationUID, circleUID, ellipsePoints(center, radius, radius), closedCopy(options),
                 idOverride);
}

void drawEllipse(render::core::Viewport* viewport, const QString& annotationUID, const QString& ellipseUID,
                 const QList<QPointF>& points, const DrawPolylineOptions& options, const QString& idOverride)
{
    if (points.size() < 4) return;
    // Points 2 and 3 span the horizontal axis. For example, (5,0), (5,10), (0,5), (20,5) gives rx
    // 10, ry 5 and centre (10,5).
    const double rx = std::abs(points[3].x() - points[2].x()) / 2.0;
    const double ry = std::abs(points[1].y() - points[0].y()) / 2.0;
    // A zero, negative or NaN half-axis is a degenerate ellipse and draws nothing.
    if (!(rx > 0.0) || !(ry > 0.0)) return;
    const QPointF center((points[2].x() + points[3].x()) / 2.0, (points[0].y() + points[1].y()) / 2.0);
    drawPolyline(viewport, annotationUID, ellipseUID, ellipsePoints(center, rx, ry), closedCopy(options),
                 idOverride);
}

void drawRect(render::core::Viewport* viewport, const QString& annotationUID, const QString& rectangleUID,
              const QList<QPointF>& points, const DrawPolylineOptions& options, const QString& idOverride)
{
    if (points.size() < 4) return;
    // Going along the first row and back along the second keeps the outline from crossing its own
    // diagonal.
    drawPolyline(viewport, annotationUID, rectangleUID, {points[0], points[1], points[3], points[2]},
                 closedCopy(options), idOverride);
}

void drawArrow(render::core::Viewport* viewport, const QString& annotationUID, const QString& arrowUID,
               const QPointF& start, const QPointF& end, const DrawArrowOptions& options, const QString& idOverride)
{
    // Aggregate order must follow DrawPolylineOptions' fields (color, width, lineWidth, opacity,
    // closed, lineDash); closed is false, so shaft and head stay open.
    const DrawPolylineOptions polyline{options.color, options.width, options.lineWidth, options.opacity, false,
                                       options.lineDash};
    // The shaft is drawn before the length check, so a zero-length arrow still upserts its shaft
    // item.
    drawPolyline(viewport, annotationUID, arrowUID, {start, end}, polyline,
                 itemId(idOverride, QStringLiteral("%1-arrow-%2-line"), annotationUID, arrowUID));

    // back points from the tip toward the start. Each wing is its unit vector rotated by the head
    // angle and scaled by the head length.
    const QPointF back = start - end;
    const double length = std::hypot(back.x(), back.y());
    // Below this length the direction cannot be normalised, so no head is drawn. The negated test
    // also stops on NaN.
    if (!(length > 1e-6)) return;
    const double ux = back.x() / length;
    const double uy = back.y() / length;
    const double head = styleNumber(options.headLength, kDefaultHeadLength);
    // Rotation by +angle: (ux·cos − uy·sin, ux·sin + uy·cos). For example, a shaft from (0,0) to
    // (100,0) gives back (−1,0) and, with head 14, wingA ≈ (88.07, −7.32).
    const QPointF wingA(end.x() + head * (ux * kHeadCos - uy * kHeadSin), end.y() + head * (ux * kHeadSin + uy * kHeadCos));
    // Rotation by −angle, the mirror wing; in the same example wingB ≈ (88.07, 7.32).
    const QPointF wingB(end.x() + head * (ux * kHeadCos + uy * kHeadSin), end.y() + head * (-ux * kHeadSin + uy * kHeadCos));
    // The head id always follows this pattern, even when idOverride renamed the shaft.
    drawPolyline(viewport, annotationUID, arrowUID, {wingA, end, wingB}, polyline,
                 QStringLiteral("%1-arrow-%2-head").arg(annotationUID, arrowUID));
}

void drawHandle(render::core::Viewport* viewport, const QString& annotationUID, const QString& handleGroupUID,
                const QPointF& point, const DrawHandleOptions& options, int index)
{
    if (!canDraw(viewport, annotationUID)) return;
    // Defaults: radius 6, green, stroke 2, opacity 1.
    const double radius = styleNumber(options.handleRadius, 6.0);
    const Rgb color = styleColor(options.color, kGreen);
    const double width = styleStrokeWidth(options.lineWidth, options.width, 2.0);
    const double opacity = styleNumber(options.opacity, 1.0);
    // The index is part of the id, so each handle of a group is its own item.
    const QString id =
        QStringLiteral("%1-handle-hg-%2-index-%3").arg(annotationUID, handleGroupUID, QString::number(index));
    // "rect" gives an axis-aligned square of side 2·radius around the point, walked corner by
    // corner and closed.
    if (options.type.toString() == QLatin1String("rect")) {
        render::core::Viewport::AnnotationPolylineActorStyle style;
        style.red = color[0];
        style.green = color[1];
        style.blue = color[2];
        style.lineWidth = width;
        style.opacity = opacity;
        style.closed = true;
        const double x = point.x();
        const double y = point.y();
        viewport->upsertPolylineAnnotationActor(
            id, {QPointF(x - radius, y - radius), QPointF(x + radius, y - radius), QPointF(x + radius, y + radius),
                 QPointF(x - radius, y + radius)},
            style);
        return;
    }
    // Any other type, including an unset one, draws a point actor of that radius.
    render::core::Viewport::AnnotationPointActorStyle style;
    style.red = color[0];
    style.green = color[1];
    style.blue = color[2];
    style.radius = radius;
    style.lineWidth = width;
    style.opacity = opacity;
    viewport->upsertPointAnnotationActor(id, point, style);
}

void drawHandles(render::core::Viewport* viewport, const QString& annotationUID, const QString& handleGroupUID,
                 const QList<QPointF>& points, const DrawHandleOptions& options)
{
    // A point's position in the list becomes its handle index, so reordering the points changes
    // which item each one updates.
    for (qsizetype i = 0; i < points.size(); ++i) {
        drawHandle(viewport, annotationUID, handleGroupUID, points[i], options, int(i));
    }
}

} // namespace render::tools::drawing
