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

// The grid a volume lays its slices on, along the lowest slice's normal: the place of the
// first (lowest) slice in patient space and the distance between neighbours, in mm.
struct SliceGrid {
    std::array<double, 3> origin{0.0, 0.0, 0.0};
    double spacing = 0.0;
};

struct SliceGeometry {
    // Why one volume cannot place every slice where it was acquired.
    std::optional<SliceGeometryProblem> problem;
    // Where one volume places every slice; nothing when there is a problem, for fewer than two
    // slices and when every slice lies at one position.
    std::optional<SliceGrid> grid;
};

// Checks that one volume places every slice where it was acquired, from the imagePlaneModule of
// every id. The slices' rows and columns must point the way the first slice's do. The grid is
// fitted to every slice's position by least squares: a line along the normal (the mean of the
// slices' offsets in the plane), its origin and its spacing along it, slices taken in their
// order along the normal. Each slice must lie within kSlicePlacementTolerance of the spacing of
// its place on that grid; when every coordinate of every position is a multiple of 0.1 mm (or
// of 0.01 mm), it may have been acquired anywhere that rounds to what was written. Throws
// std::runtime_error when an id has no usable geometry.
SliceGeometry checkSliceGeometry(const QList<QString>& imageIds);

// The problem of checkSliceGeometry: nothing when one volume places every slice where it was
// acquired, for fewer than two ids and when every slice lies at one position.
std::optional<SliceGeometryProblem> findSliceGeometryProblem(const QList<QString>& imageIds);

} // namespace render::core::utilities
