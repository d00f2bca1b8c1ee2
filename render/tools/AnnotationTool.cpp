/*
 * Drives an annotation through its interactive life: creation on press, editing while the pointer
 * moves, and completion on release. addNewAnnotation, or a selection callback through beginEdit,
 * fills editData_ and sets drawing_. Mouse drag and mouse move both go to dragCallback, which
 * moves one handle, the text box or the whole shape. Mouse up goes to endCallback, which asks
 * beforeEndCallback whether to finish, then raises the completed event and clears editData_. Both
 * drag and end first confirm that the store still holds the edited record and abandon the edit
 * otherwise. Subclasses adapt this through the virtual defaults defined here.
 */
#include "render/tools/AnnotationTool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/State.h"
#include "render/tools/ToolViewportUtilities.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "render/tools/cursors/ElementCursor.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationEventTriggers.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "render/tools/utilities/RoiPixelStats.h"

#include <QDebug>

#include <cmath>
#include <limits>

namespace render::tools {

using stateManagement::AnnotationPtr;

namespace {

// Distance in canvas pixels, compared against the proximity passed to hit tests.
double canvasDistance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Whether the store still holds this very record: a record removed (or a store swapped) while
// it was being edited must not be reported as modified or completed.
bool isStillStored(const AnnotationPtr& annotation)
{
    return annotation && stateManagement::getAnnotation(annotation->annotationUID) == annotation;
}

} // namespace

AnnotationTool::AnnotationTool(ToolProps props)
    : AnnotationDisplayTool(std::move(props))
{
}

AnnotationTool::~AnnotationTool() = default;

// Null when the viewport is missing, or when it is a volume viewport and the tool does not support
// one. Hit tests then report nothing.
render::core::Viewport* AnnotationTool::usableViewport(const QString& viewportId) const
{
    render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(viewportId);
    if (!viewport) return nullptr;
    if (!supportsVolumeViewport() && dynamic_cast<render::core::VolumeViewport*>(viewport)) return nullptr;
    return viewport;
}

void AnnotationTool::mouseDragCallback(const ToolEvent& event)
{
    dragCallback(event);
}

void AnnotationTool::mouseMoveCallback(const ToolEvent& event)
{
    dragCallback(event);
}

void AnnotationTool::mouseUpCallback(const ToolEvent& event)
{
    endCallback(event);
}

AnnotationPtr AnnotationTool::addNewAnnotation(const ToolEvent& event, InteractionType)
{
    if (!event.currentPoint.world) return nullptr;
    // drawing_ is set before creation and cleared on each failure path, so a start that fails
    // leaves it false.
    drawing_ = true;
    const AnnotationPtr annotation = createAnnotation(event, initialPoints(event));
    if (!annotation) {
        drawing_ = false;
        return nullptr;
    }
    // The store refuses records it cannot file; such a drawing never starts.
    if (addAnnotation(annotation, getAnnotationGroupSelectorForViewport(event.viewportId)).isEmpty()) {
        drawing_ = false;
        return nullptr;
    }
    // Marks the edit as a new annotation that has not moved yet, dragging handle
    // initialHandleIndex(). For AngleTool that is 1, so the pointer carries the second point.
    editData_ = EditData{annotation, getViewportIdsWithToolToRender(event.viewportId, currentToolName()),
                         initialHandleIndex(), false, true, false};
    activateDraw();
    hideCursorForViewport(event.viewportId);
    triggerAnnotationRenderForViewportIds(editData_->viewportIdsToRender);
    return annotation;
}

bool AnnotationTool::isPointNearTool(const ToolEvent& event, const AnnotationPtr& annotation, double proximity) const
{
    const render::core::Viewport* viewport = usableViewport(event.viewportId);
    if (!viewport) return false;
    const auto canvasPoints = canvasCoordinatesForAnnotation(viewport, annotation, minimumPointCount());
    if (!canvasPoints) return false;
    return isPointNearShape(*canvasPoints, event.currentPoint.canvas, proximity);
}

std::optional<int> AnnotationTool::getHandleNearImagePoint(const ToolEvent& event, const AnnotationPtr& annotation,
                                                           double proximity) const
{
    if (!annotation) return std::nullopt;
    const render::core::Viewport* viewport = usableViewport(event.viewportId);
    if (!viewport) return std::nullopt;
    auto& handles = annotation->data.handles;
    // A hit on the text box wins over handles. It returns -1 and clears the active handle, and
    // handleSelectedCallback reads -1 as a text-box move.
    if (isPointInsideTextBox(viewport, annotation, event.currentPoint.canvas)) {
        handles.activeHandleIndex.reset();
        return -1;
    }
    // The nearest handle in reach, so that of two close handles the one under the pointer is
    // taken; on equal distances the earlier one.
    std::optional<int> nearest;
    double nearestDistance = 0.0;
    // Example: with proximity 6, handles 3 px and 5 px from the pointer pick the 3 px one. On a
    // tie the strict < keeps the earlier index.
    for (qsizetype i = 0; i < handles.points.size(); ++i) {
        const std::optional<QPointF> canvas = viewport->worldToCanvas(handles.points[i]);
        if (!canvas) continue;
        const double distance = canvasDistance(*canvas, event.currentPoint.canvas);
        if (distance <= proximity && (!nearest || distance < nearestDistance)) {
            nearest = int(i);
            nearestDistance = distance;
        }
    }
    // The result is stored even when it is empty, which clears a previously active handle.
    handles.activeHandleIndex = nearest;
    return nearest;
}

void AnnotationTool::toolSelectedCallback(const ToolEvent& event, const AnnotationPtr& annotation)
{
    if (!annotation) return;
    annotation->highlighted = true;
    // No handle and no text box, so dragCallback translates every point by the world delta.
    beginEdit(event, annotation, std::nullopt, false);
}

void AnnotationTool::handleSelectedCallback(const ToolEvent& event, const AnnotationPtr& annotation, int handleIndex)
{
    if (!annotation) return;
    annotation->highlighted = true;
    annotation->data.handles.activeHandleIndex.reset();
    if (handleIndex == -1) {
        beginEdit(event, annotation, std::nullopt, true);
    } else {
        // Storing the handle index in editData_ is what makes dragCallback move only that point.
        beginEdit(event, annotation, handleIndex, false);
    }
}

void AnnotationTool::beginEdit(const ToolEvent& event, const AnnotationPtr& annotation, std::optional<int> handleIndex,
                               bool movingTextBox)
{
    editData_ = EditData{annotation, getViewportIdsWithToolToRender(event.viewportId, currentToolName()), handleIndex,
                         movingTextBox, false, false};
    drawing_ = true;
    activateDraw();
    hideCursorForViewport(event.viewportId);
    renderEditViewports();
}

QString AnnotationTool::addAnnotation(const AnnotationPtr& annotation, const QString& groupKey)
{
    return stateManagement::addAnnotation(annotation, groupKey);
}

void AnnotationTool::cancelAnnotation(const AnnotationPtr& annotation)
{
    if (annotation) stateManagement::removeAnnotation(annotation->annotationUID);
}

// The base defaults are no initial points, handle index -1 (which updateHandleDrag ignores) and
// never near the shape.
QList<AnnotationTool::WorldPoint> AnnotationTool::initialPoints(const ToolEvent&) const
{
    return {};
}

int AnnotationTool::initialHandleIndex() const
{
    return -1;
}

bool AnnotationTool::isPointNearShape(const QList<QPointF>&, const QPointF&, double) const
{
    return false;
}

void AnnotationTool::updateHandleDrag(const ToolEvent& event, const AnnotationPtr& annotation, int handleIndex)
{
    if (!annotation || !event.currentPoint.world) return;
    auto& points = annotation->data.handles.points;
    // Negative or out-of-range indices leave the points unchanged.
    if (handleIndex < 0 || handleIndex >= points.size()) return;
    points[handleIndex] = *event.currentPoint.world;
}

bool AnnotationTool::beforeEndCallback(const ToolEvent&)
{
    return true;
}

void AnnotationTool::afterEndCallback(const ToolEvent&) {}

void AnnotationTool::activateDraw()
{
    // The interacting tool name is set here, but deactivateDraw and endCallback clear only the
    // flag.
    State::instance().setInteractingWithTool(true);
    State::instance().setInteractingToolName(currentToolName());
}

void AnnotationTool::deactivateDraw()
{
    State::instance().setInteractingWithTool(false);
}

void AnnotationTool::hideCursorForViewport(const QString& viewportId) const
{
    if (auto* viewport = render::core::RenderingEngine::instance()->getViewport(viewportId)) {
        cursors::hideElementCursor(viewport);
    }
}

void AnnotationTool::resetCursorForViewport(const QString& viewportId) const
{
    if (auto* viewport = render::core::RenderingEngine::instance()->getViewport(viewportId)) {
        cursors::resetElementCursor(viewport);
    }
}

void AnnotationTool::renderEditViewports() const
{
    if (editData_) triggerAnnotationRenderForViewportIds(editData_->viewportIdsToRender);
}

void AnnotationTool::dragCallback(const ToolEvent& event)
{
    if (!editData_ || !editData_->annotation || !event.currentPoint.world) return;
    const AnnotationPtr annotation = editData_->annotation;
    // Copies are taken first because abandonEdit and subclass hooks may reset editData_.
    const QList<QString> viewportIds = editData_->viewportIdsToRender;
    if (!isStillStored(annotation)) {
        abandonEdit(event);
        return;
    }
    const auto& delta = event.deltaPoint.world;
    auto& handles = annotation->data.handles;
    // World delta moves the text box and marks it moved. Otherwise a chosen handle is dragged to
    // the pointer, or without one the whole shape is translated by the delta.
    if (editData_->movingTextBox && delta) {
        for (int axis = 0; axis < 3; ++axis) handles.textBox.worldPosition[axis] += (*delta)[axis];
        handles.textBox.hasMoved = true;
    } else if (editData_->handleIndex) {
        updateHandleDrag(event, annotation, *editData_->handleIndex);
    } else if (delta) {
        for (WorldPoint& point : handles.points) {
            for (int axis = 0; axis < 3; ++axis) point[axis] += (*delta)[axis];
        }
    }
    annotation->invalidated = true;
    // hasMoved is set only while editData_ still holds this record, because updateHandleDrag is
    // virtual and may have replaced or cleared the edit.
    if (editData_ && editData_->annotation == annotation) editData_->hasMoved = true;
    triggerAnnotationRenderForViewportIds(viewportIds);
    stateManagement::triggerAnnotationModified(annotation, event.viewportId);
}

void AnnotationTool::endCallback(const ToolEvent& event)
{
    // With no edit in progress, the interaction flag, cursor and drawing_ are still reset.
    if (!editData_ || !editData_->annotation) {
        State::instance().setInteractingWithTool(false);
        resetCursorForViewport(event.viewportId);
        drawing_ = false;
        return;
    }
    const AnnotationPtr annotation = editData_->annotation;
    if (!isStillStored(annotation)) {
        abandonEdit(event);
        return;
    }
    // Click, move, click: a new annotation released where it was pressed stays open and
    // follows the pointer until the next release.
    if (editData_->newAnnotation && !editData_->hasMoved) return;
    const QList<QString> viewportIds = editData_->viewportIdsToRender;
    // A hook that refuses, such as AngleTool after its first arm, keeps the edit open. The render
    // then uses the hook's current viewport list if an edit remains.
    if (!beforeEndCallback(event)) {
        triggerAnnotationRenderForViewportIds(editData_ ? editData_->viewportIdsToRender : viewportIds);
        return;
    }
    // Finishing order: clear the active handle and highlight, render, run afterEndCallback, raise
    // the completed event, then drop the edit and release the interaction state.
    annotation->data.handles.activeHandleIndex.reset();
    annotation->highlighted = false;
    triggerAnnotationRenderForViewportIds(viewportIds);
    afterEndCallback(event);
    stateManagement::triggerAnnotationCompleted(annotation, event.viewportId);
    editData_.reset();
    State::instance().setInteractingWithTool(false);
    resetCursorForViewport(event.viewportId);
    drawing_ = false;
}

void AnnotationTool::abandonEdit(const ToolEvent& event)
{
    // An abandoned edit raises neither a modified nor a completed event, but afterEndCallback
    // still runs and the viewports are rendered.
    const AnnotationPtr annotation = editData_ ? editData_->annotation : nullptr;
    qInfo() << "标注已不在存储中，结束编辑" << "toolName=" << currentToolName() << "annotationUID="
            << (annotation ? annotation->annotationUID : QString()) << "viewportId=" << event.viewportId;
    const QList<QString> viewportIds = editData_ ? editData_->viewportIdsToRender : QList<QString>();
    editData_.reset();
    afterEndCallback(event);
    State::instance().setInteractingWithTool(false);
    resetCursorForViewport(event.viewportId);
    drawing_ = false;
    triggerAnnotationRenderForViewportIds(viewportIds);
}

double AnnotationTool::calculateLengthInIndex(const utilities::CalibratedLengthUnitsAndScale& scale,
                                              const QList<WorldPoint>& indexPoints) const
{
    // NaN for fewer than two points. Otherwise each segment's axis deltas are divided by their
    // scale and the segment lengths are summed. (0,0,0)→(3,4,0) at scale 1 gives 5; with scaleX 2
    // it gives sqrt(1.5² + 4²) ≈ 4.27.
    if (indexPoints.size() < 2) return std::numeric_limits<double>::quiet_NaN();
    double length = 0.0;
    for (qsizetype i = 1; i < indexPoints.size(); ++i) {
        const WorldPoint& a = indexPoints[i - 1];
        const WorldPoint& b = indexPoints[i];
        const double dx = (b[0] - a[0]) / scale.scaleX;
        const double dy = (b[1] - a[1]) / scale.scaleY;
        const double dz = (b[2] - a[2]) / scale.scaleZ;
        length += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    return length;
}

QString AnnotationTool::roundNumber(double value, int decimals) const
{
    // NaN prints as "NaN", and negative decimals are treated as 0. roundNumber(12.345, 1) gives
    // "12.3".
    if (std::isnan(value)) return QStringLiteral("NaN");
    return QString::number(value, 'f', std::max(decimals, 0));
}

} // namespace render::tools
