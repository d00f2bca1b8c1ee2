/*
 * Moves a stack or volume viewport to an index through its registered kind callbacks, so it needs
 * no knowledge of the viewport class.
 */
#include "render/core/utilities/JumpToSlice.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"

#include <algorithm>

namespace render::core::utilities {

void jumpToSlice(const QString& viewportId, int index)
{
    if (viewportId.isEmpty()) return;
    RenderingEngine* engine = RenderingEngine::instance();
    const std::optional<RenderViewportType> type = engine->getViewportType(viewportId);
    if (!type || (*type != RenderViewportType::Stack && *type != RenderViewportType::Volume)) return;
    Viewport* viewport = engine->getViewport(viewportId);
    const RenderingEngine::ViewportKind* kind = engine->viewportKind(*type);
    if (!viewport || !kind || !kind->sliceCount || !kind->currentSlice || !kind->scrollBy) return;

    const int count = kind->sliceCount(viewport);
    const int current = kind->currentSlice(viewport);
    // No slices, or no current slice (-1), means there is nothing to move to.
    if (count < 1 || current < 0) return;
    // With 10 slices at slice 3, index 20 becomes 9 and scrollBy is given 6; a negative index goes
    // to slice 0.
    const int target = std::clamp(index, 0, count - 1);
    if (target == current) {
        if (kind->renderCurrent) {
            kind->renderCurrent(viewport);
        } else {
            viewport->requestRenderWindow();
        }
        return;
    }
    kind->scrollBy(viewport, target - current);
}

} // namespace render::core::utilities
