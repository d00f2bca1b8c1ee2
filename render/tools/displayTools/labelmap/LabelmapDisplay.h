#pragma once

#include "render/tools/stateManagement/segmentation/SegmentationRecords.h"

#include <QList>
#include <QString>

namespace render::core {
class Viewport;
}

// Hands a labelmap representation to a viewport's labelmap overlay, keyed by segmentation id.
namespace render::tools::displayTools::labelmap {

// Brings the viewport's overlay for the representation's segmentation up to date: a stack
// viewport gets the plane of its current image, a volume viewport the label volume (shared,
// not copied) and the colour table. A hidden representation, or one with nothing to show,
// has its overlay removed (false).
bool render(render::core::Viewport& viewport,
            const render::tools::stateManagement::segmentation::SegmentationRepresentation& representation);

// Pushes changed labels to the overlay: a stack viewport gets its plane again, a volume
// viewport is told which slices changed. False when hidden or nothing can be shown.
bool updateRepresentationData(
    render::core::Viewport& viewport,
    const render::tools::stateManagement::segmentation::SegmentationRepresentation& representation,
    const QList<int>& modifiedSlices);

void removeRepresentation(render::core::Viewport& viewport, const QString& segmentationId);

// Volume overlays read the stored labels in place while their representation exists. One whose
// representation is gone stays in its viewport until removed; this makes it hold its labels
// itself, so that a later move of the stored buffer never leaves it reading freed memory.
void releaseUnrepresentedOverlays();

} // namespace render::tools::displayTools::labelmap
