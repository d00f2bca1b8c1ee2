#pragma once

#include <QString>

#include <array>

namespace render::tools::utilities::orientation {

// Patient-direction letters (L/R, P/A, H/F) of a direction in the LPS patient system,
// strongest component first; at most three letters, empty for a direction of no usable length.
QString getOrientationStringLPS(const std::array<double, 3>& vector);

// The letters of the opposite direction: H<->F, R<->L, A<->P, then upper case.
QString invertOrientationStringLPS(const QString& orientation);

} // namespace render::tools::utilities::orientation
