/*
 * Turns each nonzero wheel step, signed and optionally inverted, into a scroll. A stack viewport
 * scrolls with the configured loop setting. Otherwise a volume viewport scrolls, and when its id
 * parses as an MPR grid cell, its new slice index is dispatched as an event.
 */
#include "render/tools/StackScrollTool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/events/RenderEvents.h"

namespace render::tools {

StackScrollTool::StackScrollTool(ToolProps props)
    : BaseTool(std::move(props))
{
}

void StackScrollTool::mouseWheelCallback(const ToolEvent& event)
{
    if (event.wheelDirection == 0) return;
    const int delta = configuration().invertDirection ? -event.wheelDirection : event.wheelDirection;
    auto* engine = render::core::RenderingEngine::instance();
    if (auto* stack = engine->getStackViewport(event.viewportId)) {
        // A stack viewport takes precedence; returning here skips the volume scroll and the slice
        // event.
        stack->scroll(delta, configuration().loop);
        return;
    }
    auto* volume = engine->getVolumeViewport(event.viewportId);
    if (!volume) return;
    volume->scroll(delta);
    const std::optional<render::events::GridPosition> cell =
        render::events::parseGridViewportId(event.viewportId, QStringLiteral("mpr"));
    // Ids outside an MPR grid still scroll but dispatch no event.
    if (!cell) return;
    engine->eventTarget().dispatchEvent(
        render::events::MprViewportActiveSliceChangedEvent{event.viewportId, cell->row, cell->column,
                                                           volume->getSliceIndex()});
}

} // namespace render::tools
