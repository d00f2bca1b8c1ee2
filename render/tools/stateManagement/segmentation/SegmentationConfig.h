#pragma once

#include "render/tools/stateManagement/segmentation/SegmentationRecords.h"

#include <QString>

#include <array>
#include <optional>

// Colour tables of segmentations: the default table, and segment colours read from a table.
namespace render::tools::stateManagement::segmentation::config {

// A new 256-entry default table: entry 0 transparent black, entries 1-6 fixed (n/256),
// entries 7-255 generated along the golden-ratio hue sequence.
ColorLUT defaultColorLUT();

// 0 when the manager holds any table; otherwise adds the default table and returns its index.
int ensureDefaultColorLUT();

// Entry `segmentIndex` of table `colorLUTIndex`; empty when either does not exist.
std::optional<std::array<double, 4>> getSegmentIndexColor(int colorLUTIndex, int segmentIndex);

// The same entry as "#RRGGBB" (upper case, alpha ignored).
std::optional<QString> getSegmentIndexColorHex(int colorLUTIndex, int segmentIndex);

// "#RRGGBB" of one colour: each channel clamped to 0..1, times 255, rounded half away from zero.
QString colorToHex(const std::array<double, 4>& color);

} // namespace render::tools::stateManagement::segmentation::config
