/*
 * Keeps a process-wide map from segmentation id to the volume id and grid remembered when its
 * labelmap was bound. labelmapGrid prefers the grid of the volume still in the cache. It falls
 * back to the remembered grid only when that grid was taken from the same volume id. Either grid
 * is returned only when its dimensions match the ones asked for.
 */
#include "services/segmentation/SegmentationLabelmapGrid.h"

#include "render/cache/IImageVolumeCache.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <QHash>

#include <algorithm>

namespace services {
namespace {

struct BoundGrid {
    QString volumeId;
    nifti::VolumeGrid grid;
};

QHash<QString, BoundGrid>& boundGrids()
{
    // A function-local static, created on first use and shared by every call; insert replaces an
    // earlier entry for the same id.
    static QHash<QString, BoundGrid> grids;
    return grids;
}

} // namespace

nifti::VolumeGrid volumeGridOf(const render::cache::IImageVolume& volume)
{
    nifti::VolumeGrid grid;
    std::copy_n(volume.dimensions, 3, grid.dimensions.begin());
    std::copy_n(volume.spacing, 3, grid.spacing.begin());
    std::copy_n(volume.origin, 3, grid.origin.begin());
    // The direction is copied as nine values, a 3 x 3 matrix.
    std::copy_n(volume.direction, 9, grid.direction.begin());
    return grid;
}

void rememberLabelmapGrid(const QString& segmentationId, const render::cache::IImageVolume& volume)
{
    boundGrids().insert(segmentationId, {volume.volumeId, volumeGridOf(volume)});
}

void forgetLabelmapGrid(const QString& segmentationId)
{
    boundGrids().remove(segmentationId);
}

std::optional<nifti::VolumeGrid> labelmapGrid(const QString& segmentationId, const std::array<int, 3>& dimensions)
{
    const render::tools::stateManagement::segmentation::VolumeLabelmapData* labelmap =
        render::tools::stateManagement::segmentation::SegmentationStateManager::instance().volumeLabelmapData(
            segmentationId);
    if (labelmap == nullptr || labelmap->referencedVolumeId.isEmpty()) return std::nullopt;
    std::optional<nifti::VolumeGrid> grid;
    if (const std::optional<render::cache::IImageVolume> volume =
            render::cache::IImageVolumeCache::instance()->getVolume(labelmap->referencedVolumeId)) {
        grid = volumeGridOf(*volume);
    } else {
        const auto bound = boundGrids().constFind(segmentationId);
        // A remembered grid of a different volume id is ignored, so a grid left over from an
        // earlier binding is not used.
        if (bound != boundGrids().cend() && bound->volumeId == labelmap->referencedVolumeId) grid = bound->grid;
    }
    // The size check covers both sources: a grid of 512 x 512 x 300 asked for as 512 x 512 x 301
    // gives none.
    if (!grid || grid->dimensions != dimensions) return std::nullopt;
    return grid;
}

} // namespace services
