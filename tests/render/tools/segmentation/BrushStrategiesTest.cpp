// The brush's voxel work without viewports: discs and balls swept between two indices, the
// single-image circle operations and the per-group brush size.

#include "render/tools/segmentation/strategies/CircleBrush.h"
#include "render/tools/segmentation/strategies/VolumeBrushFill.h"
#include "render/tools/utilities/segmentation/BrushSize.h"

#include <gtest/gtest.h>

#include <limits>

namespace strategies = render::tools::segmentation::strategies;
namespace brushSize = render::tools::utilities::segmentation;
using strategies::VoxelIndex;

namespace {

// A flat label list for a volume, indexed x fastest, then y, then z, in the form the fill
// functions take.
struct Volume {
    std::array<int, 3> dimensions;
    QList<int> labels;

    explicit Volume(std::array<int, 3> dims)
        : dimensions(dims)
        , labels(qsizetype(dims[0]) * dims[1] * dims[2], 0)
    {
    }

    // For example at(1, 2, 3) in 64×64×10 reads index 1 + 64 × (2 + 64 × 3) = 12417.
    int at(int x, int y, int z) const { return labels.at(x + dimensions[0] * (y + dimensions[1] * z)); }

    int count(int value) const { return int(labels.count(value)); }

    // Voxels with the value per z slice.
    QList<int> perSlice(int value) const
    {
        // One counter per z slice, counting voxels equal to value.
        QList<int> counts(dimensions[2], 0);
        for (int z = 0; z < dimensions[2]; ++z) {
            for (int y = 0; y < dimensions[1]; ++y) {
                for (int x = 0; x < dimensions[0]; ++x) counts[z] += at(x, y, z) == value ? 1 : 0;
            }
        }
        return counts;
    }
};

} // namespace

TEST(BrushSize, PerGroupSizeWithItsDefaultAndFloor)
{
    // The default is 25 for the empty group and unknown groups; setting the empty group is
    // ignored, sizes below 1 are stored as 1, and clearing a group brings back the default.
    const QString group = QStringLiteral("brush-size-test");
    EXPECT_EQ(brushSize::getBrushSizeForToolGroup(QString()), 25);
    EXPECT_EQ(brushSize::getBrushSizeForToolGroup(group), 25);
    brushSize::setBrushSizeForToolGroup(QString(), 10);
    EXPECT_EQ(brushSize::getBrushSizeForToolGroup(QString()), 25);
    brushSize::setBrushSizeForToolGroup(group, 12);
    EXPECT_EQ(brushSize::getBrushSizeForToolGroup(group), 12);
    brushSize::setBrushSizeForToolGroup(group, 0);
    EXPECT_EQ(brushSize::getBrushSizeForToolGroup(group), 1);
    brushSize::setBrushSizeForToolGroup(group, -5);
    EXPECT_EQ(brushSize::getBrushSizeForToolGroup(group), 1);
    brushSize::clearBrushSizeForToolGroup(group);
    EXPECT_EQ(brushSize::getBrushSizeForToolGroup(group), 25);
}

TEST(CircleBrush, FillsAndErasesTheDiscInsideTheImage)
{
    QList<int> pixels(12 * 10, 0);
    // Centre (5, 4), radius 3, value 7, in a 12 × 10 image. Offsets with dx² + dy² ≤ 9: 7 in the
    // centre column, 5 in each column at ±1 and ±2, 1 at ±3, total 29.
    strategies::CircleBrushOperation op{5, 4, 3, 10, 12, 7};
    ASSERT_TRUE(strategies::fillCircle(pixels, op));
    EXPECT_EQ(pixels.count(7), 29);
    EXPECT_FALSE(strategies::fillCircle(pixels, op)) << "nothing left to change";

    op.centerX = 0; // clipped at the left edge: columns 0..3 of the disc
    op.value = 2;
    // Columns 2 and 3 of this disc overlap the first disc; all 18 of its pixels now read 2, so the
    // 7s there are overwritten.
    ASSERT_TRUE(strategies::fillCircle(pixels, op));
    EXPECT_EQ(pixels.count(2), 18); // 7 + 5 + 5 + 1 pixels in columns 0..3
    ASSERT_TRUE(strategies::eraseCircle(pixels, op));
    EXPECT_EQ(pixels.count(2), 0);

    // A negative radius, a zero dimension, or a dimension of 11 whose 11 × 12 exceeds the 120
    // pixels each make the call fail and leave the list as it was.
    for (const auto& bad : {strategies::CircleBrushOperation{5, 4, -1, 10, 12, 1},
                            strategies::CircleBrushOperation{5, 4, 3, 0, 12, 1},
                            strategies::CircleBrushOperation{5, 4, 3, 11, 12, 1}}) {
        QList<int> copy = pixels;
        EXPECT_FALSE(strategies::fillCircle(copy, bad));
        EXPECT_EQ(copy, pixels);
    }
}

TEST(VolumeBrushFill, CirclesSweptInEachOrientation)
{
    // Orientation 0 holds z fixed, 1 holds y and 2 holds x, as the slices each case returns show.
    struct Case {
        const char* name;
        int orientation;
        VoxelIndex current;
        std::optional<VoxelIndex> previous;
        double radius;
        int labelled;
        QList<int> slices;
    };
    // The capsule adds one 7-voxel column per unit step: 29 + 10 × 7 = 99. A radius-2 disc has 5 +
    // 2×3 + 2×1 = 13 voxels; clipped at z = 0 only 5 + 3 + 1 = 9 remain. Centred at x = -2, only
    // columns 0 and 1 fall inside, 5 + 1 = 6.
    const Case cases[] = {
        {"axial dab", 0, {10, 10, 5}, std::nullopt, 3, 29, {5}},
        {"axial dab, fractional index rounds", 0, {10.4, 9.6, 4.5}, std::nullopt, 3, 29, {5}},
        {"axial capsule from (10,10) to (20,10)", 0, {20, 10, 5}, VoxelIndex{10, 10, 5}, 3, 99, {5}},
        {"axial capsule keeps the current slice", 0, {20, 10, 5}, VoxelIndex{10, 10, 2}, 3, 99, {5}},
        {"radius 0 is one voxel", 0, {10, 10, 5}, std::nullopt, 0, 1, {5}},
        {"coronal dab: slices ascending", 1, {10, 20, 4}, std::nullopt, 2, 13, {2, 3, 4, 5, 6}},
        {"sagittal dab clipped in z", 2, {30, 20, 0}, std::nullopt, 2, 9, {0, 1, 2}},
        {"partly outside a free axis: its inside part", 0, {-2, 10, 5}, std::nullopt, 3, 6, {5}},
        {"fixed axis outside the volume", 0, {10, 10, 10}, std::nullopt, 3, 0, {}},
        {"fixed axis below the volume", 2, {-1, 10, 5}, std::nullopt, 3, 0, {}},
        {"negative radius", 0, {10, 10, 5}, std::nullopt, -1, 0, {}},
        {"unknown orientation", 3, {10, 10, 5}, std::nullopt, 3, 0, {}},
        {"not a number", 0, {std::numeric_limits<double>::quiet_NaN(), 10, 5}, std::nullopt, 3, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Volume volume({64, 64, 10});
        const QList<int> slices = strategies::fillVolumeCircle(volume.labels, volume.dimensions, {1, 1, 1},
                                                               c.orientation, c.current, c.previous, 4, c.radius);
        // The returned list names each slice written, in ascending order.
        EXPECT_EQ(volume.count(4), c.labelled);
        EXPECT_EQ(slices, c.slices);
    }
}

TEST(VolumeBrushFill, OnlyChangedVoxelsAreWrittenAndReported)
{
    Volume volume({64, 64, 10});
    // Value 2, radius 3 at (10, 10, 5): 29 voxels, all on slice 5.
    ASSERT_EQ(strategies::fillVolumeCircle(volume.labels, volume.dimensions, {1, 1, 1}, 0, {10, 10, 5}, {}, 2, 3),
              QList<int>{5});
    // Painting the same disc again changes nothing and reports no slice.
    EXPECT_TRUE(
        strategies::fillVolumeCircle(volume.labels, volume.dimensions, {1, 1, 1}, 0, {10, 10, 5}, {}, 2, 3).isEmpty());
    // Another segment relabels them; erasing clears whatever is there.
    EXPECT_EQ(strategies::fillVolumeCircle(volume.labels, volume.dimensions, {1, 1, 1}, 0, {11, 10, 5}, {}, 3, 3),
              QList<int>{5});
    // Shifting the disc one voxel to (11, 10, 5) overlaps 22 of the old voxels, so 7 keep the
    // value 2.
    EXPECT_EQ(volume.count(3), 29);
    EXPECT_EQ(volume.count(2), 29 - 22);
    // Value 0 with radius 4 from (10, 10) covers both radius-3 discs, so every voxel ends at 0.
    strategies::fillVolumeCircle(volume.labels, volume.dimensions, {1, 1, 1}, 0, {10, 10, 5}, {}, 0, 4);
    EXPECT_EQ(volume.count(0), volume.labels.size());

    // A list shorter than its dimensions is left alone.
    QList<int> shortList(100, 0);
    // 100 entries are fewer than 64 × 64 × 10, so both fills return empty without writing.
    EXPECT_TRUE(strategies::fillVolumeCircle(shortList, {64, 64, 10}, {1, 1, 1}, 0, {10, 10, 5}, {}, 1, 3).isEmpty());
    EXPECT_TRUE(strategies::fillVolumeSphere(shortList, {64, 64, 10}, {1, 1, 1}, {10, 10, 5}, {}, 1, 3).isEmpty());
    EXPECT_EQ(shortList.count(0), 100);
}

TEST(VolumeBrushFill, SpheresInSpacingScaledSpace)
{
    Volume ball({64, 64, 10});
    // A radius-2 ball: 13 on the centre slice, 9 on each neighbour (dx² + dy² ≤ 3) and 1 at
    // distance 2 on each side, 33 over slices 3 to 7.
    EXPECT_EQ(strategies::fillVolumeSphere(ball.labels, ball.dimensions, {1, 1, 1}, {10, 10, 5}, {}, 1, 2),
              (QList<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(ball.count(1), 33);
    EXPECT_EQ(ball.perSlice(1), (QList<int>{0, 0, 0, 1, 9, 13, 9, 1, 0, 0}));

    // The ends are the fractional indices: a fiftieth of a voxel off in x loses the five
    // voxels that lay exactly at the radius on the far side and across.
    Volume offCentre({64, 64, 10});
    strategies::fillVolumeSphere(offCentre.labels, offCentre.dimensions, {1, 1, 1}, {10.02, 10, 5}, {}, 1, 2);
    EXPECT_EQ(offCentre.count(1), 28);
    EXPECT_EQ(offCentre.at(12, 10, 5), 1);
    EXPECT_EQ(offCentre.at(8, 10, 5), 0);

    // Spacing (0.5, 0.5, 2) and radius 25: 50 voxels either side in x and y, 12 slices either
    // side in z (the 13th lies 26 mm away).
    Volume anisotropic({128, 128, 40});
    const QList<int> slices = strategies::fillVolumeSphere(anisotropic.labels, anisotropic.dimensions, {0.5, 0.5, 2.0},
                                                           {64, 64, 20}, {}, 1, 25);
    EXPECT_EQ(slices.first(), 8);
    EXPECT_EQ(slices.last(), 32);
    EXPECT_EQ(slices.size(), 25);
    // Column 14 is 50 voxels, 25 mm at 0.5 mm spacing, left of 64; column 13 is 25.5 mm away.
    EXPECT_EQ(anisotropic.at(14, 64, 20), 1);
    EXPECT_EQ(anisotropic.at(13, 64, 20), 0);
    EXPECT_EQ(anisotropic.at(114, 64, 20), 1);
    EXPECT_EQ(anisotropic.at(115, 64, 20), 0);

    // A swept ball, and a current index outside the volume on any axis writes nothing.
    Volume swept({64, 64, 10});
    strategies::fillVolumeSphere(swept.labels, swept.dimensions, {1, 1, 1}, {20, 10, 5}, VoxelIndex{10, 10, 5}, 1, 2);
    // Swept from x 10 to 20 on slice 5, each unit step adds a 5-voxel column to the 13-voxel disc.
    EXPECT_EQ(swept.perSlice(1)[5], 13 + 10 * 5);
    // Each of these lies one step outside the volume, on x, y or z.
    for (const VoxelIndex& outside : {VoxelIndex{-1, 10, 5}, VoxelIndex{10, 64, 5}, VoxelIndex{10, 10, 10}}) {
        Volume none({64, 64, 10});
        EXPECT_TRUE(
            strategies::fillVolumeSphere(none.labels, none.dimensions, {1, 1, 1}, outside, {}, 1, 2).isEmpty());
        EXPECT_EQ(none.count(1), 0);
    }
}
