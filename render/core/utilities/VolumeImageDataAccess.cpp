/*
 * Gives vtkImageData geometry in a plain form and builds IImageData descriptions of it. Fixed
 * fields are copied from `image` once. The accessor lambdas call `current` each time they run, so
 * they follow whatever image the owner holds later, including none. describeVolumeImageData builds
 * on describeImageGeometry and then fills the fields that come from the cached volume.
 */
#include "render/core/utilities/VolumeImageDataAccess.h"

#include "render/cache/ImageRecords.h"

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkMatrix3x3.h>
#include <vtkPointData.h>

#include <utility>

namespace render::core::utilities {

std::array<double, 9> directionColumns(vtkImageData* image)
{
    std::array<double, 9> out{1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (vtkMatrix3x3* m = image ? image->GetDirectionMatrix() : nullptr) {
        for (int column = 0; column < 3; ++column) {
            // Column-major: element (row 1, column 0) lands in out[1], and element (row 0, column
            // 2) in out[6].
            for (int row = 0; row < 3; ++row) out[column * 3 + row] = m->GetElement(row, column);
        }
    }
    return out;
}

std::array<double, 3> directionColumn(vtkImageData* image, int column)
{
    std::array<double, 3> out{0.0, 0.0, 0.0};
    // `column` indexes the array directly, so it must be 0, 1 or 2. Without a matrix the result is
    // that unit axis, e.g. (0, 1, 0) for column 1.
    out[column] = 1.0;
    if (vtkMatrix3x3* m = image ? image->GetDirectionMatrix() : nullptr) {
        for (int row = 0; row < 3; ++row) out[row] = m->GetElement(row, column);
    }
    return out;
}

std::optional<std::array<double, 3>> imageWorldToIndex(vtkImageData* image, const std::array<double, 3>& world)
{
    if (!image) return std::nullopt;
    std::array<double, 3> index{};
    // VTK maps through the image's origin, spacing and direction matrix; the index is continuous,
    // not rounded to a voxel.
    image->TransformPhysicalPointToContinuousIndex(world.data(), index.data());
    return index;
}

std::optional<std::array<double, 3>> imageIndexToWorld(vtkImageData* image, const std::array<double, 3>& index)
{
    if (!image) return std::nullopt;
    std::array<double, 3> world{};
    image->TransformContinuousIndexToPhysicalPoint(index.data(), world.data());
    return world;
}

IImageData describeImageGeometry(vtkImageData* image, std::function<vtkImageData*()> current)
{
    IImageData data;
    if (image) {
        // With a null image, dimensions, spacing and origin keep their IImageData defaults, while
        // direction still becomes the identity below.
        image->GetDimensions(data.dimensions.data());
        image->GetSpacing(data.spacing.data());
        image->GetOrigin(data.origin.data());
    }
    data.direction = directionColumns(image);

    // Each lambda holds its own copy of `current`, which must stay callable for as long as the
    // returned IImageData is used.
    data.worldToIndex = [current](const IImageData::Vec3& world) { return imageWorldToIndex(current(), world); };
    data.indexToWorld = [current](const IImageData::Vec3& index) { return imageIndexToWorld(current(), index); };
    data.spacingOf = [current]() {
        // Unit spacing and zero dimensions stand in when `current` gives no image.
        IImageData::Vec3 spacing{1.0, 1.0, 1.0};
        if (vtkImageData* now = current()) now->GetSpacing(spacing.data());
        return spacing;
    };
    data.directionOf = [current]() { return directionColumns(current()); };
    data.dimensionsOf = [current]() {
        std::array<int, 3> dims{0, 0, 0};
        if (vtkImageData* now = current()) now->GetDimensions(dims.data());
        return dims;
    };
    data.scalarValueAt = [current](int i, int j, int k) -> std::optional<double> {
        vtkImageData* now = current();
        if (!now) return std::nullopt;
        int d[3] = {0, 0, 0};
        now->GetDimensions(d);
        // Out-of-range indices return nullopt instead of reaching GetScalarComponentAsDouble. For
        // dimensions 4×4×2, k = 2 is already outside.
        if (i < 0 || j < 0 || k < 0 || i >= d[0] || j >= d[1] || k >= d[2]) return std::nullopt;
        // An image without point scalars has no value to read, so it also gives nullopt.
        if (!now->GetPointData() || !now->GetPointData()->GetScalars()) return std::nullopt;
        return now->GetScalarComponentAsDouble(i, j, k, 0);
    };
    return data;
}

IImageData describeVolumeImageData(vtkImageData* image, std::function<vtkImageData*()> current,
                                   const render::cache::IImageVolume& volume,
                                   std::optional<IImageCalibration> calibration)
{
    IImageData data = describeImageGeometry(image, std::move(current));
    data.modality = volume.modality;
    data.frameOfReferenceUID = volume.frameOfReferenceUID;
    // Always set true for a cached volume, unlike the geometry-only description.
    data.hasPixelSpacing = true;
    data.calibration = std::move(calibration);
    data.scaling = volume.preScale;
    return data;
}

} // namespace render::core::utilities
