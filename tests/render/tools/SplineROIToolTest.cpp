// The spline ROI tool with real clicks through the tool framework's dispatch on CT_small in a
// shown stack viewport: drawing, the preview, closing at 10 px, Ctrl-click insert and Alt-click
// delete, and the area in the image's unit (pixel spacing and calibration applied).

#include "tests/render/tools/SplineToolTestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cmath>

using namespace splinetest;

namespace {

class SplineROIToolTest : public SplineFixture {};

double closeTo(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

TEST_F(SplineROIToolTest, ClicksBuildTheSplineAndAClickTenPixelsFromTheFirstPointClosesIt)
{
    click({100, 100});
    ASSERT_EQ(sm::getAllAnnotations().size(), 1);
    const AnnotationPtr drawn = sm::getAllAnnotations().first();
    const QString uid = drawn->annotationUID;
    EXPECT_TRUE(State::instance().isMultiPartToolActive());
    EXPECT_EQ(drawn->data.cachedStats.value(QStringLiteral("splineClosed")), QVariant(false));

    click({200, 100});
    // With two points a click right beside the first one adds a point instead of closing.
    click({104, 103});
    ASSERT_EQ(drawn->data.handles.points.size(), 3);

    // While drawing, the dashed preview runs from the last segment to the pointer.
    moveTo({150, 230});
    const auto* preview = polyline(*viewport, uid + QStringLiteral("-spline-preview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->color, QColor(QStringLiteral("#9EA0CA")));
    EXPECT_TRUE(preview->dashed);
    EXPECT_EQ(preview->points.size(), 44);
    EXPECT_LT(closeTo(preview->points.last(), {150, 230}), 0.5);
    ASSERT_NE(polyline(*viewport, uid + QStringLiteral("-spline")), nullptr);
    EXPECT_FALSE(polyline(*viewport, uid + QStringLiteral("-spline"))->closed);

    // 10.05 px from the first point appends; exactly 10 px closes.
    click({110, 101});
    ASSERT_EQ(drawn->data.handles.points.size(), 4);
    EXPECT_FALSE(drawn->data.contour.closed);
    EXPECT_EQ(drawn->data.contour.polyline.size(), 61) << "an open spline of 4 points";
    events.entries.clear();
    click({100, 110});
    EXPECT_EQ(drawn->data.handles.points.size(), 4);
    EXPECT_TRUE(drawn->data.contour.closed);
    EXPECT_EQ(drawn->data.cachedStats.value(QStringLiteral("splineClosed")), QVariant(true));
    EXPECT_EQ(drawn->data.contour.polyline.size(), 80) << "a closed spline of 4 points";
    EXPECT_EQ(events.entries.filter(QStringLiteral("completed:")),
              QStringList{QStringLiteral("completed:%1@%2").arg(uid, kViewportId)});
    EXPECT_FALSE(State::instance().isMultiPartToolActive());
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    EXPECT_FALSE(spline->previewCanvasPoint());
    EXPECT_EQ(polyline(*viewport, uid + QStringLiteral("-spline-preview")), nullptr);
    ASSERT_NE(polyline(*viewport, uid + QStringLiteral("-spline")), nullptr);
    EXPECT_TRUE(polyline(*viewport, uid + QStringLiteral("-spline"))->closed);

    // The next click starts a new spline.
    click({250, 250});
    EXPECT_EQ(sm::getAllAnnotations().size(), 2);
}

TEST_F(SplineROIToolTest, CtrlClickInsertsOnTheCurveAndAltClickDeletesPointsThenTheSpline)
{
    const AnnotationPtr square = drawClosed({{100, 100}, {200, 100}, {200, 200}, {100, 200}});
    ASSERT_NE(square, nullptr);
    ASSERT_TRUE(square->data.contour.closed);
    const QString uid = square->annotationUID;
    // The closing segment bulges out to x = 87.5 at y = 150.
    InfoLines log;
    click({80, 150}, Qt::ControlModifier);
    EXPECT_EQ(square->data.handles.points.size(), 4) << "7.5 px from the curve inserts nothing";
    const QStringList candidates = log.lines.filter(QStringLiteral("轮廓动作候选 annotation:"));
    ASSERT_FALSE(candidates.isEmpty());
    const QRegularExpression nearest(QStringLiteral("nearestDistance= ([0-9.]+) threshold= 6"));
    const auto match = nearest.match(candidates.last());
    ASSERT_TRUE(match.hasMatch()) << candidates.last().toStdString();
    EXPECT_GT(match.captured(1).toDouble(), 6.0);

    events.entries.clear();
    click({88, 150}, Qt::ControlModifier);
    ASSERT_EQ(square->data.handles.points.size(), 5) << "a click on the closing segment inserts";
    EXPECT_LT(closeTo(canvasOfPoint(square, 4), {87.5, 150}), 1.5) << "appended at the end, on the curve";
    EXPECT_TRUE(events.entries.contains(QStringLiteral("modified:%1@%2").arg(uid, kViewportId)));
    EXPECT_TRUE(events.entries.filter(QStringLiteral("added:")).isEmpty());
    EXPECT_EQ(sm::getAllAnnotations().size(), 1);

    // Alt-click within 6 px of a point removes that point while more than three remain.
    click({203, 102}, Qt::AltModifier);
    ASSERT_EQ(square->data.handles.points.size(), 4);
    EXPECT_GT(closeTo(canvasOfPoint(square, 1), {200, 100}), 10.0);
    click({202, 198}, Qt::AltModifier);
    ASSERT_EQ(square->data.handles.points.size(), 3);

    // A locked spline is no target; unlocked, Alt on a three-point spline removes it whole.
    sm::setAnnotationLocked(uid, true);
    click({100, 100}, Qt::AltModifier);
    EXPECT_EQ(sm::getAllAnnotations().size(), 1);
    sm::setAnnotationLocked(uid, false);
    events.entries.clear();
    click({100, 100}, Qt::AltModifier);
    EXPECT_TRUE(sm::getAllAnnotations().isEmpty());
    EXPECT_TRUE(events.entries.contains(QStringLiteral("removed:%1").arg(uid)));
}

TEST_F(SplineROIToolTest, ASplineStillBeingDrawnIsNoTargetOfInsertOrDelete)
{
    click({100, 100});
    click({200, 100});
    click({200, 200});
    const AnnotationPtr open = sm::getAllAnnotations().first();
    click({201, 101}, Qt::AltModifier);
    click({150, 101}, Qt::ControlModifier);
    EXPECT_EQ(open->data.handles.points.size(), 3);
    EXPECT_TRUE(State::instance().isMultiPartToolActive()) << "still drawing";
    click({100, 100});
    EXPECT_TRUE(open->data.contour.closed);
}

TEST_F(SplineROIToolTest, ASplineRemovedWhileBeingDrawnEndsTheDrawing)
{
    click({100, 100});
    click({200, 100});
    const AnnotationPtr open = sm::getAllAnnotations().first();
    sm::removeAnnotation(open->annotationUID);
    click({200, 200});
    EXPECT_EQ(open->data.handles.points.size(), 2) << "nothing is added to a removed record";
    EXPECT_FALSE(State::instance().isMultiPartToolActive());
    click({150, 150});
    EXPECT_EQ(sm::getAllAnnotations().size(), 1) << "the next click starts afresh";
}

// The area of the closed curve through the index points, in index units squared: the
// sampled curve is mapped linearly, so the canvas area scales exactly.
double indexArea(const QList<Vec3>& indices)
{
    QList<QPointF> points;
    for (const Vec3& index : indices) points.append(QPointF(index[0], index[1]));
    return SplineROITool::polygonArea(SplineROITool::sampleSpline(points, true));
}

TEST_F(SplineROIToolTest, AreaIsInTheImageUnitWithPixelSpacingWithoutItAndUnderCalibration)
{
    const QList<Vec3> indices{{10, 10, 0}, {40, 12, 0}, {44, 40, 0}, {12, 36, 0}};
    const double expected = indexArea(indices);

    struct Case {
        const char* name;
        double spacing;
        std::optional<double> calibratedSpacing;
        double unitPerIndex;
        const char* unit;
    };
    int n = 0;
    for (const Case& c : {Case{"mm", 0.5, std::nullopt, 0.5, "mm2"}, Case{"px", 0.0, std::nullopt, 1.0, "px2"},
                          Case{"calibrated", 0.5, 0.25, 0.25, "mm2"}}) {
        SCOPED_TRACE(c.name);
        auto* stack = addGeneratedStack(QStringLiteral("stack-spline-area-%1").arg(++n), c.spacing);
        ASSERT_NE(stack, nullptr);
        if (c.calibratedSpacing) {
            render::core::IImageCalibration calibration;
            calibration.rowPixelSpacing = *c.calibratedSpacing;
            calibration.columnPixelSpacing = *c.calibratedSpacing;
            stack->setCalibration(calibration);
        }
        const AnnotationPtr area = fileClosed(*stack, *spline, indices);
        ASSERT_NE(area, nullptr);
        const double value = expected * c.unitPerIndex * c.unitPerIndex;
        EXPECT_EQ(textOf(*stack, area),
                  QList<QString>{QStringLiteral("Area: %1 %2").arg(QString::number(value, 'f', 2), c.unit)});
        const QVariantMap stats = area->data.cachedStats.value(stack->getViewReferenceId()).toMap();
        EXPECT_NEAR(stats.value(QStringLiteral("area")).toDouble(), value, value * 1e-6);
        EXPECT_EQ(stats.value(QStringLiteral("areaUnit")).toString(), QString::fromLatin1(c.unit));
        const QVariantList entries = stats.value(QStringLiteral("statsArray")).toList();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].toMap().value(QStringLiteral("type")).toString(), QStringLiteral("Area"));
        EXPECT_EQ(entries[0].toMap().value(QStringLiteral("unit")).toString(), QString::fromLatin1(c.unit));
        EXPECT_FALSE(area->invalidated);
        // The contour is the drawn curve in world coordinates.
        EXPECT_EQ(area->data.contour.polyline.size(), 80);
    }
}

TEST_F(SplineROIToolTest, ShownSplineLooksRight)
{
    const AnnotationPtr drawn = drawClosed({{90, 90}, {230, 110}, {210, 230}, {100, 210}});
    ASSERT_NE(drawn, nullptr);
    // A second spline being drawn, with its dashed preview to the pointer.
    click({150, 140});
    click({180, 150});
    moveTo({250, 60});
    testsupport::drainEvents();
    const QImage picture = composedPicture(*viewport);
    const QString path = QDir::current().filePath(QStringLiteral("spline-roi-tool.png"));
    picture.save(path);
    // The area text of the closed spline is shown in the image's unit.
    ASSERT_EQ(textOf(*viewport, drawn).size(), 1);
    EXPECT_TRUE(textOf(*viewport, drawn).first().endsWith(QStringLiteral(" mm2")));
}

} // namespace
