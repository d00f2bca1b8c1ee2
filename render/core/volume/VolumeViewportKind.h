#pragma once

namespace render::core {

class RenderingEngine;

// Registers the volume (MPR) kind with the engine: creation and slice navigation.
void registerVolumeViewportKind(RenderingEngine& engine);

} // namespace render::core
