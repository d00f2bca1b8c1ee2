#pragma once

namespace render::core {

class RenderingEngine;

// Registers the 3D kind with the engine.
void registerVolumeViewport3DKind(RenderingEngine& engine);

} // namespace render::core
