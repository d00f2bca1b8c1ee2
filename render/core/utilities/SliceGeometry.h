#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace render::core::utilities {

// Why the slices of a series cannot be stacked into a volume of one uniform spacing. Slices
// are named by their index in the list the check was given (the series' own order).
struct SliceGeometryProblem {
    enum class Kind {
        // Neighbouring slices lie at distances that differ by more than 1 %.
        UnevenSpacing,
        // A slice's plane is tilted against the first slice's.
        NotParallel,
    };
    Kind kind = Kind::UnevenSpacing;
    // UnevenSpacing: the two neighbours farthest apart (where a gap is) and the two closest
    // together, lower position first, with their distances in mm.
    std::array<int, 2> widest{0, 0};
    double widestDistance = 0.0;
    std::array<int, 2> narrowest{0, 0};
    double narrowestDistance = 0.0;
    // NotParallel: the first slice and the slice tilted most against it, and the angle in degrees.
    std::array<int, 2> tilted{0, 0};
    double tiltDegrees = 0.0;
};

// Largest relative difference between neighbouring slice distances that still counts as even.
inline constexpr double kSliceSpacingTolerance = 0.01;

// Checks that the slices are parallel to the first one and evenly spaced along its normal (row
// cosines x column cosines), from the imagePlaneModule of every id. Nothing when they are, when
// there are fewer than three ids (one distance at most) or when every slice lies at the same
// position; a problem otherwise. Throws std::runtime_error when an id has no usable geometry.
std::optional<SliceGeometryProblem> findSliceGeometryProblem(const QList<QString>& imageIds);

} // namespace render::core::utilities
