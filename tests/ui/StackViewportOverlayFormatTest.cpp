/*
 * Table tests for three overlay formatters: one for plain numbers, one for the pixel value readout
 * line, and one that picks the readout unit from modality and scaling. Each case feeds one input
 * and compares the exact returned string.
 */
#include "ui/center/overlay/StackViewportOverlayFormat.h"

#include "render/core/RenderingRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// At most two decimals are kept and trailing zeros are dropped: 3.14159 gives 3.14, 12.3456 gives
// 12.35, and 99.999 rounds up to 100. Values rounding to zero print "0" with no minus sign, even
// -0.001. 1e9 prints in full digits rather than exponent form.
TEST(StackViewportOverlayFormatTest, OverlayNumbers)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {2.50, "2.5"},     {3.14159, "3.14"}, {10.001, "10"},   {4.9999995, "5"},   {3.0, "3"},
        {3.0000004, "3"},  {2.25, "2.25"},    {-102.5, "-102.5"}, {0.0, "0"},       {-0.0000001, "0"},
        {-0.001, "0"},     {-2.5, "-2.5"},    {0.5, "0.5"},     {512.0, "512"},     {1e9, "1000000000"},
        {12.3456, "12.35"}, {99.999, "100"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatOverlayNumber(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST(StackViewportOverlayFormatTest, ReadoutValueLine)
{
    // The value always has two decimals. The unit follows after one space only when it is
    // non-empty. An absent or NaN value gives an empty string instead of a line.
    EXPECT_EQ(formatReadoutValueText(12.0, QString()), QStringLiteral("Value: 12.00"));
    EXPECT_EQ(formatReadoutValueText(3.456, QStringLiteral("HU")), QStringLiteral("Value: 3.46 HU"));
    EXPECT_EQ(formatReadoutValueText(-1024.0, QStringLiteral("HU")), QStringLiteral("Value: -1024.00 HU"));
    EXPECT_EQ(formatReadoutValueText(std::nullopt, QStringLiteral("HU")), QString());
    EXPECT_EQ(formatReadoutValueText(std::numeric_limits<double>::quiet_NaN(), QString()), QString());
}

TEST(StackViewportOverlayFormatTest, ReadoutUnitFromModalityAndScaling)
{
    using render::cache::PreScale;
    using render::cache::ScalingParameters;
    // Both parameter sets have the PT modality; only the first carries a value in the last field,
    // and the test names that SUV.
    const ScalingParameters withSuv{QStringLiteral("PT"), 1.0, 0.0, 0.000271};
    const ScalingParameters withoutSuv{QStringLiteral("PT"), 2.0, 0.0, std::nullopt};
    // CT reads HU whatever the scaling. PT reads raw without scaling or when the second PreScale
    // flag is false. It reads SUV only when the scaling parameters include that last value, and
    // unitless otherwise. MR, NM and an empty modality get no unit.
    const struct {
        const char* name;
        const char* modality;
        std::optional<PreScale> scaling;
        const char* unit;
    } cases[] = {
        {"CT", "CT", std::nullopt, "HU"},
        {"CT ignores scaling", "CT", PreScale{true, true, withSuv}, "HU"},
        {"PT without scaling", "PT", std::nullopt, "raw"},
        {"PT not scaled", "PT", PreScale{true, false, withSuv}, "raw"},
        {"PT scaled without parameters", "PT", PreScale{true, true, std::nullopt}, "unitless"},
        {"PT scaled with SUV", "PT", PreScale{true, true, withSuv}, "SUV"},
        {"PT scaled without SUV", "PT", PreScale{true, true, withoutSuv}, "unitless"},
        {"MR", "MR", std::nullopt, ""},
        {"NM", "NM", PreScale{true, true, withSuv}, ""},
        {"empty", "", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // A fresh image record per case keeps one case's modality or scaling from leaking into the
        // next.
        render::core::IImageData data;
        data.modality = QString::fromLatin1(c.modality);
        data.scaling = c.scaling;
        EXPECT_EQ(readoutValueUnit(data), QString::fromLatin1(c.unit)) << c.name;
    }
}

} // namespace
