/*
 * Routes a mouse press in a viewport to one tool of its tool group, trying handlers in a fixed
 * priority and stopping at the first that takes the press. While a tool owns the pointer, only a
 * multi-part tool gets further presses. Otherwise the order is: every tool's
 * mouseDownAnnotationAction, the active tool's pre-press hook (held back for painting brushes),
 * crosshairs, annotation handles and then outlines under the pointer, the brush's held-back hook,
 * creating a new annotation, and finally the active tool's mouseDownCallback. Later steps check
 * the interacting-tool state that earlier ones leave in State.
 */
#include "render/tools/eventDispatchers/MouseDispatch.h"

#include "render/events/RenderEvents.h"
#include "render/tools/AnnotationTool.h"
#include "render/tools/CrosshairsTool.h"
#include "render/tools/State.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolViewportUtilities.h"
#include "render/tools/eventDispatchers/DispatchSupport.h"
#include "render/tools/stateManagement/Annotation.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>

namespace render::tools {

using namespace dispatch;

namespace {

bool brushTraceEnabled()
{
    // Read once per process; setting the environment variable, to any value, turns on the brush
    // trace logs.
    static const bool enabled = qEnvironmentVariableIsSet("DICOM_BRUSH_TRACE");
    return enabled;
}

QString buttonNameText(MouseButton button)
{
    return QString::fromLatin1(mouseButtonName(button));
}

// Logs either a press that hit a painting brush or, for a primary press on an "mpr-" viewport, a
// press that missed one.
void writeBrushTrace(const ToolEvent& event, const BaseTool* active, bool activeIsBrush)
{
    const ToolGroup* group = groupForViewport(event.viewportId);
    const QString groupId = group ? group->id() : QString();
    const bool hasWorld = event.currentPoint.world.has_value();
    if (active && activeIsBrush) {
        qInfo() << "BRUSH_DIAG mouseDown 命中画刷工具" << "viewportId=" << event.viewportId << "groupId=" << groupId
                << "toolName=" << active->getToolName() << "button=" << buttonNameText(event.mouseButton)
                << "hasWorld=" << hasWorld;
    } else if (event.mouseButton == MouseButton::Primary && event.viewportId.startsWith(QLatin1String("mpr-"))) {
        qInfo() << "BRUSH_DIAG mouseDown 未命中画刷" << "viewportId=" << event.viewportId << "groupId=" << groupId
                << "activeTool=" << (active ? active->getToolName() : QString()) << "primaryTool="
                << (group ? group->getActivePrimaryMouseButtonTool() : QString()) << "button="
                << buttonNameText(event.mouseButton) << "hasWorld=" << hasWorld;
    }
}

// Handles within 8 px first, then outlines within 6 px; the first hit is selected alone and
// its edit started. True when something was hit.
bool pressAnnotationUnderPointer(const ToolEvent& event, const QList<AnnotationTool*>& annotationTools,
                                 const QString& groupKey)
{
    // Two passes over all tools, so any handle hit beats any outline hit whichever tool owns it.
    // Tools come in groupTools order and annotations in stored order, and the first match wins.
    for (AnnotationTool* tool : annotationTools) {
        for (const auto& annotation : interactableAnnotations(*tool, event.viewportId, groupKey)) {
            const std::optional<int> handle = tool->getHandleNearImagePoint(event, annotation, 8.0);
            if (!handle) continue;
            selectAlone(annotation);
            tool->handleSelectedCallback(event, annotation, *handle);
            noteInteractingTool(*tool);
            return true;
        }
    }
    for (AnnotationTool* tool : annotationTools) {
        for (const auto& annotation : interactableAnnotations(*tool, event.viewportId, groupKey)) {
            if (!tool->isPointNearTool(event, annotation, 6.0)) continue;
            selectAlone(annotation);
            tool->toolSelectedCallback(event, annotation);
            noteInteractingTool(*tool);
            return true;
        }
    }
    return false;
}

} // namespace

ToolEvent toolEventFromMouseEvent(const render::events::MouseEventData& event, int wheelDirection)
{
    ToolEvent toolEvent;
    toolEvent.viewportId = event.viewportId;
    // Button and modifier codes are mapped by helpers; the points are copied across unchanged.
    toolEvent.mouseButton = mouseButtonFromCode(int(event.button));
    toolEvent.modifierKey = modifierKeyFromCode(event.modifier);
    toolEvent.startPoint = event.pressPoint;
    toolEvent.lastPoint = event.previousPoint;
    toolEvent.currentPoint = event.currentPoint;
    toolEvent.deltaPoint = event.delta;
    toolEvent.wheelDirection = wheelDirection;
    return toolEvent;
}

BaseTool* getActiveToolForMouseEvent(const ToolEvent& event)
{
    const ToolGroup* group = groupForViewport(event.viewportId);
    if (!group) return nullptr;
    const ToolBinding wanted{event.mouseButton, event.modifierKey};
    // The first name in group order wins, and the binding must match both button and modifier.
    for (const QString& name : group->toolNames()) {
        const ToolOptions* options = group->getToolOptions(name);
        if (options && options->mode == ToolMode::Active && options->bindings.contains(wanted)) {
            return group->getTool(name);
        }
    }
    return nullptr;
}

QList<BaseTool*> getToolsWithModesForMouseEvent(const ToolEvent& event, const QList<ToolMode>& modes,
                                               std::optional<MouseButton> button)
{
    QList<BaseTool*> tools;
    const ToolGroup* group = groupForViewport(event.viewportId);
    if (!group) return tools;
    for (const QString& name : group->toolNames()) {
        const ToolOptions* options = group->getToolOptions(name);
        if (!options || !modes.contains(options->mode)) continue;
        // With a button given, any binding on that button counts, whatever its modifier.
        if (button) {
            const bool bound = std::any_of(options->bindings.cbegin(), options->bindings.cend(),
                                           [&](const ToolBinding& binding) { return binding.mouseButton == *button; });
            if (!bound) continue;
        }
        if (BaseTool* tool = group->getTool(name)) tools.append(tool);
    }
    return tools;
}

bool mouseDownAnnotationAction(const ToolEvent& event)
{
    const QList<BaseTool*> tools = groupTools(event);
    // Logging covers only secondary-button or modified presses.
    const bool trace = event.mouseButton == MouseButton::Secondary || event.modifierKey != ModifierKey::None;
    if (trace) {
        QStringList names;
        for (const BaseTool* tool : tools) names.append(tool ? tool->getToolName() : QStringLiteral("<null>"));
        qInfo() << "标注动作分发检查:" << "viewportId=" << event.viewportId << "mouseButton=" << int(event.mouseButton)
                << "modifierKey=" << int(event.modifierKey) << "tools=" << names.join(QLatin1Char(','));
    }
    for (BaseTool* tool : tools) {
        // Null tools are skipped, and the first tool that consumes the press ends the loop.
        if (!tool || !tool->mouseDownAnnotationAction(event)) continue;
        if (trace) qInfo() << "标注动作已消费:" << "toolName=" << tool->getToolName() << "viewportId=" << event.viewportId;
        return true;
    }
    if (trace) qInfo() << "标注动作未消费:" << "viewportId=" << event.viewportId;
    return false;
}

void mouseDownActivate(const ToolEvent& event)
{
    const State& state = State::instance();
    // No new annotation is started while a tool owns the pointer or a multi-part tool is active.
    if (state.isInteractingWithTool()) return;
    BaseTool* active = getActiveToolForMouseEvent(event);
    if (!active || state.isMultiPartToolActive()) return;
    auto* annotationTool = dynamic_cast<AnnotationTool*>(active);
    if (!annotationTool) return;
    const stateManagement::AnnotationPtr annotation = annotationTool->addNewAnnotation(event, InteractionType::Mouse);
    if (annotation) selectAlone(annotation);
    // Runs even when addNewAnnotation returns null; the name is stored only if an interaction
    // began.
    noteInteractingTool(*annotationTool);
}

void mouseDown(const ToolEvent& event)
{
    State& state = State::instance();
    ToolGroup* group = groupForViewport(event.viewportId);
    if (state.isInteractingWithTool()) {
        // Only a tool collecting several presses takes presses while it owns the pointer.
        if (!state.isMultiPartToolActive()) return;
        const QString name = state.interactingToolName();
        // No name or no group means the press is dropped.
        if (name.isEmpty() || !group) return;
        if (BaseTool* tool = group->getTool(name)) tool->mouseDownCallback(event);
        return;
    }

    BaseTool* active = getActiveToolForMouseEvent(event);
    // Painting brushes skip the early pre-press hook so that annotation handles and outlines under
    // the pointer take the press first; the brush gets its hook afterwards.
    const bool activeIsBrush = active && isPaintingBrushName(active->getToolName());
    if (brushTraceEnabled()) writeBrushTrace(event, active, activeIsBrush);

    // An annotation action consumed by any tool wins over everything below, including the active
    // tool's hook.
    if (mouseDownAnnotationAction(event)) return;

    if (active && !activeIsBrush) {
        if (active->preMouseDownCallback(event)) return;
    } else if (!active && event.mouseButton == MouseButton::Primary && event.modifierKey != ModifierKey::None
               && group) {
        BaseTool* primary = group->getTool(group->getActivePrimaryMouseButtonTool());
        if (primary && primary->preMouseDownCallback(event)) return;
    }

    const QList<BaseTool*> tools = groupTools(event);
    const QList<AnnotationTool*> annotationTools = annotationToolsAmong(tools);
    const QString groupKey = getAnnotationGroupSelectorForViewport(event.viewportId);

    // Any crosshairs tool among the Active or Passive tools can claim the press before the
    // annotation hit tests.
    for (BaseTool* tool : tools) {
        auto* crosshairs = dynamic_cast<CrosshairsTool*>(tool);
        if (crosshairs && crosshairs->handleDerivedInteraction(event)) return;
    }

    if (pressAnnotationUnderPointer(event, annotationTools, groupKey)) return;

    // Reached only when no annotation was hit, so a brush press on a handle edits the annotation
    // instead of painting.
    if (activeIsBrush && active->preMouseDownCallback(event)) return;

    mouseDownActivate(event);

    // The active tool's mouseDownCallback runs only if no earlier step started an interaction,
    // such as creating a new annotation.
    if (active && !state.isInteractingWithTool()) active->mouseDownCallback(event);
}

} // namespace render::tools
