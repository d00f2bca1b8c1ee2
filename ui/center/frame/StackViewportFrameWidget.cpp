/*
 * Two widgets give a viewport cell its rounded look. The frame paints a dark rounded rectangle
 * behind the viewport. A mouse-transparent overlay child, kept over the frame's whole area and
 * raised on top, strokes the border and fills everything outside the rounding, so viewport pixels
 * in the corners are covered. The frame passes selection on to the overlay and repaints it at
 * once. The overlay rebuilds its paths only when its size or selection changes.
 */
#include "ui/center/frame/StackViewportFrameWidget.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kCornerRadius = 8.0;

} // namespace

StackViewportBorderOverlay::StackViewportBorderOverlay(QWidget* parent) : QWidget(parent)
{
    // Clicks and drags pass straight through to the viewport underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

StackViewportBorderOverlay::~StackViewportBorderOverlay() = default;

void StackViewportBorderOverlay::updateSelected(bool value)
{
    if (value == selected) return;
    selected = value;
    update();
}

void StackViewportBorderOverlay::updatePaths()
{
    // The paths are built on the first paint, while borderPath is still empty, and again only
    // after a resize or a change of selection.
    if (!borderPath.isEmpty() && pathSize == size() && pathSelected == selected) return;
    const qreal penWidth = selected ? 2.0 : 1.0;
    // Insetting by half the pen keeps the stroke inside the widget; a selected 2 px pen gives the
    // rect (1, 1, w-2, h-2).
    const qreal inset = penWidth / 2.0;
    borderPath = QPainterPath();
    borderPath.addRoundedRect(QRectF(inset, inset, width() - 2 * inset, height() - 2 * inset), kCornerRadius,
                              kCornerRadius);
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    // The widget rect minus the rounded border: the corner slivers plus the thin band left by the
    // inset.
    outsidePath = outside.subtracted(borderPath);
    pathSize = size();
    pathSelected = selected;
}

void StackViewportBorderOverlay::paintEvent(QPaintEvent*)
{
    updatePaths();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outsidePath, QColor(0x11, 0x14, 0x18));

    QPen pen(selected ? QColor(0x20, 0xD7, 0xE5) : QColor(0x24, 0x2A, 0x30));
    pen.setWidthF(selected ? 2.0 : 1.0);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(borderPath);
}

StackViewportFrameWidget::StackViewportFrameWidget(QWidget* parent) : QWidget(parent)
{
    borderOverlay = new StackViewportBorderOverlay(this);
    borderOverlay->setGeometry(rect());
    borderOverlay->raise();
}

StackViewportFrameWidget::~StackViewportFrameWidget() = default;

void StackViewportFrameWidget::updateSelected(bool value)
{
    if (value == selected) return;
    selected = value;
    borderOverlay->updateSelected(value);
    // repaint draws the overlay immediately rather than waiting for a queued update.
    borderOverlay->repaint();
    update();
}

void StackViewportFrameWidget::updateBorderOverlayGeometry()
{
    borderOverlay->setGeometry(rect());
}

void StackViewportFrameWidget::raiseBorderOverlay()
{
    borderOverlay->raise();
}

void StackViewportFrameWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0, 0, width(), height()), kCornerRadius, kCornerRadius);
    painter.fillPath(frame, QColor(0x09, 0x0B, 0x10));
}

void StackViewportFrameWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The overlay has to follow the frame's size, and it is raised again so children added after
    // it do not end up on top of it.
    updateBorderOverlayGeometry();
    raiseBorderOverlay();
}
