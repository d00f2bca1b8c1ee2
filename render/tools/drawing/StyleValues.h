#pragma once

#include <QVariant>

#include <array>

namespace render::tools::drawing {

using Rgb = std::array<double, 3>;

inline constexpr Rgb kYellow{1.0, 1.0, 0.0};
inline constexpr Rgb kGreen{0.0, 1.0, 0.0};
inline constexpr Rgb kBlack{0.0, 0.0, 0.0};

// "rgb(r, g, b)" or "rgba(r, g, b, a)" gives r/255, g/255, b/255 (not clamped); otherwise a
// colour name or hex form the toolkit knows; otherwise the fallback. Alpha is never read,
// so "transparent" reads as black.
Rgb styleColor(const QVariant& value, const Rgb& fallback);
// A positive, finite number; else the fallback (so 0 reads as the fallback).
double styleNumber(const QVariant& value, double fallback);
// The number in lineWidth when it holds a value, else the one in width.
double styleStrokeWidth(const QVariant& lineWidth, const QVariant& width, double fallback);
// Whether the value holds a non-empty text.
bool styleDashed(const QVariant& lineDash);

} // namespace render::tools::drawing
