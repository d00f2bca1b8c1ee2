/*
 * Paints a square tool button whose tinted icon is rebuilt every time its hover or selection state
 * changes, so the icon colour follows the state. Hover comes from enter and leave events, while
 * selection comes only from updateSelected, called by the owner. A left-button release inside the
 * button reports the tool id through the callback. The icon file is resolved and tinted at the
 * widget's device pixel ratio, and paintEvent hands the state and the icon to the shared tool
 * look.
 */
#include "ui/center/toolStrip/PaintedToolButton.h"

#include "common/utils/ResourcePath.h"
#include "services/language/LanguageService.h"
#include "ui/center/toolStrip/ToolButtonLook.h"
#include "ui/common/TintedIconPixmap.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

PaintedToolButton::PaintedToolButton(const QString& id, const QString& iconFile, const QString& titleKey, int side,
                                     int iconSide, QWidget* parent)
    : QWidget(parent), toolId(id), iconFile(iconFile), titleKey(titleKey), iconSize(iconSide)
{
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The tooltip and the icon are set up front, so the button is complete before it is first
    // shown.
    refreshTexts();
    rebuildIcon();
}

PaintedToolButton::~PaintedToolButton() = default;

bool PaintedToolButton::updateSelected(bool value)
{
    if (selected == value) return false;
    selected = value;
    rebuildIcon();
    update();
    return true;
}

void PaintedToolButton::updateClickedCallback(ClickedCallback callback)
{
    clickedCallback = std::move(callback);
}

void PaintedToolButton::refreshTexts()
{
    setToolTip(services::LanguageService::instance().text(titleKey));
}

void PaintedToolButton::rebuildIcon()
{
    iconPixmap = tintIcon(common::utils::resolveIconPath(iconFile), QSize(iconSize, iconSize),
                          ui::toolLook::toolButtonIconColor(selected, hovered),
                          std::max<qreal>(1.0, devicePixelRatioF()));
}

QPixmap PaintedToolButton::tintIcon(const QString& path, const QSize& size, const QColor& color, qreal ratio)
{
    if (path.isEmpty()) return {};
    // Device pixels are the logical size times the ratio, rounded and never below 1: a 17 px icon
    // at ratio 1.5 gives 25.5, rounded to 26.
    const QSize deviceSize(std::max(1, int(std::lround(size.width() * ratio))),
                           std::max(1, int(std::lround(size.height() * ratio))));
    return tintedIconPixmapAtDeviceSize(path, deviceSize, color, ratio);
}

void PaintedToolButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the button, as after dragging off it, reports nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clickedCallback) {
        clickedCallback(toolId);
    }
    QWidget::mouseReleaseEvent(event);
}

void PaintedToolButton::enterEvent(QEnterEvent* event)
{
    hovered = true;
    rebuildIcon();
    update();
    QWidget::enterEvent(event);
}

void PaintedToolButton::leaveEvent(QEvent* event)
{
    hovered = false;
    rebuildIcon();
    update();
    QWidget::leaveEvent(event);
}

void PaintedToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ui::toolLook::paintToolButton(painter, size(), selected, hovered, iconPixmap);
}
