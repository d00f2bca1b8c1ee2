/*
 * Shared behaviour for the settings page's custom-painted controls. Entering or leaving the widget
 * flips hovered and schedules a repaint, so a subclass's paintEvent can pick hover colours. The
 * frame and font helpers give each subclass the same outline and text style.
 */
#include "ui/settings/SettingsHoverWidget.h"

#include <QColor>
#include <QEnterEvent>
#include <QFont>
#include <QPainter>
#include <QPen>

namespace ui::settings {

void SettingsHoverWidget::enterEvent(QEnterEvent* event)
{
    hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SettingsHoverWidget::leaveEvent(QEvent* event)
{
    hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void SettingsHoverWidget::paintFrame(QPainter& painter, const QColor& border, const QColor& background) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(background);
    // The half-pixel offset and one-pixel shrink keep the 1 px pen fully inside the widget, so no
    // edge of the frame is clipped.
    painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 5, 5);
}

QFont SettingsHoverWidget::textFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

void SettingsHoverWidget::setTextFont(QPainter& painter, const QColor& color)
{
    painter.setFont(textFont(painter.font()));
    painter.setPen(color);
}

} // namespace ui::settings
