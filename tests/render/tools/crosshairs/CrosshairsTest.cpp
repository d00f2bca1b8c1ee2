// The crosshairs on three orthogonal volume viewports of one real series, driven by Qt mouse
// events sent to the viewport widgets through the tool framework's dispatch.

#include "render/core/RenderingRecords.h"
#include "render/core/volume/VolumeMath.h"
#include "render/tools/cursors/SVGCursor.h"
#include "tests/render/VolumeViewportTestSupport.h"
#include "tests/render/tools/crosshairs/CrosshairsTestSupport.h"

#include <QProcessEnvironment>
#include <QRegularExpression>

#include <vtkImageResliceMapper.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace crosshairstest;
namespace vm = render::core::volume_math;

namespace {

class Crosshairs : public CrosshairsFixture {
protected:
    QPointF centreIn(const VolumeViewport* viewport) const { return *viewport->worldToCanvas(*tool->toolCenter()); }

    int crosshairsItems(const VolumeViewport* viewport) const
    {
        const auto* overlay = viewport->annotationOverlay();
        int count = 0;
        for (const QString& key : overlay->lineItems().keys()) count += key.startsWith(QLatin1String("crosshairs-"));
        for (const QString& key : overlay->pointItems().keys()) count += key.startsWith(QLatin1String("crosshairs-"));
        for (const QString& key : overlay->polylineItems().keys()) count += key.startsWith(QLatin1String("crosshairs-"));
        return count;
    }

    // Signed angle in radians of the canvas turn from a to b, as the rotation measures it.
    static double turn(QPointF a, QPointF b)
    {
        return -std::atan2(a.x() * b.y() - b.x() * a.y(), a.x() * b.x() + a.y() * b.y());
    }

    static double angleBetween(const vm::Vec3& a, const vm::Vec3& b)
    {
        return std::acos(std::clamp(vm::dot(a, b) / (vm::length(a) * vm::length(b)), -1.0, 1.0));
    }

    // The three composed pictures side by side, for looking at.
    void saveSheet(const QString& name) const
    {
        QImage sheet(container->size(), QImage::Format_RGB32);
        sheet.fill(Qt::black);
        QPainter painter(&sheet);
        for (VolumeViewport* view : views) {
            painter.drawImage(view->mapTo(container.get(), QPoint(0, 0)), composedPicture(*view));
        }
        painter.end();
        sheet.save(QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(name));
    }

    // A drag from the press along the points, with a release at the last one.
    void dragThrough(VolumeViewport* viewport, const QList<QPoint>& points)
    {
        press(viewport, points.first());
        for (qsizetype i = 1; i < points.size(); ++i) moveTo(viewport, points[i], Qt::LeftButton);
    }
};

// Pixels tinted with the colour: a one-pixel line between two pixel rows is blended half and
// half with the grey picture, so the test compares the direction of the tint (the colour less
// its grey part), which blending with grey keeps.
int pixelsNear(const QImage& image, const QColor& colour)
{
    const auto tint = [](const QColor& c) {
        const double grey = (c.red() + c.green() + c.blue()) / 3.0;
        return std::array<double, 3>{c.red() - grey, c.green() - grey, c.blue() - grey};
    };
    const auto wanted = tint(colour);
    const double wantedLength = std::hypot(wanted[0], wanted[1], wanted[2]);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const auto t = tint(image.pixelColor(x, y));
            const double length = std::hypot(t[0], t[1], t[2]);
            if (length < 20.0) continue;
            const double cosine = (t[0] * wanted[0] + t[1] * wanted[1] + t[2] * wanted[2]) / (length * wantedLength);
            count += cosine > 0.95 ? 1 : 0;
        }
    }
    return count;
}

const QColor kLineColour[3] = {QColor(20, 184, 166), QColor(244, 169, 80), QColor(99, 102, 241)};

} // namespace

TEST_F(Crosshairs, EachViewShowsTheOtherTwoPlanesWithAGapInTheirColours)
{
    ASSERT_TRUE(tool->toolCenter().has_value());
    EXPECT_EQ(*tool->toolCenter(), axial()->getCamera()->focalPoint) << "the first linked viewport's focal point";

    QImage sheet(container->size(), QImage::Format_RGB32);
    sheet.fill(Qt::black);
    QPainter painter(&sheet);
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(ids[v].toStdString());
        const auto& lines = views[v]->annotationOverlay()->lineItems();
        EXPECT_EQ(crosshairsItems(views[v]), 4) << "two lines of two segments; no handles, no slab lines";
        const QPointF centre = centreIn(views[v]);
        const QImage picture = composedPicture(*views[v]);
        for (int o = 0; o < 3; ++o) {
            if (o == v) continue;
            ASSERT_TRUE(lines.contains(lineId(views[v], views[o], 0)));
            ASSERT_TRUE(lines.contains(lineId(views[v], views[o], 1)));
            const auto first = lines.value(lineId(views[v], views[o], 0));
            const auto second = lines.value(lineId(views[v], views[o], 1));
            EXPECT_EQ(first.color, kLineColour[o]);
            EXPECT_EQ(first.lineWidth, 1.0);
            EXPECT_FALSE(first.dashed);
            EXPECT_NEAR(QLineF(first.end, second.start).length(), 20.0, 1e-6);
            EXPECT_NEAR(QLineF(first.end, centre).length(), 10.0, 1e-6);
            EXPECT_NEAR(QLineF(second.start, centre).length(), 10.0, 1e-6);
            // Each segment runs out to the canvas edge.
            for (const QPointF& end : {first.start, second.end}) {
                const bool onEdge = std::abs(end.x()) < 1e-6 || std::abs(end.x() - kSide) < 1e-6
                                    || std::abs(end.y()) < 1e-6 || std::abs(end.y() - kSide) < 1e-6;
                EXPECT_TRUE(onEdge) << end.x() << "," << end.y();
            }
            EXPECT_GT(pixelsNear(picture, kLineColour[o]), 150) << "drawn in " << kLineColour[o].name().toStdString();
        }
        EXPECT_LT(pixelsNear(picture, kLineColour[v]), 10) << "a view never shows its own plane";
        // The two lines cross at right angles at the centre of the canvas.
        EXPECT_NEAR(centre.x(), kSide / 2.0, 1.0);
        EXPECT_NEAR(centre.y(), kSide / 2.0, 1.0);
        painter.drawImage(views[v]->mapTo(container.get(), QPoint(0, 0)), picture);
    }
    painter.end();
    sheet.save(QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(QStringLiteral("crosshairs-three-views.png")));

    // Only one linked viewport left: nothing to draw.
    group->removeViewport(ids[1]);
    group->removeViewport(ids[2]);
    EXPECT_FALSE(tool->renderAnnotation(ids[0]));
}

TEST_F(Crosshairs, HoverShowsHandlesAtTheSlabDistanceAndTheDragCursorAtTheCentre)
{
    const auto sagittalLine = geometry(axial(), sagittal());
    ASSERT_EQ(sagittalLine.segments.size(), 2);
    const QPointF centre = sagittalLine.center;
    const QString prefix = QStringLiteral("crosshairs-mpr-1-1-");

    // On the sagittal line, away from its handles: the line widens and shows its handles.
    moveTo(axial(), centre + 30 * sagittalLine.direction);
    testsupport::drainEvents();
    EXPECT_EQ(tool->hover(), (CrosshairsTool::HoverCandidate{Operation::Drag, ids[0], ids[2], -1}));
    const auto* overlay = axial()->annotationOverlay();
    EXPECT_EQ(overlay->lineItems().value(lineId(axial(), sagittal(), 1)).lineWidth, 2.5);
    EXPECT_EQ(overlay->lineItems().value(lineId(axial(), coronal(), 1)).lineWidth, 1.0);
    const auto geometryNow = geometry(axial(), sagittal());
    ASSERT_EQ(geometryNow.slabHandles.size(), 4);
    for (int i = 0; i < 2; ++i) {
        const auto handle = overlay->pointItems().value(prefix + QStringLiteral("handle-hg-mpr-1-3-rotation-index-%1").arg(i));
        EXPECT_EQ(handle.center, geometryNow.rotationHandles[i]);
        EXPECT_EQ(handle.radius, 3.0);
        EXPECT_EQ(handle.center, geometryNow.segments[i].center());
    }
    const double slabDistance = std::max(0.2 * kSide, 20.0);
    for (int i = 0; i < 4; ++i) {
        const QString id = prefix + QStringLiteral("handle-hg-mpr-1-3-slab-index-%1").arg(i);
        ASSERT_TRUE(overlay->polylineItems().contains(id)) << id.toStdString();
        const auto square = overlay->polylineItems().value(id).points;
        const QPointF middle = (square[0] + square[2]) / 2.0;
        EXPECT_NEAR(middle.x(), geometryNow.slabHandles[i].x(), 1e-9);
        EXPECT_NEAR(middle.y(), geometryNow.slabHandles[i].y(), 1e-9);
        const QPointF along = middle - centre;
        EXPECT_NEAR(std::abs(QPointF::dotProduct(along, geometryNow.direction)), slabDistance, 1e-6);
        EXPECT_LT(std::abs(QPointF::dotProduct(along, geometryNow.normal)), 1.0) << "a thin slab's handles lie on the line";
    }
    EXPECT_EQ(axial()->cursor().shape(), Qt::ArrowCursor);

    // Near the centre: every line of the view widens, the pointer becomes the drag cursor.
    const QPointF diagonal(std::sqrt(0.5), std::sqrt(0.5));
    moveTo(axial(), centre + 3 * diagonal);
    testsupport::drainEvents();
    EXPECT_EQ(tool->hover().operation, Operation::DragAll);
    for (const VolumeViewport* other : {coronal(), sagittal()}) {
        EXPECT_EQ(overlay->lineItems().value(lineId(axial(), other, 0)).lineWidth, 2.5);
    }
    const QImage dragCursor =
        render::tools::cursors::getDefinedSVGCursor(QStringLiteral("CrosshairsDrag"), false, QColor(255, 209, 102))
            ->pixmap()
            .toImage();
    EXPECT_EQ(axial()->cursor().pixmap().toImage(), dragCursor);

    // 13 px out the centre is only within the cursor's wider reach; 3 px further the pointer
    // keeps the drag cursor by the hover memory; 4 px beyond that it is the primary tool's.
    RecordingTool::log().clear();
    moveTo(axial(), centre + 13 * diagonal);
    EXPECT_EQ(tool->hover().operation, Operation::None);
    EXPECT_EQ(axial()->cursor().pixmap().toImage(), dragCursor);
    moveTo(axial(), centre + 16 * diagonal);
    EXPECT_EQ(axial()->cursor().pixmap().toImage(), dragCursor);
    EXPECT_TRUE(RecordingTool::log().isEmpty()) << "the primary tool hears nothing under the crosshairs";
    moveTo(axial(), centre + 20 * diagonal);
    EXPECT_EQ(axial()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(RecordingTool::log(), QStringList{"Recorder:move"});
    testsupport::drainEvents();
    EXPECT_EQ(crosshairsItems(axial()), 4) << "handles gone once the pointer left";
}

TEST_F(Crosshairs, DragAllWithin10PixelsOfTheCentreMovesAllThreePlanes)
{
    const QPointF centre = centreIn(axial());
    const auto axialBefore = *axial()->getCamera();
    const int coronalSlice = coronal()->getSliceIndex();
    const int sagittalSlice = sagittal()->getSliceIndex();
    // 6, 5 px from the centre: also on the horizontal line, but the centre wins.
    const QPoint start = (centre + QPointF(6, 5)).toPoint();
    press(axial(), start);
    EXPECT_EQ(tool->interaction(), (CrosshairsTool::HoverCandidate{Operation::DragAll, ids[0], QString(), -1}));
    EXPECT_EQ(State::instance().interactingToolName(), CrosshairsTool::toolName());
    EXPECT_EQ(axial()->cursor().shape(), Qt::BlankCursor);
    // The active tool's pre-press hook comes before the crosshairs; it declined, and the press
    // itself never reached it.
    EXPECT_EQ(RecordingTool::log(), QStringList{QStringLiteral("Recorder:pre")});

    const QPoint end = start + QPoint(30, -25);
    for (int step = 1; step <= 5; ++step) moveTo(axial(), start + (end - start) * step / 5, Qt::LeftButton);
    const render::core::Camera axialAfterDrag = *axial()->getCamera();
    release(axial(), end);
    EXPECT_EQ(tool->interaction().operation, Operation::None);
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    EXPECT_NE(axial()->cursor().shape(), Qt::BlankCursor);

    const vm::Vec3 moved = *tool->toolCenter();
    const vm::Vec3 pointer = *axial()->canvasToWorld(QPointF(end));
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(moved[a], pointer[a], 1e-9);
    EXPECT_TRUE(render::core::camerasEqual(axialAfterDrag, axialBefore)) << "the centre moved within the axial plane";
    for (const VolumeViewport* view : {coronal(), sagittal()}) {
        const auto camera = *view->getCamera();
        EXPECT_NEAR(vm::dot(vm::sub(moved, camera.focalPoint), camera.viewPlaneNormal), 0.0, 1e-9);
    }
    EXPECT_NE(coronal()->getSliceIndex(), coronalSlice);
    EXPECT_NE(sagittal()->getSliceIndex(), sagittalSlice);
    testsupport::drainEvents();
    // The gap of the axial view's lines now sits at the pointer.
    const auto lines = axial()->annotationOverlay()->lineItems();
    const auto first = lines.value(lineId(axial(), sagittal(), 0));
    const auto second = lines.value(lineId(axial(), sagittal(), 1));
    const QPointF gapMiddle = (first.end + second.start) / 2.0;
    EXPECT_NEAR(gapMiddle.x(), end.x(), 1e-6);
    EXPECT_NEAR(gapMiddle.y(), end.y(), 1e-6);

    // Disabling forgets the centre and removes the drawings; enabling again starts over from
    // the first linked viewport's focal point.
    group->setToolDisabled(CrosshairsTool::toolName());
    testsupport::drainEvents();
    EXPECT_FALSE(tool->toolCenter().has_value());
    for (const VolumeViewport* view : views) EXPECT_EQ(crosshairsItems(view), 0);
    group->setToolPassive(CrosshairsTool::toolName());
    render::tools::triggerAnnotationRenderForViewportIds(group->viewportIds());
    testsupport::drainEvents();
    EXPECT_EQ(*tool->toolCenter(), axial()->getCamera()->focalPoint);
    EXPECT_EQ(crosshairsItems(coronal()), 4);
}

TEST_F(Crosshairs, RotationTurnsOnlyTheOtherViewAndAddsUpFromThePress)
{
    const auto sagittalLine = geometry(axial(), sagittal());
    ASSERT_EQ(sagittalLine.rotationHandles.size(), 2);
    const QPointF centre = sagittalLine.center;
    const auto sagittalBefore = *sagittal()->getCamera();
    const auto coronalBefore = *coronal()->getCamera();
    const auto axialBefore = *axial()->getCamera();
    const vm::Vec3 axis = axialBefore.viewPlaneNormal;

    const QPoint handle = sagittalLine.rotationHandles[1].toPoint();
    press(axial(), handle);
    ASSERT_EQ(tool->interaction(), (CrosshairsTool::HoverCandidate{Operation::Rotate, ids[0], ids[2], 1}));

    // 40 steps around the centre to 30 degrees: each step alone is under 0.015 rad.
    const QPointF from = QPointF(handle) - centre;
    const double radius = std::hypot(from.x(), from.y());
    const double startAngle = std::atan2(from.y(), from.x());
    QPoint last = handle;
    for (int step = 1; step <= 40; ++step) {
        const double angle = startAngle - (std::numbers::pi / 6.0) * step / 40.0;
        last = (centre + radius * QPointF(std::cos(angle), std::sin(angle))).toPoint();
        moveTo(axial(), last, Qt::LeftButton);
    }
    const double expected = turn(QPointF(handle) - centre, QPointF(last) - centre);
    ASSERT_NEAR(std::abs(expected), std::numbers::pi / 6.0, 0.03);
    const auto sagittalTurned = *sagittal()->getCamera();
    EXPECT_NEAR(angleBetween(sagittalTurned.viewPlaneNormal, sagittalBefore.viewPlaneNormal), std::abs(expected), 1e-9);
    const double side = vm::dot(vm::cross(sagittalBefore.viewPlaneNormal, sagittalTurned.viewPlaneNormal), axis);
    EXPECT_GT(side * expected, 0.0) << "turned the way the pointer went";
    EXPECT_NEAR(vm::dot(sagittalTurned.viewPlaneNormal, axis), 0.0, 1e-9) << "the turn is about the axial normal";
    EXPECT_TRUE(render::core::camerasEqual(*coronal()->getCamera(), coronalBefore));
    EXPECT_TRUE(render::core::camerasEqual(*axial()->getCamera(), axialBefore));
    testsupport::drainEvents();
    // The sagittal line of the axial view now points at the pointer (as closely as the press
    // on a whole pixel lay on the line).
    const auto turnedLine = geometry(axial(), sagittal());
    const QPointF towards = (QPointF(last) - centre) / std::hypot(last.x() - centre.x(), last.y() - centre.y());
    EXPECT_LT(std::abs(turnedLine.direction.x() * towards.y() - turnedLine.direction.y() * towards.x()), 0.02);

    // Back at the press point the camera is the one it started from: nothing drifted.
    moveTo(axial(), handle, Qt::LeftButton);
    const auto back = *sagittal()->getCamera();
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(back.viewPlaneNormal[a], sagittalBefore.viewPlaneNormal[a], 1e-9);
        EXPECT_NEAR(back.focalPoint[a], sagittalBefore.focalPoint[a], 1e-9);
        EXPECT_NEAR(back.viewUp[a], sagittalBefore.viewUp[a], 1e-9);
    }
    release(axial(), handle);

    // A slow drag far out: one pixel at a time at 250 px from the centre, each step about
    // 0.004 rad; together they turn the view.
    testsupport::drainEvents();
    const auto again = geometry(axial(), sagittal());
    const QPoint grip = again.rotationHandles[1].toPoint();
    press(axial(), grip);
    ASSERT_EQ(tool->interaction().operation, Operation::Rotate);
    const QPointF outward = (QPointF(grip) - centre) / std::hypot(grip.x() - centre.x(), grip.y() - centre.y());
    const QPoint far = (centre + 250.0 * outward).toPoint();
    for (int step = 1; step <= 10; ++step) moveTo(axial(), grip + (far - grip) * step / 10, Qt::LeftButton);
    const double beforeSlow = turn(QPointF(grip) - centre, QPointF(far) - centre);
    const QPoint sideways = std::abs(outward.x()) > std::abs(outward.y()) ? QPoint(0, 1) : QPoint(1, 0);
    QPoint slow = far;
    for (int step = 0; step < 60; ++step) {
        slow += sideways;
        moveTo(axial(), slow, Qt::LeftButton);
    }
    const double slowAngle = turn(QPointF(grip) - centre, QPointF(slow) - centre);
    EXPECT_GT(std::abs(slowAngle - beforeSlow), 0.2);
    EXPECT_NEAR(angleBetween(sagittal()->getCamera()->viewPlaneNormal, sagittalBefore.viewPlaneNormal),
                std::abs(slowAngle), 1e-9);
    release(axial(), slow);
}

TEST_F(Crosshairs, SlabDragThickensTheOtherViewWhichShowsTheSlab)
{
    moveTo(axial(), centreIn(axial()) + QPointF(-30, 0));
    testsupport::drainEvents();
    const auto coronalLine = geometry(axial(), coronal());
    ASSERT_EQ(coronalLine.slabHandles.size(), 4);
    // The ball lies 4 mm in front of the coronal plane: the thin slice misses it.
    const QPointF ballInCoronal = *coronal()->worldToCanvas({10.0, coronal()->getCamera()->focalPoint[1], 0.0});
    const int greyBefore = qGray(vvtest::pixelAt(*coronal(), ballInCoronal).rgb());

    const QPoint grip = coronalLine.slabHandles[0].toPoint();
    press(axial(), grip);
    ASSERT_EQ(tool->interaction(), (CrosshairsTool::HoverCandidate{Operation::Slab, ids[0], ids[1], 0}));
    const QPoint away = QPointF(coronalLine.normal * 2.0).toPoint();
    ASSERT_EQ(std::abs(away.x()) + std::abs(away.y()), 2) << "the coronal line is horizontal in the axial view";
    QPoint at = grip;
    for (int step = 0; step < 20; ++step) {
        at += away;
        moveTo(axial(), at, Qt::LeftButton);
        if (step == 1) {
            EXPECT_NEAR(coronal()->getSlabThickness(), 0.05, 1e-12) << "held thin near the line";
        }
    }
    const double thick = coronal()->getSlabThickness();
    const double millimetresPerPixel = 48.0 / kSide * (axial()->getCamera()->parallelScale / 24.0);
    EXPECT_GT(thick, 0.5);
    EXPECT_NEAR(thick, 0.05 + 2 * (20 - 3) * millimetresPerPixel, 4 * millimetresPerPixel);
    EXPECT_EQ(coronal()->getBlendMode(), 1);
    EXPECT_DOUBLE_EQ(coronal()->sliceMapper()->GetSlabThickness(), thick);
    testsupport::drainEvents();
    // Slab lines of the coronal plane in both other views, dashed, in its colour.
    for (const VolumeViewport* view : {axial(), sagittal()}) {
        for (int i = 0; i < 2; ++i) {
            const QString id = QStringLiteral("crosshairs-%1-line-mpr-1-2-slab-line-%2").arg(view->id()).arg(i);
            ASSERT_TRUE(view->annotationOverlay()->lineItems().contains(id)) << id.toStdString();
            EXPECT_TRUE(view->annotationOverlay()->lineItems().value(id).dashed);
            EXPECT_EQ(view->annotationOverlay()->lineItems().value(id).color, kLineColour[1]);
        }
    }
    EXPECT_GT(qGray(vvtest::pixelAt(*coronal(), ballInCoronal).rgb()), greyBefore + 60)
        << "the maximum over the slab shows the ball";
    saveSheet(QStringLiteral("crosshairs-thick-slab.png"));

    // Back onto the line: the slab snaps thin and the slab lines go.
    moveTo(axial(), grip, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(coronal()->getSlabThickness(), 0.05);
    EXPECT_EQ(coronal()->getBlendMode(), 0);
    release(axial(), grip);
    testsupport::drainEvents();
    EXPECT_FALSE(axial()->annotationOverlay()->lineItems().contains(
        QStringLiteral("crosshairs-mpr-1-1-line-mpr-1-2-slab-line-0")));
    saveSheet(QStringLiteral("crosshairs-after-slab.png"));
}

TEST_F(Crosshairs, SlowSlabDragsAddUpPastTheStoredThinSlab)
{
    // Zoomed in so far that one pixel is 1/60 mm: every step alone stays under the 0.1 mm the
    // viewport needs before it stores a slab at all.
    auto camera = *axial()->getCamera();
    camera.parallelScale = 2.0;
    axial()->setCamera(camera);
    testsupport::drainEvents();
    moveTo(axial(), centreIn(axial()) + QPointF(-30, 0));
    testsupport::drainEvents();
    const auto coronalLine = geometry(axial(), coronal());
    ASSERT_EQ(coronalLine.slabHandles.size(), 4);
    const QPoint grip = coronalLine.slabHandles[0].toPoint();
    press(axial(), grip);
    ASSERT_EQ(tool->interaction().operation, Operation::Slab);
    const QPoint away = QPointF(coronalLine.normal).toPoint();
    QPoint at = grip;
    for (int step = 0; step < 80; ++step) {
        at += away;
        moveTo(axial(), at, Qt::LeftButton);
    }
    release(axial(), at);
    const double perPixel = 2.0 * camera.parallelScale / kSide;
    EXPECT_GT(coronal()->getSlabThickness(), 0.5);
    // The interactor's drag threshold holds the first steps back, so the first drag step
    // already lies beyond the 6 px band around the line and carries the way from the press:
    // every pixel counts.
    EXPECT_NEAR(coronal()->getSlabThickness(), 0.05 + 80 * perPixel, 1e-6);
}

TEST_F(Crosshairs, RightButtonOrModifiedPressesNeverStartAnInteraction)
{
    const QPoint centre = centreIn(axial()).toPoint();
    const struct {
        const char* what;
        Qt::MouseButton button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"right button", Qt::RightButton, Qt::Key_unknown, {}},
        {"Ctrl", Qt::LeftButton, Qt::Key_Control, Qt::ControlModifier},
        {"Shift", Qt::LeftButton, Qt::Key_Shift, Qt::ShiftModifier},
        {"Alt", Qt::LeftButton, Qt::Key_Alt, Qt::AltModifier},
    };
    const vm::Vec3 centreBefore = *tool->toolCenter();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.key != Qt::Key_unknown) QTest::keyPress(axial(), c.key);
        press(axial(), centre, c.button, c.modifiers);
        EXPECT_EQ(tool->interaction().operation, Operation::None);
        EXPECT_NE(State::instance().interactingToolName(), CrosshairsTool::toolName());
        moveTo(axial(), centre + QPoint(20, 20), c.button);
        release(axial(), centre + QPoint(20, 20), c.button);
        if (c.key != Qt::Key_unknown) QTest::keyRelease(axial(), c.key);
        releaseModifiers();
        EXPECT_EQ(*tool->toolCenter(), centreBefore);
    }

    // Disabled, the crosshairs leave the press to the primary tool.
    group->setToolDisabled(CrosshairsTool::toolName());
    RecordingTool::log().clear();
    press(axial(), centre);
    release(axial(), centre);
    EXPECT_EQ(tool->interaction().operation, Operation::None);
    EXPECT_EQ(RecordingTool::log().mid(0, 2), (QStringList{"Recorder:pre", "Recorder:down"}));

    // As the primary tool, a press anywhere moves the centre there and drags it.
    group->setToolPassive(QStringLiteral("Recorder"));
    group->setToolActive(CrosshairsTool::toolName(), {render::tools::kPrimaryBinding});
    render::tools::triggerAnnotationRenderForViewportIds(group->viewportIds());
    testsupport::drainEvents();
    const QPoint corner(40, 200);
    press(axial(), corner);
    EXPECT_EQ(tool->interaction().operation, Operation::DragAll);
    release(axial(), corner);
    const vm::Vec3 pressed = *axial()->canvasToWorld(QPointF(corner));
    for (int a = 0; a < 3; ++a) EXPECT_NEAR((*tool->toolCenter())[a], pressed[a], 1e-9);
}

// Runs only inside the child process started below.
class DISABLED_CrosshairsSlabTraceChild : public CrosshairsFixture {};

TEST_F(DISABLED_CrosshairsSlabTraceChild, OneSlabDrag)
{
    const auto coronalLine = geometry(axial(), coronal());
    ASSERT_EQ(coronalLine.slabHandles.size(), 4);
    const QPoint grip = coronalLine.slabHandles[0].toPoint();
    press(axial(), grip);
    const QPoint away = QPointF(coronalLine.normal * 2.0).toPoint();
    for (int step = 1; step <= 8; ++step) moveTo(axial(), grip + away * step, Qt::LeftButton);
    release(axial(), grip + away * 8);
}

TEST(CrosshairsSlabTrace, OneLinePerSlabUpdateOnlyWhenTheSwitchIsSet)
{
    const auto run = [](bool traceSet) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DICOM_CROSSHAIRS_SLAB_TRACE"));
        if (traceSet) environment.insert(QStringLiteral("DICOM_CROSSHAIRS_SLAB_TRACE"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=DISABLED_CrosshairsSlabTraceChild.*")});
        EXPECT_TRUE(child.waitForFinished(240000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return output;
    };
    EXPECT_FALSE(run(false).contains(QStringLiteral("CROSSHAIRS_SLAB_TRACE")));
    const QString traced = run(true);
    static const QRegularExpression line(QStringLiteral(
        R"(CROSSHAIRS_SLAB_TRACE 厚层更新 目标视口=mpr-1-2 原厚层=(\d+\.\d{3}) 新厚层=(\d+\.\d{3}) 更新耗时ms=\d+\.\d{2}(\n|$))"));
    QStringList olds;
    QStringList news;
    for (auto it = line.globalMatch(traced); it.hasNext();) {
        const auto match = it.next();
        olds << match.captured(1);
        news << match.captured(2);
    }
    EXPECT_EQ(traced.count(QStringLiteral("CROSSHAIRS_SLAB_TRACE")), olds.size()) << traced.toStdString();
    ASSERT_GE(olds.size(), 2) << traced.toStdString();
    EXPECT_EQ(olds.first(), QStringLiteral("0.050"));
    EXPECT_EQ(olds.mid(1), news.mid(0, news.size() - 1)) << "each line starts where the last one ended";
}
