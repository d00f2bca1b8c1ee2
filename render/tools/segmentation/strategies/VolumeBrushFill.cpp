/*
 * Paints brush strokes into a 3D label volume laid out x fastest, then y, then z, and returns the
 * z slices whose voxels changed, each once in increasing order. Both entry points check the volume
 * and radius, round the current and previous voxel indices, build a voxel box around the stroke
 * clamped to the volume, and pass it to writeCapsule, which fills every voxel within the radius of
 * the segment between the two stroke positions, measured in spacing-scaled coordinates.
 * fillVolumeCircle keeps the stroke in one slice chosen by orientation; fillVolumeSphere paints
 * along all three axes.
 */
#include "render/tools/segmentation/strategies/VolumeBrushFill.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace render::tools::segmentation::strategies {

namespace {

using Integer3 = std::array<qint64, 3>;

// Nearest integers, halves away from zero; nothing for coordinates no volume can hold.
std::optional<Integer3> rounded(const VoxelIndex& index)
{
    Integer3 result{};
    for (int axis = 0; axis < 3; ++axis) {
        // The 1e12 bound keeps llround and the later integer box arithmetic in range.
        if (!std::isfinite(index[axis]) || std::abs(index[axis]) > 1e12) return std::nullopt;
        result[axis] = std::llround(index[axis]);
    }
    return result;
}

bool usable(const QList<int>& voxels, const std::array<int, 3>& dimensions, double radius)
{
    if (dimensions[0] < 1 || dimensions[1] < 1 || dimensions[2] < 1) return false;
    // !(radius >= 0.0) also rejects NaN; isfinite then rejects infinity.
    if (!(radius >= 0.0) || !std::isfinite(radius)) return false;
    return voxels.size() >= qint64(dimensions[0]) * dimensions[1] * dimensions[2];
}

std::array<double, 3> axisScales(const std::array<double, 3>& spacing)
{
    std::array<double, 3> scales{};
    for (int axis = 0; axis < 3; ++axis) {
        // Zero, negative or NaN spacing never reaches a division: the magnitude is used, floored
        // at 1e-6, and a non-finite spacing becomes 1e-6.
        scales[axis] = std::isfinite(spacing[axis]) ? std::max(std::abs(spacing[axis]), 1e-6) : 1e-6;
    }
    return scales;
}

// Voxels within `radius` of the segment from `start` to `end` (scaled coordinates) inside the
// box [low, high] get `value`.
QList<int> writeCapsule(QList<int>& voxels, const std::array<int, 3>& dimensions,
                        const std::array<double, 3>& scales, const std::array<double, 3>& start,
                        const std::array<double, 3>& end, const Integer3& low, const Integer3& high, int value,
                        double radius)
{
    QList<int> slices;
    for (int axis = 0; axis < 3; ++axis) {
        // An empty box, on any axis, writes nothing and returns no slices.
        if (low[axis] > high[axis]) return slices;
    }
    slices.reserve(high[2] - low[2] + 1);
    // One flag per slice of the box, so each changed slice is appended only once.
    std::vector<char> sliceSeen(size_t(high[2] - low[2] + 1), 0);
    const std::array<double, 3> axis{end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const double axisSquared = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    const double radiusSquared = radius * radius;
    const qint64 nx = dimensions[0];
    const qint64 nxy = nx * dimensions[1];
    const int* read = voxels.constData();
    int* write = nullptr; // taken at the first write: a shared list is detached only then

    for (qint64 z = low[2]; z <= high[2]; ++z) {
        const double pz = double(z) * scales[2] - start[2];
        for (qint64 y = low[1]; y <= high[1]; ++y) {
            const double py = double(y) * scales[1] - start[1];
            const qint64 row = z * nxy + y * nx;
            for (qint64 x = low[0]; x <= high[0]; ++x) {
                const double px = double(x) * scales[0] - start[0];
                double t = 0.0;
                // t projects the voxel onto the segment, clamped to [0,1]; a zero-length segment
                // keeps t at 0 and the shape becomes a sphere around start. Example: axis (4,0,0),
                // voxel offset (6,1,0): t = clamp(24/16) = 1, offset from the end (2,1,0), squared
                // distance 5.
                if (axisSquared > 1e-12) {
                    t = std::clamp((px * axis[0] + py * axis[1] + pz * axis[2]) / axisSquared, 0.0, 1.0);
                }
                const double dx = px - t * axis[0];
                const double dy = py - t * axis[1];
                const double dz = pz - t * axis[2];
                if (dx * dx + dy * dy + dz * dz > radiusSquared) continue;
                const qint64 index = row + x;
                if (read[index] == value) continue;
                // data() may detach a shared list, so reads switch to the buffer the writes go to.
                if (!write) {
                    write = voxels.data();
                    read = write;
                }
                write[index] = value;
                char& seen = sliceSeen[size_t(z - low[2])];
                if (!seen) {
                    seen = 1;
                    slices.append(int(z));
                }
            }
        }
    }
    return slices;
}

qint64 extent(double radius, double scale)
{
    // Example: radius 2.5 with scale 0.8 gives ceil(3.125) = 4 cells; radius 0 gives 0, and the
    // reach is capped at 1e12.
    const double cells = std::ceil(radius / scale);
    if (!(cells > 0.0)) return 0;
    return cells > 1e12 ? qint64(1e12) : qint64(cells);
}

} // namespace

QList<int> fillVolumeCircle(QList<int>& voxels, const std::array<int, 3>& dimensions,
                            const std::array<double, 3>& spacing, int orientation, const VoxelIndex& currentIndex,
                            const std::optional<VoxelIndex>& previousIndex, int value, double radius)
{
    if (!usable(voxels, dimensions, radius)) return {};
    if (orientation < 0 || orientation > 2) return {};
    const std::optional<Integer3> current = rounded(currentIndex);
    const std::optional<Integer3> previous = previousIndex ? rounded(*previousIndex) : current;
    if (!current || !previous) return {};
    // Orientation 0 keeps z fixed, 1 keeps y, 2 keeps x; the current index must lie inside the
    // volume on that axis.
    const int fixed = orientation == 0 ? 2 : (orientation == 1 ? 1 : 0);
    if ((*current)[fixed] < 0 || (*current)[fixed] >= dimensions[fixed]) return {};
    Integer3 from = *previous;
    // The previous point is moved onto the current slice so the stroke stays in it.
    from[fixed] = (*current)[fixed];

    const std::array<double, 3> scales = axisScales(spacing);
    std::array<double, 3> start{};
    std::array<double, 3> end{};
    Integer3 low{};
    Integer3 high{};
    for (int axis = 0; axis < 3; ++axis) {
        start[axis] = double(from[axis]) * scales[axis];
        end[axis] = double((*current)[axis]) * scales[axis];
        if (axis == fixed) {
            low[axis] = high[axis] = (*current)[axis];
            continue;
        }
        const qint64 reach = extent(radius, scales[axis]);
        // The box reaches past both endpoints by the radius in cells, clamped to the volume.
        // Example: endpoints at x 10 and 14, reach 4, 16 columns: low 6, high 15.
        low[axis] = std::max<qint64>(std::min(from[axis], (*current)[axis]) - reach, 0);
        high[axis] = std::min<qint64>(std::max(from[axis], (*current)[axis]) + reach, dimensions[axis] - 1);
    }
    return writeCapsule(voxels, dimensions, scales, start, end, low, high, value, radius);
}

QList<int> fillVolumeSphere(QList<int>& voxels, const std::array<int, 3>& dimensions,
                            const std::array<double, 3>& spacing, const VoxelIndex& currentIndex,
                            const std::optional<VoxelIndex>& previousIndex, int value, double radius)
{
    if (!usable(voxels, dimensions, radius)) return {};
    const std::optional<Integer3> current = rounded(currentIndex);
    const std::optional<Integer3> previous = previousIndex ? rounded(*previousIndex) : current;
    if (!current || !previous) return {};
    for (int axis = 0; axis < 3; ++axis) {
        // Only the current index must lie inside the volume; the previous one may be outside.
        if ((*current)[axis] < 0 || (*current)[axis] >= dimensions[axis]) return {};
    }
    // The segment uses the unrounded indices, while the box is built from the rounded ones.
    const VoxelIndex& fromIndex = previousIndex ? *previousIndex : currentIndex;
    const std::array<double, 3> scales = axisScales(spacing);
    std::array<double, 3> start{};
    std::array<double, 3> end{};
    Integer3 low{};
    Integer3 high{};
    for (int axis = 0; axis < 3; ++axis) {
        start[axis] = fromIndex[axis] * scales[axis];
        end[axis] = currentIndex[axis] * scales[axis];
        const qint64 reach = extent(radius, scales[axis]);
        low[axis] = std::max<qint64>(std::min((*previous)[axis], (*current)[axis]) - reach, 0);
        high[axis] = std::min<qint64>(std::max((*previous)[axis], (*current)[axis]) + reach, dimensions[axis] - 1);
    }
    return writeCapsule(voxels, dimensions, scales, start, end, low, high, value, radius);
}

} // namespace render::tools::segmentation::strategies
