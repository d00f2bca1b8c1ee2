#include "render/tools/eventDispatchers/MouseDispatch.h"

#include "render/tools/BaseTool.h"
#include "render/tools/State.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/eventDispatchers/DispatchSupport.h"

namespace render::tools {

using namespace dispatch;

namespace {

// The tool that owns the pointer: the group's tool of the stored name, or the active tool
// for the event when no name is stored.
BaseTool* interactingTool(const ToolEvent& event)
{
    const QString name = State::instance().interactingToolName();
    const ToolGroup* group = groupForViewport(event.viewportId);
    if (name.isEmpty() || !group) return getActiveToolForMouseEvent(event);
    return group->getTool(name);
}

} // namespace

void mouseDrag(const ToolEvent& event)
{
    if (!State::instance().isInteractingWithTool()) return;
    BaseTool* tool = interactingTool(event);
    if (!tool) return;
    // A modifier pressed or released in mid-drag hands the drag from one navigation tool to
    // another (Alt pans, Shift zooms).
    if (isNavigationToolName(tool->getToolName())) {
        BaseTool* bound = getActiveToolForMouseEvent(event);
        if (bound && bound != tool && isNavigationToolName(bound->getToolName())) {
            tool->mouseUpCallback(event);
            if (bound->preMouseDownCallback(event) || bound->mouseDownCallback(event)) {
                tool = bound;
            } else {
                tool = nullptr;
            }
        }
    }
    if (tool) tool->mouseDragCallback(event);
}

void mouseUp(const ToolEvent& event)
{
    if (!State::instance().isInteractingWithTool()) return;
    if (BaseTool* tool = interactingTool(event)) tool->mouseUpCallback(event);
}

void mouseWheel(const ToolEvent& event)
{
    if (State::instance().isInteractingWithTool()) return;
    if (BaseTool* tool = getActiveToolForMouseEvent(event)) tool->mouseWheelCallback(event);
}

} // namespace render::tools
