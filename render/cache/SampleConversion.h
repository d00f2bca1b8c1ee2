#pragma once

#include <QtGlobal>

#include <optional>

namespace render::cache {

// Converts `count` samples of a VTK integer storage type (8-, 16- or 32-bit, signed or not, in
// the machine's byte order) to float: x * slope + intercept in double precision, times `suv`
// when given, rounded to float. `source` needs no alignment beyond the sample's own; the two
// ranges must not overlap. Returns false for another storage type.
bool rescaleSamplesToFloat(int storageType, const void* source, float* target, qint64 count, double slope,
                           double intercept, std::optional<double> suv);

} // namespace render::cache
