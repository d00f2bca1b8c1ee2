#include "ui/center/toolStrip/CenterToolButton.h"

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

namespace {

constexpr int kButtonSide = 32;
constexpr int kIconSide = 17;

} // namespace

CenterToolButton::CenterToolButton(const CenterToolButtonData& data, QWidget* parent)
    : QWidget(parent), toolId(data.id), iconFile(data.iconFile), titleKey(data.titleKey)
{
    setFixedSize(kButtonSide, kButtonSide);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    refreshTexts();
    rebuildIcon();
}

CenterToolButton::~CenterToolButton() = default;

bool CenterToolButton::updateSelected(bool value)
{
    if (selected == value) return false;
    selected = value;
    rebuildIcon();
    update();
    return true;
}

void CenterToolButton::updateClickedCallback(ClickedCallback callback)
{
    clickedCallback = std::move(callback);
}

void CenterToolButton::refreshTexts()
{
    setToolTip(services::LanguageService::instance().text(titleKey));
}

void CenterToolButton::rebuildIcon()
{
    const QColor color = ui::toolLook::toolButtonIconColor(selected, hovered);
    const qreal ratio = std::max<qreal>(devicePixelRatioF(), 1.0);
    const int side = std::max(1, int(std::floor(ratio * kIconSide + 0.5)));
    iconPixmap =
        tintedIconPixmapAtDeviceSize(common::utils::resolveIconPath(iconFile), QSize(side, side), color, ratio);
}

void CenterToolButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clickedCallback) {
        clickedCallback(toolId);
    }
    QWidget::mouseReleaseEvent(event);
}

void CenterToolButton::enterEvent(QEnterEvent* event)
{
    hovered = true;
    rebuildIcon();
    update();
    QWidget::enterEvent(event);
}

void CenterToolButton::leaveEvent(QEvent* event)
{
    hovered = false;
    rebuildIcon();
    update();
    QWidget::leaveEvent(event);
}

void CenterToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ui::toolLook::paintToolButton(painter, size(), selected, hovered, iconPixmap);
}
