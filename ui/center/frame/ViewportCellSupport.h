#pragma once

class QHBoxLayout;
class QVBoxLayout;
class QWidget;
class StackViewportFrameWidget;

namespace render::core {
class Viewport;
struct VoiRange;
} // namespace render::core

// What the stack and MPR cells share: their layouts, the zoom command and the window readout of the view.
namespace ui::center::cell {

// The frame of a cell: the cell's row holds the viewport host, which holds the rounded frame;
// host and frame take drops and are watched by the cell.
struct CellFrame {
    QHBoxLayout* cellLayout = nullptr;
    QWidget* viewportHost = nullptr;
    StackViewportFrameWidget* frameWidget = nullptr;
    QVBoxLayout* frameLayout = nullptr;
};
CellFrame buildCellFrame(QWidget* cell);

// The cell's own viewport takes drops, tracks the pointer and is watched by the cell.
void watchCellViewport(QWidget* cell, QWidget* viewport);

// Zooms the viewport's camera in by `factor` (> 1 enlarges); other factors do nothing.
void zoomViewportByFactor(render::core::Viewport* viewport, double factor);

// The window width and centre shown for a VOI range.
double windowWidthOf(const render::core::VoiRange& range);
double windowCenterOf(const render::core::VoiRange& range);

} // namespace ui::center::cell
