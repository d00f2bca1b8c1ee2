/*
 * Implements the angle annotation: two arms that share a vertex at the middle of three handles.
 * Creating an annotation starts with two handles at the pointer and sets the multi-part flag. When
 * that first interaction ends, beforeEndCallback appends a third handle, points the edit at it and
 * returns false; afterEndCallback clears the flag. The measured angle is cached per view reference
 * and shown as text near the vertex, where textBoxPosition looks through eight spots around the
 * vertex for one that keeps off both arms, and off the canvas edge and other registered boxes when
 * it can. Hit testing measures distance to either arm.
 */
#include "render/tools/AngleTool.h"

#include "render/core/Viewport.h"
#include "render/tools/State.h"
#include "render/tools/drawing/Drawing.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/utilities/SegmentDistance.h"
#include "render/tools/utilities/drawing/TextBoxRegistry.h"

#include <QRectF>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace render::tools {

using stateManagement::AnnotationPtr;

AngleTool::AngleTool(ToolProps props)
    : AnnotationTool(std::move(props))
{
}

AnnotationPtr AngleTool::addNewAnnotation(const ToolEvent& event, InteractionType interactionType)
{
    AnnotationPtr annotation = AnnotationTool::addNewAnnotation(event, interactionType);
    if (annotation) {
        // Marks the two-step creation, so beforeEndCallback adds a third handle only for a freshly
        // drawn angle.
        drawingNewAngle_ = true;
        State::instance().setMultiPartToolActive(true);
    }
    return annotation;
}

QList<AnnotationTool::WorldPoint> AngleTool::initialPoints(const ToolEvent& event) const
{
    if (!event.currentPoint.world) return {};
    // Both handles start at the same world point, so the first arm starts with zero length.
    return {*event.currentPoint.world, *event.currentPoint.world};
}

void AngleTool::renderShape(render::core::Viewport* viewport, const QString&, const AnnotationPtr& annotation,
                            const QList<QPointF>& canvasPoints, const QVariant& color, const QVariant& lineWidth,
                            const QVariant& lineDash, const QVariant& shadow)
{
    // With two points only the first arm is drawn; the second appears once the third handle
    // exists.
    if (canvasPoints.size() < 2) return;
    const drawing::DrawLineOptions options = drawing::annotationLineOptions(color, lineWidth, lineDash, shadow);
    const QString& uid = annotation->annotationUID;
    // Each arm has its own id, so both lines exist side by side under one annotation uid.
    drawing::drawLine(viewport, uid, QStringLiteral("1"), canvasPoints[0], canvasPoints[1], options,
                      QStringLiteral("%1-angle-line-1").arg(uid));
    if (canvasPoints.size() >= 3) {
        drawing::drawLine(viewport, uid, QStringLiteral("2"), canvasPoints[1], canvasPoints[2], options,
                          QStringLiteral("%1-angle-line-2").arg(uid));
    }
}

std::optional<double> AngleTool::angleDegrees(const WorldPoint& p0, const WorldPoint& vertex, const WorldPoint& p2)
{
    double a[3];
    double b[3];
    double dot = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (int i = 0; i < 3; ++i) {
        a[i] = p0[i] - vertex[i];
        b[i] = p2[i] - vertex[i];
        dot += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    const double lengthA = std::sqrt(aa);
    const double lengthB = std::sqrt(bb);
    // The negated comparison also rejects NaN lengths. Example: p0 = (1,0,0), vertex at the origin
    // and p2 = (0,1,0) give dot 0 and 90°.
    if (!(lengthA > 1e-6) || !(lengthB > 1e-6)) return std::nullopt;
    // Clamping keeps rounding from pushing the cosine just past ±1, where acos would return NaN.
    return std::acos(std::clamp(dot / (lengthA * lengthB), -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

QList<QString> AngleTool::textLines(const AnnotationPtr& annotation, render::core::Viewport* viewport) const
{
    if (!annotation || !viewport) return {};
    const auto& points = annotation->data.handles.points;
    if (points.size() < 3) return {};
    const std::optional<double> angle = angleDegrees(points[0], points[1], points[2]);
    const QString viewReference = viewport->getViewReferenceId();
    // Without a view reference, no stats are cached and no text is shown.
    if (viewReference.isEmpty()) return {};
    QVariantMap stats;
    if (!angle) {
        stats.insert(QStringLiteral("angle"), QStringLiteral("Incomplete Angle"));
        // A degenerate angle caches a placeholder text under "angle", returns no lines and leaves
        // invalidated as it was.
        annotation->data.cachedStats.insert(viewReference, stats);
        return {};
    }
    stats.insert(QStringLiteral("angle"), *angle);
    annotation->data.cachedStats.insert(viewReference, stats);
    // invalidated is cleared only once a real angle has been cached.
    annotation->invalidated = false;
    return {QStringLiteral("%1 °").arg(roundNumber(*angle, 2))};
}

QList<QPointF> AngleTool::textBoxAnchorPoints(const QList<QPointF>& canvasPoints) const
{
    // Both anchors are the vertex, so the text box is tied to it alone.
    if (canvasPoints.size() >= 2) return {canvasPoints[1], canvasPoints[1]};
    return canvasPoints;
}

namespace {

// Between the vertex and the nearest corner or edge of a box placed beside it.
constexpr double kVertexGap = 12.0;
// Space kept between an arm and the box, and the canvas margin, as the usual placement keeps.
constexpr double kArmClearance = 3.0;
// Shrinks the canvas by this much on every side in the strict placement pass.
constexpr double kCanvasMargin = 4.0;
// Each registered box is grown by this much on every side before the overlap test.
constexpr double kRegisteredGap = 3.0;

// Whether the segment [a, b] touches the rectangle (Liang-Barsky clipping).
bool segmentTouches(const QPointF& a, const QPointF& b, const QRectF& rect)
{
    // Clips the segment a + t·(b − a), for t in [0,1], against the four edges. Example: a = (0,5),
    // b = (10,5) and a rect with x 4..6 and y 0..10 give enter 0.4 and leave 0.6, so the segment
    // touches.
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    double enter = 0.0;
    double leave = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - rect.left(), rect.right() - a.x(), a.y() - rect.top(), rect.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            // An edge parallel to the segment rules it out only when a lies on the outer side of
            // that edge.
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) enter = std::max(enter, t);
        else leave = std::min(leave, t);
        if (enter > leave) return false;
    }
    return true;
}

QPointF unit(const QPointF& v)
{
    const double length = std::hypot(v.x(), v.y());
    // A zero-length vector returns a null point, which callers check with isNull.
    return length > 1e-9 ? v / length : QPointF();
}

} // namespace

QPointF AngleTool::textBoxPosition(const QList<QPointF>& canvasPoints, const QList<QPointF>& anchors,
                                   const QSizeF& canvasSize, const QList<QString>& lines, const QString& viewportId,
                                   const QSizeF& boxSize) const
{
    const QPointF usual =
        AnnotationTool::textBoxPosition(canvasPoints, anchors, canvasSize, lines, viewportId, boxSize);
    // Fewer than three points or an empty box keep the usual placement.
    if (canvasPoints.size() < 3 || boxSize.isEmpty()) return usual;
    const QPointF vertex = canvasPoints[1];
    // A box's rect is its returned position shifted by kTextBoxOffset on both axes, so candidates
    // are built as rects and turned back into positions by subtracting the offset.
    const QPointF offset(kTextBoxOffset, kTextBoxOffset);
    const auto clearOfArms = [&](const QRectF& box) {
        const QRectF kept = box.adjusted(-kArmClearance, -kArmClearance, kArmClearance, kArmClearance);
        return !segmentTouches(vertex, canvasPoints[0], kept) && !segmentTouches(vertex, canvasPoints[2], kept);
    };
    if (clearOfArms(QRectF(usual + offset, boxSize))) return usual;

    // Directions around the vertex, the one facing away from both arms first.
    const QPointF armA = unit(canvasPoints[0] - vertex);
    const QPointF armB = unit(canvasPoints[2] - vertex);
    // The reversed sum of the arm directions points away from both arms. Example: arms (1,0) and
    // (0,1) give about (−0.707, −0.707).
    QPointF away = unit(-(armA + armB));
    if (away.isNull()) {
        // A straight angle: above it, or right of an upright one.
        away = QPointF(-armA.y(), armA.x());
        // Example: armA = (1,0) gives the perpendicular (0,1); its y > 0, so it flips to (0,−1),
        // which is up on a canvas whose y grows downward.
        if (away.y() > 0 || (away.y() == 0 && away.x() < 0)) away = -away;
    }
    struct Candidate {
        QRectF box;
        double facing;
    };
    QList<Candidate> candidates;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            // dx = −1, 0 or 1 puts the box left of, centred on, or right of the vertex, kVertexGap
            // away; dy does the same vertically.
            const double left = dx > 0 ? vertex.x() + kVertexGap
                : dx < 0           ? vertex.x() - kVertexGap - boxSize.width()
                                   : vertex.x() - boxSize.width() / 2.0;
            const double top = dy > 0 ? vertex.y() + kVertexGap
                : dy < 0          ? vertex.y() - kVertexGap - boxSize.height()
                                  : vertex.y() - boxSize.height() / 2.0;
            const QPointF direction = unit(QPointF(dx, dy));
            // facing is the cosine between the spot's direction and `away`. The stable sort puts
            // the best-facing spots first, and equal ones keep the grid order.
            candidates.append({QRectF(QPointF(left, top), boxSize),
                               direction.x() * away.x() + direction.y() * away.y()});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.facing > b.facing; });

    const QRectF canvas =
        QRectF(QPointF(), canvasSize).adjusted(kCanvasMargin, kCanvasMargin, -kCanvasMargin, -kCanvasMargin);
    const QList<utilities::drawing::TextBoxRect> drawn = utilities::drawing::getRegisteredTextBoxes(viewportId);
    const auto clearOfDrawn = [&](const QRectF& box) {
        for (const auto& r : drawn) {
            const QRectF other(r.x - kRegisteredGap, r.y - kRegisteredGap, r.width + 2 * kRegisteredGap,
                               r.height + 2 * kRegisteredGap);
            if (box.intersects(other)) return false;
        }
        return true;
    };
    // Clear of the arms always; inside the canvas and clear of the other boxes when some place is.
    for (const bool strict : {true, false}) {
        for (const Candidate& candidate : candidates) {
            if (!clearOfArms(candidate.box)) continue;
            // The strict pass also needs the box inside the trimmed canvas and clear of other
            // boxes. The second pass asks only for clearance of the arms, and if no spot has it,
            // the usual placement is used.
            if (strict && (!canvas.contains(candidate.box) || !clearOfDrawn(candidate.box))) continue;
            return candidate.box.topLeft() - offset;
        }
    }
    return usual;
}

bool AngleTool::isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                                 double proximity) const
{
    if (canvasPoints.size() < 2) return false;
    // A point within proximity of either arm counts as on the shape.
    if (proximity >= utilities::distanceToSegment(canvasPoint, canvasPoints[0], canvasPoints[1])) return true;
    return canvasPoints.size() >= 3
        && proximity >= utilities::distanceToSegment(canvasPoint, canvasPoints[1], canvasPoints[2]);
}

bool AngleTool::beforeEndCallback(const ToolEvent&)
{
    std::optional<EditData>& edit = editData();
    // Returning true lets the end go ahead as usual when no new angle is being drawn.
    if (!edit || !edit->annotation || !drawingNewAngle_) return true;
    auto& points = edit->annotation->data.handles.points;
    // Only a new angle that still has exactly two handles gets its third one.
    if (points.size() != 2) return true;
    // The third handle starts where the second arm's vertex end sits, so the second arm starts
    // with zero length.
    points.append(points[1]);
    edit->handleIndex = 2;
    edit->newAnnotation = false;
    edit->hasMoved = false;
    return false;
}

void AngleTool::afterEndCallback(const ToolEvent&)
{
    // Cleared at the end, so neither the creation flag nor the multi-part state outlives the
    // interaction.
    drawingNewAngle_ = false;
    State::instance().setMultiPartToolActive(false);
}

} // namespace render::tools
