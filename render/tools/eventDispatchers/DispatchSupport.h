#pragma once

// Pieces shared by the mouse dispatchers; not for use outside them.

#include "render/tools/ToolRecords.h"
#include "render/tools/stateManagement/FrameOfReferenceSpecificAnnotationManager.h"

#include <QList>
#include <QString>

namespace render::tools {

class AnnotationTool;
class BaseTool;
class ToolGroup;

namespace dispatch {

ToolGroup* groupForViewport(const QString& viewportId);
// Active tools, then Passive ones, in group order.
QList<BaseTool*> groupTools(const ToolEvent& event);
QList<AnnotationTool*> annotationToolsAmong(const QList<BaseTool*>& tools);
// The tool's annotations under the group key that are viewable in the viewport, unlocked and
// visible, in stored order.
stateManagement::AnnotationList interactableAnnotations(const AnnotationTool& tool, const QString& viewportId,
                                                        const QString& groupKey);
// Makes the annotation the only selection.
void selectAlone(const stateManagement::AnnotationPtr& annotation);
// Stores the tool as the interacting one when it started an interaction.
void noteInteractingTool(const BaseTool& tool);

// "Brush" and "SphereBrush": the tools whose press comes after the annotation hit tests.
bool isPaintingBrushName(const QString& toolName);
bool isNavigationToolName(const QString& toolName);

// Cursor of every viewport of the group from the tool bound to the primary button with the
// modifier (the primary tool when none is).
void setCursorForModifierKey(const QString& viewportId, ModifierKey modifier);
// For the four brush names only: removes that brush's outline from the viewport.
void removeBrushCursorActorForTool(const QString& viewportId, const QString& toolName);
// For the four brush names only: the blank cursor over an image (the brush draws its own
// outline), else the arrow without outline; `hide` always gives the arrow without outline.
void applyBrushHoverCursor(const QString& viewportId, const QString& toolName, bool hide);

} // namespace dispatch
} // namespace render::tools
