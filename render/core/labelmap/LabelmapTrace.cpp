/*
 * Diagnostic helpers for labelmaps: a flag read from the environment, and counts of non-zero
 * labels over a whole list or over one plane of a volume.
 */
#include "render/core/labelmap/LabelmapTrace.h"

#include <QtGlobal>

namespace render::core::labelmap {

bool labelmapTraceEnabled()
{
    // The function-local static is initialised once, so changes to the environment after the first
    // call are ignored.
    static const bool enabled = qEnvironmentVariableIsSet("DICOM_LABELMAP_TRACE");
    return enabled;
}

int countNonZero(const QList<int>& values)
{
    int count = 0;
    for (int v : values) {
        if (v != 0) ++count;
    }
    return count;
}

int countPlaneNonZero(const QList<int>& values, const std::array<int, 3>& dimensions, int orientation,
                      int sliceIndex)
{
    const qint64 nx = dimensions[0];
    const qint64 ny = dimensions[1];
    const qint64 nz = dimensions[2];
    // Only a list of exactly nx*ny*nz values is read, which keeps the index below in range.
    if (nx <= 0 || ny <= 0 || nz <= 0 || nx * ny * nz != values.size() || sliceIndex < 0) return 0;
    // Orientation 1 fixes y and orientation 2 fixes x; any other value fixes z.
    const int axis = orientation == 1 ? 1 : orientation == 2 ? 0 : 2;
    if (sliceIndex >= dimensions[axis]) return 0;
    int count = 0;
    for (qint64 z = 0; z < nz; ++z) {
        if (axis == 2 && z != sliceIndex) continue;
        for (qint64 y = 0; y < ny; ++y) {
            if (axis == 1 && y != sliceIndex) continue;
            for (qint64 x = 0; x < nx; ++x) {
                if (axis == 0 && x != sliceIndex) continue;
                // Values run x fastest, then y, then z. In a 4 x 3 x 2 volume, voxel (1, 2, 1) is
                // at 1 + 4*(2 + 3*1) = 21.
                if (values[x + nx * (y + ny * z)] != 0) ++count;
            }
        }
    }
    return count;
}

} // namespace render::core::labelmap
