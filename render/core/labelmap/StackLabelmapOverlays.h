#pragma once

#include "render/core/Viewport.h"
#include "render/core/labelmap/LabelmapOverlayActors.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vtkSmartPointer.h>

#include <array>

class vtkImageData;
class vtkImageSlice;
class vtkRenderer;

namespace render::core::labelmap {

// The labelmap overlays of a stack viewport: one 2D label image and slice actor per
// segmentation, laid exactly on the image on screen. The maps belong to the viewport.
struct StackLabelmapOverlays {
    OverlayActorMap& actors;
    OverlayImageMap& images;
    vtkRenderer* renderer = nullptr;
    vtkImageData* shownImage = nullptr; // null when no image is on screen

    // Copies the plane of labels (dimensions w x h x 1, w x h values) into the overlay.
    void upsert(const QString& segmentationId, const Viewport::LabelmapOverlayImage& image);
    bool has(const QString& segmentationId) const;
    // Copies a whole plane again; the modified indices are not needed for that.
    void updateData(const QString& segmentationId, const QList<int>& scalars);
    void updateColorTable(const QString& segmentationId, const QList<std::array<double, 4>>& colorTable);
    void remove(const QString& segmentationId);
    void addAllToRenderer();
    void clear();
};

} // namespace render::core::labelmap
