#pragma once

class QPainter;
class QWidget;

// An overlay widget that lies over a viewport but is drawn by the viewport, over each
// rendered frame, instead of by the window. While drawn so, the widget keeps its place,
// size, visibility and texts, but its updates are disabled: changing it marks nothing of
// the window dirty, so a frame reaches the screen as a bare viewport's frame does.
namespace ui::center::viewportdrawn {

// Starts or ends drawing the overlay by the viewport; the window repaints its place.
void setDrawnByViewport(QWidget* overlay, bool drawnByViewport);
bool isDrawnByViewport(const QWidget* overlay);

// Draws a visible overlay with its children onto `painter`, whose device is `target`,
// where it lies over `target` in the window.
void paintOnto(QPainter& painter, const QWidget* target, QWidget* overlay);

} // namespace ui::center::viewportdrawn
