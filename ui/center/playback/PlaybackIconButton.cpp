/*
 * Paints a play, pause or chevron glyph in one fixed colour on a 24 x 24 button, over the hover
 * and pressed background that the QToolButton stylesheet draws.
 */
#include "ui/center/playback/PlaybackIconButton.h"

#include <QPainter>
#include <QPainterPath>

PlaybackIconButton::PlaybackIconButton(int glyphValue, QWidget* parent) : QToolButton(parent), glyph(glyphValue)
{
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(16, 16));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral(
        "QToolButton { background: transparent; border: none; padding: 0px; }"
        "QToolButton:hover { background: rgba(122, 135, 148, 0.14); border-radius: 4px; }"
        "QToolButton:pressed { background: rgba(122, 135, 148, 0.20); border-radius: 4px; }"));
}

PlaybackIconButton::~PlaybackIconButton() = default;

void PlaybackIconButton::paintEvent(QPaintEvent* event)
{
    // The base class paints first so its hover and pressed background lies under the glyph.
    QToolButton::paintEvent(event);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color(0xD7, 0xDC, 0xE2);
    // With the fixed 24 px size the centre is 12, 12, so the play triangle spans x 8 to 19 and y 5
    // to 19.
    const qreal cx = width() / 2.0;
    const qreal cy = height() / 2.0;

    if (glyph == Play) {
        QPainterPath triangle;
        triangle.setFillRule(Qt::OddEvenFill);
        triangle.moveTo(cx - 4, cy - 7);
        triangle.lineTo(cx - 4, cy + 7);
        triangle.lineTo(cx + 7, cy);
        triangle.closeSubpath();
        painter.fillPath(triangle, color);
        return;
    }
    if (glyph == Pause) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(cx - 5, cy - 7, 3, 14), 1, 1);
        painter.drawRoundedRect(QRectF(cx + 2, cy - 7, 3, 14), 1, 1);
        return;
    }

    QPen pen(color, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (glyph == StepDown) {
        painter.drawLine(QPointF(cx + 3, cy - 5), QPointF(cx - 3, cy));
        painter.drawLine(QPointF(cx - 3, cy), QPointF(cx + 3, cy + 5));
    } else {
        painter.drawLine(QPointF(cx - 3, cy - 5), QPointF(cx + 3, cy));
        painter.drawLine(QPointF(cx + 3, cy), QPointF(cx - 3, cy + 5));
    }
}
