/*
 * Free helpers that link rendering-engine viewports to tool state. They forward enable and disable
 * events to State, choose the key under which annotations are filed, list the viewports to redraw,
 * and strip brush outline actors. Each looks viewports up by id through RenderingEngine; an
 * unknown viewport falls back to the id passed in.
 */
#include "render/tools/ToolViewportUtilities.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/core/stack/StackViewport.h"
#include "render/events/RenderEvents.h"
#include "render/tools/State.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"

namespace render::tools {

void addEnabledElement(const render::events::ViewportEnabledEvent& event)
{
    State::instance().addEnabledElement(event.viewportId);
}

void removeEnabledElement(const render::events::ViewportDisabledEvent& event)
{
    State::instance().removeEnabledElement(event.viewportId);
}

QString getAnnotationGroupSelectorForViewport(const QString& viewportId)
{
    auto* engine = render::core::RenderingEngine::instance();
    render::core::Viewport* viewport = engine->getViewport(viewportId);
    // An unknown viewport files its annotations under its own id.
    if (!viewport) return viewportId;
    const QString frameOfReference = viewport->getFrameOfReferenceUID();
    if (!frameOfReference.isEmpty()) return frameOfReference;
    // Only stack viewports try the view reference; a volume viewport with no frame of reference
    // falls through to its id.
    if (dynamic_cast<render::core::StackViewport*>(viewport)) {
        const QString reference = viewport->getViewReferenceId();
        if (!reference.isEmpty()) return reference;
    }
    return viewportId;
}

QList<QString> getViewportIdsWithToolToRender(const QString& viewportId, const QString& toolName)
{
    auto* engine = render::core::RenderingEngine::instance();
    const ToolGroup* group = ToolGroupManager::instance().getToolGroupForViewport(viewportId);
    const render::core::Viewport* viewport = engine->getViewport(viewportId);
    const QString frameOfReference = viewport ? viewport->getFrameOfReferenceUID() : QString();
    // Without a group, a viewport or a frame of reference, only the given viewport is redrawn.
    if (!group || !viewport || frameOfReference.isEmpty()) return {viewportId};

    const ToolOptions* options = group->getToolOptions(toolName);
    QList<QString> ids;
    // A tool absent from the group or Disabled there adds nothing. Otherwise, with v1 and v2 on
    // frame F and v3 on another frame, the result is [v1, v2] in group order, and it includes
    // viewportId itself.
    if (options && options->mode != ToolMode::Disabled) {
        for (const QString& id : group->viewportIds()) {
            const render::core::Viewport* other = engine->getViewport(id);
            if (other && other->getFrameOfReferenceUID() == frameOfReference) ids.append(id);
        }
    }
    // The result is never empty.
    if (ids.isEmpty()) ids.append(viewportId);
    return ids;
}

void removeBrushCursorActors(render::core::Viewport* viewport)
{
    if (!viewport) return;
    // The same four names ToolGroup::isBrushToolName treats as brushes.
    for (const char* name : {"Brush", "SphereBrush", "Eraser", "SphereEraser"}) {
        viewport->removeBrushCursorActor(QString::fromLatin1(name));
    }
}

} // namespace render::tools
