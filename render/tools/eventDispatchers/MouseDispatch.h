#pragma once

#include "render/tools/ToolRecords.h"

#include <QList>

#include <optional>

namespace render::events {
struct MouseEventData;
}

// Decides, for every mouse event of an enabled viewport, which tool of the viewport's tool
// group gets it: the tools' own annotation actions, the active tool's pre-press hook, the
// crosshairs, annotation handles and bodies under the pointer, then the active tool. While a
// tool owns the pointer, drags, moves and the release go to that tool alone. GUI thread only.
namespace render::tools {

class BaseTool;

// The bus event as a tool event: button and modifier codes 1..3 kept, others Primary / None.
ToolEvent toolEventFromMouseEvent(const render::events::MouseEventData& event, int wheelDirection = 0);

void mouseDown(const ToolEvent& event);
void mouseDrag(const ToolEvent& event);
void mouseMove(const ToolEvent& event);
void mouseUp(const ToolEvent& event);
void mouseWheel(const ToolEvent& event);

// Offers the press to every Active, then Passive tool's mouseDownAnnotationAction; true when
// one consumed it.
bool mouseDownAnnotationAction(const ToolEvent& event);
// Lets the active annotation tool start a new annotation, which becomes the only selection.
void mouseDownActivate(const ToolEvent& event);

// The first tool of the group, in order, Active with the binding {button, modifier}.
BaseTool* getActiveToolForMouseEvent(const ToolEvent& event);
// The group's tools whose mode is one of `modes` (and with a binding of `button` when given).
QList<BaseTool*> getToolsWithModesForMouseEvent(const ToolEvent& event, const QList<ToolMode>& modes,
                                               std::optional<MouseButton> button = std::nullopt);

} // namespace render::tools
