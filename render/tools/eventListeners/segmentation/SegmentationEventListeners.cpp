/*
 * Reacts to segmentation events from a render event target. The heaviest path is the data
 * modification, which re-enters itself on the GUI thread, releases overlays that no representation
 * uses, pushes the modified slices into every labelmap representation of the segmentation viewport
 * by viewport, and only then asks the segmentation rendering engine to render once. The other
 * listeners forward straight to rendering calls or do nothing, and
 * subscribeSegmentationEventListeners hands back the subscriptions the caller must keep.
 */
#include "render/tools/eventListeners/segmentation/SegmentationEventListeners.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/core/labelmap/LabelmapTrace.h"
#include "render/core/utilities/GuiThread.h"
#include "render/tools/displayTools/labelmap/LabelmapDisplay.h"
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "render/tools/stateManagement/segmentation/SegmentationRenderingEngine.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <QDebug>
#include <QPointer>

namespace render::tools::eventListeners::segmentation {

namespace state = render::tools::stateManagement::segmentation;

using state::SegmentationRenderingEngine;
using state::SegmentationRepresentation;
using state::SegmentationRepresentationType;
using state::SegmentationStateManager;

void segmentationModifiedEventListener(const state::SegmentationModifiedEvent& event)
{
    state::triggerSegmentationRenderBySegmentationId(event.segmentationId);
}

void segmentationDataModifiedEventListener(const state::SegmentationDataModifiedEvent& event)
{
    // The event is captured by value; when repostToGuiThread returns true, this same function has
    // been queued to run with it on the GUI thread and this call stops, so only a false return
    // lets the work go on here.
    if (render::core::utilities::repostToGuiThread([event] { segmentationDataModifiedEventListener(event); })) return;
    const SegmentationStateManager& manager = SegmentationStateManager::instance();
    const QList<QString> viewportIds = manager.getViewportIdsWithSegmentation(event.segmentationId);
    // Logs only counts, and only when labelmap tracing is on.
    if (render::core::labelmap::labelmapTraceEnabled()) {
        qInfo() << "分割数据修改事件:"
                << "segmentationId=" << event.segmentationId << "viewportCount=" << viewportIds.size()
                << "modifiedSlices=" << event.modifiedSlices.size();
    }
    // Runs once per event, before any viewport is updated.
    render::tools::displayTools::labelmap::releaseUnrepresentedOverlays();
    render::core::RenderingEngine* engine = render::core::RenderingEngine::instance();
    for (const QString& viewportId : viewportIds) {
        // A QPointer becomes null when its viewport is destroyed; the inner test re-checks it
        // before each update, so a viewport destroyed during an earlier update is skipped instead
        // of dereferenced.
        QPointer<render::core::Viewport> viewport = engine->getViewport(viewportId);
        if (!viewport) continue;
        const QList<SegmentationRepresentation> representations = manager.getSegmentationRepresentations(viewportId);
        for (const SegmentationRepresentation& representation : representations) {
            // Only labelmap representations of this segmentation take the slice update.
            if (representation.segmentationId != event.segmentationId ||
                representation.type != SegmentationRepresentationType::Labelmap || !viewport) {
                continue;
            }
            render::tools::displayTools::labelmap::updateRepresentationData(*viewport, representation,
                                                                            event.modifiedSlices);
        }
    }
    // One render for the segmentation after every viewport is updated, not one per viewport.
    SegmentationRenderingEngine::instance().renderSegmentation(event.segmentationId);
}

void segmentationRepresentationModifiedListener(const state::SegmentationRepresentationModifiedEvent& event)
{
    SegmentationRenderingEngine::instance().renderSegmentationsForViewportNow(event.viewportId);
}

void segmentationRemovedEventListener(const state::SegmentationRemovedEvent&) {}

std::vector<render::events::Subscription> subscribeSegmentationEventListeners(render::events::RenderEventTarget& target)
{
    std::vector<render::events::Subscription> subscriptions;
    subscriptions.push_back(
        target.addEventListener<state::SegmentationModifiedEvent>(&segmentationModifiedEventListener));
    subscriptions.push_back(
        target.addEventListener<state::SegmentationDataModifiedEvent>(&segmentationDataModifiedEventListener));
    subscriptions.push_back(target.addEventListener<state::SegmentationRepresentationModifiedEvent>(
        &segmentationRepresentationModifiedListener));
    subscriptions.push_back(
        target.addEventListener<state::SegmentationRemovedEvent>(&segmentationRemovedEventListener));
    return subscriptions;
}

} // namespace render::tools::eventListeners::segmentation
