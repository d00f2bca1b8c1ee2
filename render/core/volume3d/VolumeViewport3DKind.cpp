/*
 * Makes the engine build a VolumeViewport3D, with the given id, whenever a Volume3D viewport is
 * asked for.
 */
#include "render/core/volume3d/VolumeViewport3DKind.h"

#include "render/core/RenderingEngine.h"
#include "render/core/volume3d/VolumeViewport3D.h"

namespace render::core {

void registerVolumeViewport3DKind(RenderingEngine& engine)
{
    RenderingEngine::ViewportKind kind;
    kind.create = [](const QString& id) -> Viewport* { return new VolumeViewport3D(id); };
    engine.registerViewportKind(RenderViewportType::Volume3D, std::move(kind));
}

} // namespace render::core
