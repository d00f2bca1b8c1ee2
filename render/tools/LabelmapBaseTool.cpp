/*
 * Builds the edit contexts that labelmap tools write through. createEditData picks the stack or
 * volume path by viewport type. Each path checks the viewport, the active segmentation and
 * segment, and the labelmap's size before returning a context that points at the state manager's
 * voxel list. refreshedEditData looks that list up again from the ids stored in a context and
 * leaves it null when the labelmap has been replaced or has changed shape. The index helpers map
 * the pointer's world point to volume or stack image indices, and triggerLabelmapModified hands
 * the written slices to the state manager.
 */
#include "render/tools/LabelmapBaseTool.h"

#include "render/cache/IImageVolumeCache.h"
#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/stateManagement/segmentation/SegmentationApi.h"
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "render/tools/utilities/segmentation/BrushTrace.h"

#include <QDebug>

#include <cmath>

namespace render::tools {

namespace seg = stateManagement::segmentation;
using render::core::RenderViewportType;

namespace {

seg::SegmentationStateManager& manager()
{
    return seg::SegmentationStateManager::instance();
}

void traceContextFailure(const QString& viewportId, const QString& segmentationId, const char* reason)
{
    // These diagnostics print only while brush tracing is on; otherwise a refused volume context
    // leaves no trace.
    if (!utilities::segmentation::brushTraceEnabled()) return;
    qInfo() << "BRUSH_DIAG 创建 Labelmap 编辑上下文失败" << "viewportId=" << viewportId
            << "segmentationId=" << segmentationId << "reason=" << QString::fromUtf8(reason);
}

// In-plane rows and columns of a volume of these dimensions seen in the orientation.
std::optional<std::pair<int, int>> planeSize(render::cache::VolumeOrientation orientation,
                                             const std::array<int, 3>& dimensions)
{
    // For dimensions 512×400×100, axial gives 400 rows and 512 columns, coronal gives 100 rows and
    // 512 columns, and sagittal gives 100 rows and 400 columns.
    switch (orientation) {
    case render::cache::Axial:
        return std::pair{dimensions[1], dimensions[0]};
    case render::cache::Coronal:
        return std::pair{dimensions[2], dimensions[0]};
    case render::cache::Sagittal:
        return std::pair{dimensions[2], dimensions[1]};
    }
    // Reached only for an orientation value outside the three cases; the caller then refuses the
    // edit.
    return std::nullopt;
}

} // namespace

LabelmapBaseTool::LabelmapBaseTool(ToolProps props)
    : BaseTool(std::move(props))
{
}

LabelmapBaseTool::~LabelmapBaseTool() = default;

std::optional<LabelmapBaseTool::LabelmapEditData> LabelmapBaseTool::createEditData(const QString& viewportId,
                                                                                  qint32* refusal) const
{
    // This is the default reason. Only a missing reference volume overrides it, so an unknown
    // viewport type and every volume-path refusal also report NoActiveSegmentation.
    if (refusal) *refusal = seg::NoActiveSegmentation;
    const std::optional<RenderViewportType> type = render::core::RenderingEngine::instance()->getViewportType(viewportId);
    if (!type) return std::nullopt;
    if (*type == RenderViewportType::Stack) return createStackEditData(viewportId, refusal);
    if (*type == RenderViewportType::Volume) return createVolumeEditData(viewportId);
    return std::nullopt;
}

std::optional<LabelmapBaseTool::LabelmapEditData> LabelmapBaseTool::createStackEditData(const QString& viewportId,
                                                                                       qint32* refusal) const
{
    // Set again here because callers may use the stack path directly without createEditData.
    if (refusal) *refusal = seg::NoActiveSegmentation;
    auto* viewport = render::core::RenderingEngine::instance()->getStackViewport(viewportId);
    if (!viewport) return std::nullopt;
    const QString segmentationId = seg::activeSegmentation::getActiveSegmentationId(viewportId);
    if (segmentationId.isEmpty()) return std::nullopt;
    const std::optional<int> segmentIndex = manager().getActiveSegmentIndex(segmentationId);
    if (!segmentIndex) return std::nullopt;
    const QString imageId = viewport->currentImageId();
    if (imageId.isEmpty()) return std::nullopt;

    LabelmapEditData context;
    // 0 marks a stack context. refreshedEditData relies on this value and on referencedVolume to
    // pick the labelmap it looks up again.
    context.viewportType = 0;
    context.viewportId = viewportId;
    context.segmentationId = segmentationId;
    context.segmentIndex = *segmentIndex;
    context.referencedId = imageId;

    // A stack can show a segmentation stored as a volume labelmap. The context then writes into
    // the volume's voxels, takes rows and columns from the current image, and carries the
    // reference volume's geometry so that world points can be placed as voxel indices.
    if (const seg::VolumeLabelmapData* volume = manager().volumeLabelmapData(segmentationId)) {
        QList<int>* voxels = manager().mutableVolumeLabelmapScalarData(segmentationId);
        const std::optional<render::core::IImageData> image = viewport->getImageData();
        if (!voxels || !image || image->dimensions[0] < 1 || image->dimensions[1] < 1) return std::nullopt;
        // The voxel index of a stack image's point comes from the reference volume's geometry.
        // A volume the cache has dropped cannot place the brush: refuse the edit rather than
        // let every stroke write nothing.
        const std::optional<render::cache::IImageVolume> reference =
            render::cache::IImageVolumeCache::instance()->getVolume(volume->referencedVolumeId);
        if (!reference || reference->dimensions[0] < 1 || reference->dimensions[1] < 1
            || reference->dimensions[2] < 1) {
            qWarning() << "分割的参考体数据不在缓存中，无法在此视口编辑:"
                       << "viewportId=" << viewportId << "segmentationId=" << segmentationId
                       << "referencedVolumeId=" << volume->referencedVolumeId;
            if (refusal) *refusal = seg::ReferenceVolumeNotLoaded;
            return std::nullopt;
        }
        VolumeGeometry geometry;
        for (int axis = 0; axis < 3; ++axis) {
            geometry.dimensions[axis] = reference->dimensions[axis];
            geometry.spacing[axis] = reference->spacing[axis];
            geometry.origin[axis] = reference->origin[axis];
        }
        for (int i = 0; i < 9; ++i) geometry.direction[i] = reference->direction[i];
        context.labelmapId = volume->volumeId;
        context.rows = image->dimensions[1];
        context.columns = image->dimensions[0];
        context.scalarData = voxels;
        context.referencedVolume = geometry;
        return context;
    }

    // Otherwise the segmentation holds per-image labelmaps. Only the first labelmap image id
    // mapped to the current image is edited.
    const QList<QString> labelmapImageIds = manager().getLabelmapImageIdsForImageId(segmentationId, imageId);
    const seg::StackLabelmapData* stack = manager().stackLabelmapData(segmentationId);
    if (labelmapImageIds.isEmpty() || !stack) return std::nullopt;
    QList<int>* pixels = manager().mutableStackLabelmapScalarData(segmentationId, labelmapImageIds.first());
    if (!pixels || stack->rows <= 0 || stack->columns <= 0) return std::nullopt;
    // The product is taken in qint64 so that large sizes cannot overflow int; a 512×512 labelmap
    // needs at least 262144 entries.
    if (pixels->size() < qint64(stack->rows) * stack->columns) return std::nullopt;
    context.labelmapId = labelmapImageIds.first();
    context.rows = stack->rows;
    context.columns = stack->columns;
    context.scalarData = pixels;
    return context;
}

std::optional<LabelmapBaseTool::LabelmapEditData> LabelmapBaseTool::createVolumeEditData(
    const QString& viewportId) const
{
    auto* viewport = render::core::RenderingEngine::instance()->getVolumeViewport(viewportId);
    if (!viewport) {
        // Each failed check below reports its own reason through traceContextFailure and returns
        // no context.
        traceContextFailure(viewportId, QString(), "VolumeViewport 不存在");
        return std::nullopt;
    }
    const QString segmentationId = seg::activeSegmentation::getActiveSegmentationId(viewportId);
    if (segmentationId.isEmpty()) {
        traceContextFailure(viewportId, QString(), "没有 active segmentation");
        return std::nullopt;
    }
    const std::optional<int> segmentIndex = manager().getActiveSegmentIndex(segmentationId);
    if (!segmentIndex) {
        traceContextFailure(viewportId, segmentationId, "没有 active segmentIndex");
        return std::nullopt;
    }
    const std::optional<render::core::IImageData> image = viewport->getImageData();
    if (!image) {
        traceContextFailure(viewportId, segmentationId, "viewport 没有 imageData");
        return std::nullopt;
    }
    if (image->dimensions[0] < 1 || image->dimensions[1] < 1 || image->dimensions[2] < 1) {
        traceContextFailure(viewportId, segmentationId, "imageData dimensions 无效");
        return std::nullopt;
    }
    // Rows and columns of the slice plane come from the viewport's current orientation, not from a
    // fixed axis pair.
    const std::optional<std::pair<int, int>> plane = planeSize(viewport->orientation(), image->dimensions);
    if (!plane) {
        traceContextFailure(viewportId, segmentationId, "当前方向 rows/columns 无效");
        return std::nullopt;
    }
    const seg::VolumeLabelmapData* volume = manager().volumeLabelmapData(segmentationId);
    if (!volume) {
        traceContextFailure(viewportId, segmentationId, "segmentation 没有 volume labelmap");
        return std::nullopt;
    }
    // The labelmap must have exactly the dimensions of the volume on screen and hold at least
    // labelmapVoxelCount entries, so that voxel indices taken from the viewport stay inside the
    // list.
    if (volume->volumeId.isEmpty() || volume->dimensions != image->dimensions
        || volume->scalarData.size() < seg::labelmapVoxelCount(image->dimensions)) {
        traceContextFailure(viewportId, segmentationId, "volume labelmap 元数据或 scalarData 尺寸不匹配");
        return std::nullopt;
    }
    QList<int>* voxels = manager().mutableVolumeLabelmapScalarData(segmentationId);
    if (!voxels) {
        traceContextFailure(viewportId, segmentationId, "volume labelmap scalarData 为空");
        return std::nullopt;
    }
    LabelmapEditData context;
    context.viewportType = 1;
    context.viewportId = viewportId;
    context.segmentationId = segmentationId;
    context.segmentIndex = *segmentIndex;
    // Unlike the stack path, which stores the current image id, referencedId here is the volume
    // the labelmap was made for.
    context.referencedId = volume->referencedVolumeId;
    context.labelmapId = volume->volumeId;
    context.rows = plane->first;
    context.columns = plane->second;
    context.scalarData = voxels;
    return context;
}

LabelmapBaseTool::LabelmapEditData LabelmapBaseTool::refreshedEditData(const LabelmapEditData& context) const
{
    // Starts from a copy with a null list, and every failed check returns that copy, so callers
    // must test scalarData before writing.
    LabelmapEditData refreshed = context;
    refreshed.scalarData = nullptr;
    // This branch covers volume viewports and also stack contexts that were built over a volume
    // labelmap.
    if (context.viewportType == 1 || context.referencedVolume) {
        const seg::VolumeLabelmapData* volume = manager().volumeLabelmapData(context.segmentationId);
        // A different volume id means the segmentation's labelmap was replaced after the context
        // was built.
        if (!volume || volume->volumeId != context.labelmapId) return refreshed;
        if (context.viewportType == 1) {
            // The labels must still have the layout of the volume on screen.
            auto* viewport = render::core::RenderingEngine::instance()->getVolumeViewport(context.viewportId);
            const std::optional<render::core::IImageData> image = viewport ? viewport->getImageData() : std::nullopt;
            // A viewport that is gone also leaves the list null.
            if (!image || image->dimensions != volume->dimensions) return refreshed;
        }
        if (volume->scalarData.size() < seg::labelmapVoxelCount(volume->dimensions)) return refreshed;
        refreshed.scalarData = manager().mutableVolumeLabelmapScalarData(context.segmentationId);
        return refreshed;
    }
    // Stack path: the labelmap image must still exist and keep the rows and columns captured in
    // the context.
    QList<int>* pixels = manager().mutableStackLabelmapScalarData(context.segmentationId, context.labelmapId);
    const seg::StackLabelmapData* stack = manager().stackLabelmapData(context.segmentationId);
    if (!pixels || !stack || stack->rows != context.rows || stack->columns != context.columns) return refreshed;
    if (pixels->size() < qint64(context.rows) * context.columns) return refreshed;
    refreshed.scalarData = pixels;
    return refreshed;
}

bool LabelmapBaseTool::hasVolumeLabelmapData(const QString& segmentationId) const
{
    return manager().volumeLabelmapData(segmentationId) != nullptr;
}

std::optional<std::array<double, 3>> LabelmapBaseTool::currentPointToVolumeIndex(const ToolEvent& event) const
{
    // Events without a world point, and viewports that are not volume viewports, give no index.
    if (!event.currentPoint.world) return std::nullopt;
    auto* viewport = render::core::RenderingEngine::instance()->getVolumeViewport(event.viewportId);
    if (!viewport) return std::nullopt;
    const std::optional<render::core::IImageData> image = viewport->getImageData();
    // worldToIndex is an optional callable on the image data and is called only when it is set.
    if (!image || !image->worldToIndex) return std::nullopt;
    return image->worldToIndex(*event.currentPoint.world);
}

std::optional<std::pair<int, int>> LabelmapBaseTool::currentPointToImageIndex(const ToolEvent& event) const
{
    if (!event.currentPoint.world) return std::nullopt;
    auto* viewport = render::core::RenderingEngine::instance()->getStackViewport(event.viewportId);
    if (!viewport) return std::nullopt;
    const std::optional<std::array<double, 3>> index = viewport->worldToIndex(*event.currentPoint.world);
    if (!index) return std::nullopt;
    for (int axis = 0; axis < 2; ++axis) {
        // Only the two in-plane axes are checked. The 2e9 bound rejects NaN, infinity and values
        // whose rounded result would not fit in an int.
        if (!std::isfinite((*index)[axis]) || std::abs((*index)[axis]) > 2e9) return std::nullopt;
    }
    // std::lround rounds half away from zero, so 10.5 becomes 11 and -0.5 becomes -1. Negative or
    // out-of-image indices are returned as they are, so callers must bounds-check them.
    return std::pair{int(std::lround((*index)[0])), int(std::lround((*index)[1]))};
}

void LabelmapBaseTool::triggerLabelmapModified(const QString& segmentationId, const QList<int>& modifiedSlices,
                                               std::optional<int> segmentIndex) const
{
    // modifiedSlices and segmentIndex are passed on unchanged; the state manager raises the
    // data-modified notification.
    manager().triggerSegmentationDataModified(segmentationId, modifiedSlices, segmentIndex);
}

} // namespace render::tools
