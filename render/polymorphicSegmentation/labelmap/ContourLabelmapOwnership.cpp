/*
 * Keeps a process-wide table, keyed by segmentation id, recording which labelmap storage the
 * voxels were drawn into (as a weak pointer), its dimensions, and the voxel list.
 * setContourOwnedVoxels first drops entries whose storage has been freed. It then stores the
 * voxels against the segmentation's current labelmap, or removes the entry when there is no
 * labelmap or no voxel. contourOwnedVoxels returns the voxels only if the manager still reports a
 * labelmap with the same dimensions and the same storage object. Otherwise it erases the entry and
 * returns empty, so stale ownership is discarded lazily on read.
 */
#include "render/polymorphicSegmentation/labelmap/ContourLabelmapOwnership.h"

#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <QHash>

#include <memory>

namespace render::polymorphicSegmentation::labelmap {

namespace {

namespace state = render::tools::stateManagement::segmentation;

struct Ownership {
    // The stored labelmap the voxels were drawn into; a removed or replaced segmentation
    // object leaves this expired or pointing elsewhere.
    std::weak_ptr<QList<int>> labels;
    std::array<int, 3> dimensions{0, 0, 0};
    QList<ContourOwnedVoxel> voxels;
};

QHash<QString, Ownership>& ownerships()
{
    // A function-local static is built on first use and shared by all callers without any lock.
    static QHash<QString, Ownership> table;
    return table;
}

bool sameLabelmap(const std::weak_ptr<QList<int>>& recorded, const std::shared_ptr<QList<int>>& current)
{
    // owner_before being false both ways means the same control block, so this compares ownership,
    // not pointer values. The expired check first keeps a freed storage from ever matching.
    return current && !recorded.expired() && !recorded.owner_before(current) && !current.owner_before(recorded);
}

} // namespace

QList<ContourOwnedVoxel> contourOwnedVoxels(const QString& segmentationId)
{
    auto it = ownerships().find(segmentationId);
    if (it == ownerships().end()) return {};
    const state::SegmentationStateManager& manager = state::SegmentationStateManager::instance();
    const state::VolumeLabelmapData* labelmap = manager.volumeLabelmapData(segmentationId);
    // A resize with the same storage object still fails, because the dimensions differ.
    if (!labelmap || labelmap->dimensions != it->dimensions ||
        !sameLabelmap(it->labels, manager.volumeLabelmapScalarStorage(segmentationId))) {
        ownerships().erase(it);
        return {};
    }
    return it->voxels;
}

void setContourOwnedVoxels(const QString& segmentationId, QList<ContourOwnedVoxel> voxels)
{
    // Drop what removed segmentations left behind.
    ownerships().removeIf([](const auto& entry) { return entry.value().labels.expired(); });
    const state::SegmentationStateManager& manager = state::SegmentationStateManager::instance();
    const state::VolumeLabelmapData* labelmap = manager.volumeLabelmapData(segmentationId);
    std::shared_ptr<QList<int>> labels = manager.volumeLabelmapScalarStorage(segmentationId);
    // An empty voxel list erases the entry instead of storing it, so reads then return empty.
    if (!labelmap || !labels || voxels.isEmpty()) {
        ownerships().remove(segmentationId);
        return;
    }
    // insert replaces any earlier entry for this id.
    ownerships().insert(segmentationId, Ownership{labels, labelmap->dimensions, std::move(voxels)});
}

} // namespace render::polymorphicSegmentation::labelmap
