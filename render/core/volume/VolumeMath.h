/*
 * Three-component vector arithmetic shared by the volume viewport; the functions are inline and
 * take and return arrays by value.
 */
#pragma once

// Small vector helpers of the volume viewport's geometry.

#include <array>
#include <cmath>

namespace render::core::volume_math {

using Vec3 = std::array<double, 3>;

inline constexpr double kTolerance = 1e-6;

inline double dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline Vec3 cross(const Vec3& a, const Vec3& b)
{
    // Right-handed: cross((1,0,0), (0,1,0)) gives (0,0,1).
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline double length(const Vec3& v)
{
    return std::sqrt(dot(v, v));
}

inline Vec3 add(const Vec3& a, const Vec3& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

inline Vec3 sub(const Vec3& a, const Vec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

inline Vec3 scale(const Vec3& v, double s)
{
    return {v[0] * s, v[1] * s, v[2] * s};
}

// v / |v|, or the fallback when |v| <= 1e-6.
inline Vec3 normalizedOr(const Vec3& v, const Vec3& fallback)
{
    const double len = length(v);
    // The negated test also sends a NaN length to the fallback.
    if (!(len > kTolerance)) return fallback;
    return {v[0] / len, v[1] / len, v[2] / len};
}

} // namespace render::core::volume_math
