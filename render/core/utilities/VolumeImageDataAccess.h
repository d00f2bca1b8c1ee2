#pragma once

#include "render/core/RenderingRecords.h"

#include <array>
#include <functional>
#include <optional>

class vtkImageData;

namespace render::cache {
struct IImageVolume;
}

namespace render::core::utilities {

// Column-major direction cosines of the image (column c at [3c, 3c + 2]); the identity for a
// null image or one without a direction matrix.
std::array<double, 9> directionColumns(vtkImageData* image);

// One column of the image's direction matrix; the unit axis `column` when there is none.
std::array<double, 3> directionColumn(vtkImageData* image, int column);

// Continuous index <-> world through the image's origin, spacing and direction; nullopt
// without an image.
std::optional<std::array<double, 3>> imageWorldToIndex(vtkImageData* image, const std::array<double, 3>& world);
std::optional<std::array<double, 3>> imageIndexToWorld(vtkImageData* image, const std::array<double, 3>& index);

// The image's geometry now, with accessors that read whatever image `current` returns when
// they are called. scalarValueAt gives component 0, or nullopt outside the dimensions or
// without scalars. The descriptive fields (modality, frame of reference, ...) stay default.
IImageData describeImageGeometry(vtkImageData* image, std::function<vtkImageData*()> current);

// describeImageGeometry plus the fields of a cached volume (modality, frame of reference,
// rescale), pixel spacing present, and the viewport's calibration.
IImageData describeVolumeImageData(vtkImageData* image, std::function<vtkImageData*()> current,
                                   const render::cache::IImageVolume& volume,
                                   std::optional<IImageCalibration> calibration);

} // namespace render::core::utilities
