/*
 * Converts raw integer samples of six VTK storage types into floats as value times slope plus
 * intercept, optionally times an SUV factor. The entry point picks the element type; rescaleAs
 * then sends misaligned input to a byte-wise loop, and aligned input to one of three tight loops:
 * SUV, exact integer shift, or general double arithmetic. Only the shift loop avoids double, and
 * its results match the double path exactly.
 */
#include "render/cache/SampleConversion.h"

#include <vtkType.h>

#include <cstdint>
#include <cstring>

// The loops below are the cost of every rescaled frame; let the compiler vectorise them.
#pragma GCC optimize("vect-cost-model=dynamic")

namespace render::cache {
namespace {

template <typename T>
void rescale(const T* __restrict source, float* __restrict target, qint64 count, double slope, double intercept)
{
    // Computes in double before narrowing, e.g. 1000 * 2.5 - 1024 = 1476 exactly, then rounds once
    // to float.
    for (qint64 i = 0; i < count; ++i) target[i] = static_cast<float>(static_cast<double>(source[i]) * slope + intercept);
}

// Slope 1 and an integer intercept on samples of 16 bits or less: every result is an integer
// below 2^24, which float holds exactly, so integer arithmetic gives the same floats as double.
template <typename T>
void shift(const T* __restrict source, float* __restrict target, qint64 count, std::int32_t intercept)
{
    for (qint64 i = 0; i < count; ++i) target[i] = static_cast<float>(static_cast<std::int32_t>(source[i]) + intercept);
}

template <typename T>
bool isExactShift(double slope, double intercept)
{
    // Example: int16 with slope 1 and intercept -1024 qualifies; intercept -1024.5, slope 2, or
    // any 32-bit type does not. The 2^23 bound keeps sample plus intercept below 2^24 in
    // magnitude.
    return sizeof(T) <= 2 && slope == 1.0 && intercept == static_cast<double>(static_cast<std::int32_t>(intercept)) &&
           intercept >= -8388608.0 && intercept <= 8388608.0;
}

template <typename T>
void rescaleSuv(const T* __restrict source, float* __restrict target, qint64 count, double slope, double intercept,
                double suv)
{
    for (qint64 i = 0; i < count; ++i)
        target[i] = static_cast<float>((static_cast<double>(source[i]) * slope + intercept) * suv);
}

// Samples that do not start on their own alignment are read byte-wise.
template <typename T>
void rescaleUnaligned(const char* source, float* target, qint64 count, double slope, double intercept,
                      std::optional<double> suv)
{
    for (qint64 i = 0; i < count; ++i) {
        T x;
        // memcpy avoids a misaligned typed read; the byte offset is i times the sample size.
        std::memcpy(&x, source + i * qint64(sizeof(T)), sizeof(T));
        const double value = static_cast<double>(x) * slope + intercept;
        // Example: value 500 with suv 0.002 gives 1.0.
        target[i] = static_cast<float>(suv ? value * *suv : value);
    }
}

template <typename T>
void rescaleAs(const void* source, float* target, qint64 count, double slope, double intercept,
               std::optional<double> suv)
{
    // A 16-bit source at an odd address, for instance, takes the byte-wise loop.
    if (reinterpret_cast<std::uintptr_t>(source) % alignof(T) != 0) {
        rescaleUnaligned<T>(static_cast<const char*>(source), target, count, slope, intercept, suv);
        return;
    }
    const auto* samples = static_cast<const T*>(source);
    // The SUV path is checked first, since multiplying by the factor can make results non-integer.
    if (suv) {
        rescaleSuv(samples, target, count, slope, intercept, *suv);
    } else if (isExactShift<T>(slope, intercept)) {
        shift(samples, target, count, static_cast<std::int32_t>(intercept));
    } else {
        rescale(samples, target, count, slope, intercept);
    }
}

} // namespace

bool rescaleSamplesToFloat(int storageType, const void* source, float* target, qint64 count, double slope,
                           double intercept, std::optional<double> suv)
{
    switch (storageType) {
    case VTK_UNSIGNED_CHAR: rescaleAs<std::uint8_t>(source, target, count, slope, intercept, suv); return true;
    case VTK_SIGNED_CHAR: rescaleAs<std::int8_t>(source, target, count, slope, intercept, suv); return true;
    case VTK_UNSIGNED_SHORT: rescaleAs<std::uint16_t>(source, target, count, slope, intercept, suv); return true;
    case VTK_SHORT: rescaleAs<std::int16_t>(source, target, count, slope, intercept, suv); return true;
    case VTK_UNSIGNED_INT: rescaleAs<std::uint32_t>(source, target, count, slope, intercept, suv); return true;
    case VTK_INT: rescaleAs<std::int32_t>(source, target, count, slope, intercept, suv); return true;
    // Floating-point and 64-bit storage types are not converted; the caller gets false and the
    // target is not written.
    default: return false;
    }
}

} // namespace render::cache
