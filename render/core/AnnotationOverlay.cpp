/*
 * Keeps the overlay's items in one hash per kind and paints them with QPainter. Each upsert clamps
 * its sizes and opacities, evicts the id from the other annotation kinds' hashes so that an id
 * names at most one line, polyline, point or text item, and then either repaints at once or,
 * inside a render pass, only records the id as drawn. endRenderPass erases every annotation item
 * whose id was not recorded and schedules a single repaint, so callers bracket a full redraw of
 * their annotations with beginRenderPass and endRenderPass. Brush cursors sit in a hash of their
 * own that passes never prune.
 */
#include "render/core/AnnotationOverlay.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace render::core {

namespace {

// Keeps opacities in [0, 1], so alpha values handed to QColor stay in range: 1.5 becomes 1.0 and
// -0.2 becomes 0.0.
double clampOpacity(double opacity)
{
    return std::clamp(opacity, 0.0, 1.0);
}

} // namespace

AnnotationOverlay::AnnotationOverlay(QWidget* parent) : QWidget(parent)
{
    // The overlay never takes mouse input, so clicks and drags reach the render window below it;
    // the three background settings keep its unpainted area see-through.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
}

AnnotationOverlay::~AnnotationOverlay() = default;

// Inside a pass the repaint is left to endRenderPass, which repaints once after pruning; outside a
// pass each upsert repaints by itself.
void AnnotationOverlay::noteUpsert(const QString& id)
{
    if (renderPassActive_) {
        drawnItemIds_.insert(id);
    } else {
        update();
    }
}

void AnnotationOverlay::upsertLine(const QString& id, const QPointF& start, const QPointF& end,
                                   const QColor& color, double lineWidth, double opacity, bool dashed)
{
    // An empty id is ignored, as in every upsert, so no item is ever stored under it.
    if (id.isEmpty()) return;
    // Evicting first keeps an id in one kind only: an id drawn earlier as a point and now as a
    // line stops being painted as a point.
    removeAnnotationItemFromOtherMaps(id, Line);
    // A width under 1 is raised to 1, so 0.4 draws a 1-pixel line.
    lineItems_.insert(id, LineItem{start, end, color, std::max(lineWidth, 1.0), clampOpacity(opacity), dashed});
    noteUpsert(id);
}

void AnnotationOverlay::upsertPolyline(const QString& id, const QList<QPointF>& points, const QColor& color,
                                       double lineWidth, double opacity, bool closed, bool dashed)
{
    // Fewer than two points make no segment, so such a call stores nothing and leaves any earlier
    // item under the id in place.
    if (id.isEmpty() || points.size() < 2) return;
    removeAnnotationItemFromOtherMaps(id, Polyline);
    polylineItems_.insert(id, PolylineItem{points, color, std::max(lineWidth, 1.0), clampOpacity(opacity),
                                           closed, dashed});
    noteUpsert(id);
}

void AnnotationOverlay::upsertPoint(const QString& id, const QPointF& center, const QColor& color,
                                    double radius, double lineWidth, double opacity)
{
    if (id.isEmpty()) return;
    removeAnnotationItemFromOtherMaps(id, Point);
    // Radius and width are each raised to at least 1, so a circle never vanishes.
    pointItems_.insert(id, PointItem{center, color, std::max(radius, 1.0), std::max(lineWidth, 1.0),
                                     clampOpacity(opacity)});
    noteUpsert(id);
}

void AnnotationOverlay::upsertText(const QString& id, const QPointF& anchor, const QList<QString>& lines,
                                   const QColor& textColor, const QColor& backgroundColor,
                                   int fontPointSize, double lineSpacing, double textOpacity,
                                   bool drawBackground, double backgroundOpacity, bool drawBorder)
{
    if (id.isEmpty() || lines.isEmpty()) return;
    removeAnnotationItemFromOtherMaps(id, Text);
    TextItem item;
    item.anchor = anchor;
    item.lines = lines;
    item.textColor = textColor;
    item.backgroundColor = backgroundColor;
    // A point size of at least 1 and a spacing of at least 0.1 keep the line height and the text
    // box above zero.
    item.fontPointSize = std::max(fontPointSize, 1);
    item.lineSpacing = std::max(lineSpacing, 0.1);
    item.textOpacity = clampOpacity(textOpacity);
    item.drawBackground = drawBackground;
    item.backgroundOpacity = clampOpacity(backgroundOpacity);
    item.drawBorder = drawBorder;
    textItems_.insert(id, item);
    noteUpsert(id);
}

void AnnotationOverlay::upsertBrushCursor(const QString& id, const QPointF& center, const QColor& color,
                                          double radius, double lineWidth, double opacity)
{
    if (id.isEmpty()) return;
    // Brush cursors skip eviction and pass bookkeeping: their hash is separate from the annotation
    // kinds, and they repaint at once even inside a pass.
    brushCursorItems_.insert(id, PointItem{center, color, std::max(radius, 1.0), std::max(lineWidth, 1.0),
                                           clampOpacity(opacity)});
    update();
}

void AnnotationOverlay::removeBrushCursor(const QString& id)
{
    if (id.isEmpty()) return;
    // Repaints only when an entry was actually removed.
    if (brushCursorItems_.remove(id) > 0) update();
}

void AnnotationOverlay::beginRenderPass()
{
    // Starting from an empty set means any item neither upserted nor marked during this pass is
    // erased when it ends.
    drawnItemIds_.clear();
    renderPassActive_ = true;
}

void AnnotationOverlay::endRenderPass()
{
    // Without a begun pass there is no record of drawn ids, so nothing is pruned.
    if (!renderPassActive_) return;
    // Continuing from the iterator that erase returns keeps the walk valid while entries leave the
    // hash being walked.
    const auto prune = [this](auto& items) {
        for (auto it = items.begin(); it != items.end();) {
            if (drawnItemIds_.contains(it.key())) {
                ++it;
            } else {
                it = items.erase(it);
            }
        }
    };
    prune(lineItems_);
    prune(polylineItems_);
    prune(pointItems_);
    prune(textItems_);
    drawnItemIds_.clear();
    renderPassActive_ = false;
    update();
}

// Lets an unchanged item survive the pass without being upserted again; outside a pass it does
// nothing.
void AnnotationOverlay::markAnnotationItemDrawn(const QString& id)
{
    if (renderPassActive_) drawnItemIds_.insert(id);
}

void AnnotationOverlay::removeAnnotationItemFromOtherMaps(const QString& id, int kind)
{
    // A kind outside ItemKind, such as 0, removes the id from all four annotation hashes; brush
    // cursors are never touched here.
    if (kind != Line) lineItems_.remove(id);
    if (kind != Polyline) polylineItems_.remove(id);
    if (kind != Point) pointItems_.remove(id);
    if (kind != Text) textItems_.remove(id);
}

void AnnotationOverlay::clearAnnotationItems()
{
    lineItems_.clear();
    polylineItems_.clear();
    pointItems_.clear();
    textItems_.clear();
    drawnItemIds_.clear();
    // Clearing also ends any running pass, so later upserts repaint immediately.
    renderPassActive_ = false;
    update();
}

void AnnotationOverlay::clearBrushCursorItems()
{
    brushCursorItems_.clear();
    update();
}

void AnnotationOverlay::requestRender()
{
    update();
}

QColor AnnotationOverlay::colorWithOpacity(const QColor& color, double opacity)
{
    QColor result = color.isValid() ? color : QColor(255, 255, 0);
    result.setAlphaF(static_cast<float>(clampOpacity(opacity)));
    return result;
}

QPen AnnotationOverlay::buildPen(const QColor& color, double lineWidth, double opacity, bool dashed)
{
    QPen pen(colorWithOpacity(color, opacity));
    pen.setWidthF(std::max(lineWidth, 1.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    // Dash lengths are in units of pen width: at width 2 the pattern draws 4 pixels and skips 6.
    if (dashed) pen.setDashPattern({2.0, 3.0});
    return pen;
}

void AnnotationOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    // Kinds paint in a fixed order, lines first and text last, so text lies over every shape and
    // brush cursors over points; within a kind the order is the hash's, not insertion order.
    for (const LineItem& line : std::as_const(lineItems_)) {
        painter.setPen(buildPen(line.color, line.lineWidth, line.opacity, line.dashed));
        painter.drawLine(line.start, line.end);
    }
    for (const PolylineItem& polyline : std::as_const(polylineItems_)) {
        if (polyline.points.size() < 2) continue;
        QPainterPath path(polyline.points.first());
        for (qsizetype i = 1; i < polyline.points.size(); ++i) path.lineTo(polyline.points.at(i));
        if (polyline.closed) path.closeSubpath();
        painter.setPen(buildPen(polyline.color, polyline.lineWidth, polyline.opacity, polyline.dashed));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    // Points and brush cursors are both drawn as unfilled circles.
    const auto paintCircle = [&painter](const PointItem& point) {
        painter.setPen(buildPen(point.color, point.lineWidth, point.opacity, false));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(point.center, point.radius, point.radius);
    };
    for (const PointItem& point : std::as_const(pointItems_)) paintCircle(point);
    for (const PointItem& cursor : std::as_const(brushCursorItems_)) paintCircle(cursor);
    for (const TextItem& text : std::as_const(textItems_)) paintTextItem(painter, text);
}

void AnnotationOverlay::paintTextItem(QPainter& painter, const TextItem& item) const
{
    QFont font = painter.font();
    font.setPointSize(item.fontPointSize);
    painter.setFont(font);
    const QFontMetricsF metrics(font, this);
    // Line height scales the font height by the spacing: a font 15 pixels high at spacing 1.2
    // gives 18 pixels per line.
    const double lineHeight = metrics.height() * item.lineSpacing;

    double widest = 0.0;
    for (const QString& line : item.lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    // The box pads the text by 4 pixels left and right and 3 top and bottom: two lines of height
    // 18 with the widest 50 wide give a 58 by 42 box starting 4 left of and 3 above the anchor.
    const QRectF box(item.anchor.x() - 4.0, item.anchor.y() - 3.0, widest + 8.0,
                     lineHeight * item.lines.size() + 6.0);

    if (item.drawBackground) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colorWithOpacity(item.backgroundColor, item.backgroundOpacity));
        painter.drawRect(box);
    }
    if (item.drawBorder) {
        // The border uses the text colour and opacity at width 1.
        painter.setPen(buildPen(item.textColor, 1.0, item.textOpacity, false));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
    }
    painter.setPen(QPen(colorWithOpacity(item.textColor, item.textOpacity)));
    for (qsizetype i = 0; i < item.lines.size(); ++i) {
        // Each baseline sits one ascent below the anchor plus one line height per earlier line, so
        // the anchor marks the top-left of the first line.
        painter.drawText(QPointF(item.anchor.x(), item.anchor.y() + metrics.ascent() + i * lineHeight),
                         item.lines.at(i));
    }
}

} // namespace render::core
