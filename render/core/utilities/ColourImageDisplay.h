#pragma once

#include "render/core/RenderingRecords.h"

class vtkImageData;
class vtkImageProperty;

namespace render::core::utilities {

// Colour (RGB or RGBA) images are shown as colours: each channel goes through the window
// on its own; no grey lookup table is used.
bool isColourImage(vtkImageData* image);

// The window a colour image is shown with at first: the full range of its sample type
// (0..255 for 8-bit samples, so the stored colours appear unchanged); the range over all
// channels for floating-point samples.
VoiRange defaultColourVoiRange(vtkImageData* image);

// Maps `range` onto each channel (lower to black, upper to full intensity, reversed when
// inverted) with linear interpolation and no grey table.
void applyColourWindow(vtkImageProperty* property, const VoiRange& range, bool inverted);

} // namespace render::core::utilities
