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
        // Along the normal, a slice lies away from its place on the volume's grid: a gap, two
        // slices at one position or a spacing that varies.
        UnevenSpacing,
        // A slice's plane is tilted against the first slice's.
        NotParallel,
        // Parallel slices whose positions step sideways, on a straight line at an angle to the
        // normal: a series acquired with a gantry tilt.
        GantryTilt,
        // A slice lies to the side of the line the other slices lie on.
        OffLine,
        // A slice's plane is parallel to the first slice's, but its rows and columns point
        // another way: it is turned in its plane, or mirrored (its normal reversed).
        Turned,
    };
    Kind kind = Kind::UnevenSpacing;
    // UnevenSpacing: the two neighbours farthest apart (where a gap is) and the two closest
    // together, lower position first, with their distances in mm.
    std::array<int, 2> widest{0, 0};
    double widestDistance = 0.0;
    std::array<int, 2> narrowest{0, 0};
    double narrowestDistance = 0.0;
    // NotParallel and Turned: the first slice and the slice tilted or turned most against it,
    // and the angle in degrees (Turned: 180 for a mirrored slice). GantryTilt: the angle in
    // degrees between the line of the slice positions and the normal.
    std::array<int, 2> tilted{0, 0};
    double tiltDegrees = 0.0;
    // Turned: the slice's normal points against the first slice's.
    bool mirrored = false;
    // OffLine: the slice and its distance in mm from the line of the others.
    int offLine = 0;
    double offLineDistance = 0.0;
};

// Largest distance between a slice and its place on the volume's grid, as a fraction of the
// slice spacing.
inline constexpr double kSlicePlacementTolerance = 0.1;

// Checks that one volume places every slice where it was acquired, from the imagePlaneModule of
// every id: the slices' rows and columns point the way the first slice's do, and each slice lies
// within kSlicePlacementTolerance of the spacing of its place on the grid that the build lays
// (origin at the lowest slice, steps of the mean spacing along its normal). Nothing when they
// do, for fewer than two ids and when every slice lies at one position; a problem otherwise.
// Throws std::runtime_error when an id has no usable geometry.
std::optional<SliceGeometryProblem> findSliceGeometryProblem(const QList<QString>& imageIds);

} // namespace render::core::utilities
