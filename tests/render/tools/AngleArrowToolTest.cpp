// The angle and arrow tools in a shown stack viewport, drawn with real mouse input.

#include "render/tools/AngleTool.h"
#include "render/tools/ArrowAnnotateTool.h"
#include "tests/render/tools/MeasureToolTestSupport.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

using namespace tooltest;
namespace sm = render::tools::stateManagement;
using render::tools::AngleTool;
using render::tools::ArrowAnnotateTool;
using render::tools::State;

namespace {

using AngleToolTest = MeasureToolTest;
using ArrowToolTest = MeasureToolTest;

// Each case files an angle from arm end, vertex, arm end. The expected text is the angle between
// the two arms seen from the vertex, or empty when there is no angle.
TEST_F(AngleToolTest, FiledAnglesReadTheirDegreesOrIncomplete)
{
    AngleTool* tool = useTool<AngleTool>();
    ASSERT_NE(tool, nullptr);
    auto* viewport = addStack(QStringLiteral("stack-angle-1"), slice(64, 0.5));
    ASSERT_NE(viewport, nullptr);
    struct Case {
        QList<Vec3> points;
        QString text; // empty: incomplete
    };
    // The arms from vertex (30,30) give the following: (-20,0) and (0,-20) are perpendicular, so
    // 90; (-20,0) and (20,0) are opposite, so 180; (-20,0) and (-10,0) share a direction, so 0;
    // (-20,-20) and (20,-20) have dot product 0, so 90. In the last two cases an arm has zero
    // length, so they must read as incomplete.
    const QList<Case> cases{
        {{{10, 30, 0}, {30, 30, 0}, {30, 10, 0}}, QStringLiteral("90.00 °")},
        {{{10, 30, 0}, {30, 30, 0}, {50, 30, 0}}, QStringLiteral("180.00 °")},
        {{{10, 30, 0}, {30, 30, 0}, {20, 30, 0}}, QStringLiteral("0.00 °")},
        {{{10, 10, 0}, {30, 30, 0}, {50, 10, 0}}, QStringLiteral("90.00 °")},
        {{{10, 30, 0}, {30, 30, 0}, {30, 30, 0}}, QString()},
        {{{30, 30, 0}, {30, 30, 0}, {30, 30, 0}}, QString()},
    };
    for (const Case& c : cases) {
        const AnnotationPtr angle = file(tool, *viewport, c.points);
        const QVariant cached = statsOf(angle, *viewport).value(QStringLiteral("angle"));
        // An incomplete angle shows no text at all, but its cached stat still holds the string
        // "Incomplete Angle" rather than a number.
        if (c.text.isEmpty()) {
            EXPECT_TRUE(textOf(*viewport, angle).isEmpty());
            EXPECT_EQ(cached.toString(), QStringLiteral("Incomplete Angle"));
        } else {
            EXPECT_EQ(textOf(*viewport, angle), QList<QString>{c.text});
            // The cached number must match the label's numeric part, cut at the first space before
            // the degree sign. For example, "90.00 °" gives 90.00. These cases are exact, so a
            // 1e-9 tolerance holds.
            EXPECT_NEAR(cached.toDouble(), c.text.left(c.text.indexOf(' ')).toDouble(), 1e-9);
            // A complete angle caches exactly one stat, under the key "angle".
            EXPECT_EQ(statsOf(angle, *viewport).keys(), QList<QString>{QStringLiteral("angle")});
            const auto& lines = viewport->annotationOverlay()->lineItems();
            // Each arm is its own overlay line, keyed by the annotation UID plus a numbered
            // suffix.
            EXPECT_TRUE(lines.contains(angle->annotationUID + QStringLiteral("-angle-line-1")));
            EXPECT_TRUE(lines.contains(angle->annotationUID + QStringLiteral("-angle-line-2")));
        }
    }

    // Moving the arm end away from the vertex brings the text back.
    const AnnotationPtr equal = file(tool, *viewport, {{10, 30, 0}, {30, 30, 0}, {30, 30, 0}});
    // The angle starts with its third point on the vertex, so it begins with no text.
    ASSERT_TRUE(textOf(*viewport, equal).isEmpty());
    // The handle is edited directly in world coordinates taken from index (30,50). That gives an
    // arm of (0,20) against (-20,0), which is 90 degrees.
    equal->data.handles.points[2] = *viewport->indexToWorld({30, 50, 0});
    // The test asks for a render so the overlay reflects the edited handle before its text is
    // read.
    render::tools::triggerAnnotationRenderForViewportIds({viewport->id()});
    EXPECT_EQ(textOf(*viewport, equal), QList<QString>{QStringLiteral("90.00 °")});

    // The hit test covers both arms.
    const QList<QPointF> canvas{QPointF(0, 0), QPointF(100, 0), QPointF(100, 100)};
    // (50,5) lies 5 from the first arm and (105,50) lies 5 from the second, both within the
    // tolerance of 6. (50,50) is 50 from both arms.
    EXPECT_TRUE(tool->isPointNearShape(canvas, QPointF(50, 5), 6));
    EXPECT_TRUE(tool->isPointNearShape(canvas, QPointF(105, 50), 6));
    EXPECT_FALSE(tool->isPointNearShape(canvas, QPointF(50, 50), 6));
    // With only two points there is no second arm. (105,50) is about 50 from the first arm, so it
    // misses.
    EXPECT_FALSE(tool->isPointNearShape(canvas.mid(0, 2), QPointF(105, 50), 6));
}

// Drawing takes a press-drag for the first arm, a buttonless move, then a click for the third
// point. Only that final click completes the annotation.
TEST_F(AngleToolTest, DragThenMoveThenClickDrawsThreePointsWithOneCompletion)
{
    AngleTool* tool = useTool<AngleTool>();
    ASSERT_NE(tool, nullptr);
    auto* viewport = addStack(QStringLiteral("stack-angle-1"), slice(64, 0.5));
    ASSERT_NE(viewport, nullptr);
    const QPoint armEnd = canvasOf(*viewport, {10, 30, 0});
    const QPoint vertex = canvasOf(*viewport, {30, 30, 0});
    const QPoint otherEnd = canvasOf(*viewport, {30, 10, 0});

    // After the drag the annotation already holds three points, yet the tool stays in its
    // multi-part drawing state with no completion logged.
    drag(viewport, armEnd, vertex);
    ASSERT_EQ(sm::getAllAnnotations().size(), 1);
    const AnnotationPtr angle = sm::getAllAnnotations().first();
    const QString uid = angle->annotationUID;
    EXPECT_EQ(angle->metadata.toolName, QStringLiteral("Angle"));
    EXPECT_EQ(angle->data.handles.points.size(), 3);
    EXPECT_TRUE(tool->isDrawingNewAngle());
    EXPECT_TRUE(State::instance().isMultiPartToolActive());
    EXPECT_TRUE(log.entries.filter(QStringLiteral("completed:")).isEmpty());

    // The buttonless move and the click both land on the second arm end, which finishes the
    // drawing.
    move(viewport, otherEnd, Qt::NoButton);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, otherEnd);
    // There is exactly one completion, naming this UID and viewport, and exactly one addition. So
    // the drag and the click built a single annotation.
    EXPECT_EQ(log.entries.filter(QStringLiteral("completed:")),
              QStringList{QStringLiteral("completed:%1@stack-angle-1").arg(uid)});
    EXPECT_EQ(log.entries.filter(QStringLiteral("added:")).size(), 1);
    EXPECT_FALSE(tool->isDrawingNewAngle());
    EXPECT_FALSE(State::instance().isMultiPartToolActive());
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    ASSERT_EQ(angle->data.handles.points.size(), 3);
    const Vec3 end = *viewport->worldToIndex(angle->data.handles.points[2]);
    // The 0.35 index tolerance allows for the points passing through whole canvas pixels.
    EXPECT_NEAR(end[0], 30, 0.35);
    EXPECT_NEAR(end[1], 10, 0.35);

    const auto& p = angle->data.handles.points;
    const double degrees = *AngleTool::angleDegrees(p[0], p[1], p[2]);
    // The rounding to canvas pixels is also why the angle is checked against 90 only within 2
    // degrees.
    EXPECT_NEAR(degrees, 90.0, 2.0);
    // The label is the computed degrees with two decimals, followed by " °".
    EXPECT_EQ(textOf(*viewport, angle), QList<QString>{QString::number(degrees, 'f', 2) + QStringLiteral(" °")});
    // The text box sits beside the vertex.
    const QPointF anchor = viewport->annotationOverlay()->textItems().value(uid + QStringLiteral("-text-1")).anchor;
    const QPointF vertexCanvas = *viewport->worldToCanvas(p[1]);
    const QPointF endCanvas = *viewport->worldToCanvas(p[0]);
    EXPECT_LT(std::hypot(anchor.x() - vertexCanvas.x(), anchor.y() - vertexCanvas.y()),
              std::hypot(anchor.x() - endCanvas.x(), anchor.y() - endCanvas.y()));

    // The composed picture is written into the test binary folder for inspection.
    const QImage picture = composedPicture(*viewport);
    picture.save(QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(QStringLiteral("angle-tool.png")));
}

// The angle's text box sits beside the vertex where neither arm runs through it, inside the view.
TEST_F(AngleToolTest, NeitherArmCrossesTheTextBoxBesideTheVertex)
{
    AngleTool* tool = useTool<AngleTool>();
    ASSERT_NE(tool, nullptr);
    auto* viewport = addStack(QStringLiteral("stack-angle-1"), slice(64, 0.5));
    ASSERT_NE(viewport, nullptr);
    struct Case {
        const char* what;
        QList<Vec3> points; // arm end, vertex, arm end
    };
    const QList<Case> cases{
        {"second arm level to the right", {{10, 10, 0}, {30, 30, 0}, {55, 30, 0}}},
        {"second arm rising to the right", {{30, 55, 0}, {30, 30, 0}, {55, 27, 0}}},
        {"both arms to the right", {{55, 30, 0}, {30, 30, 0}, {55, 40, 0}}},
        {"first arm level to the right", {{55, 30, 0}, {30, 30, 0}, {10, 50, 0}}},
        {"a level straight line", {{5, 30, 0}, {30, 30, 0}, {55, 30, 0}}},
        {"an upright straight line", {{30, 5, 0}, {30, 30, 0}, {30, 55, 0}}},
        {"vertex at the right edge", {{10, 30, 0}, {62, 30, 0}, {40, 50, 0}}},
        {"vertex in the top left corner", {{40, 1, 0}, {1, 1, 0}, {1, 40, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Annotations are cleared so that each case's overlay holds only its own angle.
        render::tools::stateManagement::removeAllAnnotations();
        const AnnotationPtr angle = file(tool, *viewport, c.points);
        ASSERT_EQ(textOf(*viewport, angle).size(), 1);
        composedPicture(*viewport).save(QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR))
                                            .filePath(QStringLiteral("angle-tool-case-%1.png").arg(&c - cases.data())));
        const auto& corners = angle->data.handles.textBox.worldBoundingBox;
        const auto topLeft = viewport->worldToCanvas(corners.topLeft);
        const auto bottomRight = viewport->worldToCanvas(corners.bottomRight);
        ASSERT_TRUE(topLeft && bottomRight);
        // The rectangle is normalized so that it has non-negative width and height, whichever way
        // the mapping orders the two corners.
        const QRectF box = QRectF(*topLeft, *bottomRight).normalized();
        // A box wider than 10 pixels keeps the crossing check below from passing on an empty
        // rectangle.
        ASSERT_GT(box.width(), 10.0);
        QList<QPointF> canvas;
        for (const auto& point : angle->data.handles.points) canvas.append(*viewport->worldToCanvas(point));
        // Each arm is sampled at 401 points from the vertex (step 0) to its end (step 400).
        // Neither the vertex nor any arm point may fall inside the box.
        for (int arm : {0, 2}) {
            for (int step = 0; step <= 400; ++step) {
                const QPointF at = canvas[1] + (canvas[arm] - canvas[1]) * (step / 400.0);
                ASSERT_FALSE(box.contains(at)) << "arm to point " << arm << " crosses the box at " << at.x() << ","
                                               << at.y();
            }
        }
        // The whole box must lie within the viewport widget's rectangle.
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(viewport->size())).contains(box));
        // Beside the vertex: its nearest edge or corner is a short way off.
        const double dx = std::max({box.left() - canvas[1].x(), 0.0, canvas[1].x() - box.right()});
        const double dy = std::max({box.top() - canvas[1].y(), 0.0, canvas[1].y() - box.bottom()});
        EXPECT_LT(std::hypot(dx, dy), 40.0);
    }
}

TEST_F(ArrowToolTest, HeadAtThePressAndNoTextBoxUntilLabelled)
{
    ArrowAnnotateTool* tool = useTool<ArrowAnnotateTool>();
    ASSERT_NE(tool, nullptr);
    auto* viewport = addStack(QStringLiteral("stack-arrow-1"), slice(64, 0.5));
    ASSERT_NE(viewport, nullptr);
    const QPoint head = canvasOf(*viewport, {20, 20, 0});
    const QPoint tail = canvasOf(*viewport, {45, 40, 0});
    // The press point becomes the arrow head and the release point becomes the tail.
    drag(viewport, head, tail);

    ASSERT_EQ(sm::getAllAnnotations().size(), 1);
    const AnnotationPtr arrow = sm::getAllAnnotations().first();
    const QString uid = arrow->annotationUID;
    EXPECT_EQ(arrow->metadata.toolName, QStringLiteral("ArrowAnnotate"));
    // A single drag both files and completes the arrow.
    EXPECT_EQ(log.entries.filter(QStringLiteral("completed:")).size(), 1);
    const Vec3 headIndex = *viewport->worldToIndex(arrow->data.handles.points[0]);
    EXPECT_NEAR(headIndex[0], 20, 0.35);
    EXPECT_NEAR(headIndex[1], 20, 0.35);
    // An arrow caches no stats.
    EXPECT_TRUE(arrow->data.cachedStats.isEmpty());

    // Events are drained before the overlay is read.
    testsupport::drainEvents();
    const auto& overlay = *viewport->annotationOverlay();
    // The shaft (a polyline item) runs from the tail to the head.
    ASSERT_TRUE(overlay.polylineItems().contains(uid + QStringLiteral("-arrow")));
    const auto shaft = overlay.polylineItems().value(uid + QStringLiteral("-arrow"));
    ASSERT_EQ(shaft.points.size(), 2);
    const QPointF headCanvas = *viewport->worldToCanvas(arrow->data.handles.points[0]);
    // The shaft's last point is the head.
    EXPECT_NEAR(shaft.points.last().x(), headCanvas.x(), 1e-6);
    EXPECT_NEAR(shaft.points.last().y(), headCanvas.y(), 1e-6);
    EXPECT_TRUE(overlay.polylineItems().contains(uid + QStringLiteral("-arrow-0-head")));
    // An unlabelled arrow has no text item.
    EXPECT_FALSE(overlay.textItems().contains(uid + QStringLiteral("-text-1")));

    // Setting the label and rendering makes the label the arrow's only text.
    arrow->data.label = QStringLiteral("Lesion");
    render::tools::triggerAnnotationRenderForViewportIds({viewport->id()});
    EXPECT_EQ(textOf(*viewport, arrow), QList<QString>{QStringLiteral("Lesion")});

    // Dragging the tail keeps the head; dragging handle 0 moves the head.
    const QPoint newTail = canvasOf(*viewport, {50, 20, 0});
    // The drag starts on the tail handle's current canvas position. The head's x must stay at 20
    // while the tail moves to 50.
    drag(viewport, viewport->worldToCanvas(arrow->data.handles.points[1])->toPoint(), newTail);
    EXPECT_NEAR((*viewport->worldToIndex(arrow->data.handles.points[0]))[0], 20, 0.35);
    EXPECT_NEAR((*viewport->worldToIndex(arrow->data.handles.points[1]))[0], 50, 0.35);
    // Pressing on the original head position grabs handle 0 and moves it to (10,50). The
    // annotation count stays at 1, so the drag edited the arrow rather than filing a new one.
    drag(viewport, head, canvasOf(*viewport, {10, 50, 0}));
    const Vec3 movedHead = *viewport->worldToIndex(arrow->data.handles.points[0]);
    EXPECT_NEAR(movedHead[0], 10, 0.35);
    EXPECT_NEAR(movedHead[1], 50, 0.35);
    EXPECT_EQ(sm::getAllAnnotations().size(), 1);

    const QImage picture = composedPicture(*viewport);
    picture.save(QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(QStringLiteral("arrow-tool.png")));
}

} // namespace
