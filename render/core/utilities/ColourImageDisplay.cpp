/*
 * Decides whether an image is shown as colour, and maps a VOI range onto its channels. An image
 * with three or more components counts as colour. Its default range comes from its sample type or,
 * for floating-point samples, from the data. applyColourWindow then installs an RGB lookup on the
 * image property in place of a grey table.
 */
#include "render/core/utilities/ColourImageDisplay.h"

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkImageProperty.h>
#include <vtkPointData.h>
#include <vtkScalarsToColors.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <limits>

namespace render::core::utilities {

namespace {

constexpr double kMinimumWindow = 1e-6;

} // namespace

bool isColourImage(vtkImageData* image)
{
    return image && image->GetNumberOfScalarComponents() >= 3;
}

VoiRange defaultColourVoiRange(vtkImageData* image)
{
    if (!image) return {0.0, 255.0};
    const int type = image->GetScalarType();
    // Integer samples use the type's full span, for example 0..255 for unsigned char or
    // -32768..32767 for short.
    if (type != VTK_FLOAT && type != VTK_DOUBLE) return {image->GetScalarTypeMin(), image->GetScalarTypeMax()};
    vtkDataArray* scalars = image->GetPointData() ? image->GetPointData()->GetScalars() : nullptr;
    if (!scalars) return {0.0, 255.0};
    double lower = std::numeric_limits<double>::max();
    double upper = std::numeric_limits<double>::lowest();
    // Only the first three components are scanned, so an alpha channel does not widen the range.
    for (int c = 0; c < std::min(scalars->GetNumberOfComponents(), 3); ++c) {
        double range[2] = {0.0, 0.0};
        scalars->GetRange(range, c);
        lower = std::min(lower, range[0]);
        upper = std::max(upper, range[1]);
    }
    // A constant image, for example all 7.0, gives [7, 8], so the window stays positive.
    if (!(lower < upper)) return {lower, lower + 1.0};
    return {lower, upper};
}

void applyColourWindow(vtkImageProperty* property, const VoiRange& range, bool inverted)
{
    if (!property) return;
    // The window is kept at least 1e-6 so the range never collapses; upper is replaced by lower +
    // window.
    const double window = std::max(range.upper - range.lower, kMinimumWindow);
    // The components are taken as red, green and blue, each scaled from the table's range;
    // a reversed range runs them from full intensity down to black.
    auto channels = vtkSmartPointer<vtkScalarsToColors>::New();
    channels->SetVectorModeToRGBColors();
    // Inverting swaps the ends of the table's range, so lower maps to full intensity.
    if (inverted) {
        channels->SetRange(range.lower + window, range.lower);
    } else {
        channels->SetRange(range.lower, range.lower + window);
    }
    property->SetLookupTable(channels);
    property->UseLookupTableScalarRangeOn();
    property->SetColorWindow(window);
    property->SetColorLevel(range.lower + window * 0.5);
    property->SetInterpolationTypeToLinear();
    property->Modified();
}

} // namespace render::core::utilities
