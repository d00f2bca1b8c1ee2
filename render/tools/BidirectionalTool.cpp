/*
 * Keeps a bidirectional measurement as four world points: 0–1 is the long axis and 2–3 the short
 * axis. A new measurement starts with all four points at the press. While it is drawn,
 * updateHandleDrag moves the dragged end and placeShortAxis rebuilds the short axis from the long
 * one. Later edits go through dragModifyHandle, which works in canvas pixels, rotates or slides
 * the other axis, and refuses any move after which the axes would no longer cross. On release
 * beforeEndCallback may swap the axes, and textLines measures both axes in index space and caches
 * the results per view reference.
 */
#include "render/tools/BidirectionalTool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/drawing/Drawing.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/utilities/RoiPixelStats.h"
#include "render/tools/utilities/SegmentDistance.h"

#include <QVariantMap>

#include <cmath>

namespace render::tools {

using stateManagement::AnnotationPtr;

namespace {

// Tolerance for zero lengths, for points lying on a line and for the parallel test. Every caller
// compares with `!(x > eps)`, which also rejects NaN.
constexpr double kBidirectionalEpsilon = 1e-6;
// In canvas pixels: when testing whether one axis crosses the other, the other is lengthened by
// this much at each end.
constexpr double kCrossingExtension = 10.0;

// The z part of the 2D cross product. Its sign tells on which side of `a` the vector `b` lies, and
// zero means they are parallel; for example, cross((1,0),(0,1)) = 1.
double cross(const QPointF& a, const QPointF& b)
{
    return a.x() * b.y() - a.y() * b.x();
}

double norm(const QPointF& v)
{
    return std::hypot(v.x(), v.y());
}

// Both signed areas clearly away from the line and on one side.
bool strictlySameSide(double area1, double area2)
{
    // An area within epsilon of zero counts as touching the line, so segments that meet at an
    // endpoint are not rejected here.
    return std::abs(area1) > kBidirectionalEpsilon && std::abs(area2) > kBidirectionalEpsilon && (area1 > 0) == (area2 > 0);
}

// Segments [a1, a2] and [b1, b2] touch or cross and are not parallel.
bool segmentsCross(const QPointF& a1, const QPointF& a2, const QPointF& b1, const QPointF& b2)
{
    // Straddle test: neither segment may have both ends strictly on one side of the other's line.
    // For a=(0,0)–(2,0) and b=(1,-1)–(1,1), the areas are 2 and -2 both ways, and cross(a, b) = 4,
    // so the result is true.
    const QPointF a = a2 - a1;
    const QPointF b = b2 - b1;
    if (strictlySameSide(cross(b, a1 - b1), cross(b, a2 - b1))) return false;
    if (strictlySameSide(cross(a, b1 - a1), cross(a, b2 - a1))) return false;
    // Near-parallel pairs, including collinear overlapping ones, are rejected even when the side
    // tests pass.
    return std::abs(cross(a, b)) > kBidirectionalEpsilon;
}

// Rotates by `angle` radians with the standard matrix. Used with the theta computed in the same
// canvas coordinates, so the turn is in the same sense as the pointer's move.
QPointF rotateAbout(const QPointF& point, const QPointF& centre, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const QPointF d = point - centre;
    return centre + QPointF(d.x() * c - d.y() * s, d.x() * s + d.y() * c);
}

// A 3D Euclidean distance in world units. beforeEndCallback uses it, so the axes are compared in
// the world, not on screen.
double worldDistance(const AnnotationTool::WorldPoint& a, const AnnotationTool::WorldPoint& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

} // namespace

BidirectionalTool::BidirectionalTool(ToolProps props)
    : AnnotationTool(std::move(props))
{
}

QList<AnnotationTool::WorldPoint> BidirectionalTool::initialPoints(const ToolEvent& event) const
{
    // Without a world point for the press, no points are produced.
    if (!event.currentPoint.world) return {};
    const WorldPoint point = *event.currentPoint.world;
    // All four ends start at the press, and initialHandleIndex 1 makes the drag move point 1.
    // Until the pointer moves, the long axis has zero length and placeShortAxis leaves points 2
    // and 3 where they are.
    return {point, point, point, point};
}

void BidirectionalTool::renderShape(render::core::Viewport* viewport, const QString&, const AnnotationPtr& annotation,
                                    const QList<QPointF>& canvasPoints, const QVariant& color,
                                    const QVariant& lineWidth, const QVariant& lineDash, const QVariant& shadow)
{
    // With fewer than four points nothing is drawn. The two lines get ids "0" and "1" and data ids
    // "<uid>-line-1" and "<uid>-line-2".
    if (canvasPoints.size() < 4) return;
    const drawing::DrawLineOptions options = drawing::annotationLineOptions(color, lineWidth, lineDash, shadow);
    const QString& uid = annotation->annotationUID;
    drawing::drawLine(viewport, uid, QStringLiteral("0"), canvasPoints[0], canvasPoints[1], options,
                      QStringLiteral("%1-line-1").arg(uid));
    drawing::drawLine(viewport, uid, QStringLiteral("1"), canvasPoints[2], canvasPoints[3], options,
                      QStringLiteral("%1-line-2").arg(uid));
}

QList<QString> BidirectionalTool::textLines(const AnnotationPtr& annotation, render::core::Viewport* viewport) const
{
    // Every early return yields only the label, if any, and leaves the cached statistics
    // untouched.
    if (!annotation) return {};
    QList<QString> lines;
    if (!annotation->data.label.isEmpty()) lines.append(annotation->data.label);
    if (!viewport || annotation->data.handles.points.size() < 4) return lines;
    const std::optional<render::core::IImageData> image = viewport->getImageData();
    // Lengths are computed from index coordinates, so a viewport without an image or without
    // worldToIndex gives no measurement.
    if (!image || !image->worldToIndex) return lines;
    QList<WorldPoint> indexPoints;
    for (const WorldPoint& point : annotation->data.handles.points) {
        const std::optional<WorldPoint> index = image->worldToIndex(point);
        // A single point that cannot be mapped to index space drops the whole measurement.
        if (!index) return lines;
        indexPoints.append(*index);
    }
    const utilities::CalibratedLengthUnitsAndScale units =
        utilities::getCalibratedLengthUnitsAndScale(*image, indexPoints);
    // mid(0, 2) is points 0–1 and mid(2, 2) is points 2–3. A NaN from either length, or an empty
    // view reference, stops before any statistics are cached.
    const double first = calculateLengthInIndex(units, indexPoints.mid(0, 2));
    const double second = calculateLengthInIndex(units, indexPoints.mid(2, 2));
    const QString viewReference = viewport->getViewReferenceId();
    if (std::isnan(first) || std::isnan(second) || viewReference.isEmpty()) return lines;
    // Length and width are taken as the larger and smaller value, so the labels do not depend on
    // which pair is 0–1.
    const double length = std::max(first, second);
    const double width = std::min(first, second);
    const auto entry = [&](double value, const QString& name) {
        QVariantMap map;
        map.insert(QStringLiteral("value"), value);
        map.insert(QStringLiteral("name"), name);
        map.insert(QStringLiteral("unit"), units.unit);
        map.insert(QStringLiteral("type"), QStringLiteral("Linear"));
        return map;
    };
    QVariantMap stats;
    stats.insert(QStringLiteral("length"), length);
    stats.insert(QStringLiteral("width"), width);
    stats.insert(QStringLiteral("unit"), units.unit);
    stats.insert(QStringLiteral("widthUnit"), units.unit);
    stats.insert(QStringLiteral("statsArray"),
                 QVariantList{entry(length, QStringLiteral("height")), entry(width, QStringLiteral("width"))});
    // Although the method is const, it writes through the annotation pointer: the entry is keyed
    // by the view reference and the annotation is marked valid.
    annotation->data.cachedStats.insert(viewReference, stats);
    annotation->invalidated = false;
    // Two decimals: 12.3456 shows as "L: 12.35" followed by the unit.
    lines.append(QStringLiteral("L: %1 %2").arg(QString::number(length, 'f', 2), units.unit));
    lines.append(QStringLiteral("W: %1 %2").arg(QString::number(width, 'f', 2), units.unit));
    return lines;
}

bool BidirectionalTool::isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                                         double proximity) const
{
    if (canvasPoints.size() < 4) return false;
    // The pointer is near the shape when it is within `proximity` canvas pixels of either axis
    // segment; the space between the axes does not count.
    return proximity >= utilities::distanceToSegment(canvasPoint, canvasPoints[0], canvasPoints[1])
        || proximity >= utilities::distanceToSegment(canvasPoint, canvasPoints[2], canvasPoints[3]);
}

// Assumes at least four points, which both callers check.
void BidirectionalTool::placeShortAxis(render::core::Viewport* viewport, const AnnotationPtr& annotation) const
{
    auto& points = annotation->data.handles.points;
    const std::optional<QPointF> c0 = viewport->worldToCanvas(points[0]);
    const std::optional<QPointF> c1 = viewport->worldToCanvas(points[1]);
    if (!c0 || !c1) return;
    const double d = norm(*c0 - *c1);
    if (!(d > kBidirectionalEpsilon)) return;
    // Example: c0=(10,0) and c1=(0,0) give d=10, u=(1,0), a≈3.33 and m=(5,0), so the short axis
    // runs from (5,-3.33) to (5,3.33). It is perpendicular, crosses the middle, and is 2d/3 long.
    const QPointF u = (*c0 - *c1) / d;
    const double a = d / 3.0;
    const QPointF m = (*c0 + *c1) / 2.0;
    const auto s2 = viewport->canvasToWorld(QPointF(m.x() + a * u.y(), m.y() - a * u.x()));
    const auto s3 = viewport->canvasToWorld(QPointF(m.x() - a * u.y(), m.y() + a * u.x()));
    // If either end cannot be mapped back to the world, the short axis keeps its previous points.
    if (!s2 || !s3) return;
    points[2] = *s2;
    points[3] = *s3;
}

void BidirectionalTool::updateHandleDrag(const ToolEvent& event, const AnnotationPtr& annotation, int handleIndex)
{
    if (!annotation || !event.currentPoint.world || annotation->data.handles.points.size() < 4) return;
    render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(event.viewportId);
    if (!viewport) return;
    const std::optional<EditData>& edit = editData();
    // While a new measurement is being drawn, the dragged point follows the pointer and the short
    // axis is rebuilt. Otherwise dragModifyHandle takes the handle from editData and ignores
    // `handleIndex`.
    if (edit && edit->newAnnotation) {
        if (handleIndex < 0 || handleIndex >= annotation->data.handles.points.size()) return;
        annotation->data.handles.points[handleIndex] = *event.currentPoint.world;
        placeShortAxis(viewport, annotation);
        return;
    }
    dragModifyHandle(event);
}

bool BidirectionalTool::crossesLengthened(const QPointF& a1, const QPointF& a2, const QPointF& b1, const QPointF& b2,
                                          double extension)
{
    const double length = norm(b2 - b1);
    // A zero-length `b` has no direction to lengthen along, so it counts as not crossing.
    if (!(length > kBidirectionalEpsilon)) return false;
    const QPointF direction = (b2 - b1) / length;
    return segmentsCross(a1, a2, b1 - extension * direction, b2 + extension * direction);
}

void BidirectionalTool::dragModifyHandle(const ToolEvent& event)
{
    const std::optional<EditData>& edit = editData();
    if (!edit || !edit->annotation || !edit->handleIndex || !event.currentPoint.world) return;
    render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(event.viewportId);
    if (!viewport) return;
    auto& points = edit->annotation->data.handles.points;
    if (points.size() < 4) return;
    QList<QPointF> c;
    // Every test below is done in canvas pixels, so if any point fails to map, nothing moves.
    for (const WorldPoint& point : points) {
        const std::optional<QPointF> canvas = viewport->worldToCanvas(point);
        if (!canvas) return;
        c.append(*canvas);
    }
    const int h = *edit->handleIndex;
    if (h < 0 || h >= points.size()) return;
    const std::optional<QPointF> mapped = viewport->worldToCanvas(*event.currentPoint.world);
    if (!mapped) return;
    const QPointF q = *mapped;

    // Moving a long-axis end pivots on the opposite end `f`. The new long axis must still cross
    // the current short axis, lengthened by 10 px at each end.
    if (h == 0 || h == 1) {
        const QPointF f = c[1 - h];
        if (!(norm(q - f) > kBidirectionalEpsilon) || !(norm(c[h] - f) > kBidirectionalEpsilon)) return;
        if (!crossesLengthened(f, q, c[2], c[3], kCrossingExtension)) return;
        const QPointF from = (c[h] - f) / norm(c[h] - f);
        const QPointF to = (q - f) / norm(q - f);
        // The signed angle from the old direction to the new one. For f=(0,0), c[h]=(10,0) and
        // q=(0,10), theta=π/2, and a short-axis end at (5,3) rotates to (-3,5).
        const double theta = std::atan2(cross(from, to), QPointF::dotProduct(from, to));
        // The short axis is turned rigidly about `f`. It stays perpendicular and keeps its
        // distance from `f`, but it does not slide when the long axis changes length.
        const auto r2 = viewport->canvasToWorld(rotateAbout(c[2], f, theta));
        const auto r3 = viewport->canvasToWorld(rotateAbout(c[3], f, theta));
        if (!r2 || !r3) return;
        // The points are written only after both rotated ends have mapped back to the world, so a
        // failure leaves the measurement unchanged.
        points[h] = *event.currentPoint.world;
        points[2] = *r2;
        points[3] = *r3;
        return;
    }
    if (h != 2 && h != 3) return;
    // Moving a short-axis end: the other end `g` shifts by `w`, the pointer's move along the long
    // axis. The axis therefore stays perpendicular, and only the dragged half changes length. For
    // example, with a long axis (0,0)–(10,0), c2=(5,-3) and c3=(5,3), dragging 2 to (6,-4) gives
    // w=1 and moves the other end to (6,3).
    const int g = h == 2 ? 3 : 2;
    const double longLength = norm(c[1] - c[0]);
    if (!(longLength > kBidirectionalEpsilon) || !(norm(q - c[h]) > kBidirectionalEpsilon)) return;
    const QPointF u = (c[1] - c[0]) / longLength;
    const double w = QPointF::dotProduct(q - c[h], u);
    const QPointF other = c[g] + w * u;
    if (!crossesLengthened(q, other, c[0], c[1], kCrossingExtension)) return;
    // The short axis must also cross the long axis itself, not just the lengthened one, so it
    // cannot slide past either end.
    if (!segmentsCross(q, other, c[0], c[1])) return;
    const auto otherWorld = viewport->canvasToWorld(other);
    if (!otherWorld) return;
    points[g] = *otherWorld;
    // The dragged end takes the exact world position of the pointer; `g` comes back from the
    // canvas.
    points[h] = *event.currentPoint.world;
}

bool BidirectionalTool::beforeEndCallback(const ToolEvent&)
{
    const std::optional<EditData>& edit = editData();
    // The method always returns true. It changes points only at the end of a handle drag, when all
    // four points exist.
    if (!edit || !edit->annotation || !edit->handleIndex) return true;
    auto& points = edit->annotation->data.handles.points;
    if (points.size() < 4) return true;
    const WorldPoint p0 = points[0];
    const WorldPoint p1 = points[1];
    const WorldPoint p2 = points[2];
    const WorldPoint p3 = points[3];
    // Nothing happens unless the short axis is strictly longer in world units; equal lengths keep
    // the order.
    if (!(worldDistance(p2, p3) > worldDistance(p0, p1))) return true;
    // The 2D cross product of the two axis directions, using x and y only. Its sign picks the
    // order of the old long axis as the new short one. For p0=(0,0), p1=(2,0), p2=(1,-2) and
    // p3=(1,2), k = 0·0 − 2·4 = −8, so the points become p2, p3, p1, p0.
    const double k = (p1[1] - p0[1]) * (p3[0] - p2[0]) - (p1[0] - p0[0]) * (p3[1] - p2[1]);
    if (k < 0) {
        points[0] = p2; points[1] = p3; points[2] = p1; points[3] = p0;
    } else {
        points[0] = p2; points[1] = p3; points[2] = p0; points[3] = p1;
    }
    return true;
}

} // namespace render::tools
