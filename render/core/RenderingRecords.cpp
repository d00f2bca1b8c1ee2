/*
 * Compares cameras within one shared tolerance, checking each vector component by component, then
 * the parallel scale and the projection flag.
 */
#include "render/core/RenderingRecords.h"

#include <cmath>

namespace render::core {

namespace {

bool near3(const std::array<double, 3>& a, const std::array<double, 3>& b, double tolerance)
{
    for (int i = 0; i < 3; ++i) {
        // The negated <= makes a NaN difference fail the test, so such cameras compare unequal.
        if (!(std::abs(a[i] - b[i]) <= tolerance)) return false;
    }
    return true;
}

} // namespace

bool camerasEqual(const Camera& a, const Camera& b, double tolerance)
{
    return near3(a.viewPlaneNormal, b.viewPlaneNormal, tolerance)
           && near3(a.viewUp, b.viewUp, tolerance) && near3(a.focalPoint, b.focalPoint, tolerance)
           && near3(a.position, b.position, tolerance)
           && std::abs(a.parallelScale - b.parallelScale) <= tolerance
           && a.parallelProjection == b.parallelProjection;
}

} // namespace render::core
