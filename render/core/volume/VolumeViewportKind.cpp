/*
 * Registers the volume kind with the engine: a factory creating a VolumeViewport plus slice-count,
 * current-slice, scroll and render callbacks. Each callback static_casts its Viewport back, so the
 * engine must pass them only viewports made by this factory.
 */
#include "render/core/volume/VolumeViewportKind.h"

#include "render/core/RenderingEngine.h"
#include "render/core/volume/VolumeViewport.h"

namespace render::core {

void registerVolumeViewportKind(RenderingEngine& engine)
{
    RenderingEngine::ViewportKind kind;
    kind.create = [](const QString& id) -> Viewport* { return new VolumeViewport(id); };
    kind.sliceCount = [](const Viewport* v) { return static_cast<const VolumeViewport*>(v)->getNumberOfSlices(); };
    kind.currentSlice = [](const Viewport* v) { return static_cast<const VolumeViewport*>(v)->getSliceIndex(); };
    kind.scrollBy = [](Viewport* v, int delta) { static_cast<VolumeViewport*>(v)->scroll(delta); };
    kind.renderCurrent = [](Viewport* v) { static_cast<VolumeViewport*>(v)->render(); };
    engine.registerViewportKind(RenderViewportType::Volume, std::move(kind));
}

} // namespace render::core
