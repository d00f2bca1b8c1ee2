// Canvas geometry of the spline tool: sample counts, curve through the control points, the
// drawing preview, the nearest point with its insert position, the near-curve test and area.

#include "render/tools/SplineROITool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using render::tools::SplineROITool;

namespace {

const QList<QPointF> kSquare{{100, 100}, {200, 100}, {200, 200}, {100, 200}};

double distance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

TEST(SplineGeometry, FourPointsGiveEightySamplesClosedAndSixtyOneOpenThroughEveryPoint)
{
    const QList<QPointF> closed = SplineROITool::sampleSpline(kSquare, true);
    const QList<QPointF> open = SplineROITool::sampleSpline(kSquare, false);
    ASSERT_EQ(closed.size(), 80);
    ASSERT_EQ(open.size(), 61);
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(distance(closed[20 * i], kSquare[i]), 1e-9) << i;
        EXPECT_LT(distance(open[20 * i], kSquare[i]), 1e-9) << i;
    }
    EXPECT_EQ(open.last(), kSquare.last());
    // A closed curve bulges out of the square, an open one is not closed back to the start.
    EXPECT_LT(closed[10].y(), 100.0);
    EXPECT_GT(distance(open[60], open[0]), 50.0);

    EXPECT_EQ(SplineROITool::sampleSpline({}, true), QList<QPointF>());
    EXPECT_EQ(SplineROITool::sampleSpline({{3, 4}}, false), QList<QPointF>{QPointF(3, 4)});
    EXPECT_EQ(SplineROITool::sampleSpline({{0, 0}, {10, 0}}, false).size(), 21);
}

TEST(SplineGeometry, ClosestPointGivesTheSegmentToInsertAfter)
{
    struct Case {
        QPointF probe;
        int insertIndex;
        double maxDistance;
    };
    // Between points 0 and 1, 1 and 2, and on the closing segment from the last point back to
    // the first, which inserts at the end of the list.
    for (const Case& c : {Case{{150, 95}, 1, 10.0}, Case{{207, 150}, 2, 10.0}, Case{{93, 150}, 4, 10.0}}) {
        const auto closest = SplineROITool::closestPointOnSpline(kSquare, c.probe);
        EXPECT_EQ(closest.insertIndex, c.insertIndex) << c.probe.x() << "," << c.probe.y();
        EXPECT_LT(closest.distance, c.maxDistance);
        EXPECT_NEAR(distance(closest.point, c.probe), closest.distance, 2.0);
    }
    EXPECT_EQ(SplineROITool::closestPointOnSpline({{1, 1}}, {0, 0}).distance, std::numeric_limits<double>::max());
    // Two points make a closed loop through both.
    EXPECT_LT(SplineROITool::closestPointOnSpline({{0, 0}, {100, 0}}, {50, 0}).distance, 20.0);
}

TEST(SplineGeometry, NearShapeCountsTheClosingChordAndAreaIsTheShoelace)
{
    SplineROITool tool({QStringLiteral("SplineROI"), QStringLiteral("g"), {}});
    const auto closest = SplineROITool::closestPointOnSpline(kSquare, {93, 150});
    EXPECT_TRUE(tool.isPointNearShape(kSquare, {93, 150}, closest.distance + 0.01));
    EXPECT_FALSE(tool.isPointNearShape(kSquare, {93, 150}, closest.distance - 0.5));
    EXPECT_FALSE(tool.isPointNearShape(kSquare, {150, 150}, 6.0));
    EXPECT_FALSE(tool.isPointNearShape({{1, 1}}, {1, 1}, 6.0));

    EXPECT_DOUBLE_EQ(SplineROITool::polygonArea(kSquare), 10000.0);
    EXPECT_DOUBLE_EQ(SplineROITool::polygonArea({{0, 0}, {10, 0}}), 0.0);
    const double curve = SplineROITool::polygonArea(SplineROITool::sampleSpline(kSquare, true));
    EXPECT_GT(curve, 10000.0);
    EXPECT_LT(curve, 10000.0 * 1.4);
}

TEST(SplineGeometry, PreviewRedrawsTheLastSegmentAndReachesThePointerOrClosesAroundTheFirst)
{
    const QList<QPointF> three{{100, 100}, {200, 100}, {200, 200}};
    // Open: the segment 1-2 and the segment 2-pointer, 22 samples each, ending at the pointer.
    const QList<QPointF> open = SplineROITool::samplePreview(three, {120, 220});
    ASSERT_EQ(open.size(), 44);
    EXPECT_LT(distance(open.first(), three[1]), 1e-9);
    EXPECT_LT(distance(open.last(), QPointF(120, 220)), 1e-9);
    // Within 10 px of the first point: the segments around the first point of the closed
    // curve, passing through it; the pointer itself is no control point.
    const QList<QPointF> closing = SplineROITool::samplePreview(three, {106, 108});
    ASSERT_EQ(closing.size(), 66);
    EXPECT_LT(distance(closing[43], three[0]), 1e-9);
    EXPECT_LT(distance(closing[44], three[0]), 1e-9);
    // Two points never close; 10.1 px away is no closing preview.
    EXPECT_EQ(SplineROITool::samplePreview(three.mid(0, 2), {101, 101}).size(), 44);
    EXPECT_EQ(SplineROITool::samplePreview(three, {110.1, 100}).size(), 44);
    EXPECT_EQ(SplineROITool::samplePreview(three, {110.0, 100}).size(), 66);
}

} // namespace
