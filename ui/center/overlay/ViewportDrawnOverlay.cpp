#include "ui/center/overlay/ViewportDrawnOverlay.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

namespace ui::center::viewportdrawn {

namespace {

const char* const kDrawnByViewport = "serevinDrawnByViewport";

} // namespace

void setDrawnByViewport(QWidget* overlay, bool drawnByViewport)
{
    if (!overlay || isDrawnByViewport(overlay) == drawnByViewport) return;
    overlay->setProperty(kDrawnByViewport, drawnByViewport);
    // Disabled updates keep the overlay out of the window's painting; enabling them
    // again repaints it there.
    overlay->setUpdatesEnabled(!drawnByViewport);
    if (drawnByViewport && overlay->parentWidget() && overlay->isVisible()) {
        overlay->parentWidget()->update(overlay->geometry());
    }
}

bool isDrawnByViewport(const QWidget* overlay)
{
    return overlay && overlay->property(kDrawnByViewport).toBool();
}

void paintOnto(QPainter& painter, const QWidget* target, QWidget* overlay)
{
    if (!target || !overlay || !overlay->isVisible() || overlay->size().isEmpty()) return;
    const QWidget* overlayParent = overlay->parentWidget();
    if (!overlayParent || !overlayParent->isAncestorOf(target)) return;

    // Rendered as the window would: into a transparent image, then laid over the frame.
    // QWidget::render leaves out widgets whose updates are disabled, so they are enabled
    // for the render alone (the attribute, not setUpdatesEnabled, which would repaint).
    QList<QWidget*> widgets = overlay->findChildren<QWidget*>();
    widgets.append(overlay);
    QList<QWidget*> suspended;
    for (QWidget* widget : std::as_const(widgets)) {
        if (widget->testAttribute(Qt::WA_UpdatesDisabled)) {
            widget->setAttribute(Qt::WA_UpdatesDisabled, false);
            suspended << widget;
        }
    }
    const qreal ratio = target->devicePixelRatioF();
    QImage image(overlay->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    overlay->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    for (QWidget* widget : std::as_const(suspended)) widget->setAttribute(Qt::WA_UpdatesDisabled, true);

    painter.drawImage(target->mapFrom(overlayParent, overlay->pos()), image);
}

} // namespace ui::center::viewportdrawn
