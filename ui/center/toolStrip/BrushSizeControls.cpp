/*
 * Shows and picks the brush size. BrushSizePreview stores the clamped size it is given and
 * repaints through the shared tool look. BrushSizeSlider turns the vertical mouse position on a
 * press or drag into a size, bottom small and top large. It repaints and calls its callback only
 * when that size changes.
 */
#include "ui/center/toolStrip/BrushSizeControls.h"

#include "ui/center/toolStrip/ToolButtonLook.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

BrushSizePreview::BrushSizePreview(QWidget* parent) : QWidget(parent) {}

BrushSizePreview::~BrushSizePreview() = default;

void BrushSizePreview::updateBrushSize(int value)
{
    currentSize = ui::toolLook::clampBrushSize(value);
    update();
}

void BrushSizePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ui::toolLook::paintBrushSizePreview(painter, size(), currentSize);
}

BrushSizeSlider::BrushSizeSlider(QWidget* parent) : QWidget(parent) {}

BrushSizeSlider::~BrushSizeSlider() = default;

void BrushSizeSlider::updateValueChangedCallback(ValueChangedCallback callback)
{
    valueChangedCallback = std::move(callback);
}

int BrushSizeSlider::sizeAtPosition(qreal y, int height)
{
    const int bottom = height - kTrackInset;
    const int travel = bottom - kTrackInset;
    // A slider too short for a track has only the smallest size.
    if (travel <= 0) return ui::toolLook::kMinimumBrushSize;
    const qreal clamped = std::clamp<qreal>(y, kTrackInset, bottom);
    // Maps the track linearly onto 1 to 60. The bottom end gives 1, the top inset gives 60, and
    // the midpoint gives 1 + 29.5 = 30.5, which lround makes 31. Clicks beyond the ends were
    // clamped to them above.
    const qreal exact = 1.0 + 59.0 * (bottom - clamped) / travel;
    return ui::toolLook::clampBrushSize(int(std::lround(exact)));
}

qreal BrushSizeSlider::handlePosition(int value, int height)
{
    // Inverse of sizeAtPosition. Value 1 sits at the bottom inset and 60 at the top inset, so the
    // handle lands where a click would pick that value.
    return height - kTrackInset - (value - 1) / 59.0 * (height - 2 * kTrackInset);
}

void BrushSizeSlider::takePosition(qreal y)
{
    const int value = sizeAtPosition(y, height());
    // Movement within one size step changes nothing, so dragging causes no repaint or callback
    // until the size actually changes.
    if (value == currentSize) return;
    currentSize = value;
    update();
    if (valueChangedCallback) valueChangedCallback(currentSize);
}

void BrushSizeSlider::mousePressEvent(QMouseEvent* event)
{
    takePosition(event->position().y());
    QWidget::mousePressEvent(event);
}

void BrushSizeSlider::mouseMoveEvent(QMouseEvent* event)
{
    takePosition(event->position().y());
    QWidget::mouseMoveEvent(event);
}

void BrushSizeSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal x = width() / 2.0;
    const qreal valueY = handlePosition(currentSize, height());

    painter.setPen(QPen(QColor(122, 135, 148, 90), 3, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    painter.drawLine(QPointF(x, kTrackInset), QPointF(x, height() - kTrackInset));

    painter.setPen(QPen(QColor(0x16, 0xD4, 0xE3), 5, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    // The thicker bright segment fills the track from the bottom up to the handle, showing the
    // chosen size.
    painter.drawLine(QPointF(x, height() - kTrackInset), QPointF(x, valueY));

    painter.setPen(QPen(QColor(22, 212, 227, 190), 1.4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QColor(0xD7, 0xDC, 0xE2));
    painter.drawEllipse(QPointF(x, valueY), 6.5, 6.5);
}
