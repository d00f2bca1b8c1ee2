// Canvas geometry of the spline tool: uniform Catmull-Rom sampling, the drawing preview, the
// nearest point on the closed curve and the enclosed area.

#include "render/tools/SplineROITool.h"

#include "render/tools/utilities/SegmentDistance.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace render::tools {

namespace {

// Uniform Catmull-Rom blend of four points: u = 0 gives p1 and u = 1 gives p2, since the other
// terms cancel there, so each segment runs from p1 to p2 with tangent (p2 - p0) / 2 at its start.
QPointF catmullRom(const QPointF& p0, const QPointF& p1, const QPointF& p2, const QPointF& p3, double u)
{
    const double u2 = u * u;
    const double u3 = u2 * u;
    return 0.5 * (2.0 * p1 + (p2 - p0) * u + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * u2
                  + (-p0 + 3.0 * p1 - 3.0 * p2 + p3) * u3);
}

// Point `index` of the list: wrapped round on a closed curve; before the first and after the
// last point of an open curve, the phantom point mirrored through the end point.
QPointF splinePoint(const QList<QPointF>& points, qsizetype index, bool closed)
{
    const qsizetype n = points.size();
    // The double modulo wraps negative indices too: with 4 points, index -1 gives ((-1 % 4) + 4) %
    // 4 = 3, the last point.
    if (closed) return points[((index % n) + n) % n];
    // Needs at least two points; for (0,0),(1,0) the phantom before the start is (-1,0).
    if (index < 0) return 2.0 * points[0] - points[1];
    if (index >= n) return 2.0 * points[n - 1] - points[n - 2];
    return points[index];
}

// The segment from point i to point i + 1 at parameter u.
QPointF segmentPoint(const QList<QPointF>& points, qsizetype i, bool closed, double u)
{
    // Segment i uses the four neighbours i - 1 to i + 2, so moving one control point reshapes the
    // two segments on each side of it.
    return catmullRom(splinePoint(points, i - 1, closed), splinePoint(points, i, closed),
                      splinePoint(points, i + 1, closed), splinePoint(points, i + 2, closed), u);
}

} // namespace

QList<QPointF> SplineROITool::sampleSpline(const QList<QPointF>& points, bool closed)
{
    const qsizetype n = points.size();
    if (n <= 1) return points;
    // A closed curve has one more segment, from the last point back to the first.
    const qsizetype segments = closed ? n : n - 1;
    QList<QPointF> samples;
    samples.reserve(segments * kSamplesPerSegment + 1);
    for (qsizetype i = 0; i < segments; ++i) {
        for (int k = 0; k < kSamplesPerSegment; ++k) {
            // u stops at 19/20, because the next segment starts at the point where this one would
            // end; 3 closed points give 60 samples, 3 open points give 40 + 1.
            samples.append(segmentPoint(points, i, closed, double(k) / kSamplesPerSegment));
        }
    }
    // The open curve's end point is never reached by u < 1, so it is added here.
    if (!closed) samples.append(points.last());
    return samples;
}

QList<QPointF> SplineROITool::samplePreview(const QList<QPointF>& points, const QPointF& preview)
{
    const qsizetype m = points.size();
    // Closing needs a third point: with two, the pointer near the first point still just extends
    // the curve.
    const bool closing =
        m > 2 && std::hypot(preview.x() - points[0].x(), preview.y() - points[0].y()) <= kCloseDistance;
    QList<QPointF> previewPoints = points;
    // When closing, the pointer is not added; the preview is drawn on the closed curve through the
    // existing points.
    if (!closing) previewPoints.append(preview);
    const qsizetype size = previewPoints.size();
    if (size < 2) return {};
    // Not closing with m = 3 draws segments 1→2 and 2→pointer; closing with m = 4 draws 2→3, 3→0
    // and 4, which wraps to 0→1.
    const qsizetype last = closing ? m : m - 1;
    QList<QPointF> samples;
    for (qsizetype i = std::max<qsizetype>(m, 2) - 2; i <= last; ++i) {
        if (!closing && i + 1 >= size) continue;
        for (int k = 0; k < kPreviewSamplesPerSegment; ++k) {
            // k / 21 reaches exactly 1, so each segment includes its end point and the dashed
            // pieces join.
            const double u = std::min(double(k) / (kPreviewSamplesPerSegment - 1), 1.0);
            samples.append(segmentPoint(previewPoints, i, closing, u));
        }
    }
    return samples;
}

SplineROITool::ClosestSplinePoint SplineROITool::closestPointOnSpline(const QList<QPointF>& points,
                                                                      const QPointF& point)
{
    ClosestSplinePoint closest;
    // Starts at the largest double so the first chord always wins; with fewer than two points this
    // default comes back with insertIndex 0.
    closest.distance = std::numeric_limits<double>::max();
    const qsizetype n = points.size();
    if (n < 2) return closest;
    for (qsizetype i = 0; i < n; ++i) {
        QPointF previous = points[i];
        for (int k = 1; k <= kSamplesPerSegment; ++k) {
            const QPointF current = segmentPoint(points, i, true, double(k) / kSamplesPerSegment);
            const double distance = utilities::distanceToSegment(point, previous, current);
            if (distance < closest.distance) {
                closest.distance = distance;
                // A new point belongs between control points i and i + 1; on the last segment this
                // gives n, an append, which lies between the last and first points of the closed
                // curve. The point returned is the chord's end sample, not the exact projection.
                closest.insertIndex = int(i + 1);
                closest.point = current;
            }
            previous = current;
        }
    }
    return closest;
}

bool SplineROITool::isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                                     double proximity) const
{
    if (canvasPoints.size() < 2) return false;
    const QList<QPointF> samples = sampleSpline(canvasPoints, true);
    for (qsizetype i = 0; i < samples.size(); ++i) {
        // The index wraps so the chord from the last sample back to the first is tested as well.
        const QPointF& next = samples[(i + 1) % samples.size()];
        if (utilities::distanceToSegment(canvasPoint, samples[i], next) <= proximity) return true;
    }
    return false;
}

double SplineROITool::polygonArea(const QList<QPointF>& points)
{
    if (points.size() < 3) return 0.0;
    double sum = 0.0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF& a = points[i];
        const QPointF& b = points[(i + 1) % points.size()];
        // Cross term of the shoelace formula: the unit square (0,0),(1,0),(1,1),(0,1) sums to 2,
        // area 1; the absolute value makes the point order irrelevant.
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(sum) / 2.0;
}

} // namespace render::tools
