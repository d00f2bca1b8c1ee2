/*
 * Draws two rulers, along the bottom and the right edge of each viewport, recomputed from scratch
 * on every render pass. The canvas corners are mapped into world space, and the visible world
 * width or height picks a round ruler length from a fixed list. That length is built in world
 * space around the edge's midpoint and projected to the canvas. Only its canvas length is kept,
 * and the ruler is re-anchored 12 px inside the edge, centred. End ticks, inner ticks and a label
 * follow, all keyed by a UID per viewport and edge, so each pass redraws the same items.
 */
#include "render/tools/ScaleOverlayTool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/RenderingRecords.h"
#include "render/core/Viewport.h"
#include "render/tools/drawing/Drawing.h"

#include <cmath>

namespace render::tools {

namespace {

// Spans at or below this count as degenerate, both for world spans and for canvas lengths.
constexpr double kScaleOverlayEpsilon = 1e-6;
// Ruler lengths in world units, largest first; the first one inside the allowed band is chosen.
constexpr double kCandidates[] = {16000, 8000, 4000, 2000, 1000, 500, 250, 100, 50, 25, 10, 5, 2};

double worldDistance(const ScaleOverlayTool::WorldPoint& a, const ScaleOverlayTool::WorldPoint& b)
{
    return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2));
}

// Every line of the ruler uses these options: width 1, no shadow, fully opaque.
drawing::DrawLineOptions lineOptions(const QString& color)
{
    drawing::DrawLineOptions options;
    options.color = color;
    options.width = QStringLiteral("1");
    options.shadow = false;
    options.opacity = 1.0;
    return options;
}

} // namespace

ScaleOverlayTool::ScaleOverlayTool(ToolProps props)
    : AnnotationDisplayTool(std::move(props))
{
}

QString ScaleOverlayTool::locationName(ScaleLocation location)
{
    switch (location) {
    case ScaleLocation::Bottom:
        return QStringLiteral("bottom");
    case ScaleLocation::Right:
        return QStringLiteral("right");
    }
    // Reached only when location holds a value outside the enum.
    return QStringLiteral("unknown");
}

QString ScaleOverlayTool::annotationUIDForLocation(const QString& viewportId, ScaleLocation location)
{
    // E.g. viewport "vp1" with the bottom ruler gives "ScaleOverlay-vp1-bottom", the same on every
    // pass.
    return QStringLiteral("ScaleOverlay-%1-%2").arg(viewportId, locationName(location));
}

bool ScaleOverlayTool::renderAnnotation(const QString& viewportId)
{
    render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(viewportId);
    if (!viewport || viewport->width() <= 0 || viewport->height() <= 0) return false;
    const std::optional<CanvasCorners> corners = viewportCanvasCornersInWorld(viewport);
    if (!corners) return false;
    const bool bottom = renderScaleAtLocation(viewport, *corners, ScaleLocation::Bottom);
    const bool right = renderScaleAtLocation(viewport, *corners, ScaleLocation::Right);
    // Both edges are always tried, and the call succeeds if either one drew.
    return bottom || right;
}

std::optional<ScaleOverlayTool::CanvasCorners> ScaleOverlayTool::viewportCanvasCornersInWorld(
    const render::core::Viewport* viewport)
{
    if (!viewport || viewport->width() <= 0 || viewport->height() <= 0) return std::nullopt;
    const std::optional<render::core::IImageData> image = viewport->getImageData();
    if (!image) return std::nullopt;
    // If any image dimension is not positive, no corners are returned and no ruler is drawn.
    for (int dimension : image->dimensions) {
        if (dimension <= 0) return std::nullopt;
    }
    const double w = viewport->width();
    const double h = viewport->height();
    const auto topLeft = viewport->canvasToWorld(QPointF(0, 0));
    const auto topRight = viewport->canvasToWorld(QPointF(w, 0));
    const auto bottomLeft = viewport->canvasToWorld(QPointF(0, h));
    const auto bottomRight = viewport->canvasToWorld(QPointF(w, h));
    if (!topLeft || !topRight || !bottomLeft || !bottomRight) return std::nullopt;
    return CanvasCorners{*topLeft, *topRight, *bottomLeft, *bottomRight};
}

bool ScaleOverlayTool::renderScaleAtLocation(render::core::Viewport* viewport, const CanvasCorners& corners,
                                             ScaleLocation location)
{
    if (!viewport) return false;
    // The bottom edge gives the visible world width and the left edge gives the visible world
    // height.
    const double worldWidth = worldDistance(corners.bottomLeft, corners.bottomRight);
    const double worldHeight = worldDistance(corners.topLeft, corners.bottomLeft);
    const std::optional<double> length = computeScaleSize(worldWidth, worldHeight, location);
    if (!length) return false;
    const std::optional<QList<QPointF>> ruler = computeScaleCanvasCoordinates(viewport, corners, *length, location);
    if (!ruler || ruler->size() < 2) return false;
    // The projected segment only supplies a canvas length; this step places it at the edge.
    const QList<QPointF> placed =
        computeAnchoredCanvasCoordinates(QSizeF(viewport->width(), viewport->height()), *ruler, location);
    if (placed.size() < 2) return false;

    const QString color = scaleOverlayColor(viewport);
    const QString uid = annotationUIDForLocation(viewport->id(), location);
    drawing::drawLine(viewport, uid, QStringLiteral("scale"), placed[0], placed[1], lineOptions(color),
                      QStringLiteral("%1-line").arg(uid));
    // The end ticks are returned so the inner ticks can be spaced between their start points.
    const QList<QList<QPointF>> endTicks = drawEndTicks(viewport, uid, placed, color, location);
    drawInnerTicks(viewport, uid, *length, endTicks, color, location);

    // The right ruler's label sits 50 px left of and 20 px above its upper end; the bottom ruler's
    // label sits 10 px left of and 42 px above its right end.
    const QPointF textPosition =
        location == ScaleLocation::Right ? placed.first() + QPointF(-50, -20) : placed.last() + QPointF(-10, -42);
    drawing::DrawTextBoxOptions text;
    text.fontFamily = QStringLiteral("Helvetica Neue, Helvetica, Arial, sans-serif");
    text.fontSize = QStringLiteral("14px");
    text.color = color;
    text.background = QString();
    text.margin = 0;
    text.borderRadius = 0;
    text.lineHeight = 1.2;
    text.offset = 0;
    drawing::drawTextBox(viewport, uid, QStringLiteral("text"), textLines(*length), textPosition, text);
    return true;
}

std::optional<double> ScaleOverlayTool::computeScaleSize(double worldWidth, double worldHeight,
                                                         ScaleLocation location)
{
    const bool bottom = location == ScaleLocation::Bottom;
    const double measure = bottom ? worldWidth : worldHeight;
    // The negated comparison also rejects NaN.
    if (!(measure > kScaleOverlayEpsilon)) return std::nullopt;
    // A bottom ruler must lie between 20% and 60% of the visible width, and a right ruler between
    // 8% and 28% of the visible height. E.g. a width of 300 gives the band (60, 180): 16000 down
    // to 250 fail the upper bound, and 100 is picked.
    const double upper = measure * (bottom ? 0.6 : 0.28);
    const double lower = measure * (bottom ? 0.2 : 0.08);
    for (double candidate : kCandidates) {
        if (upper > candidate && lower < candidate) return candidate;
    }
    // No candidate fits the band, e.g. a width of 2 gives (0.4, 1.2), so that edge gets no ruler.
    return std::nullopt;
}

std::optional<QList<QPointF>> ScaleOverlayTool::computeScaleCanvasCoordinates(const render::core::Viewport* viewport,
                                                                              const CanvasCorners& corners,
                                                                              double length, ScaleLocation location)
{
    if (!viewport) return std::nullopt;
    const double horizontalSpan = worldDistance(corners.topLeft, corners.topRight);
    const double verticalSpan = worldDistance(corners.bottomLeft, corners.topLeft);
    // This check also guards the divisions that build the unit direction below.
    if (!(horizontalSpan > kScaleOverlayEpsilon) || !(verticalSpan > kScaleOverlayEpsilon)) return std::nullopt;
    WorldPoint direction{};
    WorldPoint centre{};
    for (int axis = 0; axis < 3; ++axis) {
        if (location == ScaleLocation::Bottom) {
            // For the bottom ruler the direction is a unit vector along the top edge, left to
            // right, centred on the midpoint of the bottom edge. For the right ruler it runs down
            // the left edge, centred on the midpoint of the right edge.
            direction[axis] = (corners.topRight[axis] - corners.topLeft[axis]) / horizontalSpan;
            centre[axis] = (corners.bottomLeft[axis] + corners.bottomRight[axis]) / 2;
        } else {
            // Listed from the upper end to the lower end.
            direction[axis] = (corners.bottomLeft[axis] - corners.topLeft[axis]) / verticalSpan;
            centre[axis] = (corners.topRight[axis] + corners.bottomRight[axis]) / 2;
        }
    }
    WorldPoint first{};
    WorldPoint second{};
    for (int axis = 0; axis < 3; ++axis) {
        // The ends lie length/2 on either side of the centre, so their canvas distance shows the
        // world length at the current zoom.
        first[axis] = centre[axis] - direction[axis] * length / 2;
        second[axis] = centre[axis] + direction[axis] * length / 2;
    }
    const std::optional<QPointF> a = viewport->worldToCanvas(first);
    const std::optional<QPointF> b = viewport->worldToCanvas(second);
    if (!a || !b) return std::nullopt;
    return QList<QPointF>{*a, *b};
}

QList<QPointF> ScaleOverlayTool::computeAnchoredCanvasCoordinates(const QSizeF& canvasSize,
                                                                  const QList<QPointF>& points,
                                                                  ScaleLocation location)
{
    if (points.size() < 2) return {};
    // Only the length of the projected segment is used; its canvas position is discarded.
    const double distance = std::hypot(points[1].x() - points[0].x(), points[1].y() - points[0].y());
    if (!(distance > kScaleOverlayEpsilon)) return {};
    const double half = distance / 2;
    const double w = canvasSize.width();
    const double h = canvasSize.height();
    // E.g. an 800x600 canvas and a 200 px bottom ruler give (300,588) to (500,588); a right ruler
    // runs vertically at x = w-12, centred on h/2.
    if (location == ScaleLocation::Right) return {QPointF(w - 12, h / 2 - half), QPointF(w - 12, h / 2 + half)};
    return {QPointF(w / 2 - half, h - 12), QPointF(w / 2 + half, h - 12)};
}

QString ScaleOverlayTool::scaleOverlayColor(const render::core::Viewport* viewport)
{
    // An inverted display gets a dark colour; any other display, or no viewport, gets white.
    return viewport && viewport->isInvertedDisplay() ? QStringLiteral("rgba(18, 23, 30, 1)")
                                                     : QStringLiteral("rgba(255, 255, 255, 1)");
}

QList<QList<QPointF>> ScaleOverlayTool::drawEndTicks(render::core::Viewport* viewport, const QString& annotationUID,
                                                     const QList<QPointF>& points, const QString& color,
                                                     ScaleLocation location)
{
    if (points.size() < 2) return {};
    // The end ticks point 10 px into the canvas: left for the right ruler, up for the bottom one,
    // since canvas y grows downwards.
    const QPointF tick = location == ScaleLocation::Right ? QPointF(-10, 0) : QPointF(0, -10);
    QList<QList<QPointF>> ticks;
    for (int end = 0; end < 2; ++end) {
        const QList<QPointF> segment{points[end], points[end] + tick};
        const QString itemId = QStringLiteral("end-%1").arg(end);
        drawing::drawLine(viewport, annotationUID, itemId, segment[0], segment[1], lineOptions(color),
                          QStringLiteral("%1-%2").arg(annotationUID, itemId));
        // Each tick starts at a ruler end, so segment[0] is that end point.
        ticks.append(segment);
    }
    return ticks;
}

void ScaleOverlayTool::drawInnerTicks(render::core::Viewport* viewport, const QString& annotationUID, double length,
                                      const QList<QList<QPointF>>& endTicks, const QString& color,
                                      ScaleLocation location)
{
    if (endTicks.size() < 2) return;
    // Lengths of 50 or more are labelled in cm, giving one interval per 10 units, and shorter ones
    // one interval per unit. E.g. 100 gives 10 intervals and 9 inner ticks, and 25 gives 25
    // intervals. One interval or none leaves nothing to draw between the end ticks.
    const long long intervals = std::llround(length >= 50 ? length / 10 : length);
    if (intervals <= 1) return;
    const bool right = location == ScaleLocation::Right;
    double span = 0.0;
    if (!endTicks[0].isEmpty() && !endTicks[1].isEmpty()) {
        // The signed distance along the ruler between the two end-tick starts.
        span = right ? endTicks[1][0].y() - endTicks[0][0].y() : endTicks[1][0].x() - endTicks[0][0].x();
    }
    const double step = span / double(intervals);
    const QPointF origin = endTicks[0].isEmpty() ? QPointF() : endTicks[0][0];
    const drawing::DrawLineOptions options = lineOptions(color);
    for (long long m = 1; m < intervals; ++m) {
        // Every fifth inner tick is long and points inward like the end ticks; the others are 5 px
        // long and point towards the canvas edge.
        const double tickLength = m % 5 == 0 ? -10.0 : 5.0;
        const QPointF start = right ? origin + QPointF(0, m * step) : origin + QPointF(m * step, 0);
        const QPointF end = right ? start + QPointF(tickLength, 0) : start + QPointF(0, tickLength);
        // Item ids count from 0, so ticks m = 1 to intervals-1 get ids tick-0 to
        // tick-(intervals-2).
        const QString number = QString::number(m - 1);
        drawing::drawLine(viewport, annotationUID, QStringLiteral("tick-%1").arg(number), start, end, options,
                          QStringLiteral("%1-tick-%2").arg(annotationUID, number));
    }
}

QList<QString> ScaleOverlayTool::textLines(double length)
{
    // E.g. 100 gives "10 cm" and 25 gives "25 mm"; the 'g' format with 6 significant digits drops
    // trailing zeros.
    if (length >= 50) return {QStringLiteral("%1 cm").arg(QString::number(length / 10, 'g', 6))};
    return {QStringLiteral("%1 mm").arg(QString::number(length, 'g', 6))};
}

} // namespace render::tools
