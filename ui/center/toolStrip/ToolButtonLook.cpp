/*
 * Supplies the shared tool-strip drawing: the icon tint for each button state, the button
 * background with its centred icon, and the brush size preview. Brush sizes are clamped to 1..60
 * before the radius of the preview dot is derived.
 */
#include "ui/center/toolStrip/ToolButtonLook.h"

#include <QPainter>
#include <QPixmap>
#include <QSize>

#include <algorithm>
#include <cmath>

namespace ui::toolLook {

int clampBrushSize(int size)
{
    return std::clamp(size, kMinimumBrushSize, kMaximumBrushSize);
}

QColor toolButtonIconColor(bool selected, bool hovered)
{
    if (selected) return QColor(0x16, 0xD4, 0xE3);
    if (hovered) return QColor(0xFF, 0xFF, 0xFF);
    return QColor(0xC8, 0xD0, 0xD8);
}

void paintToolButton(QPainter& painter, const QSize& size, bool selected, bool hovered, const QPixmap& icon)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // For a 32 px button, w and h are 30: the fill covers (1,1) to (31,31), and the 1 px outline
    // is drawn one pixel smaller so its stroke stays inside the fill.
    const int w = size.width() - 2;
    const int h = size.height() - 2;
    if (selected) {
        painter.setBrush(QColor(22, 212, 227, 34));
        painter.drawRoundedRect(QRectF(1, 1, w, h), 5, 5);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0x16, 0xD4, 0xE3), 1));
        painter.drawRoundedRect(QRectF(1, 1, w - 1, h - 1), 5, 5);
        painter.setPen(Qt::NoPen);
    } else if (hovered) {
        painter.setBrush(QColor(255, 255, 255, 18));
        painter.drawRoundedRect(QRectF(1, 1, w, h), 5, 5);
    }
    if (icon.isNull()) return;
    const qreal ratio = std::max<qreal>(icon.devicePixelRatio(), 1.0);
    // The icon is placed at its logical size: a 26 px pixmap at ratio 1.5 gives 17 px, centred at
    // offset (32 - 17) / 2 = 7 in a 32 px button.
    const int logicalWidth = std::max(1, int(std::lround(icon.width() / ratio)));
    const int logicalHeight = std::max(1, int(std::lround(icon.height() / ratio)));
    painter.drawPixmap(QRect((size.width() - logicalWidth) / 2, (size.height() - logicalHeight) / 2, logicalWidth,
                             logicalHeight),
                       icon);
}

int brushPreviewDotRadius(int brushSize)
{
    // Linear from 2 px at size 1 to 9 px at size 60; size 25 gives 2 + 7 * 24 / 59 = 4.85, rounded
    // to 5.
    const double exact = 2.0 + 7.0 * (clampBrushSize(brushSize) - 1) / 59.0;
    return std::clamp(int(std::lround(exact)), 2, 10);
}

void paintBrushSizePreview(QPainter& painter, const QSize& size, int brushSize)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    // For a 24 px preview, the ring is centred at (12, 12) with radius 10.5, which leaves room
    // inside the widget for the 1.2 px pen.
    const qreal ringRadius = std::min(size.width(), size.height()) / 2.0 - 1.5;
    painter.setPen(QPen(QColor(22, 212, 227, 150), 1.2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, ringRadius, ringRadius);

    const int dotRadius = brushPreviewDotRadius(brushSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(22, 212, 227, 160));
    painter.drawEllipse(centre, dotRadius, dotRadius);
}

} // namespace ui::toolLook
