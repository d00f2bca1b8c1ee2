// Viewport membership of the tool groups, the crosshairs and ruler switches, the brush size
// and the labelmap set-up of a viewport.
#include "services/tools/ToolService.h"

#include "render/core/RenderingEngine.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "render/tools/stateManagement/segmentation/SegmentationApi.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "render/tools/utilities/segmentation/BrushSize.h"

#include <QDebug>

namespace services {

namespace {

using render::core::RenderViewportType;
using render::tools::ToolGroup;

// These names are shared by the crosshairs and scale overlay switches below.
const QString kCrosshairs = QStringLiteral("Crosshairs");
const QString kScaleOverlay = QStringLiteral("ScaleOverlay");

ToolGroup* findGroup(const QString& id)
{
    return render::tools::ToolGroupManager::instance().getToolGroup(id);
}

bool isMprViewportId(const QString& viewportId)
{
    // The test is case-sensitive and needs the prefix at the start: "mpr-axial" matches,
    // "MPR-axial" does not.
    return viewportId.startsWith(QStringLiteral("mpr-"));
}

} // namespace

bool ToolService::setMprCrosshairsEnabled(bool enabled) const
{
    ToolGroup* group = findGroup(mprToolGroupId());
    // Returns false when there is no "mpr" group or it has no Crosshairs tool.
    if (!group || !group->getTool(kCrosshairs)) return false;
    if (enabled) {
        // A failed switch to Passive returns false without redrawing.
        if (!group->setToolPassive(kCrosshairs)) return false;
        render::tools::triggerAnnotationRenderForViewportIds(group->viewportIds());
        return true;
    }
    // The viewports are redrawn even when disabling fails, and the result of the disable call is
    // returned.
    const bool disabled = group->setToolDisabled(kCrosshairs);
    render::tools::triggerAnnotationRenderForViewportIds(group->viewportIds());
    return disabled;
}

void ToolService::updateDefaultScaleOverlayVisible(bool visible) const
{
    // The flag is stored before the group lookup, so a "default" group built later starts with
    // this value.
    defaultScaleOverlayVisible_ = visible;
    ToolGroup* group = findGroup(defaultToolGroupId());
    if (!group) return;
    applyScaleOverlayVisible(*group, visible);
    render::tools::triggerAnnotationRenderForViewportIds(group->viewportIds());
}

void ToolService::applyScaleOverlayVisible(ToolGroup& group, bool visible) const
{
    // A group without ScaleOverlay, such as "mpr", is left unchanged.
    if (!group.getTool(kScaleOverlay)) return;
    if (visible) group.setToolPassive(kScaleOverlay);
    else group.setToolDisabled(kScaleOverlay);
}

void ToolService::updateDefaultBrushSize(int size) const
{
    // Only "default" is resized; "mpr" keeps the size init gave it.
    render::tools::utilities::segmentation::setBrushSizeForToolGroup(defaultToolGroupId(), size);
}

bool ToolService::addViewportToDefaultToolGroup(const QString& viewportId) const
{
    ToolGroup* group = findGroup(defaultToolGroupId());
    return group && group->addViewport(viewportId);
}

bool ToolService::removeViewportFromDefaultToolGroup(const QString& viewportId) const
{
    ToolGroup* group = findGroup(defaultToolGroupId());
    // Membership is checked first because removeViewport reports nothing, so false means there was
    // no group or the viewport was not a member.
    if (!group || !group->hasViewport(viewportId)) return false;
    group->removeViewport(viewportId);
    return true;
}

void ToolService::addViewportToMprToolGroup(const QString& viewportId) const
{
    ToolGroup* group = findGroup(mprToolGroupId());
    if (!group) {
        qDebug() << "MPR_SCROLL_TRACE toolgroup_add_skip" << "viewportId=" << viewportId << "reason=no_mpr_group";
        return;
    }
    // The result of addViewport is not used. The viewports are redrawn only while Crosshairs is
    // not Disabled, so shown crosshairs reach the new viewport.
    group->addViewport(viewportId);
    qDebug() << "MPR_SCROLL_TRACE toolgroup_add" << "viewportId=" << viewportId << "groupId=" << group->id()
             << "viewportCount=" << group->viewportIds().size();
    const render::tools::ToolOptions* crosshairs = group->getToolOptions(kCrosshairs);
    if (crosshairs && crosshairs->mode != render::tools::ToolMode::Disabled) {
        render::tools::triggerAnnotationRenderForViewportIds(group->viewportIds());
    }
}

bool ToolService::removeViewportFromMprToolGroup(const QString& viewportId) const
{
    ToolGroup* group = findGroup(mprToolGroupId());
    if (!group || !group->hasViewport(viewportId)) return false;
    group->removeViewport(viewportId);
    return true;
}

void ToolService::addViewportToMatchedToolGroup(const QString& viewportId) const
{
    // A viewport the engine does not know is ignored. A stack viewport joins "default" whatever
    // its id; a volume viewport joins "mpr" only with the "mpr-" prefix and otherwise joins no
    // group.
    const std::optional<RenderViewportType> type = render::core::RenderingEngine::instance()->getViewportType(viewportId);
    if (!type) return;
    if (*type == RenderViewportType::Stack) {
        addViewportToDefaultToolGroup(viewportId);
    } else if (*type == RenderViewportType::Volume && isMprViewportId(viewportId)) {
        addViewportToMprToolGroup(viewportId);
    }
}

void ToolService::removeViewportFromMatchedToolGroup(const QString& viewportId) const
{
    // Removal decides by id alone, without looking up the type. Any id without the prefix is tried
    // on "default", and that call returns false if the viewport is not a member.
    if (isMprViewportId(viewportId)) removeViewportFromMprToolGroup(viewportId);
    else removeViewportFromDefaultToolGroup(viewportId);
}

bool ToolService::ensureLabelmapSegmentationForViewport(const QString& viewportId, const QString& segmentationId,
                                                        const QString& label) const
{
    namespace seg = render::tools::stateManagement::segmentation;
    if (viewportId.isEmpty() || segmentationId.isEmpty()) return false;
    const std::optional<RenderViewportType> type = render::core::RenderingEngine::instance()->getViewportType(viewportId);
    // Only stack and volume viewports get a labelmap.
    if (!type || (*type != RenderViewportType::Stack && *type != RenderViewportType::Volume)) return false;

    auto& segmentations = seg::SegmentationStateManager::instance();
    // An existing segmentation is reused as is. Only a new one gets the fallback name and active
    // segment index 1.
    if (!segmentations.hasSegmentation(segmentationId)) {
        const QString name = label.isEmpty() ? QStringLiteral("Segmentation") : label;
        if (!segmentations.addSegmentation(seg::helpers::createLabelmapSegmentation(segmentationId, name), false)) {
            return false;
        }
        seg::segmentIndex::setActiveSegmentIndex(segmentationId, 1, true);
    }
    // The contour and labelmap representations are added on every call, whether the segmentation
    // is new or existing.
    seg::addContourRepresentationToViewport(viewportId, segmentationId, 0, false);
    seg::addLabelmapRepresentationToViewport(viewportId, segmentationId, 0, false);
    seg::activeSegmentation::setActiveSegmentation(viewportId, segmentationId, false);
    return true;
}

} // namespace services
