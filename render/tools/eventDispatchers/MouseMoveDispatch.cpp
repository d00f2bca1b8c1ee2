/*
 * Routes pointer moves: while a tool interaction is under way the move goes to the interacting or
 * active tool, otherwise a hover pass runs. The hover pass lets each crosshairs tool in the
 * viewport's group report what it hovers, then highlights annotations near the pointer and marks
 * the handle under it, queues an annotation redraw if anything changed, and picks the pointer
 * shape. A per-viewport hover memory, held in a function-local static hash keyed by viewport id,
 * lets the crosshairs keep their pointer shape within 3 px of their last hover while no modifier
 * is held. The target tool (the active tool, else the primary-button tool) gets mouseMoveCallback
 * unless the crosshairs keep the pointer, or something is near while the target is a brush.
 */
#include "render/tools/eventDispatchers/MouseDispatch.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/AnnotationTool.h"
#include "render/tools/CrosshairsTool.h"
#include "render/tools/State.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolViewportUtilities.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "render/tools/cursors/ElementCursor.h"
#include "render/tools/cursors/SVGCursor.h"
#include "render/tools/eventDispatchers/DispatchSupport.h"
#include "render/tools/stateManagement/Annotation.h"

#include <QColor>
#include <QCursor>
#include <QHash>

#include <cmath>

namespace render::tools {

using namespace dispatch;

namespace {

// Where the crosshairs were last hovered in a viewport, so that the pointer keeps their shape
// while it stays close by.
struct CrosshairsHoverMemory {
    // Canvas point of the last crosshairs hover; the 3 px distance is measured from here.
    QPointF lastHoverPoint;
    QString operationName;
    // False after a reset, so a default entry, whose point is (0,0), never keeps the shape for a
    // pointer near the origin.
    bool remembered = false;
};

// One entry per viewport id, created on first access through operator[]; this file resets entries
// but never erases them.
QHash<QString, CrosshairsHoverMemory>& crosshairsHoverMemories()
{
    static QHash<QString, CrosshairsHoverMemory> memories;
    return memories;
}

// Gathered over one hover pass: operation is the crosshairs pointer operation ("None" when nothing
// is hovered), near whether crosshairs or an annotation is close to the pointer, redraw whether
// annotation rendering must be queued.
struct HoverResult {
    QString operation = QStringLiteral("None");
    bool crosshairsHovered = false;
    bool redraw = false;
    bool near = false;
};

// A later crosshairs tool's operation overrides an earlier one's, and within one tool a cursor
// operation other than "None" overrides its derived-geometry operation.
void hoverCrosshairs(const ToolEvent& event, const QList<BaseTool*>& tools, HoverResult& result)
{
    for (BaseTool* tool : tools) {
        auto* crosshairs = dynamic_cast<CrosshairsTool*>(tool);
        if (!crosshairs) continue;
        // Called for every crosshairs tool whatever follows; its result only feeds redraw.
        const bool changed = crosshairs->handleDerivedHover(event);
        if (crosshairs->isHoveringDerivedGeometry(event.viewportId)) {
            result.operation = crosshairs->hoverOperationName(event.viewportId);
            result.crosshairsHovered = true;
        }
        const QString cursorOperation = crosshairs->hoverCursorOperationName(event);
        if (cursorOperation != QLatin1String("None")) {
            result.operation = cursorOperation;
            result.crosshairsHovered = true;
        }
        result.redraw = result.redraw || changed;
    }
}

// Highlights the annotations near the pointer and marks the handle under it.
void hoverAnnotations(const ToolEvent& event, const QList<BaseTool*>& tools, HoverResult& result)
{
    const QString groupKey = getAnnotationGroupSelectorForViewport(event.viewportId);
    for (AnnotationTool* tool : annotationToolsAmong(tools)) {
        for (const auto& annotation : interactableAnnotations(*tool, event.viewportId, groupKey)) {
            // A reference, so the assignment below changes the annotation's stored active handle.
            auto& activeHandle = annotation->data.handles.activeHandleIndex;
            // Copy taken before the update, to tell afterwards whether the handle changed.
            const std::optional<int> remembered = activeHandle;
            bool nearHere = false;
            std::optional<int> newActive;
            // Within 8.0 of a handle counts as near; a negative handle index is near but leaves no
            // active handle. Without a handle, the annotation's body is tested with the same
            // tolerance.
            if (const std::optional<int> handle = tool->getHandleNearImagePoint(event, annotation, 8.0)) {
                nearHere = true;
                if (*handle >= 0) newActive = *handle;
            } else {
                nearHere = tool->isPointNearTool(event, annotation, 8.0);
            }
            if (activeHandle != newActive) activeHandle = newActive;
            const bool handleChanged = activeHandle != remembered;
            // A highlight change always forces a redraw; otherwise only a handle change does.
            // Example: the pointer moves from handle 1 to handle 2 of an already highlighted
            // annotation, so highlighted stays, handleChanged is true and redraw becomes true.
            if (annotation->highlighted != nearHere) {
                annotation->highlighted = nearHere;
                result.redraw = true;
            } else {
                result.redraw = result.redraw || handleChanged;
            }
            result.near = result.near || nearHere;
        }
    }
}

// Keeps the crosshairs' pointer shape within 3 px of where they were last hovered; true when
// the crosshairs own the pointer shape.
bool updateCrosshairsHoverMemory(const ToolEvent& event, HoverResult& result)
{
    // operator[] default-constructs an entry with remembered false for a viewport seen for the
    // first time.
    CrosshairsHoverMemory& memory = crosshairsHoverMemories()[event.viewportId];
    const QPointF point = event.currentPoint.canvas;
    if (result.crosshairsHovered) {
        memory = {point, result.operation, true};
        return true;
    }
    const QPointF offset = point - memory.lastHoverPoint;
    // Example: last hover at (100,100), pointer now at (102,102): distance about 2.83, within 3,
    // so the remembered operation is kept and near forced true; at (103,103), about 4.24, or with
    // any modifier held, the memory is cleared below.
    if (memory.remembered && event.modifierKey == ModifierKey::None
        && std::hypot(offset.x(), offset.y()) <= 3.0) {
        result.operation = memory.operationName;
        result.near = true;
        result.crosshairsHovered = true;
        return true;
    }
    memory = {};
    return false;
}

// Removes the brush cursor actors and shows an arrow, or the "CrosshairsDrag" SVG cursor for
// "DragAll", falling back to the arrow when that cursor is not available.
void showCrosshairsCursor(const QString& viewportId, const QString& operation)
{
    render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(viewportId);
    if (!viewport) return;
    removeBrushCursorActors(viewport);
    QCursor cursor(Qt::ArrowCursor);
    if (operation == QLatin1String("DragAll")) {
        cursor = cursors::getDefinedSVGCursor(QStringLiteral("CrosshairsDrag"), false, QColor(255, 209, 102))
                     .value_or(QCursor(Qt::ArrowCursor));
    }
    cursors::initElementCursor(viewport, cursor);
}

void hoverMove(const ToolEvent& event)
{
    const QList<BaseTool*> tools = groupTools(event);
    HoverResult result;
    hoverCrosshairs(event, tools, result);
    // near starts from the crosshairs result, and annotations can only add to it.
    result.near = result.crosshairsHovered;
    hoverAnnotations(event, tools, result);
    // Queued before the cursor checks, so highlight changes render even on the early returns
    // below.
    if (result.redraw) triggerAnnotationRenderForViewportIds({event.viewportId});
    // Runs before the group checks, so the memory is updated even for a viewport without a group
    // or primary tool.
    const bool sticky = updateCrosshairsHoverMemory(event, result);

    const ToolGroup* group = groupForViewport(event.viewportId);
    if (!group) return;
    const QString primaryName = group->getActivePrimaryMouseButtonTool();
    BaseTool* primary = group->getTool(primaryName);
    if (!primary) return;
    BaseTool* active = getActiveToolForMouseEvent(event);
    BaseTool* target = active ? active : primary;

    // The crosshairs own the pointer shape here, and the target gets no move callback.
    if (sticky && event.modifierKey == ModifierKey::None) {
        showCrosshairsCursor(event.viewportId, result.operation);
        return;
    }
    const QString targetName = target->getToolName();
    const bool targetIsBrush = ToolGroup::isBrushToolName(targetName);
    // A non-primary target taking over from a primary brush removes the brush's cursor actor and
    // sets the target's cursor.
    if (target != primary && ToolGroup::isBrushToolName(primaryName)) {
        removeBrushCursorActorForTool(event.viewportId, primaryName);
        group->setViewportCursorByToolName(event.viewportId, targetName);
    }
    if (result.near && targetIsBrush) {
        // An annotation or the crosshairs are under the pointer: the brush stays out of it.
        removeBrushCursorActorForTool(event.viewportId, primaryName);
        applyBrushHoverCursor(event.viewportId, primaryName, true);
        return;
    }
    // Only non-brush targets get the group's cursor for their name here.
    if (!targetIsBrush) group->setViewportCursorByToolName(event.viewportId, targetName);
    applyBrushHoverCursor(event.viewportId, targetName, false);
    target->mouseMoveCallback(event);
}

} // namespace

// During an interaction the stored interacting tool name, when set and the viewport has a group,
// replaces the active tool; if the group has no tool of that name nothing is called.
void mouseMove(const ToolEvent& event)
{
    const State& state = State::instance();
    if (!state.isInteractingWithTool()) {
        hoverMove(event);
        return;
    }
    BaseTool* tool = getActiveToolForMouseEvent(event);
    const ToolGroup* group = groupForViewport(event.viewportId);
    if (!state.interactingToolName().isEmpty() && group) tool = group->getTool(state.interactingToolName());
    if (tool) tool->mouseMoveCallback(event);
}

} // namespace render::tools
