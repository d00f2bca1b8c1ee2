#pragma once

#include <QHash>
#include <QString>

#include <vtkSmartPointer.h>

class vtkImageData;
class vtkImageSlice;
class vtkRenderer;

namespace render::core::labelmap {

// A viewport's labelmap overlays: one slice actor and one label image per segmentation id.
using OverlayActorMap = QHash<QString, vtkSmartPointer<vtkImageSlice>>;
using OverlayImageMap = QHash<QString, vtkSmartPointer<vtkImageData>>;

bool hasOverlayActor(const OverlayActorMap& actors, const QString& segmentationId);

// Takes the segmentation's actor out of the renderer and forgets actor and image; nothing
// happens without a renderer or an id.
void removeOverlay(vtkRenderer* renderer, OverlayActorMap& actors, OverlayImageMap& images,
                   const QString& segmentationId);

// Puts every overlay actor (back) into the renderer.
void addOverlayActors(vtkRenderer* renderer, const OverlayActorMap& actors);

// Takes every overlay actor out of the renderer (when there is one) and forgets them all.
void clearOverlays(vtkRenderer* renderer, OverlayActorMap& actors, OverlayImageMap& images);

} // namespace render::core::labelmap
