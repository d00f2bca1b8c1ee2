/*
 * Checks the readers that turn loose style values (strings, numbers or empty variants) into an RGB
 * colour, a number, a stroke width and a dash flag. The colour and number readers take a fallback
 * and return it whenever the input can't be read, and the stroke width reader prefers lineWidth
 * over width. Table cases run in a loop, each reporting its input text on failure.
 */
#include "render/tools/drawing/StyleValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace render::tools::drawing;

TEST(DrawingStyleValues, ColoursReadAsRgbFractionsWithoutAlpha)
{
    const struct {
        QVariant value;
        Rgb expected;
    } cases[] = {
        {QStringLiteral("rgba(26, 212, 255, 1)"), {26 / 255.0, 212 / 255.0, 1.0}},
        {QStringLiteral("  rgb( 1 ,2,3 ) "), {1 / 255.0, 2 / 255.0, 3 / 255.0}},
        {QStringLiteral("rgba(10, 20, 30, 0)"), {10 / 255.0, 20 / 255.0, 30 / 255.0}}, // alpha ignored
        {QStringLiteral("rgb(300, 0, 0)"), {300 / 255.0, 0.0, 0.0}},                  // the viewport clamps
        {QStringLiteral("#ff8000"), {1.0, 128 / 255.0, 0.0}},
        {QStringLiteral("red"), {1.0, 0.0, 0.0}},
        {QStringLiteral("transparent"), {0.0, 0.0, 0.0}},
        {QStringLiteral("rgb(1, 2)"), kGreen},            // neither form: the fallback
        {QStringLiteral("rgb(-1, 2, 3)"), kGreen},
        {QStringLiteral("not a colour"), kGreen},
        {QString(), kGreen},
        {QVariant(), kGreen},
    };
    for (const auto& c : cases) {
        const Rgb color = styleColor(c.value, kGreen);
        // Each of the three components is compared within 1e-6.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(color[i], c.expected[i], 1e-6) << c.value.toString().toStdString();
    }
    // A run of digits too long for an int is still a (very bright) colour, not the fallback.
    EXPECT_GT(styleColor(QStringLiteral("rgb(99999999999, 0, 0)"), kGreen)[0], 1.0);
}

TEST(DrawingStyleValues, NumbersWidthsAndDashes)
{
    const struct {
        QVariant value;
        double expected;
    } numbers[] = {
        {QStringLiteral("2"), 2.0}, {2.5, 2.5},   {QStringLiteral(" 3 "), 3.0},
        {0, 7.0},                   {QStringLiteral("0"), 7.0}, {-1, 7.0}, // 0 and below: the default
        {QStringLiteral("wide"), 7.0}, {QVariant(), 7.0},
        {std::numeric_limits<double>::quiet_NaN(), 7.0}, {std::numeric_limits<double>::infinity(), 7.0},
    };
    // Zero, negatives, text, null, NaN and infinity all give the default of 7.
    for (const auto& n : numbers) EXPECT_EQ(styleNumber(n.value, 7.0), n.expected) << n.value.toString().toStdString();

    // Arguments are lineWidth, then width, then the default.
    EXPECT_EQ(styleStrokeWidth(QVariant(), QStringLiteral("2"), 1.0), 2.0);      // lineWidth unset: width
    EXPECT_EQ(styleStrokeWidth(QStringLiteral("3"), QStringLiteral("2"), 1.0), 3.0);
    EXPECT_EQ(styleStrokeWidth(QStringLiteral("x"), QStringLiteral("2"), 1.0), 1.0); // set but unreadable

    // Any non-empty string counts as dashed; only an empty or null value is solid.
    EXPECT_TRUE(styleDashed(QStringLiteral("2,3")));
    EXPECT_TRUE(styleDashed(QStringLiteral("anything")));
    EXPECT_FALSE(styleDashed(QString()));
    EXPECT_FALSE(styleDashed(QStringLiteral("")));
    EXPECT_FALSE(styleDashed(QVariant()));
}
