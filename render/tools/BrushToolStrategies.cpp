// One paint of the brush: the edit context, the lock check and the circle or sphere strategy
// on a volume viewport, on a stack viewport over a volume labelmap, or on a stack labelmap.

#include "render/tools/BrushTool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/segmentation/strategies/VolumeBrushFill.h"
#include "render/tools/stateManagement/segmentation/SegmentationApi.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace render::tools {

namespace seg = stateManagement::segmentation;
using segmentation::strategies::fillVolumeCircle;
using segmentation::strategies::fillVolumeSphere;
using segmentation::strategies::VoxelIndex;

namespace {

// The fractional voxel index of a world point in a volume of this geometry.
VoxelIndex volumeIndex(const LabelmapBaseTool::VolumeGeometry& geometry, const std::array<double, 3>& world)
{
    // Each index axis i takes the row of `direction` at elements 3i to 3i+2. For example, origin
    // 0, identity direction, spacing (0.5, 0.5, 2) and world (10, 4, 6) give the index (20, 8, 3).
    // The result is not rounded.
    VoxelIndex index{};
    for (int i = 0; i < 3; ++i) {
        double projection = 0.0;
        for (int axis = 0; axis < 3; ++axis) {
            projection += (world[axis] - geometry.origin[axis]) * geometry.direction[3 * i + axis];
        }
        // The spacing is taken as an absolute value and floored at 1e-6, so a zero spacing does
        // not divide by zero.
        index[i] = projection / std::max(std::abs(geometry.spacing[i]), 1e-6);
    }
    return index;
}

} // namespace

bool BrushTool::applyActiveStrategy(const ToolEvent& event, const QList<WorldPoint>& strokePoints)
{
    QElapsedTimer clock;
    clock.start();
    // During a stroke the context from the press is reused; otherwise, for example when painting
    // without a press, a new context is built.
    std::optional<LabelmapEditData> context = editData_ ? editData_ : createEditData(event.viewportId);
    // The stored labels may have been replaced or removed since the press.
    if (context) context = refreshedEditData(*context);
    if (!context || !context->scalarData) {
        trace(event, "applyActiveStrategy 跳过", context ? context->segmentationId : QString(),
              context ? context->segmentIndex : 0, 0, clock.elapsed(), false, QStringLiteral("缺少 editData 或 scalarData"));
        return false;
    }
    // A locked segment gets no paint at all, erasing included.
    if (seg::segmentLocking::isSegmentIndexLocked(context->segmentationId, context->segmentIndex)) {
        trace(event, "applyActiveStrategy 跳过", context->segmentationId, context->segmentIndex, 0, clock.elapsed(),
              false, QStringLiteral("segment 已锁定"));
        return false;
    }
    bool written = false;
    // Strategies 0 and 2 write the segment index, and 1 and 3 write 0, which erases. Any other
    // value writes nothing and returns false.
    switch (configuration().brushStrategy) {
    case 0:
        written = applyCircleStrategy(event, *context, strokePoints, context->segmentIndex);
        break;
    case 1:
        written = applyCircleStrategy(event, *context, strokePoints, 0);
        break;
    case 2:
        written = applySphereStrategy(event, *context, strokePoints, context->segmentIndex);
        break;
    case 3:
        written = applySphereStrategy(event, *context, strokePoints, 0);
        break;
    default:
        break;
    }
    trace(event, "applyActiveStrategy 完成", context->segmentationId, context->segmentIndex, 0, clock.elapsed(), written,
          written ? QString() : QStringLiteral("strategy 未写入体素"));
    // strokeModified_ is only ever set here; preMouseDownCallback and endStroke clear it.
    if (written) strokeModified_ = true;
    return written;
}

bool BrushTool::applyCircleStrategy(const ToolEvent& event, const LabelmapEditData& context,
                                    const QList<WorldPoint>& strokePoints, int value)
{
    if (!context.scalarData) return false;
    const double radius = brushRadius();
    auto* engine = render::core::RenderingEngine::instance();

    // Viewport type 1 is the volume viewport path, where the labels share the viewport's image
    // grid.
    if (context.viewportType == 1) {
        auto* viewport = engine->getVolumeViewport(event.viewportId);
        const std::optional<render::core::IImageData> image = viewport ? viewport->getImageData() : std::nullopt;
        const std::optional<VoxelIndex> current = currentPointToVolumeIndex(event);
        if (!image || !current) return false;
        std::optional<VoxelIndex> previous;
        // Without worldToIndex, or without stroke points, only the current dab is painted and no
        // segment is swept.
        if (!strokePoints.isEmpty() && image->worldToIndex) previous = image->worldToIndex(strokePoints.first());
        const QList<int> slices = fillVolumeCircle(*context.scalarData, image->dimensions, image->spacing,
                                                   int(viewport->orientation()), *current, previous, value, radius);
        // An empty slice list means no voxel changed, so no modified event is raised.
        if (slices.isEmpty()) {
            trace(event, "Circle 写入为空", context.segmentationId, context.segmentIndex, 0, 0, false,
                  QStringLiteral("fillVolumeCircle 未产生修改"));
            return false;
        }
        trace(event, "Circle 写入成功", context.segmentationId, context.segmentIndex, int(slices.size()), 0, true,
              QString());
        triggerLabelmapModified(context.segmentationId, slices, context.segmentIndex);
        return true;
    }

    // A stack viewport showing a labelmap built on a referenced volume paints into the volume's
    // labels.
    if (context.referencedVolume) return applyToVolumeLabelmapFromStack(event, context, strokePoints, value, false);

    // A stack labelmap image: a volume of one slice.
    auto* viewport = engine->getStackViewport(event.viewportId);
    const std::optional<render::core::IImageData> image = viewport ? viewport->getImageData() : std::nullopt;
    // A stack labelmap image is painted as a columns × rows × 1 volume in orientation 0, with the
    // slice index forced to 0.
    if (!image || !image->worldToIndex || !event.currentPoint.world) return false;
    std::optional<VoxelIndex> current = image->worldToIndex(*event.currentPoint.world);
    if (!current) return false;
    (*current)[2] = 0.0;
    std::optional<VoxelIndex> previous;
    if (!strokePoints.isEmpty()) previous = image->worldToIndex(strokePoints.first());
    if (previous) (*previous)[2] = 0.0;
    const QList<int> slices = fillVolumeCircle(*context.scalarData, {context.columns, context.rows, 1}, image->spacing,
                                               0, *current, previous, value, radius);
    if (slices.isEmpty()) return false;
    triggerLabelmapModified(context.segmentationId, slices, context.segmentIndex);
    return true;
}

bool BrushTool::applySphereStrategy(const ToolEvent& event, const LabelmapEditData& context,
                                    const QList<WorldPoint>& strokePoints, int value)
{
    if (!context.scalarData) return false;
    // The volume viewport path passes no orientation, because a sphere does not depend on the view
    // plane.
    if (context.viewportType == 1) {
        auto* viewport = render::core::RenderingEngine::instance()->getVolumeViewport(event.viewportId);
        const std::optional<render::core::IImageData> image = viewport ? viewport->getImageData() : std::nullopt;
        const std::optional<VoxelIndex> current = currentPointToVolumeIndex(event);
        if (!image || !current) return false;
        std::optional<VoxelIndex> previous;
        if (!strokePoints.isEmpty() && image->worldToIndex) previous = image->worldToIndex(strokePoints.first());
        const QList<int> slices = fillVolumeSphere(*context.scalarData, image->dimensions, image->spacing, *current,
                                                   previous, value, brushRadius());
        if (slices.isEmpty()) {
            trace(event, "Sphere 写入为空", context.segmentationId, context.segmentIndex, 0, 0, false,
                  QStringLiteral("fillVolumeSphere 未产生修改"));
            return false;
        }
        trace(event, "Sphere 写入成功", context.segmentationId, context.segmentIndex, int(slices.size()), 0, true,
              QString());
        triggerLabelmapModified(context.segmentationId, slices, context.segmentIndex);
        return true;
    }
    // A segmentation of stack label images alone has no third dimension to paint a ball in.
    if (!event.currentPoint.world || !context.referencedVolume) return false;
    return applyToVolumeLabelmapFromStack(event, context, strokePoints, value, true);
}

bool BrushTool::applyToVolumeLabelmapFromStack(const ToolEvent& event, const LabelmapEditData& context,
                                               const QList<WorldPoint>& strokePoints, int value, bool sphere)
{
    if (!event.currentPoint.world || !context.referencedVolume) return false;
    auto& manager = seg::SegmentationStateManager::instance();
    // The labels are taken directly from the state manager rather than from context.scalarData.
    // Indices use the referenced volume's geometry, while bounds use the labelmap's dimensions.
    const seg::VolumeLabelmapData* labelmap = manager.volumeLabelmapData(context.segmentationId);
    QList<int>* voxels = manager.mutableVolumeLabelmapScalarData(context.segmentationId);
    if (!labelmap || !voxels) return false;
    const LabelmapBaseTool::VolumeGeometry& geometry = *context.referencedVolume;
    const VoxelIndex current = volumeIndex(geometry, *event.currentPoint.world);
    std::optional<VoxelIndex> previous;
    if (!strokePoints.isEmpty()) previous = volumeIndex(geometry, strokePoints.first());
    // The circle is always filled in orientation 0 here, whatever the stack viewport shows.
    const QList<int> slices =
        sphere ? fillVolumeSphere(*voxels, labelmap->dimensions, geometry.spacing, current, previous, value,
                                  brushRadius())
               : fillVolumeCircle(*voxels, labelmap->dimensions, geometry.spacing, 0, current, previous, value,
                                  brushRadius());
    // As on the other paths, an empty slice list returns false without raising an event.
    if (slices.isEmpty()) return false;
    triggerLabelmapModified(context.segmentationId, slices, context.segmentIndex);
    return true;
}

} // namespace render::tools
