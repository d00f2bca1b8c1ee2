#pragma once

namespace render::core {

class RenderingEngine;

// Registers the stack viewport as the engine's viewport type 0.
void registerStackViewportKind(RenderingEngine& engine);

} // namespace render::core
