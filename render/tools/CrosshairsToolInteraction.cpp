/*
 * Turns pointer input into crosshair interactions. A press or hover is hit-tested against the
 * reference-line geometry cached by the last draw of that viewport, in a fixed priority (centre,
 * rotation handle, slab handle, line), and the winner becomes interaction_ or hover_. A press that
 * hits marks the shared State as interacting and hides the cursor. Drags then dispatch on the
 * stored operation, and release clears it all and redraws every linked viewport. Hover tracking
 * pauses while any tool interacts.
 */
#include "render/tools/CrosshairsTool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/State.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "render/tools/cursors/ElementCursor.h"
#include "render/tools/utilities/SegmentDistance.h"

#include <cmath>

namespace render::tools {

using render::core::VolumeViewport;


// Tolerances add to the fixed radii. With extraTolerance 0 the centre catches within 10 px and a
// handle within 6 px; with 4 these become 14 and 10. The first matching test wins, so a handle
// lying within the centre radius is never reported.
CrosshairsTool::HoverCandidate CrosshairsTool::hoverCandidateFromGeometry(const ToolEvent& event,
                                                                          double extraTolerance)
{
    if (!ensureToolCenter()) return {};
    VolumeViewport* viewport = render::core::RenderingEngine::instance()->getVolumeViewport(event.viewportId);
    if (!viewport) return {};
    // Normally reads what renderAnnotation cached. Only when nothing, or an empty list, is cached
    // does it compute and store the geometry here, so a hit test before the first draw still
    // works.
    auto entry = referenceLineGeometryCache_.find(event.viewportId);
    if (entry == referenceLineGeometryCache_.end() || entry->isEmpty()) {
        entry = referenceLineGeometryCache_.insert(event.viewportId, referenceLineGeometries(*viewport));
    }
    const QList<ReferenceLineGeometry> geometries = *entry;
    const QPointF p = event.currentPoint.canvas;

    for (const ReferenceLineGeometry& geometry : geometries) {
        // DragAll names no line and no handle.
        if (utilities::canvasDistance(p, geometry.center) <= extraTolerance + centerHitRadius_) {
            return {Operation::DragAll, event.viewportId, QString(), -1};
        }
    }
    for (const ReferenceLineGeometry& geometry : geometries) {
        for (qsizetype i = 0; i < geometry.rotationHandles.size(); ++i) {
            if (utilities::canvasDistance(p, geometry.rotationHandles[i]) <= extraTolerance + handleHitRadius_) {
                return {Operation::Rotate, event.viewportId, geometry.viewportId, int(i)};
            }
        }
    }
    for (const ReferenceLineGeometry& geometry : geometries) {
        for (qsizetype i = 0; i < geometry.slabHandles.size(); ++i) {
            if (utilities::canvasDistance(p, geometry.slabHandles[i]) <= extraTolerance + handleHitRadius_) {
                return {Operation::Slab, event.viewportId, geometry.viewportId, int(i)};
            }
        }
    }
    for (const ReferenceLineGeometry& geometry : geometries) {
        for (const QLineF& segment : geometry.segments) {
            if (isPointNearSegment(p, segment.p1(), segment.p2(), extraTolerance + lineHitDistance_)) {
                return {Operation::Drag, event.viewportId, geometry.viewportId, -1};
            }
        }
    }
    return {};
}

bool CrosshairsTool::preMouseDownCallback(const ToolEvent& event)
{
    return handleDerivedInteraction(event);
}

bool CrosshairsTool::handleDerivedInteraction(const ToolEvent& event)
{
    // Only an unmodified primary press on a tool that is not disabled can start an interaction;
    // anything else returns false.
    if (event.mouseButton != MouseButton::Primary || mode() == ToolMode::Disabled
        || event.modifierKey != ModifierKey::None) {
        return false;
    }
    return startInteractionIfNearGeometry(event);
}

bool CrosshairsTool::startInteractionIfNearGeometry(const ToolEvent& event)
{
    // No extra tolerance is used, so a press hits only within the drawn radii.
    const HoverCandidate candidate = hoverCandidateFromGeometry(event, 0.0);
    if (candidate.operation == Operation::None) return false;
    beginInteraction(candidate, event);
    return true;
}

void CrosshairsTool::beginInteraction(const HoverCandidate& candidate, const ToolEvent& event)
{
    interaction_ = candidate;
    // Kept for slab drags, which measure from it when there is no current centre.
    interactionStartCenter_ = toolCenter_;
    // Clearing hover leaves the highlight to the interaction flags that renderAnnotation checks.
    hover_ = {};
    // Starts left over from an earlier drag are dropped. Only Rotate and Slab record new ones
    // below, from the target's camera or stored thickness at the press. If the target has no
    // camera, rotationStart_ stays empty and rotateTargetViewport seeds it from the event's
    // previous point.
    rotationStart_.reset();
    slabStart_.reset();
    auto* engine = render::core::RenderingEngine::instance();
    if (const VolumeViewport* target = engine->getVolumeViewport(candidate.lineViewportId)) {
        if (candidate.operation == Operation::Rotate) {
            if (const auto camera = target->getCamera()) {
                rotationStart_ = RotationStart{target->id(), event.currentPoint.canvas, *camera, 0.0};
            }
        } else if (candidate.operation == Operation::Slab) {
            slabStart_ = SlabStart{target->id(), target->getSlabThickness()};
        }
    }
    State& state = State::instance();
    // handleDerivedHover and hoverCursorOperationName check this flag, so hovering stays off until
    // endInteraction clears it.
    state.setInteractingWithTool(true);
    state.setInteractingToolName(getToolName());
    if (auto* viewport = engine->getViewport(event.viewportId)) cursors::hideElementCursor(viewport);
}

stateManagement::AnnotationPtr CrosshairsTool::addNewAnnotation(const ToolEvent& event, InteractionType)
{
    // Without a world point under the pointer the press does nothing.
    if (!event.currentPoint.world) return nullptr;
    const WorldPoint world = *event.currentPoint.world;
    setToolCenter(world);
    beginInteraction({Operation::DragAll, event.viewportId, QString(), -1}, event);
    // Pins the drag's start centre to the pressed point. The null return means no annotation is
    // ever stored.
    interactionStartCenter_ = world;
    return nullptr;
}

bool CrosshairsTool::handleDerivedHover(const ToolEvent& event)
{
    if (mode() == ToolMode::Disabled || State::instance().isInteractingWithTool()
        || event.modifierKey != ModifierKey::None) {
        // While hover is off the highlight is cleared. This viewport is redrawn only when
        // something was highlighted, and the return is false either way.
        const bool wasHovering = hover_.operation != Operation::None;
        hover_ = {};
        if (wasHovering) triggerAnnotationRenderForViewportIds({event.viewportId});
        return false;
    }
    const HoverCandidate candidate = hoverCandidateFromGeometry(event, 0.0);
    // Equality compares all four fields, so moving between two handles of one line counts as a
    // change.
    if (candidate == hover_) return false;
    hover_ = candidate;
    return true;
}

bool CrosshairsTool::isHoveringDerivedGeometry(const QString& viewportId) const
{
    return hover_.operation != Operation::None && hover_.viewportId == viewportId;
}

QString CrosshairsTool::hoverOperationName(const QString& viewportId) const
{
    // Only the viewport the pointer is in reports the hovered operation; any other id gets "None".
    return hover_.viewportId == viewportId ? operationName(hover_.operation) : QStringLiteral("None");
}

QString CrosshairsTool::hoverCursorOperationName(const ToolEvent& event)
{
    if (mode() == ToolMode::Disabled || State::instance().isInteractingWithTool()
        || event.modifierKey != ModifierKey::None) {
        return QStringLiteral("None");
    }
    // The 4 px extra lets the pointer shape change slightly before a press, which uses no extra
    // tolerance, would hit.
    return operationName(hoverCandidateFromGeometry(event, 4.0).operation);
}

void CrosshairsTool::mouseDragCallback(const ToolEvent& event)
{
    // DragAll follows the pointer's world point. Drag, Rotate and Slab need both the press
    // viewport (source) and the viewport whose line was grabbed (target), and do nothing if either
    // cannot be found.
    switch (interaction_.operation) {
    case Operation::None: return;
    case Operation::DragAll:
        if (event.currentPoint.world) setToolCenter(*event.currentPoint.world);
        return;
    case Operation::Drag:
    case Operation::Rotate:
    case Operation::Slab: break;
    }
    auto* engine = render::core::RenderingEngine::instance();
    VolumeViewport* source = engine->getVolumeViewport(interaction_.viewportId);
    VolumeViewport* target = engine->getVolumeViewport(interaction_.lineViewportId);
    if (!source || !target) return;
    if (interaction_.operation == Operation::Drag) {
        translateTargetViewportByDelta(event, *target);
    } else if (interaction_.operation == Operation::Rotate) {
        rotateTargetViewport(event, *source, *target);
    } else {
        updateTargetSlabThickness(event, *source, *target);
    }
}

void CrosshairsTool::mouseUpCallback(const ToolEvent&)
{
    endInteraction();
}

void CrosshairsTool::endInteraction()
{
    // Read before interaction_ is cleared, so the cursor hidden at the press is restored in the
    // same viewport.
    const QString viewportId = interaction_.viewportId;
    interaction_ = {};
    interactionStartCenter_.reset();
    rotationStart_.reset();
    slabStart_.reset();
    // Only the interacting flag is cleared here; the tool name set by beginInteraction stays.
    State::instance().setInteractingWithTool(false);
    if (auto* viewport = render::core::RenderingEngine::instance()->getViewport(viewportId)) {
        cursors::resetElementCursor(viewport);
    }
    // Every linked viewport is redrawn, since a drag may change lines in each of them.
    triggerAnnotationRenderForViewportIds(linkedVolumeViewportIds());
}

} // namespace render::tools
