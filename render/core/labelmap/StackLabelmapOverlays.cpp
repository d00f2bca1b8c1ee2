/*
 * Keeps one 2D label image and one slice actor per segmentation for a stack viewport, drawn over
 * the image on screen. upsert creates or resizes the image, copies into it the shown image's
 * geometry and the labels, then creates or rewires the actor. Data and colour updates only touch
 * what upsert stored, and removal and clearing go through the shared map helpers. The struct holds
 * references to the caller's maps, so every call changes the caller's own maps.
 */
#include "render/core/labelmap/StackLabelmapOverlays.h"

#include "render/core/labelmap/LabelmapColorTable.h"
#include "render/core/labelmap/LabelmapOverlayActors.h"

#include <vtkImageData.h>
#include <vtkImageSlice.h>
#include <vtkImageSliceMapper.h>
#include <vtkIntArray.h>
#include <vtkMatrix3x3.h>
#include <vtkPointData.h>
#include <vtkRenderer.h>

#include <algorithm>

namespace render::core::labelmap {

namespace {

// Spacing, origin and direction come from the shown image, so label (i, j) lands on pixel (i, j).
// The extent is not touched.
void copyGeometry(vtkImageData* from, vtkImageData* to)
{
    if (!from || !to) return;
    to->SetSpacing(from->GetSpacing());
    to->SetOrigin(from->GetOrigin());
    if (from->GetDirectionMatrix()) to->SetDirectionMatrix(from->GetDirectionMatrix());
}

void copyPlane(vtkImageData* overlay, const QList<int>& values)
{
    auto* scalars = vtkIntArray::SafeDownCast(overlay->GetPointData()->GetScalars());
    // Copies only into an int array of exactly the plane's size; otherwise the overlay keeps its
    // old labels.
    if (!scalars || scalars->GetNumberOfTuples() != values.size()) return;
    // The values are copied into the overlay's own buffer, so later edits to the list show only
    // after the next copy.
    std::copy(values.constBegin(), values.constEnd(), scalars->GetPointer(0));
    // Marking both the array and the image as modified makes the mapper read the new values at the
    // next render.
    scalars->Modified();
    overlay->Modified();
}

} // namespace

void StackLabelmapOverlays::upsert(const QString& segmentationId, const Viewport::LabelmapOverlayImage& image)
{
    if (segmentationId.isEmpty() || !renderer || !shownImage) return;
    const auto [w, h, d] = image.dimensions;
    // Only a single plane is accepted: depth must be 1.
    if (w <= 0 || h <= 0 || d != 1) return;
    // A value count other than w*h is refused before anything changes. For example, 255 values for
    // a 16 x 16 plane.
    if (!image.scalars || image.scalars->size() != static_cast<qint64>(w) * h) return;

    vtkSmartPointer<vtkImageData> overlay = images.value(segmentationId);
    int dims[3] = {0, 0, 0};
    if (overlay) overlay->GetDimensions(dims);
    // The stored image is reused while its size matches. Otherwise a new w x h x 1 int image
    // replaces it in the map, and the actor is pointed at it below.
    if (!overlay || dims[0] != w || dims[1] != h || dims[2] != 1) {
        overlay = vtkSmartPointer<vtkImageData>::New();
        overlay->SetExtent(0, w - 1, 0, h - 1, 0, 0);
        overlay->AllocateScalars(VTK_INT, 1);
        images.insert(segmentationId, overlay);
    }
    copyGeometry(shownImage, overlay);
    copyPlane(overlay, *image.scalars);

    vtkSmartPointer<vtkImageSlice> actor = actors.value(segmentationId);
    if (actor) {
        // An existing actor is pointed at the possibly new image. A mapper of another type is left
        // as it is.
        if (auto* mapper = vtkImageSliceMapper::SafeDownCast(actor->GetMapper())) {
            mapper->SetInputData(overlay);
            mapper->Modified();
        }
    } else {
        auto mapper = vtkSmartPointer<vtkImageSliceMapper>::New();
        mapper->SetInputData(overlay);
        // Slice 0 across orientation 2, the z axis, is the overlay's only plane.
        mapper->SetSliceNumber(0);
        mapper->SetOrientation(2);
        actor = vtkSmartPointer<vtkImageSlice>::New();
        actor->SetMapper(mapper);
        actors.insert(segmentationId, actor);
        // Only a new actor is added to the renderer; a reused one is already there.
        renderer->AddViewProp(actor);
    }
    // Every upsert installs a new lookup table from the given colours.
    applyLabelmapImageProperty(actor, image.colorTable);
    actor->Modified();
}

bool StackLabelmapOverlays::has(const QString& segmentationId) const
{
    return hasOverlayActor(actors, segmentationId);
}

void StackLabelmapOverlays::updateData(const QString& segmentationId, const QList<int>& scalars)
{
    if (segmentationId.isEmpty() || scalars.isEmpty()) return;
    vtkImageData* overlay = images.value(segmentationId);
    if (!overlay) return;
    int dims[3] = {0, 0, 0};
    overlay->GetDimensions(dims);
    // The update must match the stored plane size exactly; a change of size has to go through
    // upsert.
    if (dims[2] != 1 || scalars.size() != static_cast<qint64>(dims[0]) * dims[1]) return;
    // Geometry is taken again in case the shown image has changed. With no image shown, the old
    // geometry stays.
    if (shownImage) copyGeometry(shownImage, overlay);
    copyPlane(overlay, scalars);
    if (vtkImageSlice* actor = actors.value(segmentationId)) actor->Modified();
}

void StackLabelmapOverlays::updateColorTable(const QString& segmentationId,
                                             const QList<std::array<double, 4>>& colorTable)
{
    if (segmentationId.isEmpty()) return;
    vtkImageSlice* actor = actors.value(segmentationId);
    if (!actor) return;
    applyLabelmapImageProperty(actor, colorTable);
    actor->Modified();
}

void StackLabelmapOverlays::remove(const QString& segmentationId)
{
    removeOverlay(renderer, actors, images, segmentationId);
}

void StackLabelmapOverlays::addAllToRenderer()
{
    addOverlayActors(renderer, actors);
}

void StackLabelmapOverlays::clear()
{
    clearOverlays(renderer, actors, images);
}

} // namespace render::core::labelmap
