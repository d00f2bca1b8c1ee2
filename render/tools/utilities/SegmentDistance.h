#pragma once

#include <QPointF>

#include <algorithm>
#include <cmath>

namespace render::tools::utilities {

// Canvas distance between two points.
inline double canvasDistance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Canvas distance from a point to the segment [a, b]; a segment of squared length <= 1e-6 is
// measured from a.
inline double distanceToSegment(const QPointF& point, const QPointF& a, const QPointF& b)
{
    const QPointF along = b - a;
    const double lengthSquared = QPointF::dotProduct(along, along);
    QPointF nearest = a;
    if (lengthSquared > 1e-6) {
        const double t = std::clamp(QPointF::dotProduct(point - a, along) / lengthSquared, 0.0, 1.0);
        nearest = a + t * along;
    }
    return std::hypot(point.x() - nearest.x(), point.y() - nearest.y());
}

} // namespace render::tools::utilities
