#include "render/core/RenderingEngine.h"

namespace render::core {

// Each viewport class adds its kind here (create, and for stack and volume viewports the
// refit and slice navigation hooks).
void registerBuiltinViewportKinds(RenderingEngine& engine)
{
    (void)engine;
}

} // namespace render::core
