#include "ui/center/frame/ViewportCellSupport.h"

#include "render/core/Viewport.h"

#include <QMetaObject>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui::center::cell {

namespace {

constexpr double kMinimumParallelScale = 1e-6;

} // namespace

QVBoxLayout* flatVerticalLayout(QWidget* widget)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

void queueReportOnce(QObject* cell, bool& queued, std::function<void()> report)
{
    if (queued) return;
    queued = true;
    // `queued` belongs to the cell, and the call dies with the cell.
    QMetaObject::invokeMethod(
        cell,
        [&queued, report = std::move(report)] {
            queued = false;
            report();
        },
        Qt::QueuedConnection);
}

void zoomViewportByFactor(render::core::Viewport* viewport, double factor)
{
    if (!(factor > 0.0) || !viewport) return;
    std::optional<render::core::Camera> camera = viewport->getCamera();
    if (!camera) return;
    camera->parallelScale = std::max(camera->parallelScale / factor, kMinimumParallelScale);
    viewport->setCamera(*camera);
    viewport->refreshRenderWindow();
}

double windowWidthOf(const render::core::VoiRange& range)
{
    return std::abs(range.upper - range.lower) + 1.0;
}

double windowCenterOf(const render::core::VoiRange& range)
{
    return (range.lower + range.upper + 1.0) / 2.0;
}

} // namespace ui::center::cell
