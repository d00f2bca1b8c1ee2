/*
 * Keeps one subscription to completed cut/merge events while the tool is Active, Enabled or
 * Passive, and drops it when the tool is Disabled. Each event for an annotation of this tool is
 * converted when the configuration asks for it.
 */
#include "render/tools/SplineContourSegmentationTool.h"

#include "render/core/RenderingEngine.h"
#include "render/tools/AnnotationEvents.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/utilities/contourSegmentation/ContourSegmentation.h"

namespace render::tools {

SplineContourSegmentationTool::SplineContourSegmentationTool(ToolProps props)
    : SplineROITool(std::move(props))
{
    // Statistics are switched off from construction, so contours show no area.
    mutableConfiguration().calculateStats = false;
}

SplineContourSegmentationTool::~SplineContourSegmentationTool() = default;

void SplineContourSegmentationTool::onSetToolActive()
{
    initializeListeners();
}

void SplineContourSegmentationTool::onSetToolEnabled()
{
    initializeListeners();
}

void SplineContourSegmentationTool::onSetToolPassive()
{
    initializeListeners();
}

void SplineContourSegmentationTool::onSetToolDisabled()
{
    removeListeners();
}

void SplineContourSegmentationTool::initializeListeners()
{
    // Dropping the old subscription first stops repeated mode changes from stacking handlers.
    cutMergeSubscription_.unsubscribe();
    cutMergeSubscription_ =
        render::core::RenderingEngine::instance()->eventTarget().addEventListener<AnnotationCutMergeProcessCompletedEvent>(
            [this](const AnnotationCutMergeProcessCompletedEvent& event) { annotationCutMergeCompleted(event); });
}

void SplineContourSegmentationTool::removeListeners()
{
    cutMergeSubscription_.unsubscribe();
}

void SplineContourSegmentationTool::annotationCutMergeCompleted(const AnnotationCutMergeProcessCompletedEvent& event) const
{
    // Events arrive for annotations of every tool; only those whose tool name matches this tool
    // are handled.
    if (!event.annotation || event.annotation->metadata.toolName != currentToolName()) return;
    if (!configuration().convertOnCutMergeComplete) return;
    utilities::contourSegmentation::convertContourSegmentationAnnotation(event.annotation);
}

} // namespace render::tools
