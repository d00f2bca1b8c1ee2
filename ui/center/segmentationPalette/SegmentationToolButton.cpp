#include "ui/center/segmentationPalette/SegmentationToolButton.h"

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

bool parentIsPanelPalette(const QWidget* parent)
{
    return parent && parent->property("segmentationToolPaletteMode").toString() == QLatin1String("panel");
}

} // namespace

SegmentationToolButton::SegmentationToolButton(const SegmentationToolButtonData& data, QWidget* parent)
    : QWidget(parent), toolId(data.id), iconFile(data.iconFile), titleKey(data.titleKey)
{
    const bool panel = parentIsPanelPalette(parent);
    const int side = panel ? 34 : 30;
    iconSize = panel ? 19 : 17;
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    refreshTexts();
    rebuildIcon();
}

SegmentationToolButton::~SegmentationToolButton() = default;

void SegmentationToolButton::updateSelected(bool value)
{
    if (selected == value) return;
    selected = value;
    rebuildIcon();
    update();
}

void SegmentationToolButton::updateClickedCallback(ClickedCallback callback)
{
    clickedCallback = std::move(callback);
}

void SegmentationToolButton::refreshTexts()
{
    setToolTip(services::LanguageService::instance().text(titleKey));
}

void SegmentationToolButton::rebuildIcon()
{
    iconPixmap = tintIcon(common::utils::resolveIconPath(iconFile), QSize(iconSize, iconSize),
                          ui::toolLook::toolButtonIconColor(selected, hovered),
                          std::max<qreal>(1.0, devicePixelRatioF()));
}

QPixmap SegmentationToolButton::tintIcon(const QString& path, const QSize& size, const QColor& color, qreal ratio)
{
    if (path.isEmpty()) return {};
    const QSize deviceSize(std::max(1, int(std::lround(size.width() * ratio))),
                           std::max(1, int(std::lround(size.height() * ratio))));
    return tintedIconPixmapAtDeviceSize(path, deviceSize, color, ratio);
}

void SegmentationToolButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clickedCallback) {
        clickedCallback(toolId);
    }
    QWidget::mouseReleaseEvent(event);
}

void SegmentationToolButton::enterEvent(QEnterEvent* event)
{
    hovered = true;
    rebuildIcon();
    update();
    QWidget::enterEvent(event);
}

void SegmentationToolButton::leaveEvent(QEvent* event)
{
    hovered = false;
    rebuildIcon();
    update();
    QWidget::leaveEvent(event);
}

void SegmentationToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ui::toolLook::paintToolButton(painter, size(), selected, hovered, iconPixmap);
}
