// Patient orientation letters of direction vectors and their inversion.

#include "render/tools/utilities/orientation/OrientationStrings.h"

#include <gtest/gtest.h>

using namespace render::tools::utilities::orientation;

// Letters follow the components from largest magnitude to smallest, with ties kept in x, y, z
// order: (-0.5, 0.2, -0.5) gives R, then F, then P. A component of 0.00001 gives no letter while
// 0.00011 does, and -0.0 counts as zero.
TEST(OrientationStrings, LettersStrongestFirst)
{
    const struct {
        std::array<double, 3> vector;
        const char* letters;
    } cases[] = {
        {{1, 0, 0}, "L"},
        {{-1, 0, 0}, "R"},
        {{0, -1, 0}, "A"},
        {{0, 1, 0}, "P"},
        {{0, 0, -1}, "F"},
        {{0, 0, 1}, "H"},
        {{0.8, 0.6, 0}, "LP"},
        {{0.6, 0.8, 0}, "PL"},
        {{0.3, -0.5, 0.8}, "HAL"},
        {{0.7071, 0.7071, 0}, "LP"},
        {{0.577, 0.577, 0.577}, "LPH"},
        {{-0.5, 0.2, -0.5}, "RFP"},
        {{0.0, 0.6, 0.6}, "PH"},
        {{0.00001, 0, 0}, ""},
        {{0, 0, 0}, ""},
        {{0.00011, 0, 0}, "L"},
        {{-0.0, 0, 1}, "H"},
        {{-0.0, 0.5, 0.5}, "PH"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getOrientationStringLPS(c.vector), QString::fromLatin1(c.letters))
            << c.vector[0] << "," << c.vector[1] << "," << c.vector[2];
    }
}

// Each letter maps to its opposite and is upper-cased; characters that are not orientation
// letters, such as ? and x, are kept, x only upper-cased.
TEST(OrientationStrings, Inversion)
{
    const struct {
        const char* input;
        const char* inverted;
    } cases[] = {
        {"HAL", "FPR"}, {"", ""}, {"l", "L"}, {"LPH", "RAF"}, {"R?x", "L?X"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(invertOrientationStringLPS(QString::fromLatin1(c.input)), QString::fromLatin1(c.inverted)) << c.input;
    }
    // Inverting the letters of a vector equals the letters of the negated vector.
    EXPECT_EQ(invertOrientationStringLPS(getOrientationStringLPS({0.3, -0.5, 0.8})),
              getOrientationStringLPS({-0.3, 0.5, -0.8}));
}
