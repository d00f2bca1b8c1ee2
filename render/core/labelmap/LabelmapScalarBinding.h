#pragma once

#include <QList>

class vtkImageData;

namespace render::core::labelmap {

// Makes `values` the point scalars of `image` without copying the voxels: the new
// one-component int array reads the list's buffer and holds a shared copy of the list
// (implicit sharing), so the buffer stays valid for as long as the array exists. A caller
// that edits or frees its own list afterwards detaches from it and never changes or
// invalidates what the overlay shows.
void bindLabelmapScalars(vtkImageData* image, const QList<int>& values);

// The list whose buffer the image's scalars read, or null when they were not bound here.
const QList<int>* boundLabelmapScalars(vtkImageData* image);

} // namespace render::core::labelmap
