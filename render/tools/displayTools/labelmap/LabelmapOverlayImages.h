#pragma once

#include "render/core/Viewport.h"
#include "render/tools/stateManagement/segmentation/SegmentationRecords.h"

#include <optional>

namespace render::core {
class StackViewport;
}

// The label images and colour tables that a labelmap representation hands to a viewport.
namespace render::tools::displayTools::labelmap {

using render::tools::stateManagement::segmentation::ColorLUT;
using render::tools::stateManagement::segmentation::SegmentationRepresentation;

// The representation's colour table with display alphas: a segment hidden in
// `segmentStates` gets 0, every other entry its alpha (clamped to 0..1) times 0.5 when the
// representation is active and 0.4 when not; entry 0 always gets 0. Empty without a table.
ColorLUT buildOverlayColorTable(const SegmentationRepresentation& representation);

// The plane of labels for the stack viewport's current image: its stack label image, the
// slice of the volume labelmap that the image belongs to, or the stack labels with the
// slice's positive labels laid over them. Empty when there is nothing to show.
std::optional<render::core::Viewport::LabelmapOverlayImage>
buildStackOverlayImage(const render::core::StackViewport& viewport, const SegmentationRepresentation& representation);

// The whole label volume, shared with the state manager (no copy). Empty when the volume
// labelmap is missing or its labels do not fill its dimensions.
std::optional<render::core::Viewport::LabelmapOverlayImage>
buildVolumeOverlayImage(const SegmentationRepresentation& representation);

// Index of the image among the slices of the referenced volume (from the volume cache); -1
// when either id is empty, the volume is not cached or does not hold the image.
int referencedSliceIndex(const QString& referencedVolumeId, const QString& imageId);

} // namespace render::tools::displayTools::labelmap
