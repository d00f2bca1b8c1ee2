#pragma once

#include <QList>

#include <memory>

class vtkImageData;

namespace render::core::labelmap {

// Label values shared between a segmentation's owner and the overlays that show them: one
// list, owned jointly, never copied.
using LabelmapStorage = std::shared_ptr<const QList<int>>;

// Makes the list the point scalars of `image` without copying the voxels: the new
// one-component int array reads the list's buffer and the image holds a share of the list
// object itself (not a second QList), so the owner's writes stay in place, with no
// copy-on-write, and show at the next render.
void bindLabelmapScalars(vtkImageData* image, LabelmapStorage storage);

// Checks the binding against the bound list before the image is read: when the list now
// lives in another buffer (reassigned, reallocated or detached by its owner) the new buffer
// is bound. False when the list no longer holds the image's voxel count, or nothing was
// bound here: the image must not be drawn then.
bool refreshLabelmapBinding(vtkImageData* image);

// The list whose buffer the image's scalars read, or null when they were not bound here.
const QList<int>* boundLabelmapScalars(vtkImageData* image);
// The shared list bound to the image, or null.
LabelmapStorage boundLabelmapStorage(vtkImageData* image);

} // namespace render::core::labelmap
