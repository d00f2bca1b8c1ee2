#include "render/core/volume3d/VolumeFramePlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using render::core::VolumeFramePlan;

namespace {

double previewMs(const VolumeFramePlan& plan, const VolumeFramePlan::Preview& preview)
{
    return plan.estimatedFrameMs() /
           (double(preview.imageSampleDistance) * preview.imageSampleDistance * preview.sampleDistanceFactor);
}

} // namespace

TEST(VolumeFramePlan, CostlyFramesGetAPreviewWithinItsBudgetAndTheCaps)
{
    struct Row {
        const char* name;
        int width, height;
        double raySamples, nsPerSample;
        bool fits;
    };
    const Row rows[] = {
        {"small volume, small view", 160, 160, 140, 4.0, true},
        {"just over one turn", 400, 400, 160, 2.0, false},
        {"512 x 512 x 300 CT in the 3D window", 960, 760, 1500, 4.0, false},
        {"the same on a busy machine", 960, 760, 1500, 20.0, false},
        {"no volume", 0, 0, 0, 4.0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VolumeFramePlan plan;
        plan.setNsPerSample(row.nsPerSample);
        plan.setFrame(row.width, row.height, row.raySamples);
        EXPECT_EQ(plan.fitsOneTurn(), row.fits);
        const VolumeFramePlan::Preview preview = plan.preview();
        EXPECT_GE(preview.imageSampleDistance, 1.0f);
        EXPECT_LE(preview.imageSampleDistance, VolumeFramePlan::kMaxImageSampleDistance);
        EXPECT_GE(preview.sampleDistanceFactor, 1.0);
        EXPECT_LE(preview.sampleDistanceFactor, VolumeFramePlan::kMaxSampleDistanceFactor);
        if (row.fits) continue;
        const bool capped = preview.imageSampleDistance == VolumeFramePlan::kMaxImageSampleDistance &&
                            preview.sampleDistanceFactor == VolumeFramePlan::kMaxSampleDistanceFactor;
        if (!capped) {
            EXPECT_NEAR(previewMs(plan, preview), VolumeFramePlan::kPreviewBudgetMs, 1.0);
        }
    }
}

// A preview that took longer than its estimate makes the next one coarser; one that took as
// long as estimated changes nothing.
TEST(VolumeFramePlan, PreviewsLearnHowFarTheirEstimateWasOff)
{
    VolumeFramePlan plan;
    plan.setFrame(960, 760, 1500);
    const VolumeFramePlan::Preview first = plan.preview();
    plan.recordPreview(first, previewMs(plan, first));
    EXPECT_DOUBLE_EQ(plan.previewCorrection(), 1.0);

    plan.recordPreview(first, 4.0 * previewMs(plan, first));
    const VolumeFramePlan::Preview second = plan.preview();
    EXPECT_GT(second.imageSampleDistance * second.imageSampleDistance * second.sampleDistanceFactor,
              first.imageSampleDistance * first.imageSampleDistance * first.sampleDistanceFactor);

    // A whole frame measured at full quality sets the time per sample; too short a frame does not.
    plan.recordFullFrame(2000.0);
    EXPECT_NEAR(plan.estimatedFrameMs(), 2000.0, 1e-6);
    plan.recordFullFrame(5.0);
    EXPECT_NEAR(plan.estimatedFrameMs(), 2000.0, 1e-6);
    // One slow frame is not believed; three in a row are.
    plan.recordFullFrame(8000.0);
    plan.recordFullFrame(8000.0);
    EXPECT_NEAR(plan.estimatedFrameMs(), 2000.0, 1e-6);
    plan.recordFullFrame(8000.0);
    EXPECT_NEAR(plan.estimatedFrameMs(), 8000.0, 1e-6);
}

// The tiles cover every pixel of the frame once, whatever each takes; after the first few they
// stay near the tile budget where the cost per pixel is even, and shrink at once where it rises.
TEST(VolumeFramePlan, TilesCoverTheFrameOnceAndFollowTheirCost)
{
    const int width = 960, height = 760;
    VolumeFramePlan plan;
    plan.setFrame(width, height, 1500);
    std::vector<int> covered(size_t(width) * height, 0);
    // The volume lies in the middle rows: there a pixel costs twice the frame's estimated mean,
    // elsewhere next to nothing.
    const double dense = 2.0 * plan.estimatedFrameMs() / (double(width) * height);
    const auto costOf = [&](const VolumeFramePlan::Tile& tile) {
        double ms = 0.0;
        for (int y = tile.top; y < tile.top + tile.rows; ++y) ms += tile.columns * (y > 200 && y < 560 ? dense : 1e-4);
        return ms;
    };
    VolumeFramePlan::Tile tile = plan.firstTile();
    int tiles = 0;
    double longest = 0.0;
    bool more = true;
    while (more) {
        ASSERT_GT(tile.rows, 0);
        ASSERT_GT(tile.columns, 0);
        ASSERT_LE(tile.left + tile.columns, width);
        ASSERT_LE(tile.top + tile.rows, height);
        for (int y = tile.top; y < tile.top + tile.rows; ++y) {
            for (int x = tile.left; x < tile.left + tile.columns; ++x) ++covered[size_t(y) * width + x];
        }
        const double ms = costOf(tile);
        if (++tiles > 3) longest = std::max(longest, ms);
        more = plan.nextTile(tile, ms, tile);
        ASSERT_LT(tiles, 100000);
    }
    EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int n) { return n == 1; }));
    // Entering the costly rows a tile may take twice the budget (their cost is twice the mean).
    EXPECT_LE(longest, 2.0 * VolumeFramePlan::kTileBudgetMs + 1.0);
}
