/*
 * Names the patient directions shown at the top and left edges of a stack cell. With a usable
 * camera and image direction, the screen's up and left vectors are split into parts along the
 * image's row and column axes. Those parts are carried onto the row and column cosines, and the
 * orientation string helpers name the result. Any vector that is missing, non-finite or near zero
 * makes the function fall back to the inverted column and row cosine strings, so a cell with
 * nothing rendered still gets letters.
 */
#include "ui/center/stack/StackViewportOrientationLabels.h"

#include "render/core/RenderingRecords.h"
#include "render/tools/utilities/orientation/OrientationStrings.h"

#include <cmath>

namespace {

using Vec3 = std::array<double, 3>;
namespace orientation = render::tools::utilities::orientation;

// A vector whose length is at or below this counts as zero and is not normalised, which keeps the
// division in normalised from blowing up.
constexpr double kEpsilon = 1e-6;
// Below this an in-plane coefficient is rounding noise of an axis-aligned view.
constexpr double kSnap = 1e-9;

double dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Returns nullopt for NaN or infinite components as well as near-zero length, so callers need only
// test the optional.
std::optional<Vec3> normalised(const Vec3& v)
{
    const double length = std::sqrt(dot(v, v));
    if (!std::isfinite(length) || length <= kEpsilon) return std::nullopt;
    return Vec3{v[0] / length, v[1] / length, v[2] / length};
}

double snapped(double value)
{
    return std::abs(value) < kSnap ? 0.0 : value;
}

// A world direction in patient terms: its parts along the image's row and column axes
// carried over to the row and column cosines.
Vec3 toPatient(const Vec3& world, const Vec3& rowAxis, const Vec3& columnAxis, const Vec3& rowCosines,
               const Vec3& columnCosines)
{
    // Example: with row axis (1,0,0), column axis (0,1,0) and up (1e-12,-1,0), a snaps to 0 and b
    // is -1. The result is exactly the negated column cosines, with no trace of the row direction
    // in the label.
    const double a = snapped(dot(world, rowAxis));
    const double b = snapped(dot(world, columnAxis));
    return {a * rowCosines[0] + b * columnCosines[0], a * rowCosines[1] + b * columnCosines[1],
            a * rowCosines[2] + b * columnCosines[2]};
}

} // namespace

StackViewportOrientationLabels computeStackViewportOrientationLabels(
    const std::optional<std::array<double, 3>>& rowCosines, const std::optional<std::array<double, 3>>& columnCosines,
    const render::core::Camera* camera, const std::optional<std::array<double, 9>>& imageDirection)
{
    // Both fields start absent and are returned that way when either cosine is missing.
    StackViewportOrientationLabels labels;
    if (!rowCosines || !columnCosines) return labels;

    if (camera && imageDirection) {
        const auto up = normalised(camera->viewUp);
        const auto normal = normalised(camera->viewPlaneNormal);
        // The first three elements are the row axis and the next three the column axis; the last
        // three are not read here.
        const auto rowAxis = normalised({(*imageDirection)[0], (*imageDirection)[1], (*imageDirection)[2]});
        const auto columnAxis = normalised({(*imageDirection)[3], (*imageDirection)[4], (*imageDirection)[5]});
        if (up && normal && rowAxis && columnAxis) {
            // Screen right is up x normal (the normal points toward the viewer).
            if (const auto right = normalised(cross(*up, *normal))) {
                // Screen left is the negation of screen right, so only one cross product is
                // needed.
                const Vec3 left{-(*right)[0], -(*right)[1], -(*right)[2]};
                labels.top = orientation::getOrientationStringLPS(
                    toPatient(*up, *rowAxis, *columnAxis, *rowCosines, *columnCosines));
                labels.left = orientation::getOrientationStringLPS(
                    toPatient(left, *rowAxis, *columnAxis, *rowCosines, *columnCosines));
                // Returns here so the fallback below only runs when some vector was unusable.
                return labels;
            }
        }
    }

    // In an unrotated image the column cosines point down the screen and the row cosines point
    // right, so the top and left edges show their opposites.
    labels.top = orientation::invertOrientationStringLPS(orientation::getOrientationStringLPS(*columnCosines));
    labels.left = orientation::invertOrientationStringLPS(orientation::getOrientationStringLPS(*rowCosines));
    return labels;
}
