// The series date/time line and the orientation letters of a stack cell, as tables.

#include "ui/center/stack/StackViewportOverlayMetadata.h"
#include "render/core/RenderingRecords.h"
#include "ui/center/stack/StackViewportOrientationLabels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using Vec3 = std::array<double, 3>;

std::optional<QString> text(const char* value)
{
    if (!value) return std::nullopt;
    return QString::fromUtf8(value);
}

} // namespace

TEST(StackViewportOverlayMetadataTest, SeriesDateTimeLine)
{
    struct Case {
        const char* date;
        const char* time;
        const char* expected; // null: absent
    };
    const Case cases[] = {
        {"20240301", "101530.123", "2024-03-01 10:15:30"},
        {" 20240301 ", " 101530 ", "2024-03-01 10:15:30"},
        {"2024-03-01", "101530", "2024-03-01 10:15:30"}, // already hyphenated: unchanged
        {"20240301", "1015", "2024-03-01 1015"},         // not six digits: unchanged
        {nullptr, "101530.5", "10:15:30"},
        {"20240301", nullptr, "2024-03-01"},
        {"   ", "", nullptr},
        {nullptr, nullptr, nullptr},
        {"2024030A", "10153X", "2024030A 10153X"},
        {"\u0662\u0660\u0662\u0664\u0660\u0663\u0660\u0661", nullptr, // Arabic-Indic digits count as digits
         "\u0662\u0660\u0662\u0664-\u0660\u0663-\u0660\u0661"},
        {nullptr, ".5", nullptr}, // nothing before the fraction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date ? c.date : "<none>") + " / " + (c.time ? c.time : "<none>"));
        EXPECT_EQ(formatSeriesDateTime(text(c.date), text(c.time)), text(c.expected));
    }
}

TEST(StackViewportOverlayMetadataTest, OrientationLettersFromTheImageAxes)
{
    struct Case {
        const char* plane;
        Vec3 row;
        Vec3 column;
        const char* top;
        const char* left;
    };
    const Case cases[] = {
        {"axial", {1, 0, 0}, {0, 1, 0}, "A", "R"},
        {"coronal", {1, 0, 0}, {0, 0, -1}, "H", "R"},
        {"sagittal", {0, 1, 0}, {0, 0, -1}, "H", "A"},
        {"oblique", {0.8, 0.6, 0}, {0, 0, -1}, "H", "RA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plane);
        // Before anything is rendered there is no camera: the image's own axes name the edges.
        const StackViewportOrientationLabels labels =
            computeStackViewportOrientationLabels(c.row, c.column, nullptr, {});
        EXPECT_EQ(labels.top, QString::fromLatin1(c.top));
        EXPECT_EQ(labels.left, QString::fromLatin1(c.left));

        // The fitted camera looks along row x column with the first row at the top: the
        // same letters. The image direction here is the identity (world = image axes).
        render::core::Camera fitted;
        fitted.viewUp = {0, -1, 0};
        fitted.viewPlaneNormal = {0, 0, -1};
        const std::array<double, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
        const StackViewportOrientationLabels viewed =
            computeStackViewportOrientationLabels(c.row, c.column, &fitted, identity);
        EXPECT_EQ(viewed.top, labels.top);
        EXPECT_EQ(viewed.left, labels.left);
    }

    EXPECT_FALSE(computeStackViewportOrientationLabels(std::nullopt, Vec3{0, 1, 0}, nullptr, {}).top);
    EXPECT_FALSE(computeStackViewportOrientationLabels(Vec3{1, 0, 0}, std::nullopt, nullptr, {}).left);
}

TEST(StackViewportOverlayMetadataTest, OrientationLettersTurnAndMirrorWithTheCamera)
{
    // An axial image whose direction matrix is its own cosines (world = patient).
    const Vec3 row{1, 0, 0};
    const Vec3 column{0, 1, 0};
    const std::array<double, 9> direction{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const auto labelsFor = [&](Vec3 up, Vec3 normal) {
        render::core::Camera camera;
        camera.viewUp = up;
        camera.viewPlaneNormal = normal;
        return computeStackViewportOrientationLabels(row, column, &camera, direction);
    };

    struct Case {
        const char* view;
        Vec3 up;
        Vec3 normal;
        const char* top;
        const char* left;
    };
    const Case cases[] = {
        {"as fitted", {0, -1, 0}, {0, 0, -1}, "A", "R"},
        // Turned 90 degrees clockwise: the right side of the patient comes to the top.
        {"clockwise 90", {-1, 0, 0}, {0, 0, -1}, "R", "P"},
        {"180", {0, 1, 0}, {0, 0, -1}, "P", "L"},
        {"counter-clockwise 90", {1, 0, 0}, {0, 0, -1}, "L", "A"},
        // Seen from the other side (mirrored left to right): left and right swap.
        {"mirrored", {0, -1, 0}, {0, 0, 1}, "A", "L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        const StackViewportOrientationLabels labels = labelsFor(c.up, c.normal);
        EXPECT_EQ(labels.top, QString::fromLatin1(c.top));
        EXPECT_EQ(labels.left, QString::fromLatin1(c.left));
    }

    // A view turned by 30 degrees names both axes, the stronger first.
    const double s = std::sin(std::numbers::pi / 6), co = std::cos(std::numbers::pi / 6);
    const StackViewportOrientationLabels tilted = labelsFor({-s, -co, 0}, {0, 0, -1});
    EXPECT_EQ(tilted.top, QStringLiteral("AR"));

    // A degenerate camera falls back to the image's axes.
    const StackViewportOrientationLabels degenerate = labelsFor({0, 0, 0}, {0, 0, -1});
    EXPECT_EQ(degenerate.top, QStringLiteral("A"));
    EXPECT_EQ(degenerate.left, QStringLiteral("R"));
}
