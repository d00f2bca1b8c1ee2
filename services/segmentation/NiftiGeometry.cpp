/*
 * Maps between a NIfTI file's RAS voxel-to-world affine and a series volume's LPS index grid.
 * fitFileOnGrid inverts the grid's index matrix and turns each file axis into a step measured in
 * grid voxels. It accepts only steps of plus or minus one along distinct grid axes, then checks
 * the sizes and the position of the first voxel. placementOnGrid turns the resulting AxisMapping
 * into a base offset and per-axis strides in the grid's flat labelmap. labelmapFileAffine goes the
 * other way: it builds the affine for a labelmap written with rows reversed and slices ordered as
 * labelmapSlicesReversed decides.
 */
#include "services/segmentation/NiftiGeometry.h"

#include <cmath>
#include <optional>

namespace services::nifti {
namespace {

// A file axis may differ from its grid axis by this much, in grid voxels per file voxel: half
// a voxel of drift over 500 voxels.
constexpr double kAxisTolerance = 1e-3;
// The file's first voxel may lie this far from its grid corner, in grid voxels.
constexpr double kOriginTolerance = 0.1;

using Matrix = std::array<std::array<double, 3>, 3>;
using Vector = std::array<double, 3>;

// The inverse of the grid's index-to-patient matrix (columns: spacing × axis direction).
std::optional<Matrix> patientToIndex(const VolumeGrid& grid)
{
    // Column c is grid axis c scaled by its spacing, so index (i, j, k) lands at origin + m·(i, j,
    // k).
    Matrix m{};
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            m[std::size_t(row)][std::size_t(column)] =
                grid.spacing[std::size_t(column)] * grid.direction[std::size_t(column * 3 + row)];
        }
    }
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // A non-finite or near-singular matrix (a zero spacing, or parallel axes) has no usable
    // inverse. Callers take that as a grid that cannot place voxels.
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
    Matrix inverse{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Cofactor of (column, row), over the determinant.
            const int r0 = (column + 1) % 3, r1 = (column + 2) % 3;
            // The indices are cyclic, so each cofactor's sign already comes out of the order of
            // the two products.
            const int c0 = (row + 1) % 3, c1 = (row + 2) % 3;
            inverse[std::size_t(row)][std::size_t(column)] =
                (m[std::size_t(r0)][std::size_t(c0)] * m[std::size_t(r1)][std::size_t(c1)] -
                 m[std::size_t(r0)][std::size_t(c1)] * m[std::size_t(r1)][std::size_t(c0)]) /
                det;
        }
    }
    return inverse;
}

Vector times(const Matrix& m, const Vector& v)
{
    Vector result{};
    for (std::size_t row = 0; row < 3; ++row) {
        result[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2];
    }
    return result;
}

bool near(double value, double target, double tolerance)
{
    return std::abs(value - target) <= tolerance; // false for NaN
}

} // namespace

GridFit fitFileOnGrid(const FileAffine& affine, const std::array<int, 3>& fileDimensions, const VolumeGrid& grid,
                      AxisMapping* mapping)
{
    const std::optional<Matrix> toIndex = patientToIndex(grid);
    if (!toIndex) return GridFit::GeometryMismatch;
    // NIfTI world is RAS, the grid's is LPS.
    const auto patient = [&affine](std::size_t column) {
        return Vector{-affine[0][column], -affine[1][column], affine[2][column]};
    };

    AxisMapping found;
    std::array<bool, 3> taken{false, false, false};
    for (std::size_t a = 0; a < 3; ++a) {
        // For example, a grid spacing of 0.5 mm along x and a file axis of 1 mm along x give step
        // (2, 0, 0), which is rejected. A file axis of 0.5 mm along minus x gives (-1, 0, 0),
        // which maps to grid axis 0, reversed.
        const Vector step = times(*toIndex, patient(a)); // grid voxels per file voxel
        int axis = -1;
        for (int b = 0; b < 3; ++b) {
            // Keeping only the last candidate is enough, because the next check requires the other
            // two components to be near zero, so a step with two candidates fails anyway.
            if (near(std::abs(step[std::size_t(b)]), 1.0, kAxisTolerance)) axis = b;
        }
        // Refusing a grid axis that is already taken makes the mapping a permutation.
        if (axis < 0 || taken[std::size_t(axis)]) return GridFit::GeometryMismatch;
        for (int b = 0; b < 3; ++b) {
            if (b != axis && !near(step[std::size_t(b)], 0.0, kAxisTolerance)) return GridFit::GeometryMismatch;
        }
        taken[std::size_t(axis)] = true;
        found.gridAxis[a] = axis;
        found.reversed[a] = step[std::size_t(axis)] < 0;
    }
    for (std::size_t a = 0; a < 3; ++a) {
        if (fileDimensions[a] != grid.dimensions[std::size_t(found.gridAxis[a])]) return GridFit::DimensionMismatch;
    }

    const Vector first = patient(3);
    // The first voxel's offset from the grid origin, measured in grid voxels along each grid axis.
    const Vector corner =
        times(*toIndex, {first[0] - grid.origin[0], first[1] - grid.origin[1], first[2] - grid.origin[2]});
    for (std::size_t a = 0; a < 3; ++a) {
        const std::size_t b = std::size_t(found.gridAxis[a]);
        // A reversed file axis must start at the grid's last index. For example, a depth of 40
        // taken backwards expects corner 39, within 0.1 voxel.
        const double expected = found.reversed[a] ? grid.dimensions[b] - 1 : 0;
        if (!near(corner[b], expected, kOriginTolerance)) return GridFit::GeometryMismatch;
    }
    *mapping = found;
    return GridFit::Fits;
}

bool labelmapSlicesReversed(const VolumeGrid& grid)
{
    const auto& d = grid.direction;
    // Cross product of the row and column directions, which are the first two triples.
    const Vector normal{d[1] * d[5] - d[2] * d[4], d[2] * d[3] - d[0] * d[5], d[0] * d[4] - d[1] * d[3]};
    // A negative dot product with the slice direction means the slices run against the normal.
    return normal[0] * d[6] + normal[1] * d[7] + normal[2] * d[8] < 0;
}

std::optional<FileAffine> labelmapFileAffine(const VolumeGrid& grid)
{
    for (std::size_t i = 0; i < 3; ++i) {
        // Writing !(spacing > 0) also rejects NaN.
        if (!(grid.spacing[i] > 0) || !std::isfinite(grid.spacing[i]) || !std::isfinite(grid.origin[i])) {
            return std::nullopt;
        }
    }
    for (const double value : grid.direction) {
        if (!std::isfinite(value)) return std::nullopt;
    }
    if (!patientToIndex(grid)) return std::nullopt;

    // Grid axis a in patient space (LPS), one voxel long; rows always run backwards in the
    // file, slices when they run against the normal.
    const auto axis = [&grid](std::size_t a) {
        return Vector{grid.spacing[a] * grid.direction[a * 3], grid.spacing[a] * grid.direction[a * 3 + 1],
                      grid.spacing[a] * grid.direction[a * 3 + 2]};
    };
    // File axis 0 follows grid i, axis 1 always runs backwards, and axis 2 runs backwards only for
    // reversed slices.
    const std::array<double, 3> sign{1.0, -1.0, labelmapSlicesReversed(grid) ? -1.0 : 1.0};
    Vector first = {grid.origin[0], grid.origin[1], grid.origin[2]};
    for (std::size_t a = 1; a < 3; ++a) {
        if (sign[a] > 0) continue;
        // A backward axis starts at the grid's far end. For example, a height of 256 with 0.8 mm
        // rows moves the first voxel 255 × 0.8 = 204 mm along the column axis.
        const double steps = grid.dimensions[a] - 1;
        for (std::size_t row = 0; row < 3; ++row) first[row] += steps * axis(a)[row];
    }
    // Going from LPS to RAS negates x and y, both in the axis columns and in the offset.
    const std::array<double, 3> toRas{-1.0, -1.0, 1.0};
    FileAffine affine{};
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t a = 0; a < 3; ++a) affine[row][a] = toRas[row] * sign[a] * axis(a)[row];
        affine[row][3] = toRas[row] * first[row];
    }
    return affine;
}

VoxelPlacement placementOnGrid(const AxisMapping& mapping, const std::array<int, 3>& gridDimensions,
                               const std::array<int, 3>& fileDimensions, bool slicesReversed)
{
    // Flat strides of the grid labelmap, with x fastest: 1, then width, then width × height.
    const std::array<qsizetype, 3> gridStep{1, gridDimensions[0], qsizetype(gridDimensions[0]) * gridDimensions[1]};
    VoxelPlacement placement;
    placement.sliceSize = gridStep[2];
    for (std::size_t a = 0; a < 3; ++a) {
        const std::size_t b = std::size_t(mapping.gridAxis[a]);
        if (mapping.reversed[a]) {
            // A reversed axis starts at its last index and walks back. For example, with width 10
            // and height 20, reversing grid axis 1 adds 19 × 10 = 190 to base and sets the step to
            // -10.
            placement.base += (qsizetype(gridDimensions[b]) - 1) * gridStep[b];
            placement.step[a] = -gridStep[b];
        } else {
            placement.step[a] = gridStep[b];
        }
    }
    if (slicesReversed) {
        // Applied after the mapping: base moves to the last file slice along the mapped slice
        // step, then that step is negated.
        placement.base += (qsizetype(fileDimensions[2]) - 1) * placement.step[2];
        placement.step[2] = -placement.step[2];
    }
    return placement;
}

} // namespace services::nifti
