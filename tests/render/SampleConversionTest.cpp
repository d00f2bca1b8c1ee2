/*
 * Checks that render::cache::rescaleSamplesToFloat turns raw samples of a VTK scalar type into
 * floats as sample * slope + intercept. Each case packs its samples into bytes of its type in
 * native order, converts them, and compares every float with the same formula computed in double
 * and then rounded to float. Integer and non-integer intercepts must therefore give identical
 * results.
 */
#include "render/cache/SampleConversion.h"

#include <gtest/gtest.h>

#include <vtkType.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// Slope 1 and an integer intercept take an integer path; it must give exactly the floats of
// x * slope + intercept in double precision, up to the edges of each sample type.
TEST(SampleConversion, IntegerShiftsMatchTheDoubleFormulaExactly)
{
    struct Case {
        int type;
        std::vector<std::int64_t> samples;
        double slope;
        double intercept;
    };
    // The samples reach the extremes of each type, and some intercepts are large enough that the
    // sum must be rounded when stored as float.
    const std::vector<Case> cases = {
        {VTK_SHORT, {-32768, -1, 0, 1, 32767}, 1.0, -1024.0},
        {VTK_SHORT, {-32768, 32767}, 1.0, -8388608.0},
        {VTK_UNSIGNED_SHORT, {0, 1, 65535}, 1.0, 8388608.0},
        {VTK_UNSIGNED_CHAR, {0, 255}, 1.0, -128.0},
        {VTK_SIGNED_CHAR, {-128, 127}, 1.0, 3.0},
        {VTK_SHORT, {-32768, 32767}, 1.0, -1024.5},            // not an integer
        {VTK_UNSIGNED_SHORT, {65535}, 1.0, 16777217.0},        // beyond what float holds exactly
        {VTK_INT, {std::numeric_limits<std::int32_t>::max()}, 1.0, -1.0}, // 32-bit samples
    };
    for (const Case& c : cases) {
        std::vector<char> bytes;
        for (const std::int64_t x : c.samples) {
            // Copies the value's bytes in native order, which is the layout the converter reads
            // from the raw buffer.
            const auto append = [&](auto value) {
                const char* p = reinterpret_cast<const char*>(&value);
                bytes.insert(bytes.end(), p, p + sizeof(value));
            };
            switch (c.type) {
            case VTK_SHORT: append(std::int16_t(x)); break;
            case VTK_UNSIGNED_SHORT: append(std::uint16_t(x)); break;
            case VTK_UNSIGNED_CHAR: append(std::uint8_t(x)); break;
            case VTK_SIGNED_CHAR: append(std::int8_t(x)); break;
            // Every remaining type, here only VTK_INT, is written as a 32-bit integer.
            default: append(std::int32_t(x)); break;
            }
        }
        // Filled with -1 first, so a slot the conversion never wrote shows up as a mismatch.
        std::vector<float> target(c.samples.size(), -1.0f);
        // The count is passed as qint64 and the last argument as nullopt; the call must report
        // success.
        ASSERT_TRUE(render::cache::rescaleSamplesToFloat(c.type, bytes.data(), target.data(), qint64(target.size()),
                                                         c.slope, c.intercept, std::nullopt));
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            // EXPECT_EQ on floats is an exact comparison, with no tolerance.
            EXPECT_EQ(target[i], static_cast<float>(double(c.samples[i]) * c.slope + c.intercept))
                << "type " << c.type << " sample " << c.samples[i] << " intercept " << c.intercept;
        }
    }
}
