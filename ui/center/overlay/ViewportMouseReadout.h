#pragma once

#include <QString>

#include <array>
#include <optional>

class QPointF;
class StackViewportSegmentationOverlay;
struct StackViewportOverlayVisibilityConfig;

namespace render::core {
class Viewport;
}

// The voxel under a point of a viewport: its index and its value as the readout shows it
// (empty when the image has no value there).
struct ViewportVoxelReadout {
    std::array<long long, 3> ijk{0, 0, 0};
    QString valueLine;
};

// None when the point lies off the image or the viewport shows none.
std::optional<ViewportVoxelReadout> viewportVoxelReadoutAt(const render::core::Viewport& viewport,
                                                           const QPointF& position);

// Hands the readout lines to the overlay, shown as the user's switches allow.
void showViewportMouseReadout(StackViewportSegmentationOverlay* overlay,
                              const StackViewportOverlayVisibilityConfig& config, const QString& positionLine,
                              const QString& valueLine);
