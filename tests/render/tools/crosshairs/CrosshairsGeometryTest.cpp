// Reference-line clipping and handle pairing of the crosshairs, on plain numbers.

#include "render/tools/CrosshairsTool.h"

#include <gtest/gtest.h>

using render::tools::CrosshairsTool;
using render::tools::canvasLineIntersection;

namespace {

// Built directly rather than through the registry, with group id "no-group" and a default
// configuration; the last test relies on this tool having no linked viewports.
CrosshairsTool makeTool()
{
    return CrosshairsTool(render::tools::ToolProps{CrosshairsTool::toolName(), QStringLiteral("no-group"), {}});
}

} // namespace

// The canvas is 200 by 100. The pair is the range of the parameter t along the unnormalised
// direction, not a pair of points: from (0,0) along (1,1) the line leaves through the bottom edge
// at t = 100.
TEST(CrosshairsGeometry, CanvasLineIntersectionTable)
{
    const struct {
        const char* what;
        QPointF point;
        QPointF direction;
        std::optional<std::pair<double, double>> expected;
    } cases[] = {
        {"horizontal through the middle", {100, 50}, {1, 0}, std::pair{-100.0, 100.0}},
        {"vertical through the middle", {100, 50}, {0, -1}, std::pair{-50.0, 50.0}},
        {"diagonal from a corner", {0, 0}, {1, 1}, std::pair{0.0, 100.0}},
        {"outside, crossing", {-50, 50}, {1, 0}, std::pair{50.0, 250.0}},
        {"outside, missing", {-50, 150}, {1, 0}, std::nullopt},
        {"along the top edge", {20, 0}, {1, 0}, std::pair{-20.0, 180.0}},
        {"no direction", {100, 50}, {0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto range = canvasLineIntersection(c.point, c.direction, 200, 100);
        // Comparing presence first keeps the dereference of expected safe when range is empty.
        ASSERT_EQ(range.has_value(), c.expected.has_value());
        if (!range) continue;
        EXPECT_NEAR(range->first, c.expected->first, 1e-9);
        EXPECT_NEAR(range->second, c.expected->second, 1e-9);
    }
}

// From a centre at x = 100 each side stops 10 px short: 0..90 and 110..200. At x = 8 the left side
// would end at -2, so it is dropped. At x = -30 the single segment starts at -20, off the canvas.
TEST(CrosshairsGeometry, SegmentsLeaveA20PixelGapAndLoseTheSideNearAnEdge)
{
    const CrosshairsTool tool = makeTool();
    // Well inside: two segments, 10 px short of the centre on both sides.
    auto segments = tool.clippedLineSegments({100, 50}, {1, 0}, 200, 100);
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0], QLineF(QPointF(0, 50), QPointF(90, 50)));
    EXPECT_EQ(segments[1], QLineF(QPointF(110, 50), QPointF(200, 50)));

    // Within 10 px of the left edge along the line: that side is gone.
    segments = tool.clippedLineSegments({8, 50}, {1, 0}, 200, 100);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0], QLineF(QPointF(18, 50), QPointF(200, 50)));

    // Outside the canvas with the line still crossing it: one segment from 10 px past the
    // centre (partly off the canvas) to the far edge.
    segments = tool.clippedLineSegments({-30, 50}, {1, 0}, 200, 100);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0], QLineF(QPointF(-20, 50), QPointF(200, 50)));

    EXPECT_TRUE(tool.clippedLineSegments({-30, 150}, {1, 0}, 200, 100).isEmpty()) << "a line that misses the canvas";
}

// The partner is the handle half the list away: with four slab handles, index 0 pairs with 2 and
// index 3 with 1; with two rotation handles, 1 pairs with 0. A single handle comes back alone, and
// any index outside the list gives an empty result.
TEST(CrosshairsGeometry, SymmetricHandlePairs)
{
    const CrosshairsTool tool = makeTool();
    const QList<QPointF> slab{{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    EXPECT_EQ(tool.symmetricHandlePair(slab, 0), (QList<QPointF>{{1, 0}, {3, 0}}));
    EXPECT_EQ(tool.symmetricHandlePair(slab, 1), (QList<QPointF>{{2, 0}, {4, 0}}));
    EXPECT_EQ(tool.symmetricHandlePair(slab, 3), (QList<QPointF>{{4, 0}, {2, 0}}));
    const QList<QPointF> rotation{{5, 0}, {6, 0}};
    EXPECT_EQ(tool.symmetricHandlePair(rotation, 0), (QList<QPointF>{{5, 0}, {6, 0}}));
    EXPECT_EQ(tool.symmetricHandlePair(rotation, 1), (QList<QPointF>{{6, 0}, {5, 0}}));
    EXPECT_EQ(tool.symmetricHandlePair({{7, 0}}, 0), (QList<QPointF>{{7, 0}})) << "no partner";
    EXPECT_TRUE(tool.symmetricHandlePair(slab, 4).isEmpty());
    EXPECT_TRUE(tool.symmetricHandlePair(slab, -1).isEmpty());
}

TEST(CrosshairsGeometry, OperationNamesAndAToolWithoutGroup)
{
    EXPECT_EQ(CrosshairsTool::operationName(CrosshairsTool::Operation::DragAll), QStringLiteral("DragAll"));
    EXPECT_EQ(CrosshairsTool::operationName(CrosshairsTool::Operation::Slab), QStringLiteral("Slab"));
    // 9 matches no named operation, so the name falls back to "None".
    EXPECT_EQ(CrosshairsTool::operationName(static_cast<CrosshairsTool::Operation>(9)), QStringLiteral("None"));
    CrosshairsTool tool = makeTool();
    EXPECT_TRUE(tool.linkedVolumeViewports().isEmpty());
    // Without linked viewports there is no centre to establish, nothing to draw, no hover
    // candidate and no derived interaction.
    EXPECT_FALSE(tool.ensureToolCenter());
    EXPECT_FALSE(tool.renderAnnotation(QStringLiteral("mpr-1-1")));
    render::tools::ToolEvent event;
    event.viewportId = QStringLiteral("mpr-1-1");
    EXPECT_EQ(tool.hoverCandidateFromGeometry(event, 0.0), CrosshairsTool::HoverCandidate{});
    EXPECT_FALSE(tool.handleDerivedInteraction(event));
}
