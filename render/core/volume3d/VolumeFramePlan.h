#pragma once

namespace render::core {

// How a ray-cast volume frame is drawn so that no turn of the GUI thread's event loop takes
// long. A frame whose estimated cost fits one turn is drawn whole at full quality. A costlier
// one is drawn first as a preview, with fewer rays (image sample distance) and fewer samples
// along each ray, and then at full quality in tiles, one tile a turn. A frame's cost is its ray
// samples (pixels times the samples along the volume's diagonal) times the time per sample
// measured on whole frames; a preview's cost is corrected by how far the last previews were off
// (few rays keep a software renderer's threads from sharing the work), and each tile's area
// follows the time the previous tile took.
class VolumeFramePlan {
public:
    // What a frame drawn whole may cost, and what a preview or one tile should.
    static constexpr double kTurnBudgetMs = 50.0;
    static constexpr double kPreviewBudgetMs = 35.0;
    static constexpr double kTileBudgetMs = 25.0;
    // The time per sample assumed until a frame is measured: a software renderer's.
    static constexpr double kInitialNsPerSample = 4.0;
    static constexpr float kMaxImageSampleDistance = 8.0f;
    static constexpr double kMaxSampleDistanceFactor = 32.0;
    // The first tile of a refinement, in pixels; the smallest tile; the height of a band of
    // tiles narrower than the frame.
    static constexpr int kFirstTilePixels = 4096;
    static constexpr int kMinTilePixels = 512;
    static constexpr int kTileRows = 16;

    struct Preview {
        float imageSampleDistance = 1.0f;    // pixels per ray along each axis
        double sampleDistanceFactor = 1.0;   // times the full-quality sample distance
    };

    // A tile of the refinement: rows from the top, columns from the left, in device pixels.
    struct Tile {
        int top = 0;
        int left = 0;
        int rows = 0;
        int columns = 0;
    };

    // The frame: its size in device pixels and the samples of one ray at full quality.
    void setFrame(int width, int height, double raySamples);
    int width() const { return width_; }
    int height() const { return height_; }
    double frameSamples() const;
    double estimatedFrameMs() const;
    bool fitsOneTurn() const;
    // The preview of a frame that does not fit one turn, at about the preview budget.
    Preview preview() const;

    // The refinement's tiles: the first one, and the one after `done` when it took `ms`
    // (false once the frame is covered). Tiles run left to right in bands, bands top down.
    Tile firstTile() const;
    bool nextTile(const Tile& done, double ms, Tile& next);

    // Measurements: a whole frame at full quality, and a preview.
    void recordFullFrame(double ms);
    void recordPreview(const Preview& preview, double ms);
    double nsPerSample() const { return nsPerSample_; }
    // Sets the time per sample, as if measured three times.
    void setNsPerSample(double ns);
    double previewCorrection() const { return previewCorrection_; }

private:
    // The pixels a tile may have at the frame's estimated cost per pixel.
    double budgetPixels() const;
    Tile tileOf(int top, int left, int rows, int pixels) const;

    int width_ = 0;
    int height_ = 0;
    double raySamples_ = 0.0;
    // The time per sample of the last three whole frames measured (the assumed one until
    // then); the least of them counts, so that one frame slowed by something else (a shader
    // compiled, a busy machine) does not make the next frames previews.
    double measuredNs_[3] = {kInitialNsPerSample, kInitialNsPerSample, kInitialNsPerSample};
    int nextMeasured_ = 0;
    double nsPerSample_ = kInitialNsPerSample;
    double previewCorrection_ = 1.0;
    int tilePixels_ = kFirstTilePixels;
};

} // namespace render::core
