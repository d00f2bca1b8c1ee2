/*
 * Checks two rules of the render core records. camerasEqual treats two cameras as equal when each
 * of their 13 numbers is within about one millionth of the other's and the projection flag
 * matches. A VoiRange is valid only when its lower bound lies strictly below its upper bound.
 */
#include "render/core/RenderingRecords.h"

#include <gtest/gtest.h>

using render::core::Camera;
using render::core::camerasEqual;

TEST(RenderingRecords, CamerasCompareWithinOneMillionth)
{
    Camera base;
    base.viewPlaneNormal = {0, 0, 1};
    base.viewUp = {0, -1, 0};
    base.focalPoint = {10, 20, 30};
    base.position = {10, 20, 130};
    base.parallelScale = 100;
    base.parallelProjection = true;

    Camera close = base;
    // Offsets of 9e-7 in three fields at once stay inside the tolerance.
    close.focalPoint[0] += 9e-7;
    close.viewUp[1] -= 9e-7;
    close.parallelScale += 9e-7;
    EXPECT_TRUE(camerasEqual(base, close));

    // Each of the 13 numbers counts on its own.
    for (int field = 0; field < 13; ++field) {
        Camera far = base;
        double* values[13] = {&far.viewPlaneNormal[0], &far.viewPlaneNormal[1], &far.viewPlaneNormal[2],
                              &far.viewUp[0],          &far.viewUp[1],          &far.viewUp[2],
                              &far.focalPoint[0],      &far.focalPoint[1],      &far.focalPoint[2],
                              &far.position[0],        &far.position[1],        &far.position[2],
                              &far.parallelScale};
        *values[field] += 1e-5;
        // An offset of 1e-5 in any single field is enough to break equality.
        EXPECT_FALSE(camerasEqual(base, far)) << "field " << field;
    }

    Camera perspective = base;
    perspective.parallelProjection = false;
    // The projection flag is compared exactly.
    EXPECT_FALSE(camerasEqual(base, perspective));
}

TEST(RenderingRecords, VoiRangeIsMeaningfulOnlyWhenLowerIsBelowUpper)
{
    EXPECT_TRUE((render::core::VoiRange{-10, 10}.isValid()));
    // Equal bounds are invalid as well as reversed ones.
    EXPECT_FALSE((render::core::VoiRange{10, 10}.isValid()));
    EXPECT_FALSE((render::core::VoiRange{11, 10}.isValid()));
}
