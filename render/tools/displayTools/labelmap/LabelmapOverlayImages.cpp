/*
 * Builds what a labelmap overlay is given from the segmentation state manager: a colour table with
 * display alphas, a plane of labels for a stack viewport, and the whole label volume for a volume
 * viewport. A stack plane comes from the first stack label image linked to the viewport's current
 * image. It also draws on the slice of the volume labelmap found by the image's position in the
 * referenced cached volume; merged planes are copied into storage the image owns. The volume image
 * points at the manager's own shared label list instead of copying it.
 */
#include "render/tools/displayTools/labelmap/LabelmapOverlayImages.h"

#include "render/cache/IImageVolumeCache.h"
#include "render/core/stack/StackViewport.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <algorithm>
#include <cmath>

namespace render::tools::displayTools::labelmap {

namespace segmentation = render::tools::stateManagement::segmentation;
using render::core::Viewport;

namespace {

// x * y labels of slice k, row j and column i at j * x + i.
QList<int> copySlice(const QList<int>& labels, const std::array<int, 3>& dimensions, int k)
{
    // 64-bit so large planes do not overflow int: dimensions {512, 512, 100} and k = 3 give start
    // 786432 and copy 262144 labels. The caller has already checked k and the list length.
    const qint64 planeSize = qint64(dimensions[0]) * dimensions[1];
    const qint64 start = planeSize * k;
    return QList<int>(labels.constBegin() + start, labels.constBegin() + start + planeSize);
}

Viewport::LabelmapOverlayImage ownedImage(int width, int height, QList<int> labels, ColorLUT colorTable)
{
    Viewport::LabelmapOverlayImage image;
    image.dimensions = {width, height, 1};
    image.scalarStorage = std::make_shared<QList<int>>(std::move(labels));
    // scalars points into the heap list that scalarStorage owns, so copies of the image keep a
    // valid pointer as long as one of them holds the storage.
    image.scalars = image.scalarStorage.get();
    image.colorTable = std::move(colorTable);
    return image;
}

} // namespace

ColorLUT buildOverlayColorTable(const SegmentationRepresentation& representation)
{
    ColorLUT table = segmentation::SegmentationStateManager::instance()
                         .getColorLUT(representation.colorLUTIndex)
                         .value_or(ColorLUT{});
    const double factor = representation.active ? 0.5 : 0.4;
    for (qsizetype i = 0; i < table.size(); ++i) {
        double& alpha = table[i][3];
        const auto state = representation.segmentStates.constFind(static_cast<int>(i));
        // Only a segment listed as false is hidden; one missing from segmentStates is shown.
        const bool hidden = state != representation.segmentStates.constEnd() && !state.value();
        // A non-finite alpha becomes 0; otherwise 1.0 when active gives 0.5, and 1.4 when inactive
        // is clamped to 1 and gives 0.4.
        alpha = hidden || !std::isfinite(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0) * factor;
    }
    if (!table.isEmpty()) table[0][3] = 0.0;
    return table;
}

int referencedSliceIndex(const QString& referencedVolumeId, const QString& imageId)
{
    if (referencedVolumeId.isEmpty() || imageId.isEmpty()) return -1;
    const std::optional<render::cache::IImageVolume> volume =
        render::cache::IImageVolumeCache::instance()->getVolume(referencedVolumeId);
    if (!volume) return -1;
    // indexOf gives -1 when the image is not among the volume's ids.
    return static_cast<int>(volume->imageIds.indexOf(imageId));
}

std::optional<Viewport::LabelmapOverlayImage> buildStackOverlayImage(const render::core::StackViewport& viewport,
                                                                     const SegmentationRepresentation& representation)
{
    const QString imageId = viewport.currentImageId();
    if (imageId.isEmpty()) return std::nullopt;
    const segmentation::SegmentationStateManager& manager = segmentation::SegmentationStateManager::instance();
    const QString& segmentationId = representation.segmentationId;

    // The stack label image linked to the current image.
    const QList<int>* stackLabels = nullptr;
    int width = 0;
    int height = 0;
    const QList<QString> labelmapImageIds = manager.getLabelmapImageIdsForImageId(segmentationId, imageId);
    if (!labelmapImageIds.isEmpty()) {
        const segmentation::StackLabelmapData* stack = manager.stackLabelmapData(segmentationId);
        // Only the first linked labelmap image is used.
        const QList<int>* labels = manager.stackLabelmapScalarData(segmentationId, labelmapImageIds.first());
        if (stack && labels && !labels->isEmpty() && stack->rows >= 1 && stack->columns >= 1) {
            stackLabels = labels;
            width = stack->columns;
            height = stack->rows;
        }
    }

    // The slice of the volume labelmap that the current image belongs to.
    std::optional<QList<int>> merged;
    if (const segmentation::VolumeLabelmapData* volume = manager.volumeLabelmapData(segmentationId)) {
        const std::array<int, 3>& d = volume->dimensions;
        const int k = referencedSliceIndex(volume->referencedVolumeId, imageId);
        const qint64 voxelCount = segmentation::labelmapVoxelCount(d);
        // The slice is taken only when k is within the depth and the stored labels cover every
        // voxel.
        if (k >= 0 && k < d[2] && voxelCount > 0 && volume->scalarData.size() >= voxelCount) {
            QList<int> slice = copySlice(volume->scalarData, d, k);
            if (!stackLabels) {
                merged = std::move(slice);
                width = d[0];
                height = d[1];
            } else if (stackLabels->size() == slice.size()) {
                QList<int> combined = *stackLabels;
                for (qsizetype i = 0; i < slice.size(); ++i) {
                    // Only positive slice labels overwrite: stack 2 under slice 0 stays 2, under
                    // slice 5 becomes 5.
                    if (slice.at(i) > 0) combined[i] = slice.at(i);
                }
                merged = std::move(combined);
            }
            // Stack labels of another size are shown alone.
        }
    }

    if (width < 1 || height < 1) return std::nullopt;
    if (merged) {
        if (merged->isEmpty()) return std::nullopt;
        return ownedImage(width, height, std::move(*merged), buildOverlayColorTable(representation));
    }
    if (!stackLabels || stackLabels->isEmpty()) return std::nullopt;
    // No scalarStorage is set, so this image does not keep the manager's list alive.
    Viewport::LabelmapOverlayImage image;
    image.dimensions = {width, height, 1};
    image.scalars = stackLabels; // the stored list, by reference
    image.colorTable = buildOverlayColorTable(representation);
    return image;
}

std::optional<Viewport::LabelmapOverlayImage> buildVolumeOverlayImage(const SegmentationRepresentation& representation)
{
    const segmentation::SegmentationStateManager& manager = segmentation::SegmentationStateManager::instance();
    const segmentation::VolumeLabelmapData* volume = manager.volumeLabelmapData(representation.segmentationId);
    if (!volume || volume->scalarData.isEmpty()) return std::nullopt;
    const qint64 voxelCount = segmentation::labelmapVoxelCount(volume->dimensions);
    // More labels than voxels are accepted; fewer are not.
    if (voxelCount <= 0 || volume->scalarData.size() < voxelCount) return std::nullopt;
    Viewport::LabelmapOverlayImage image;
    image.dimensions = volume->dimensions;
    // The manager's shared pointer itself, which the display code compares to tell whether an
    // overlay still reads the stored labels.
    image.scalarStorage = manager.volumeLabelmapScalarStorage(representation.segmentationId);
    image.scalars = image.scalarStorage.get();
    image.colorTable = buildOverlayColorTable(representation);
    return image;
}

} // namespace render::tools::displayTools::labelmap
