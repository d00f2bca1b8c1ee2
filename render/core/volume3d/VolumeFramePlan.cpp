#include "render/core/volume3d/VolumeFramePlan.h"

#include <algorithm>
#include <cmath>

namespace render::core {

namespace {

// Frames and previews shorter than this are mostly the fixed costs of a pass.
constexpr double kShortestTeachingPassMs = 15.0;

double reductionOf(const VolumeFramePlan::Preview& preview)
{
    return double(preview.imageSampleDistance) * preview.imageSampleDistance * preview.sampleDistanceFactor;
}

} // namespace

void VolumeFramePlan::setFrame(int width, int height, double raySamples)
{
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    raySamples_ = std::max(raySamples, 0.0);
}

double VolumeFramePlan::frameSamples() const
{
    return double(width_) * double(height_) * raySamples_;
}

double VolumeFramePlan::estimatedFrameMs() const
{
    return frameSamples() * nsPerSample_ / 1e6;
}

bool VolumeFramePlan::fitsOneTurn() const
{
    return estimatedFrameMs() <= kTurnBudgetMs;
}

VolumeFramePlan::Preview VolumeFramePlan::preview() const
{
    Preview result;
    const double reduction = estimatedFrameMs() * previewCorrection_ / kPreviewBudgetMs;
    if (reduction <= 1.0) return result;
    // Rays and samples shrink alike: the image sample distance is the cube root of the
    // reduction, the sample distance factor takes the rest.
    const double side = std::clamp(std::cbrt(reduction), 1.0, double(kMaxImageSampleDistance));
    result.imageSampleDistance = float(side);
    result.sampleDistanceFactor = std::clamp(reduction / (side * side), 1.0, kMaxSampleDistanceFactor);
    return result;
}

VolumeFramePlan::Tile VolumeFramePlan::tileOf(int top, int left, int rows, int pixels) const
{
    Tile tile;
    tile.top = top;
    tile.left = left;
    if (left == 0 && pixels >= kTileRows * width_) {
        // A band of whole rows.
        tile.rows = std::clamp(pixels / std::max(width_, 1), 1, height_ - top);
        tile.columns = width_;
        return tile;
    }
    tile.rows = rows > 0 ? rows : std::min(kTileRows, height_ - top);
    tile.columns = std::clamp(pixels / std::max(tile.rows, 1), 1, width_ - left);
    return tile;
}

double VolumeFramePlan::budgetPixels() const
{
    const double frameMs = std::max(estimatedFrameMs(), 1e-3);
    return std::max(double(width_) * height_ * kTileBudgetMs / frameMs, double(kMinTilePixels));
}

VolumeFramePlan::Tile VolumeFramePlan::firstTile() const
{
    return tileOf(0, 0, 0, int(std::min(budgetPixels(), double(kFirstTilePixels))));
}

bool VolumeFramePlan::nextTile(const Tile& done, double ms, Tile& next)
{
    const int donePixels = std::max(done.rows * done.columns, 1);
    // Grows slowly, since the next tile may cut through more of the volume, and never beyond
    // what the budget buys at the frame's estimated cost per pixel (tiles over empty background
    // are cheap, the first one over the volume is not); shrinks at once.
    const double scale = std::clamp(kTileBudgetMs / std::max(ms, 1e-3), 0.1, 1.25);
    const double grown = std::min(std::floor(donePixels * scale), budgetPixels());
    tilePixels_ = int(std::max(double(kMinTilePixels), grown));
    const int left = done.left + done.columns;
    if (left < width_) {
        next = tileOf(done.top, left, done.rows, tilePixels_);
        return true;
    }
    const int top = done.top + done.rows;
    if (top >= height_) return false;
    next = tileOf(top, 0, 0, tilePixels_);
    return true;
}

void VolumeFramePlan::setNsPerSample(double ns)
{
    const double value = ns > 0.0 ? ns : kInitialNsPerSample;
    std::fill(std::begin(measuredNs_), std::end(measuredNs_), value);
    nsPerSample_ = value;
}

void VolumeFramePlan::recordFullFrame(double ms)
{
    if (frameSamples() <= 0.0 || ms < kShortestTeachingPassMs) return;
    measuredNs_[nextMeasured_] = ms * 1e6 / frameSamples();
    nextMeasured_ = (nextMeasured_ + 1) % 3;
    nsPerSample_ = *std::min_element(std::begin(measuredNs_), std::end(measuredNs_));
}

void VolumeFramePlan::recordPreview(const Preview& preview, double ms)
{
    if (frameSamples() <= 0.0 || ms < kShortestTeachingPassMs) return;
    const double predicted = estimatedFrameMs() / reductionOf(preview);
    if (predicted <= 0.0) return;
    previewCorrection_ = std::clamp(0.5 * previewCorrection_ + 0.5 * ms / predicted, 0.25, 64.0);
}

} // namespace render::core
