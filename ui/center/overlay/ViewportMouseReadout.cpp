/*
 * Maps a canvas point to a voxel of the viewport's image and formats that voxel's value. It also
 * passes readout lines to the segmentation overlay under the user's switches. The lookup fails as
 * a whole when any step has no answer: no world point, no image, no index mapping, or an index off
 * the image.
 */
#include "ui/center/overlay/ViewportMouseReadout.h"

#include "render/core/Viewport.h"
#include "ui/center/CenterViewData.h"
#include "ui/center/overlay/StackViewportOverlayFormat.h"
#include "ui/center/overlay/StackViewportSegmentationOverlay.h"

#include <cmath>

std::optional<ViewportVoxelReadout> viewportVoxelReadoutAt(const render::core::Viewport& viewport,
                                                           const QPointF& position)
{
    const std::optional<std::array<double, 3>> world = viewport.canvasToWorld(position);
    const std::optional<render::core::IImageData> image = viewport.getImageData();
    if (!world || !image || !image->worldToIndex) return std::nullopt;
    const std::optional<std::array<double, 3>> index = image->worldToIndex(*world);
    if (!index) return std::nullopt;

    ViewportVoxelReadout readout;
    for (int axis = 0; axis < 3; ++axis) {
        const double value = (*index)[axis];
        if (!std::isfinite(value)) return std::nullopt;
        // Each axis is rounded to the nearest voxel and must fall in [0, dimension). For example,
        // 511.6 on a 512-voxel axis rounds to 512 and gives no readout, while -0.4 rounds to 0 and
        // is kept.
        readout.ijk[axis] = std::llround(value);
        if (readout.ijk[axis] < 0 || readout.ijk[axis] >= image->dimensions[axis]) return std::nullopt;
    }
    // A missing or NaN value still returns the index, with an empty value line.
    if (image->scalarValueAt) {
        const std::optional<double> value =
            image->scalarValueAt(int(readout.ijk[0]), int(readout.ijk[1]), int(readout.ijk[2]));
        if (value && !std::isnan(*value)) readout.valueLine = formatReadoutValueText(*value, readoutValueUnit(*image));
    }
    return readout;
}

void showViewportMouseReadout(StackViewportSegmentationOverlay* overlay,
                              const StackViewportOverlayVisibilityConfig& config, const QString& positionLine,
                              const QString& valueLine)
{
    if (!overlay) return;
    overlay->updateReadout(positionLine, valueLine);
    // Text comes first because updateReadoutVisibility refreshes only when a switch changes, while
    // updateReadout has already refreshed with the new text.
    overlay->updateReadoutVisibility(config.overlayVisible && config.mousePositionVisible,
                                     config.overlayVisible && config.mouseValueVisible);
}
