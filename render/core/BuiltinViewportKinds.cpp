#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewportKind.h"
#include "render/core/volume/VolumeViewportKind.h"
#include "render/core/volume3d/VolumeViewport3DKind.h"

namespace render::core {

// Each viewport class adds its kind here (create, and for stack and volume viewports the
// refit and slice navigation hooks).
void registerBuiltinViewportKinds(RenderingEngine& engine)
{
    registerStackViewportKind(engine);
    registerVolumeViewportKind(engine);
    registerVolumeViewport3DKind(engine);
}

} // namespace render::core
