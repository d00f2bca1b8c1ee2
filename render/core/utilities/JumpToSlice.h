#pragma once

#include <QString>

namespace render::core::utilities {

// Moves a stack or volume viewport to the given frame or slice (clamped), or re-renders it
// when it is already there. Ids without such a viewport are ignored.
void jumpToSlice(const QString& viewportId, int index);

} // namespace render::core::utilities
