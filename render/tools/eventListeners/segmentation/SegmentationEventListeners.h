#pragma once

#include "render/events/RenderEventTarget.h"

#include <vector>

namespace render::tools::stateManagement::segmentation {
struct SegmentationModifiedEvent;
struct SegmentationDataModifiedEvent;
struct SegmentationRepresentationModifiedEvent;
struct SegmentationRemovedEvent;
} // namespace render::tools::stateManagement::segmentation

// What each segmentation event redraws.
namespace render::tools::eventListeners::segmentation {

// Queued, merged render of every viewport that shows the segmentation.
void segmentationModifiedEventListener(
    const render::tools::stateManagement::segmentation::SegmentationModifiedEvent& event);
// Updates the overlays of every viewport that shows the segmentation at once (volume
// viewports learn the modified slices), then queues their render.
void segmentationDataModifiedEventListener(
    const render::tools::stateManagement::segmentation::SegmentationDataModifiedEvent& event);
// Renders the representation's viewport at once.
void segmentationRepresentationModifiedListener(
    const render::tools::stateManagement::segmentation::SegmentationRepresentationModifiedEvent& event);
// Nothing: the overlays of a removed segmentation stay until their owner removes them.
void segmentationRemovedEventListener(
    const render::tools::stateManagement::segmentation::SegmentationRemovedEvent& event);

// Subscribes the four listeners above on the target, in that order; the caller keeps the
// subscriptions for as long as the listeners should run.
std::vector<render::events::Subscription>
subscribeSegmentationEventListeners(render::events::RenderEventTarget& target);

} // namespace render::tools::eventListeners::segmentation
