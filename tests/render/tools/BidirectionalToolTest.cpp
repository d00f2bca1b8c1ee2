// The bidirectional tool on a generated 128×128 slice with 0.5 mm pixels in a shown stack
// viewport: drawing by drag, editing each kind of end, and the axis exchange.

#include "render/tools/BidirectionalTool.h"
#include "tests/render/tools/MeasureToolTestSupport.h"

#include <cmath>

using namespace tooltest;
namespace sm = render::tools::stateManagement;
using render::tools::BidirectionalTool;

namespace {

class BidirectionalToolTest : public MeasureToolTest {
protected:
    void SetUp() override
    {
        MeasureToolTest::SetUp();
        if (IsSkipped()) return;
        tool = useTool<BidirectionalTool>();
        ASSERT_NE(tool, nullptr);
        viewport = addStack(QStringLiteral("stack-bidi-1"), slice(128, 0.5));
        ASSERT_NE(viewport, nullptr);
    }

    Vec3 indexOf(const AnnotationPtr& annotation, int point) const
    {
        return *viewport->worldToIndex(annotation->data.handles.points[point]);
    }

    // Cosine of the angle between the two axes in world space.
    static double axesCosine(const AnnotationPtr& annotation)
    {
        const auto& p = annotation->data.handles.points;
        double dot = 0;
        double a = 0;
        double b = 0;
        for (int i = 0; i < 3; ++i) {
            dot += (p[1][i] - p[0][i]) * (p[3][i] - p[2][i]);
            a += std::pow(p[1][i] - p[0][i], 2);
            b += std::pow(p[3][i] - p[2][i], 2);
        }
        return dot / std::sqrt(a * b);
    }

    BidirectionalTool* tool = nullptr;
    render::core::StackViewport* viewport = nullptr;
};

TEST_F(BidirectionalToolTest, ADragDrawsAPerpendicularShortAxisTwoThirdsLong)
{
    const QPoint from = canvasOf(*viewport, {20, 60, 0});
    const QPoint to = canvasOf(*viewport, {80, 60, 0});
    drag(viewport, from, to);
    ASSERT_EQ(sm::getAllAnnotations().size(), 1);
    const AnnotationPtr bidi = sm::getAllAnnotations().first();
    const QString uid = bidi->annotationUID;
    EXPECT_EQ(bidi->metadata.toolName, QStringLiteral("Bidirectional"));
    ASSERT_EQ(bidi->data.handles.points.size(), 4);
    EXPECT_EQ(log.entries.filter(QStringLiteral("completed:")).size(), 1);

    QList<QPointF> c;
    for (const Vec3& p : bidi->data.handles.points) c.append(*viewport->worldToCanvas(p));
    const double longCanvas = std::hypot(c[1].x() - c[0].x(), c[1].y() - c[0].y());
    const double shortCanvas = std::hypot(c[3].x() - c[2].x(), c[3].y() - c[2].y());
    EXPECT_NEAR(shortCanvas / longCanvas, 2.0 / 3.0, 1e-6);
    EXPECT_NEAR(axesCosine(bidi), 0.0, 1e-6);
    const QPointF middle = (c[0] + c[1]) / 2;
    const QPointF shortMiddle = (c[2] + c[3]) / 2;
    EXPECT_NEAR(middle.x(), shortMiddle.x(), 1e-6);
    EXPECT_NEAR(middle.y(), shortMiddle.y(), 1e-6);

    const auto mm = [&](int a, int b) {
        const Vec3 i = indexOf(bidi, a);
        const Vec3 j = indexOf(bidi, b);
        return 0.5 * std::hypot(i[0] - j[0], i[1] - j[1]);
    };
    const double length = mm(0, 1);
    const double width = mm(2, 3);
    EXPECT_NEAR(length, 30.0, 0.3);
    EXPECT_EQ(textOf(*viewport, bidi), (QList<QString>{QStringLiteral("L: %1 mm").arg(length, 0, 'f', 2),
                                                        QStringLiteral("W: %1 mm").arg(width, 0, 'f', 2)}));
    const auto& lines = viewport->annotationOverlay()->lineItems();
    EXPECT_TRUE(lines.contains(uid + QStringLiteral("-line-1")));
    EXPECT_TRUE(lines.contains(uid + QStringLiteral("-line-2")));

    const QImage picture = composedPicture(*viewport);
    picture.save(QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(QStringLiteral("bidirectional-tool.png")));
}

TEST_F(BidirectionalToolTest, FiledAxesReadLengthAndWidthWithTheirStatistics)
{
    const AnnotationPtr bidi = file(tool, *viewport, {{20, 60, 0}, {80, 60, 0}, {50, 40, 0}, {50, 80, 0}});
    EXPECT_EQ(textOf(*viewport, bidi), (QList<QString>{QStringLiteral("L: 30.00 mm"), QStringLiteral("W: 20.00 mm")}));
    const QVariantMap stats = statsOf(bidi, *viewport);
    EXPECT_DOUBLE_EQ(stats.value(QStringLiteral("length")).toDouble(), 30.0);
    EXPECT_DOUBLE_EQ(stats.value(QStringLiteral("width")).toDouble(), 20.0);
    EXPECT_EQ(stats.value(QStringLiteral("unit")).toString(), QStringLiteral("mm"));
    EXPECT_EQ(stats.value(QStringLiteral("widthUnit")).toString(), QStringLiteral("mm"));
    const QVariantList array = stats.value(QStringLiteral("statsArray")).toList();
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("height"));
    EXPECT_DOUBLE_EQ(array[0].toMap().value(QStringLiteral("value")).toDouble(), 30.0);
    EXPECT_EQ(array[1].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("width"));
    EXPECT_EQ(array[1].toMap().value(QStringLiteral("type")).toString(), QStringLiteral("Linear"));

    // L is the larger even when the points order them the other way; the label comes first.
    const AnnotationPtr swapped = file(tool, *viewport, {{50, 50, 0}, {50, 70, 0}, {20, 60, 0}, {80, 60, 0}});
    swapped->data.label = QStringLiteral("Node");
    render::tools::triggerAnnotationRenderForViewportIds({viewport->id()});
    EXPECT_EQ(textOf(*viewport, swapped), (QList<QString>{QStringLiteral("Node"), QStringLiteral("L: 30.00 mm"),
                                                           QStringLiteral("W: 10.00 mm")}));
}

TEST_F(BidirectionalToolTest, DraggingEndsKeepsTheAxesPerpendicularAndRefusesUncrossedAxes)
{
    const AnnotationPtr bidi = file(tool, *viewport, {{20, 60, 0}, {80, 60, 0}, {50, 40, 0}, {50, 80, 0}});
    textOf(*viewport, bidi);

    // A short-axis end moved sideways slides the other end along the long axis by the same amount.
    drag(viewport, canvasOf(*viewport, {50, 40, 0}), canvasOf(*viewport, {60, 30, 0}));
    EXPECT_NEAR(indexOf(bidi, 2)[0], 60, 0.45);
    EXPECT_NEAR(indexOf(bidi, 2)[1], 30, 0.45);
    EXPECT_NEAR(indexOf(bidi, 3)[0], indexOf(bidi, 2)[0], 1e-6);
    EXPECT_NEAR(indexOf(bidi, 3)[1], 80, 1e-6);
    EXPECT_NEAR(axesCosine(bidi), 0.0, 1e-9);

    // Past the end of the long axis the short axis would no longer cross it: refused, though
    // the drag still reports modifications. (Each step of the drag is refused on its own, so
    // the halfway point lies past the end too.)
    const QList<Vec3> before = bidi->data.handles.points;
    log.entries.clear();
    drag(viewport, canvasOf(*viewport, indexOf(bidi, 2)), canvasOf(*viewport, {126, 30, 0}));
    EXPECT_EQ(bidi->data.handles.points, before);
    EXPECT_FALSE(log.entries.filter(QStringLiteral("modified:")).isEmpty());

    // A long-axis end turns the short axis about the other long end.
    drag(viewport, canvasOf(*viewport, {80, 60, 0}), canvasOf(*viewport, {80, 90, 0}));
    EXPECT_NEAR(indexOf(bidi, 1)[0], 80, 0.45);
    EXPECT_NEAR(indexOf(bidi, 1)[1], 90, 0.45);
    EXPECT_NEAR(indexOf(bidi, 0)[0], 20, 1e-6);
    EXPECT_NEAR(axesCosine(bidi), 0.0, 1e-6);

    // A long-axis end pulled back so that the long axis no longer reaches the short one: refused
    // at every step of the drag.
    const QList<Vec3> turned = bidi->data.handles.points;
    drag(viewport, canvasOf(*viewport, indexOf(bidi, 1)), canvasOf(*viewport, {0, 50, 0}));
    EXPECT_EQ(bidi->data.handles.points, turned);
}

// With the pointer over one end (as the hover marks it), only that end shows its handle, as
// with the region tools; away from every end none shows.
TEST_F(BidirectionalToolTest, OnlyTheEndUnderThePointerShowsItsHandle)
{
    const AnnotationPtr bidi = file(tool, *viewport, {{20, 60, 0}, {80, 60, 0}, {50, 40, 0}, {50, 80, 0}});
    // The text box put aside, clear of every end.
    bidi->data.handles.textBox.hasMoved = true;
    bidi->data.handles.textBox.worldPosition = *viewport->indexToWorld({56, 98, 0});
    render::tools::triggerAnnotationRenderForViewportIds({viewport->id()});
    const QString handlePrefix = bidi->annotationUID + QStringLiteral("-handle");
    const auto handles = [&] {
        testsupport::drainEvents();
        QList<QPointF> centres;
        const auto& items = viewport->annotationOverlay()->pointItems();
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            if (it.key().startsWith(handlePrefix)) centres.append(it->center);
        }
        return centres;
    };
    EXPECT_TRUE(handles().isEmpty());

    for (int end = 0; end < 4; ++end) {
        SCOPED_TRACE(end);
        ToolEvent hover;
        hover.viewportId = viewport->id();
        hover.currentPoint.world = bidi->data.handles.points[end];
        hover.currentPoint.canvas = *viewport->worldToCanvas(bidi->data.handles.points[end]);
        ASSERT_EQ(tool->getHandleNearImagePoint(hover, bidi, 8.0), end);
        bidi->highlighted = true;
        render::tools::triggerAnnotationRenderForViewportIds({viewport->id()});
        const QList<QPointF> shown = handles();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_NEAR(shown.first().x(), hover.currentPoint.canvas.x(), 1e-6);
        EXPECT_NEAR(shown.first().y(), hover.currentPoint.canvas.y(), 1e-6);
        if (end == 2) {
            composedPicture(*viewport).save(
                QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(QStringLiteral("bidirectional-active-handle.png")));
        }
    }

    ToolEvent away;
    away.viewportId = viewport->id();
    away.currentPoint.canvas = *viewport->worldToCanvas(*viewport->indexToWorld({100, 100, 0}));
    EXPECT_FALSE(tool->getHandleNearImagePoint(away, bidi, 8.0));
    render::tools::triggerAnnotationRenderForViewportIds({viewport->id()});
    EXPECT_TRUE(handles().isEmpty());
}

TEST_F(BidirectionalToolTest, AShortAxisDrawnLongerSwapsTheAxesOnRelease)
{
    const AnnotationPtr bidi = file(tool, *viewport, {{20, 60, 0}, {80, 60, 0}, {50, 40, 0}, {50, 80, 0}});
    textOf(*viewport, bidi);
    drag(viewport, canvasOf(*viewport, {50, 40, 0}), canvasOf(*viewport, {50, 2, 0}));
    ASSERT_EQ(textOf(*viewport, bidi).size(), 2);
    // The short axis (about 39 mm) became longer than the long one (30 mm): they change roles.
    // (The pointer lands on whole pixels, so the axis may slide sideways by part of a voxel.)
    EXPECT_NEAR(indexOf(bidi, 0)[0], 50, 0.45);
    EXPECT_NEAR(indexOf(bidi, 1)[0], indexOf(bidi, 0)[0], 1e-6);
    EXPECT_NEAR(std::abs(indexOf(bidi, 1)[1] - indexOf(bidi, 0)[1]), 78, 0.5);
    EXPECT_NEAR(indexOf(bidi, 2)[1], 60, 1e-6);
    EXPECT_NEAR(std::abs(indexOf(bidi, 3)[0] - indexOf(bidi, 2)[0]), 60, 1e-6);
    const QVariantMap stats = statsOf(bidi, *viewport);
    EXPECT_NEAR(stats.value(QStringLiteral("length")).toDouble(), 39.0, 0.25);
    EXPECT_DOUBLE_EQ(stats.value(QStringLiteral("width")).toDouble(), 30.0);
}

} // namespace
