/*
 * Pans the camera by dragging. A press marks the tool as interacting, but only when it finds a
 * viewport, a world position under the pointer and a camera. Each drag then shifts the camera
 * against the world delta and re-renders both the image and the annotations. Release clears the
 * interacting flag.
 */
#include "render/tools/PanTool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/State.h"
#include "render/tools/TriggerAnnotationRender.h"

namespace render::tools {

PanTool::PanTool(ToolProps props)
    : BaseTool(std::move(props))
{
}

bool PanTool::preMouseDownCallback(const ToolEvent&)
{
    // The pre-press stage never claims the event, so panning always starts in mouseDownCallback.
    return false;
}

bool PanTool::mouseDownCallback(const ToolEvent& event)
{
    render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(event.viewportId);
    if (!viewport || !event.currentPoint.world || !viewport->getCamera()) return false;
    // These flags are set only after every check passes, so a failed press leaves the global state
    // untouched.
    State::instance().setInteractingWithTool(true);
    State::instance().setInteractingToolName(toolName());
    return true;
}

void PanTool::mouseDragCallback(const ToolEvent& event)
{
    const auto& delta = event.deltaPoint.world;
    if (!delta) return;
    render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(event.viewportId);
    if (!viewport) return;
    std::optional<render::core::Camera> camera = viewport->getCamera();
    if (!camera) return;
    for (int axis = 0; axis < 3; ++axis) {
        // Focal point and position move by the same amount, which keeps view direction and
        // distance unchanged; subtracting moves the scene with the pointer, e.g. a delta of (2, 0,
        // 0) moves the camera by -2 along x.
        camera->focalPoint[axis] -= (*delta)[axis];
        camera->position[axis] -= (*delta)[axis];
    }
    viewport->setCamera(*camera);
    viewport->refreshRenderWindow();
    // Annotations are drawn in canvas coordinates, so they must be redrawn after the camera moves.
    triggerAnnotationRenderForViewportIds({event.viewportId});
}

void PanTool::mouseUpCallback(const ToolEvent&)
{
    // Only the interacting flag is cleared; the tool name set at the press stays.
    State::instance().setInteractingWithTool(false);
}

} // namespace render::tools
