/*
 * Keeps a viewport's actor map, image map and renderer in step. Removing takes an actor out of the
 * renderer before forgetting it, re-adding puts every stored actor back, and clearing empties both
 * maps. The maps are passed by reference and stay owned by the caller.
 */
#include "render/core/labelmap/LabelmapOverlayActors.h"

#include <vtkImageData.h>
#include <vtkImageSlice.h>
#include <vtkRenderer.h>

#include <utility>

namespace render::core::labelmap {

bool hasOverlayActor(const OverlayActorMap& actors, const QString& segmentationId)
{
    return !segmentationId.isEmpty() && actors.contains(segmentationId);
}

void removeOverlay(vtkRenderer* renderer, OverlayActorMap& actors, OverlayImageMap& images,
                   const QString& segmentationId)
{
    if (!renderer || segmentationId.isEmpty()) return;
    // take() removes the entry and returns it, so the smart pointer still holds the actor while
    // the renderer drops it. An unknown id yields null and leaves the renderer alone.
    if (vtkSmartPointer<vtkImageSlice> actor = actors.take(segmentationId)) renderer->RemoveViewProp(actor);
    images.remove(segmentationId);
}

void addOverlayActors(vtkRenderer* renderer, const OverlayActorMap& actors)
{
    if (!renderer) return;
    for (const vtkSmartPointer<vtkImageSlice>& actor : actors) {
        if (actor) renderer->AddViewProp(actor);
    }
}

void clearOverlays(vtkRenderer* renderer, OverlayActorMap& actors, OverlayImageMap& images)
{
    if (renderer) {
        // std::as_const keeps the range-for from detaching the implicitly shared hash just to
        // iterate it.
        for (const vtkSmartPointer<vtkImageSlice>& actor : std::as_const(actors)) {
            if (actor) renderer->RemoveViewProp(actor);
        }
    }
    // Both maps are emptied even when there is no renderer.
    actors.clear();
    images.clear();
}

} // namespace render::core::labelmap
