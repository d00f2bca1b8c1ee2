/*
 * Paints one of five small glyphs for the in-cell cine bar and turns a left-button release inside
 * the widget into a call of clickedCallback. enterEvent and leaveEvent flip hovered and repaint,
 * and paintEvent uses the lighter colour while hovered. The owner sets glyph directly, so it must
 * call update() afterwards for the new glyph to show.
 */
#include "ui/center/playback/CineIconButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor& iconColor()
{
    static const QColor color(0x7C, 0x83, 0x97);
    return color;
}

const QColor& hoveredIconColor()
{
    static const QColor color(0xC9, 0xCC, 0xD4);
    return color;
}

QPainterPath triangle(QPointF a, QPointF b, QPointF c)
{
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    return path;
}

} // namespace

CineIconButton::CineIconButton(int glyphValue, QWidget* parent) : QWidget(parent), glyph(glyphValue)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
}

CineIconButton::~CineIconButton() = default;

// A press that is dragged out of the widget before release does not click, because the release
// point must lie inside rect().
void CineIconButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clickedCallback) {
        clickedCallback();
    }
    QWidget::mouseReleaseEvent(event);
}

void CineIconButton::enterEvent(QEnterEvent* event)
{
    hovered = true;
    update();
    QWidget::enterEvent(event);
}

void CineIconButton::leaveEvent(QEvent* event)
{
    hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void CineIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor& color = hovered ? hoveredIconColor() : iconColor();
    const int w = width();
    const int h = height();
    // cx and cy use integer division before the conversion, so a 16 x 16 button is centred at 7,
    // 7; the pause bars use w / 2.0 instead, which puts them at x 4 to 7 and 9 to 12.
    const qreal cx = (w - 1) / 2;
    const qreal cy = (h - 1) / 2;

    switch (glyph) {
    case Play:
        painter.fillPath(triangle({cx - 4, cy - 5}, {cx - 4, cy + 5}, {cx + 5, cy}), color);
        break;
    case Pause:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(w / 2.0 - 4, h / 2.0 - 5, 3, 10), 1, 1);
        painter.drawRoundedRect(QRectF(w / 2.0 + 1, h / 2.0 - 5, 3, 10), 1, 1);
        break;
    case StepDown:
        painter.fillPath(triangle({cx + 2, cy - 4}, {cx - 3, cy}, {cx + 2, cy + 4}), color);
        break;
    case StepUp:
        painter.fillPath(triangle({cx - 2, cy - 4}, {cx + 3, cy}, {cx - 2, cy + 4}), color);
        break;
    case Close: {
        QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(cx - 4, cy - 4), QPointF(cx + 4, cy + 4));
        painter.drawLine(QPointF(cx + 4, cy - 4), QPointF(cx - 4, cy + 4));
        break;
    }
    // A glyph value outside the enum paints nothing, but the widget still reports clicks.
    default:
        break;
    }
}
