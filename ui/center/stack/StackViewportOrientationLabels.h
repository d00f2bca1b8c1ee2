#pragma once

#include <QString>

#include <array>
#include <optional>

namespace render::core {
struct Camera;
}

// Patient-direction letters at the top and left edges of a stack cell.
struct StackViewportOrientationLabels {
    std::optional<QString> top;
    std::optional<QString> left;
};

// Both absent without row and column cosines. Without a usable camera or image direction
// (nothing rendered yet) the edges show the image's own axes: the top the opposite of the
// column direction, the left the opposite of the row direction. With them, the screen's
// up and left directions are expressed along the image's row and column axes
// (`imageDirection` column-major, as IImageData carries it) and named in patient terms, so
// the letters turn and mirror with the view.
StackViewportOrientationLabels computeStackViewportOrientationLabels(
    const std::optional<std::array<double, 3>>& rowCosines, const std::optional<std::array<double, 3>>& columnCosines,
    const render::core::Camera* camera, const std::optional<std::array<double, 9>>& imageDirection);
