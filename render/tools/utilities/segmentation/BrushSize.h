#pragma once

#include <QString>

// The brush size of each tool group: a radius in world units (millimetres on calibrated
// images), shared by every brush instance of the group whose own radius is below 1. Process
// wide, not saved. GUI thread only.
namespace render::tools::utilities::segmentation {

inline constexpr int kDefaultBrushSize = 25;

// The stored size; 25 for an empty id or a group without one.
int getBrushSizeForToolGroup(const QString& toolGroupId);
// Stores max(size, 1); an empty id is ignored.
void setBrushSizeForToolGroup(const QString& toolGroupId, int size);
// The group falls back to 25.
void clearBrushSizeForToolGroup(const QString& toolGroupId);

} // namespace render::tools::utilities::segmentation
