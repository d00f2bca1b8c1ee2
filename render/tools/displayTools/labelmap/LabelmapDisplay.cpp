#include "render/tools/displayTools/labelmap/LabelmapDisplay.h"

#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/displayTools/labelmap/LabelmapOverlayImages.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <QHash>

#include <vtkImageData.h>

#include <memory>

namespace render::tools::displayTools::labelmap {

namespace segmentation = render::tools::stateManagement::segmentation;
using render::core::StackViewport;
using render::core::Viewport;
using render::core::VolumeViewport;

namespace {

// The label storage each volume overlay was given, per viewport and segmentation. When the
// manager replaced a segmentation's labels (a whole update, other dimensions), the overlay is
// bound again instead of being told about slices of labels it does not read.
QHash<QString, QHash<QString, std::weak_ptr<QList<int>>>>& boundStorage()
{
    static QHash<QString, QHash<QString, std::weak_ptr<QList<int>>>> bindings;
    return bindings;
}

bool isBoundTo(const Viewport& viewport, const QString& segmentationId, const std::shared_ptr<QList<int>>& storage)
{
    const std::shared_ptr<QList<int>> bound = boundStorage().value(viewport.id()).value(segmentationId).lock();
    return bound && bound == storage;
}

void forgetBinding(const Viewport& viewport, const QString& segmentationId)
{
    const auto it = boundStorage().find(viewport.id());
    if (it == boundStorage().end()) return;
    it->remove(segmentationId);
    if (it->isEmpty()) boundStorage().erase(it);
}

void removeOverlay(Viewport& viewport, const QString& segmentationId)
{
    viewport.removeLabelmapOverlayActor(segmentationId);
    forgetBinding(viewport, segmentationId);
}

bool upsertVolumeOverlay(VolumeViewport& viewport, const segmentation::SegmentationRepresentation& representation)
{
    const std::optional<Viewport::LabelmapOverlayImage> image = buildVolumeOverlayImage(representation);
    if (!image) return false;
    viewport.upsertLabelmapOverlayActor(representation.segmentationId, *image);
    boundStorage()[viewport.id()].insert(representation.segmentationId, image->scalarStorage);
    return true;
}

bool hasVolumeLabelmap(const QString& segmentationId)
{
    return segmentation::SegmentationStateManager::instance().volumeLabelmapData(segmentationId) != nullptr;
}

// Exactly one label per voxel of the volume labelmap.
bool fillsDimensions(const QString& segmentationId)
{
    const segmentation::VolumeLabelmapData* labelmap =
        segmentation::SegmentationStateManager::instance().volumeLabelmapData(segmentationId);
    if (!labelmap) return false;
    const qint64 voxelCount = segmentation::labelmapVoxelCount(labelmap->dimensions);
    return voxelCount > 0 && labelmap->scalarData.size() == voxelCount;
}

// A volume overlay bound to the stored labels reads them in place, so it is re-pointed at the
// list's current buffer before it is drawn again (a write to a list that someone else shares,
// or a wholesale assignment, moves the buffer). Labels that no longer fill the overlay must
// not be read at all: that overlay goes.
enum class BoundOverlay { NotBound, Refreshed, Removed };

BoundOverlay refreshBoundOverlay(VolumeViewport& viewport, const QString& segmentationId,
                                 const QList<int>& modifiedSlices)
{
    const std::shared_ptr<QList<int>> storage =
        segmentation::SegmentationStateManager::instance().volumeLabelmapScalarStorage(segmentationId);
    if (!isBoundTo(viewport, segmentationId, storage)) return BoundOverlay::NotBound;
    if (!fillsDimensions(segmentationId)) {
        removeOverlay(viewport, segmentationId);
        return BoundOverlay::Removed;
    }
    viewport.updateLabelmapOverlayActorData(segmentationId, *storage, modifiedSlices);
    return BoundOverlay::Refreshed;
}

} // namespace

void releaseUnrepresentedOverlays()
{
    const segmentation::SegmentationStateManager& manager = segmentation::SegmentationStateManager::instance();
    render::core::RenderingEngine* engine = render::core::RenderingEngine::instance();
    const auto bindings = boundStorage(); // a copy: entries are forgotten below
    for (auto viewportIt = bindings.cbegin(); viewportIt != bindings.cend(); ++viewportIt) {
        VolumeViewport* viewport = engine->getVolumeViewport(viewportIt.key());
        for (auto it = viewportIt->cbegin(); it != viewportIt->cend(); ++it) {
            const QString& segmentationId = it.key();
            if (manager.getSegmentationRepresentation(viewportIt.key(), segmentationId,
                                                      segmentation::SegmentationRepresentationType::Labelmap)) {
                continue;
            }
            const std::shared_ptr<QList<int>> bound = it.value().lock();
            if (viewport && viewport->hasLabelmapOverlayActor(segmentationId)) {
                int dims[3] = {0, 0, 0};
                if (vtkImageData* overlay = viewport->labelmapOverlayImage(segmentationId))
                    overlay->GetDimensions(dims);
                if (bound && bound->size() == qint64(dims[0]) * dims[1] * dims[2]) {
                    // A list object of its own sharing the buffer: the overlay keeps these
                    // labels alive and unchanged; the next write to the stored list copies them.
                    viewport->updateLabelmapOverlayActorData(segmentationId, QList<int>(*bound), {});
                } else {
                    viewport->removeLabelmapOverlayActor(segmentationId); // nothing safe to show
                }
            }
            auto entry = boundStorage().find(viewportIt.key());
            if (entry != boundStorage().end()) {
                entry->remove(segmentationId);
                if (entry->isEmpty()) boundStorage().erase(entry);
            }
        }
    }
}

bool render(Viewport& viewport, const segmentation::SegmentationRepresentation& representation)
{
    const QString& segmentationId = representation.segmentationId;
    auto* stack = dynamic_cast<StackViewport*>(&viewport);
    auto* volume = dynamic_cast<VolumeViewport*>(&viewport);
    if ((!stack && !volume) || !representation.visible) {
        removeOverlay(viewport, segmentationId);
        return false;
    }
    if (stack) {
        const std::optional<Viewport::LabelmapOverlayImage> image = buildStackOverlayImage(*stack, representation);
        if (!image) {
            removeOverlay(viewport, segmentationId);
            return false;
        }
        if (stack->hasLabelmapOverlayActor(segmentationId)) {
            stack->updateLabelmapOverlayActorData(segmentationId, *image->scalars, {});
            stack->updateLabelmapOverlayActorColorTable(segmentationId, image->colorTable);
        } else {
            stack->upsertLabelmapOverlayActor(segmentationId, *image);
        }
        return true;
    }
    if (!hasVolumeLabelmap(segmentationId)) {
        removeOverlay(viewport, segmentationId);
        return false;
    }
    if (volume->hasLabelmapOverlayActor(segmentationId)) {
        // New labels reach the overlay through updateRepresentationData; here the colours are
        // refreshed, after making sure the overlay reads the stored labels where they are now.
        // Labels replaced in the manager are bound again.
        switch (refreshBoundOverlay(*volume, segmentationId, {})) {
        case BoundOverlay::Removed:
            return false;
        case BoundOverlay::NotBound:
            if (upsertVolumeOverlay(*volume, representation)) return true;
            break;
        case BoundOverlay::Refreshed:
            break;
        }
        volume->updateLabelmapOverlayActorColorTable(segmentationId, buildOverlayColorTable(representation));
        return true;
    }
    if (upsertVolumeOverlay(*volume, representation)) return true;
    removeOverlay(viewport, segmentationId);
    return false;
}

bool updateRepresentationData(Viewport& viewport, const segmentation::SegmentationRepresentation& representation,
                              const QList<int>& modifiedSlices)
{
    if (!representation.visible) return false;
    const QString& segmentationId = representation.segmentationId;
    if (auto* stack = dynamic_cast<StackViewport*>(&viewport)) {
        const std::optional<Viewport::LabelmapOverlayImage> image = buildStackOverlayImage(*stack, representation);
        if (!image) return false;
        if (stack->hasLabelmapOverlayActor(segmentationId)) {
            stack->updateLabelmapOverlayActorData(segmentationId, *image->scalars, {});
        } else {
            stack->upsertLabelmapOverlayActor(segmentationId, *image);
        }
        return true;
    }
    auto* volume = dynamic_cast<VolumeViewport*>(&viewport);
    if (!volume) return false;
    if (!volume->hasLabelmapOverlayActor(segmentationId)) return upsertVolumeOverlay(*volume, representation);
    switch (refreshBoundOverlay(*volume, segmentationId, modifiedSlices)) {
    case BoundOverlay::Refreshed:
        return true;
    case BoundOverlay::Removed:
        return false;
    case BoundOverlay::NotBound:
        break;
    }
    // Labels replaced in the manager (or an overlay made elsewhere): bind the stored ones.
    return upsertVolumeOverlay(*volume, representation);
}

void removeRepresentation(Viewport& viewport, const QString& segmentationId)
{
    removeOverlay(viewport, segmentationId);
}

} // namespace render::tools::displayTools::labelmap
