/*
 * Registers the stack viewport with the engine as a set of callbacks: one creates a StackViewport
 * for an id, and the others downcast the given Viewport and forward to it. A viewport that is not
 * a StackViewport gets 0 slices and current slice -1, and the action callbacks do nothing for it.
 */
#include "render/core/stack/StackViewportKind.h"

#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewport.h"

namespace render::core {

void registerStackViewportKind(RenderingEngine& engine)
{
    RenderingEngine::ViewportKind kind;
    kind.create = [](const QString& id) -> Viewport* { return new StackViewport(id); };
    kind.resizeToFit = [](Viewport* viewport, bool keepCamera) {
        if (auto* stack = dynamic_cast<StackViewport*>(viewport)) stack->resizeToFit(keepCamera);
    };
    kind.sliceCount = [](const Viewport* viewport) {
        const auto* stack = dynamic_cast<const StackViewport*>(viewport);
        return stack ? int(stack->imageIds().size()) : 0;
    };
    kind.currentSlice = [](const Viewport* viewport) {
        const auto* stack = dynamic_cast<const StackViewport*>(viewport);
        return stack ? stack->currentImageIndex() : -1;
    };
    // Scrolling through this callback never wraps, because loop is false: a delta past either end
    // stops at the first or last image.
    kind.scrollBy = [](Viewport* viewport, int delta) {
        if (auto* stack = dynamic_cast<StackViewport*>(viewport)) stack->scroll(delta, false);
    };
    kind.renderCurrent = [](Viewport* viewport) {
        if (auto* stack = dynamic_cast<StackViewport*>(viewport)) stack->render();
    };
    engine.registerViewportKind(RenderViewportType::Stack, std::move(kind));
}

} // namespace render::core
