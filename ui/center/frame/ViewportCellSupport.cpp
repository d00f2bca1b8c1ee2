/*
 * Builds the nested layout of a viewport cell: the cell's row layout holds a host widget, the host
 * holds the rounded frame, and the frame's own layout receives the viewport. Host, frame and
 * viewport install the cell as their event filter, so the cell sees their drags, drops, pointer
 * and resize events. Zooming divides the camera's parallel scale by the factor, with a floor. A
 * VOI range is turned into the window width and centre that are shown.
 */
#include "ui/center/frame/ViewportCellSupport.h"

#include "render/core/Viewport.h"
#include "ui/center/frame/StackViewportFrameWidget.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ui::center::cell {

namespace {

// The floor keeps the parallel scale above zero however many times a cell is zoomed in.
constexpr double kMinimumParallelScale = 1e-6;

QVBoxLayout* flatVerticalLayout(QWidget* widget)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

CellFrame buildCellFrame(QWidget* cell)
{
    CellFrame frame;
    frame.cellLayout = new QHBoxLayout(cell);
    frame.cellLayout->setContentsMargins(0, 0, 0, 0);
    frame.cellLayout->setSpacing(0);
    frame.viewportHost = new QWidget(cell);
    QVBoxLayout* hostLayout = flatVerticalLayout(frame.viewportHost);
    frame.frameWidget = new StackViewportFrameWidget(frame.viewportHost);
    frame.frameLayout = flatVerticalLayout(frame.frameWidget);
    hostLayout->addWidget(frame.frameWidget, 1);
    frame.cellLayout->addWidget(frame.viewportHost, 1);
    // The cell becomes the event filter of both parts, so it must handle their drag, drop and
    // resize events in its own eventFilter.
    for (QWidget* part : {frame.viewportHost, static_cast<QWidget*>(frame.frameWidget)}) {
        part->setAcceptDrops(true);
        part->installEventFilter(cell);
    }
    return frame;
}

void watchCellViewport(QWidget* cell, QWidget* viewport)
{
    viewport->setAcceptDrops(true);
    viewport->setAttribute(Qt::WA_MouseTracking);
    viewport->installEventFilter(cell);
}

void zoomViewportByFactor(render::core::Viewport* viewport, double factor)
{
    // Written as !(factor > 0.0) so that NaN is rejected together with zero and negative factors.
    if (!(factor > 0.0) || !viewport) return;
    std::optional<render::core::Camera> camera = viewport->getCamera();
    if (!camera) return;
    // Halving the scale doubles the size on screen: scale 100 with factor 2 becomes 50.
    camera->parallelScale = std::max(camera->parallelScale / factor, kMinimumParallelScale);
    viewport->setCamera(*camera);
    viewport->refreshRenderWindow();
}

double windowWidthOf(const render::core::VoiRange& range)
{
    // abs accepts a reversed range. For lower 0 and upper 255 the width is 256 and windowCenterOf
    // gives 128.
    return std::abs(range.upper - range.lower) + 1.0;
}

double windowCenterOf(const render::core::VoiRange& range)
{
    return (range.lower + range.upper + 1.0) / 2.0;
}

} // namespace ui::center::cell
