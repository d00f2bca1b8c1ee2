// Labelmap overlay operations of the stack viewport.

#include "render/core/labelmap/StackLabelmapOverlays.h"
#include "render/core/stack/StackViewport.h"

#include <vtkImageData.h>
#include <vtkImageSlice.h>
#include <vtkRenderer.h>

namespace render::core {

namespace {

// A short-lived view built for one call. Its references make every change land in the viewport's
// own maps.
labelmap::StackLabelmapOverlays overlaysOf(QHash<QString, vtkSmartPointer<vtkImageSlice>>& actors,
                                           QHash<QString, vtkSmartPointer<vtkImageData>>& images,
                                           vtkRenderer* renderer, vtkImageData* shown)
{
    return labelmap::StackLabelmapOverlays{actors, images, renderer, shown};
}

} // namespace

void StackViewport::upsertLabelmapOverlayActor(const QString& segmentationId, const LabelmapOverlayImage& image)
{
    // The displayed imageData is passed as the shown image. While it is null, upsert changes
    // nothing.
    overlaysOf(overlayActors, overlayImages, renderer, imageData).upsert(segmentationId, image);
}

bool StackViewport::hasLabelmapOverlayActor(const QString& segmentationId) const
{
    // Needs only the actor map, so no view is built.
    return labelmap::hasOverlayActor(overlayActors, segmentationId);
}

// The list of modified indices is ignored: updateData always copies the whole plane.
void StackViewport::updateLabelmapOverlayActorData(const QString& segmentationId, const QList<int>& scalars,
                                                   const QList<int>&)
{
    overlaysOf(overlayActors, overlayImages, renderer, imageData).updateData(segmentationId, scalars);
}

void StackViewport::updateLabelmapOverlayActorColorTable(const QString& segmentationId,
                                                         const QList<std::array<double, 4>>& colorTable)
{
    overlaysOf(overlayActors, overlayImages, renderer, imageData).updateColorTable(segmentationId, colorTable);
}

void StackViewport::removeLabelmapOverlayActor(const QString& segmentationId)
{
    overlaysOf(overlayActors, overlayImages, renderer, imageData).remove(segmentationId);
}

void StackViewport::addLabelmapOverlayActorsToRenderer()
{
    overlaysOf(overlayActors, overlayImages, renderer, imageData).addAllToRenderer();
}

void StackViewport::clearLabelmapOverlayActors()
{
    overlaysOf(overlayActors, overlayImages, renderer, imageData).clear();
}

// Returns raw pointers that stay owned by the maps. An unknown id gives null, and a later remove
// or clear can free the object.
vtkImageSlice* StackViewport::labelmapOverlayActor(const QString& segmentationId) const
{
    return overlayActors.value(segmentationId);
}

vtkImageData* StackViewport::labelmapOverlayImage(const QString& segmentationId) const
{
    return overlayImages.value(segmentationId);
}

} // namespace render::core
