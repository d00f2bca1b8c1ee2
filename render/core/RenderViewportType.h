#pragma once

namespace render::core {

// Kind of a viewport: 0 stack, 1 volume (MPR), 2 3D.
enum class RenderViewportType : int {
    Stack = 0,
    Volume = 1,
    Volume3D = 2,
};

} // namespace render::core
