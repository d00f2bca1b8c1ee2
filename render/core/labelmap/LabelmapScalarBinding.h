#pragma once

#include <QList>

#include <memory>

class vtkImageData;

namespace render::core::labelmap {

// Makes `values` the point scalars of `image` without copying the voxels: the new
// one-component int array reads the list's buffer and holds a shared copy of the list
// (implicit sharing), so the buffer stays valid for as long as the array exists. A caller
// that edits or frees its own list afterwards detaches from it and never changes or
// invalidates what the overlay shows.
void bindLabelmapScalars(vtkImageData* image, const QList<int>& values);

// Makes the list held by `storage` the point scalars of `image` without copying and without
// taking a second reference to the list's buffer, so the owner keeps writing into its list in
// place (no copy-on-write) and the overlay shows the writes. The image keeps `storage` alive.
void bindSharedLabelmapScalars(vtkImageData* image, std::shared_ptr<const QList<int>> storage);

// When `image` reads `values` itself (bound by bindSharedLabelmapScalars): points the scalars
// at the list's current buffer (the list may have moved it), marks them modified and returns
// true. False for any other list, or when the value count no longer matches the scalars.
bool refreshSharedLabelmapScalars(vtkImageData* image, const QList<int>& values);

// The list whose buffer the image's scalars read, or null when they were not bound here.
const QList<int>* boundLabelmapScalars(vtkImageData* image);

} // namespace render::core::labelmap
