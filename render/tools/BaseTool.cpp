/*
 * Supplies the base tool's constructor and its default hooks. The constructor moves the name and
 * tool group id out of the props and copies the configuration. Every mouse callback that returns
 * bool answers false, so a subclass that does not override it consumes nothing, and the remaining
 * callbacks and mode hooks do nothing.
 */
#include "render/tools/BaseTool.h"

#include <utility>

namespace render::tools {

BaseTool::BaseTool(ToolProps props)
    : name_(std::move(props.name))
    , toolGroupId_(std::move(props.toolGroupId))
    , configuration_(props.configuration)
{
}

BaseTool::~BaseTool() = default;

bool BaseTool::preMouseDownCallback(const ToolEvent&) { return false; }
bool BaseTool::mouseDownAnnotationAction(const ToolEvent&) { return false; }
bool BaseTool::mouseDownCallback(const ToolEvent&) { return false; }
void BaseTool::mouseDragCallback(const ToolEvent&) {}
void BaseTool::mouseMoveCallback(const ToolEvent&) {}
void BaseTool::mouseUpCallback(const ToolEvent&) {}
void BaseTool::mouseWheelCallback(const ToolEvent&) {}
void BaseTool::onSetToolActive() {}
void BaseTool::onSetToolEnabled() {}
void BaseTool::onSetToolPassive() {}
void BaseTool::onSetToolDisabled() {}

} // namespace render::tools
