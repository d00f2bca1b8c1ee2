/*
 * Batches annotation overlay redraws per viewport. Requests add ids to the flagged set and ask for
 * one deferred call guarded by renderPending_; that call drains the set and runs a pass per
 * viewport, opening the viewport's pass, clearing its text-box registry and letting each enabled
 * annotation-drawing tool of its tool group draw before closing the pass.
 */
#include "render/tools/stateManagement/AnnotationRenderingEngine.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/core/utilities/GuiThread.h"
#include "render/tools/AnnotationDisplayTool.h"
#include "render/tools/BaseTool.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/utilities/drawing/TextBoxRegistry.h"

#include <QPointer>

namespace render::tools::stateManagement {

AnnotationRenderingEngine& AnnotationRenderingEngine::instance()
{
    static AnnotationRenderingEngine engine;
    return engine;
}

void AnnotationRenderingEngine::renderViewport(const QString& viewportId)
{
    if (!viewportId.isEmpty()) flaggedViewportIds_.insert(viewportId);
    requestRenderFlaggedViewports();
}

void AnnotationRenderingEngine::renderViewports(const QList<QString>& viewportIds)
{
    for (const QString& id : viewportIds) {
        if (!id.isEmpty()) flaggedViewportIds_.insert(id);
    }
    requestRenderFlaggedViewports();
}

void AnnotationRenderingEngine::requestRenderFlaggedViewports()
{
    if (flaggedViewportIds_.isEmpty()) return;
    render::core::utilities::runOnceOnNextTurn(renderPending_, [this] { renderFlaggedViewports(); });
}

void AnnotationRenderingEngine::renderFlaggedViewports()
{
    // The set is copied and emptied before rendering, so a tool that flags a viewport while
    // drawing queues it for a later call instead of having it cleared unseen.
    const QList<QString> ids = flaggedViewportIds_.values();
    flaggedViewportIds_.clear();
    for (const QString& id : ids) triggerRender(id);
}

void AnnotationRenderingEngine::triggerRender(const QString& viewportId) const
{
    // Guarded: a tool's drawing could end in the viewport's deletion.
    QPointer<render::core::Viewport> viewport = render::core::RenderingEngine::instance()->getViewport(viewportId);
    if (!viewport) return;
    viewport->beginAnnotationRenderPass();
    utilities::drawing::clearTextBoxRegistry(viewportId);
    if (const ToolGroup* group = ToolGroupManager::instance().getToolGroupForViewport(viewportId)) {
        for (const QString& name : group->toolNames()) {
            auto* tool = dynamic_cast<AnnotationDisplayTool*>(group->getTool(name));
            if (!tool || tool->mode() == ToolMode::Disabled) continue;
            tool->renderAnnotation(viewportId);
            // The QPointer becomes null if this tool's drawing destroyed the viewport; the pass is
            // then abandoned without being ended.
            if (!viewport) return;
        }
    }
    viewport->endAnnotationRenderPass();
}

} // namespace render::tools::stateManagement
