// The spline tool's interaction: drawing point by point, closing, and the Ctrl/Alt clicks
// that insert and delete control points of a closed spline.

#include "render/tools/SplineROITool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/State.h"
#include "render/tools/ToolViewportUtilities.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationEventTriggers.h"
#include "render/tools/stateManagement/AnnotationLocking.h"
#include "render/tools/stateManagement/AnnotationState.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace render::tools {

using stateManagement::AnnotationPtr;

namespace {

// Marks in cachedStats whether the spline is closed. It is set false at creation and true on
// closing, and actionTargetAnnotation requires it together with contour.closed.
const QString kSplineClosedKey = QStringLiteral("splineClosed");

// Canvas positions come from integer pointer positions and a world round trip: a press meant
// to lie exactly on a limit must not miss it by rounding noise.
constexpr double kLimitTolerance = 1e-6;

double canvasDistance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

render::core::Viewport* viewportOf(const QString& viewportId)
{
    return render::core::RenderingEngine::instance()->getViewport(viewportId);
}

bool isStored(const AnnotationPtr& annotation)
{
    // Compares by identity, so an annotation counts as stored only while the state still returns
    // this very object for its UID.
    return annotation && stateManagement::getAnnotation(annotation->annotationUID) == annotation;
}

} // namespace

SplineROITool::SplineROITool(ToolProps props)
    : ContourSegmentationBaseTool(std::move(props))
{
}

bool SplineROITool::preMouseDownCallback(const ToolEvent& event)
{
    // Ctrl/Alt clicks are handled before any normal press; this returns false when the press is
    // not such a click or misses every spline.
    return mouseDownAnnotationAction(event);
}

bool SplineROITool::mouseDownAnnotationAction(const ToolEvent& event)
{
    const bool left = event.mouseButton == MouseButton::Primary;
    const int modifier = int(event.modifierKey);
    if (event.mouseButton == MouseButton::Secondary || event.modifierKey != ModifierKey::None) {
        qInfo() << "轮廓控制点动作检查:" << "toolName=" << currentToolName() << "mouseButton=" << int(event.mouseButton)
                << "modifierKey=" << modifier << "addPointAction=" << (left && modifier == 1)
                << "deletePointAction=" << (left && modifier == 3) << "canvas=" << event.currentPoint.canvas;
    }
    // Only a primary-button press with Ctrl (insert) or Alt (delete) goes on to look for a target.
    if (!left || (event.modifierKey != ModifierKey::Ctrl && event.modifierKey != ModifierKey::Alt)) return false;
    const AnnotationPtr target = actionTargetAnnotation(event);
    if (!target) {
        qInfo() << "轮廓控制点动作未命中 annotation:" << "toolName=" << currentToolName()
                << "mouseButton=" << int(event.mouseButton) << "modifierKey=" << modifier
                << "canvas=" << event.currentPoint.canvas;
        return false;
    }
    return event.modifierKey == ModifierKey::Ctrl ? addControlPointAction(event, target)
                                                  : deleteControlPointAction(event, target);
}

bool SplineROITool::mouseDownCallback(const ToolEvent& event)
{
    // A Ctrl/Alt press that reaches this point goes to the control-point actions and never adds a
    // point to the spline being drawn.
    if (event.modifierKey == ModifierKey::Ctrl || event.modifierKey == ModifierKey::Alt) {
        return preMouseDownCallback(event);
    }
    auto& edit = editData();
    // Without a spline in progress and a world position there is nothing to extend.
    if (!edit || !edit->annotation || !event.currentPoint.world) return false;
    const AnnotationPtr annotation = edit->annotation;
    if (!isStored(annotation)) {
        // Removed while being drawn: the drawing ends quietly instead of growing a dead record.
        AnnotationTool::mouseUpCallback(event);
        return false;
    }
    render::core::Viewport* viewport = viewportOf(event.viewportId);
    auto& points = annotation->data.handles.points;
    // With at least three points, a press within kCloseDistance of the first point's canvas
    // position closes the spline instead of adding a point; with fewer than three it never closes.
    if (viewport && points.size() >= 3) {
        const std::optional<QPointF> first = viewport->worldToCanvas(points.first());
        if (first && canvasDistance(*first, event.currentPoint.canvas) <= kCloseDistance + kLimitTolerance) {
            return closeSpline(event, viewport, annotation);
        }
    }
    points.append(*event.currentPoint.world);
    // The preview point restarts at the new control point so the rubber-band segment starts from
    // there.
    previewCanvasPoint_ = event.currentPoint.canvas;
    annotation->invalidated = true;
    edit->hasMoved = true;
    triggerAnnotationRenderForViewportIds(edit->viewportIdsToRender);
    stateManagement::triggerAnnotationModified(annotation, event.viewportId);
    return true;
}

bool SplineROITool::closeSpline(const ToolEvent& event, render::core::Viewport* viewport, const AnnotationPtr& annotation)
{
    // Closing is recorded in both places because actionTargetAnnotation checks both.
    annotation->data.cachedStats.insert(kSplineClosedKey, true);
    annotation->data.contour.closed = true;
    if (const auto canvasPoints = controlPointsOnCanvas(viewport, annotation)) {
        QList<QPointF> samples = sampleSpline(*canvasPoints, true);
        // If sampling yields fewer than two points, the control points themselves are stored as
        // the contour, provided there are at least two.
        if (samples.size() < 2 && canvasPoints->size() >= 2) samples = *canvasPoints;
        storeSplineContour(viewport, annotation, samples, true);
    }
    const auto& link = annotation->data.segmentation;
    qInfo() << "轮廓闭合:" << "annotationUID=" << annotation->annotationUID << "segmentationId=" << link.segmentationId
            << "segmentIndex=" << link.segmentIndex.value_or(-1)
            << "handlePoints=" << annotation->data.handles.points.size()
            << "contourPolyline=" << annotation->data.contour.polyline.size();
    annotation->invalidated = true;
    // The base release handler ends the drawing interaction.
    AnnotationTool::mouseUpCallback(event);
    return true;
}

bool SplineROITool::isDrawingNewSpline() const
{
    // True only while the edit creates a new annotation; drags and moves on existing splines go to
    // the base tool.
    return editData() && editData()->newAnnotation;
}

void SplineROITool::followPointerWhileDrawing(const ToolEvent& event)
{
    auto& edit = editData();
    const AnnotationPtr annotation = edit->annotation;
    // If the annotation was removed mid-draw, the drawing ends here.
    if (annotation && !isStored(annotation)) {
        AnnotationTool::mouseUpCallback(event);
        return;
    }
    previewCanvasPoint_ = event.currentPoint.canvas;
    if (annotation) {
        annotation->highlighted = true;
        annotation->invalidated = true;
        stateManagement::triggerAnnotationModified(annotation, event.viewportId);
    }
    triggerAnnotationRenderForViewportIds(edit->viewportIdsToRender);
}

void SplineROITool::mouseDragCallback(const ToolEvent& event)
{
    if (isDrawingNewSpline()) {
        followPointerWhileDrawing(event);
        return;
    }
    AnnotationTool::mouseDragCallback(event);
}

void SplineROITool::mouseMoveCallback(const ToolEvent& event)
{
    if (isDrawingNewSpline()) {
        followPointerWhileDrawing(event);
        return;
    }
    AnnotationTool::mouseMoveCallback(event);
}

void SplineROITool::mouseUpCallback(const ToolEvent& event)
{
    // A release during drawing is ignored because the spline is built from successive presses, not
    // from one drag.
    if (isDrawingNewSpline()) return;
    AnnotationTool::mouseUpCallback(event);
}

AnnotationPtr SplineROITool::addNewAnnotation(const ToolEvent& event, InteractionType interactionType)
{
    const AnnotationPtr annotation = AnnotationTool::addNewAnnotation(event, interactionType);
    if (!annotation) return nullptr;
    State& state = State::instance();
    // Marks a multi-part drawing in progress; afterEndCallback clears the flag.
    state.setMultiPartToolActive(true);
    state.setInteractingToolName(currentToolName());
    previewCanvasPoint_ = event.currentPoint.canvas;
    // A new spline always starts open.
    annotation->data.cachedStats.insert(kSplineClosedKey, false);
    annotation->data.contour.closed = false;
    resetCursorForViewport(event.viewportId);
    return annotation;
}

QList<AnnotationTool::WorldPoint> SplineROITool::initialPoints(const ToolEvent& event) const
{
    if (!event.currentPoint.world) return {};
    // The spline starts with one point; later presses append the rest.
    return {*event.currentPoint.world};
}

QVariant SplineROITool::handleRadiusForAnnotation(const AnnotationPtr&, const QVariant&) const
{
    // Every annotation gets handle radius "3", whatever the default passed in.
    return QStringLiteral("3");
}

void SplineROITool::afterEndCallback(const ToolEvent&)
{
    State::instance().setMultiPartToolActive(false);
    // Clears the state set in addNewAnnotation.
    previewCanvasPoint_.reset();
}

std::optional<QList<QPointF>> SplineROITool::controlPointsOnCanvas(const render::core::Viewport* viewport,
                                                                   const AnnotationPtr& annotation) const
{
    if (!viewport || !annotation) return std::nullopt;
    QList<QPointF> canvas;
    canvas.reserve(annotation->data.handles.points.size());
    for (const WorldPoint& point : annotation->data.handles.points) {
        const std::optional<QPointF> position = viewport->worldToCanvas(point);
        // If any control point cannot be projected, the result is empty, and callers skip that
        // annotation or stop.
        if (!position) return std::nullopt;
        canvas.append(*position);
    }
    return canvas;
}

void SplineROITool::renderViewportsShowingTool(const QString& viewportId) const
{
    // Re-renders every viewport that shows this tool, not only the event's viewport.
    triggerAnnotationRenderForViewportIds(getViewportIdsWithToolToRender(viewportId, currentToolName()));
}

AnnotationPtr SplineROITool::actionTargetAnnotation(const ToolEvent& event) const
{
    const render::core::Viewport* viewport = viewportOf(event.viewportId);
    if (!viewport) return nullptr;
    const QString groupSelector = getAnnotationGroupSelectorForViewport(event.viewportId);
    const stateManagement::AnnotationList candidates = stateManagement::getAnnotations(currentToolName(), groupSelector);
    // Only a spline drawn where the user clicks (same slice or plane) can be its target.
    const stateManagement::AnnotationList viewable = filterInteractableAnnotationsForViewport(event.viewportId, candidates);
    int eligibleCount = 0;
    AnnotationPtr nearest;
    double nearestDistance = std::numeric_limits<double>::max();
    for (const AnnotationPtr& annotation : candidates) {
        if (!annotation) continue;
        // A candidate is eligible only when it is closed by both flags, visible, unlocked, has at
        // least three points and can be interacted with in this viewport.
        const bool eligible = annotation->data.cachedStats.value(kSplineClosedKey).toBool()
                              && annotation->data.contour.closed && annotation->isVisible
                              && !stateManagement::isAnnotationLocked(annotation->annotationUID)
                              && annotation->data.handles.points.size() >= 3 && viewable.contains(annotation);
        if (!eligible) continue;
        ++eligibleCount;
        const auto canvasPoints = controlPointsOnCanvas(viewport, annotation);
        if (!canvasPoints) continue;
        const double distance = closestPointOnSpline(*canvasPoints, event.currentPoint.canvas).distance;
        // On a tie in distance, the earlier candidate is kept.
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = annotation;
        }
    }
    qInfo() << "轮廓动作候选 annotation:" << "toolName=" << currentToolName() << "viewportId=" << event.viewportId
            << "groupSelector=" << groupSelector << "totalCount=" << candidates.size()
            << "eligibleCount=" << eligibleCount << "nearestDistance=" << nearestDistance
            << "threshold=" << kActionDistance;
    // The nearest spline is returned only within kActionDistance; beyond that the result is null,
    // even if other splines exist.
    return nearestDistance <= kActionDistance + kLimitTolerance ? nearest : nullptr;
}

bool SplineROITool::addControlPointAction(const ToolEvent& event, const AnnotationPtr& annotation) const
{
    if (!annotation || !event.currentPoint.world) return false;
    render::core::Viewport* viewport = viewportOf(event.viewportId);
    const auto canvasPoints = controlPointsOnCanvas(viewport, annotation);
    if (!canvasPoints) return false;
    const ClosestSplinePoint closest = closestPointOnSpline(*canvasPoints, event.currentPoint.canvas);
    // The distance is checked again because this action can also be called with a target found
    // elsewhere.
    if (closest.distance > kActionDistance + kLimitTolerance) return false;
    auto& points = annotation->data.handles.points;
    // The index is clamped to [1, size], so the new point never goes before the first control
    // point; e.g. index 0 with 5 points becomes 1.
    const int insertAt = std::clamp(closest.insertIndex, 1, int(points.size()));
    const std::optional<WorldPoint> onCurve = viewport->canvasToWorld(closest.point);
    // The new point is the closest curve point mapped back to world space, or the pointer's world
    // position when that mapping fails.
    points.insert(insertAt, onCurve ? *onCurve : *event.currentPoint.world);
    annotation->invalidated = true;
    renderViewportsShowingTool(event.viewportId);
    stateManagement::triggerAnnotationModified(annotation, event.viewportId);
    return true;
}

bool SplineROITool::deleteControlPointAction(const ToolEvent& event, const AnnotationPtr& annotation)
{
    if (!annotation) return false;
    const render::core::Viewport* viewport = viewportOf(event.viewportId);
    if (!viewport) return false;
    auto& points = annotation->data.handles.points;
    int closestIndex = -1;
    double closestDistance = std::numeric_limits<double>::max();
    // Points that cannot be projected are skipped; on a tie the lower index is kept.
    for (qsizetype i = 0; i < points.size(); ++i) {
        const std::optional<QPointF> canvas = viewport->worldToCanvas(points[i]);
        if (!canvas) continue;
        const double distance = canvasDistance(*canvas, event.currentPoint.canvas);
        if (distance < closestDistance) {
            closestDistance = distance;
            closestIndex = int(i);
        }
    }
    if (closestIndex >= 0 && closestDistance <= kActionDistance + kLimitTolerance) {
        // Deleting keeps at least three control points; deleting from a three-point spline cancels
        // the whole annotation instead.
        if (points.size() > 3) {
            points.removeAt(closestIndex);
            annotation->invalidated = true;
            stateManagement::triggerAnnotationModified(annotation, event.viewportId);
        } else {
            cancelAnnotation(annotation);
        }
        // Either way the click is consumed and all viewports showing the tool are redrawn.
        renderViewportsShowingTool(event.viewportId);
        return true;
    }
    qInfo() << "轮廓控制点删除未命中点:" << "annotationUID=" << annotation->annotationUID
            << "closestIndex=" << closestIndex << "closestDistance=" << closestDistance
            << "threshold=" << kActionDistance << "pointCount=" << points.size();
    // No control point lies within kActionDistance, so nothing changes and the press is not
    // claimed.
    return false;
}

} // namespace render::tools
