/*
 * Passes tool render requests to the AnnotationRenderingEngine singleton and drops empty lists
 * before they reach it.
 */
#include "render/tools/TriggerAnnotationRender.h"

#include "render/tools/stateManagement/AnnotationRenderingEngine.h"

namespace render::tools {

void triggerAnnotationRenderForViewportIds(const QList<QString>& viewportIds)
{
    if (viewportIds.isEmpty()) return;
    stateManagement::AnnotationRenderingEngine::instance().renderViewports(viewportIds);
}

} // namespace render::tools
