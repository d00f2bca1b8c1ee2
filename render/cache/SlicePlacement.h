#pragma once

#include <QList>
#include <QString>

#include <memory>

class vtkImageData;

namespace render::cache {

class ScalarSlab;

// Where decoded frames of a volume being built go: each image id is given a slice of the
// volume's slab, so that its image is decoded straight into the volume's memory and the
// image and the volume share it.

// Gives `sortedImageIds[k]` slice k of `slab` (replacing an earlier placement of the id).
void placeSlices(const QList<QString>& sortedImageIds, const std::shared_ptr<ScalarSlab>& slab);
// Forgets every placement into `slab`.
void forgetSlicePlacements(const std::shared_ptr<ScalarSlab>& slab);

// Allocates the scalars of a decoded frame's image (its extent set): in its placed slice
// when the id has one and the slab's layout is this image's, else memory of its own. False
// when no memory could be had.
bool allocateSliceScalars(vtkImageData* image, int vtkType, int components, const QString& imageId);

} // namespace render::cache
