/*
 * Keeps a process-wide map, guarded by a mutex, from image id to a slice of a ScalarSlab.
 * placeSlices fills it, and allocateSliceScalars reads it when a frame is decoded so that the
 * image's scalars go straight into that slice. forgetSlicePlacements removes the entries of one
 * slab.
 */
#include "render/cache/SlicePlacement.h"

#include "render/cache/ScalarBuffers.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>

namespace render::cache {
namespace {

struct Placement {
    // Held weakly, so a placement never keeps a slab alive; once the slab is gone, lookups fall
    // back to memory of the image's own.
    std::weak_ptr<ScalarSlab> slab;
    int index = 0;
};

struct Placements {
    QMutex mutex;
    QHash<QString, Placement> byId;
};

Placements& placements()
{
    static Placements instance;
    return instance;
}

} // namespace

void placeSlices(const QList<QString>& sortedImageIds, const std::shared_ptr<ScalarSlab>& slab)
{
    if (!slab) return;
    Placements& p = placements();
    QMutexLocker locker(&p.mutex);
    // Ids past the slab's slice count get no placement: 12 ids over 10 slices place only the first
    // 10.
    for (int k = 0; k < sortedImageIds.size() && k < slab->sliceCount(); ++k)
        p.byId.insert(sortedImageIds.at(k), Placement{slab, k});
}

void forgetSlicePlacements(const std::shared_ptr<ScalarSlab>& slab)
{
    if (!slab) return;
    Placements& p = placements();
    QMutexLocker locker(&p.mutex);
    for (auto it = p.byId.begin(); it != p.byId.end();) {
        const std::shared_ptr<ScalarSlab> placed = it->slab.lock();
        // Entries whose slab has already gone are removed as well.
        if (!placed || placed == slab) {
            it = p.byId.erase(it);
        } else {
            ++it;
        }
    }
}

bool allocateSliceScalars(vtkImageData* image, int vtkType, int components, const QString& imageId)
{
    std::shared_ptr<ScalarSlab> slab;
    int index = 0;
    {
        Placements& p = placements();
        QMutexLocker locker(&p.mutex);
        const auto it = p.byId.constFind(imageId);
        if (it != p.byId.constEnd()) {
            slab = it->slab.lock();
            index = it->index;
        }
    }
    if (slab) {
        int dims[3] = {0, 0, 0};
        image->GetDimensions(dims);
        // Only single-plane images fit a slice. The first frame that sets the layout fixes it, and
        // a frame with another layout gets memory of its own below.
        if (dims[2] == 1 && slab->setLayout(vtkType, components, vtkIdType(dims[0]) * dims[1])) {
            if (vtkSmartPointer<vtkDataArray> scalars = slab->sliceArray(index)) {
                image->GetPointData()->SetScalars(scalars);
                return true;
            }
        }
    }
    return allocateImageScalars(image, vtkType, components);
}

} // namespace render::cache
