/*
 * Test helpers that let a test drive an annotation tool through a viewport's real mouse events.
 * LineTestTool supplies the shape hooks that AnnotationTool calls: two starting points, the handle
 * to drag, drawing, length text and hit testing. MiniDispatch keeps listeners on the rendering
 * engine's event target and turns each mouse event into a ToolEvent with toolEventFrom. A press
 * decides which annotation, if any, takes the pointer. After that, the shared State flag for
 * interacting with a tool decides whether drags, moves and the release reach the tool. The
 * destructor clears that flag and the multi-part flag, so the next test starts with both off.
 */
#pragma once

// A minimal line-drawing annotation tool and a small mouse dispatcher that hands a viewport's
// real mouse events to it the way the tool framework's dispatch does: handles within 8 px,
// then outlines within 6 px, then a new annotation; drags, moves and the release go to the
// tool while it owns the pointer.

#include "render/core/stack/StackViewport.h"
#include "render/tools/AnnotationTool.h"
#include "render/tools/State.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/drawing/Drawing.h"
#include "render/tools/utilities/RoiPixelStats.h"
#include "tests/render/tools/ToolTestSupport.h"

#include <algorithm>
#include <cmath>

namespace tooltest {

// Two handles joined by a line; the text shows the length in the image's unit.
class LineTestTool : public render::tools::AnnotationTool {
public:
    explicit LineTestTool(ToolProps props)
        : AnnotationTool(std::move(props))
    {
    }
    static QString toolName() { return QStringLiteral("TestLine"); }

    bool volumes = false;      // draws and hit-tests in volume viewports
    bool refuseFiling = false; // hands the store a record it cannot file

    // Both points start at the press position, so a new line has zero length until a drag moves
    // one end; the event must carry a world point, because it is dereferenced without a check.
    QList<WorldPoint> initialPoints(const ToolEvent& event) const override
    {
        return {*event.currentPoint.world, *event.currentPoint.world};
    }
    // Index 1 is the end that follows the drag after creation, the second of the two equal
    // starting points.
    int initialHandleIndex() const override { return 1; }
    // renderShape and isPointNearShape read points[0] and points[1] without checking the size, so
    // they rely on callers holding at least this many points.
    int minimumPointCount() const override { return 2; }
    bool renderHandlesOnHighlight() const override { return true; }
    bool supportsVolumeViewport() const override { return volumes; }

    QString addAnnotation(const AnnotationPtr& annotation, const QString& groupKey) override
    {
        // Emptying toolName is how refuseFiling makes its record unfileable; the annotation is
        // changed in place, so the caller's pointer also sees the empty name, and the base call's
        // key is returned unchanged.
        if (refuseFiling && annotation) annotation->metadata.toolName.clear();
        return AnnotationTool::addAnnotation(annotation, groupKey);
    }

    void renderShape(render::core::Viewport* viewport, const QString&, const AnnotationPtr& annotation,
                     const QList<QPointF>& points, const QVariant& color, const QVariant& lineWidth,
                     const QVariant& lineDash, const QVariant& shadow) override
    {
        // Drawn under the annotation's UID with the fixed sub-id "0", so each annotation has one
        // line item.
        render::tools::drawing::drawLine(viewport, annotation->annotationUID, QStringLiteral("0"), points[0], points[1],
                                         {color, {}, lineWidth, lineDash, shadow, {}});
    }

    QList<QString> textLines(const AnnotationPtr& annotation, render::core::Viewport* viewport) const override
    {
        const auto image = viewport ? viewport->getImageData() : std::nullopt;
        // Without a viewport, image data or a world-to-index mapping there is no calibration, so
        // no text is shown.
        if (!image || !image->worldToIndex) return {};
        QList<WorldPoint> indexPoints;
        for (const WorldPoint& point : annotation->data.handles.points) {
            const auto index = image->worldToIndex(point);
            // A handle that cannot be mapped to index space drops the whole text, so a partial
            // line is never measured.
            if (!index) return {};
            indexPoints.append(*index);
        }
        // The calibrated unit and scale come from the image and the index points; the length is
        // measured in index space with that scale and passed to roundNumber with 2, then the unit
        // is appended after a space.
        const auto units = render::tools::utilities::getCalibratedLengthUnitsAndScale(*image, indexPoints);
        return {roundNumber(calculateLengthInIndex(units, indexPoints), 2) + QLatin1Char(' ') + units.unit};
    }

    bool isPointNearShape(const QList<QPointF>& points, const QPointF& point, double proximity) const override
    {
        const QPointF a = points[0];
        const QPointF b = points[1];
        const QPointF ab = b - a;
        const double lengthSquared = QPointF::dotProduct(ab, ab);
        // t is clamped to [0,1] so that a point beyond an end measures to that end. For example,
        // with a=(0,0), b=(10,0) and a point at (12,3), t=1.2 is clamped to 1, nearest is (10,0)
        // and the distance is hypot(2,3)≈3.61. A zero-length line uses t=0, the distance to a,
        // which avoids dividing by zero.
        const double t = lengthSquared > 0.0 ? std::clamp(QPointF::dotProduct(point - a, ab) / lengthSquared, 0.0, 1.0) : 0.0;
        const QPointF nearest = a + t * ab;
        return std::hypot(point.x() - nearest.x(), point.y() - nearest.y()) <= proximity;
    }
};

// The button and modifier codes are converted to the tool enums; the press, previous, current and
// delta points map to start, last, current and delta.
inline ToolEvent toolEventFrom(const render::events::MouseEventData& e)
{
    ToolEvent event;
    event.viewportId = e.viewportId;
    event.mouseButton = render::tools::mouseButtonFromCode(int(e.button));
    event.modifierKey = render::tools::modifierKeyFromCode(e.modifier);
    event.startPoint = e.pressPoint;
    event.lastPoint = e.previousPoint;
    event.currentPoint = e.currentPoint;
    event.deltaPoint = e.delta;
    return event;
}

// Dispatches the engine's mouse events of one tool group's viewports to its annotation tool.
class MiniDispatch {
public:
    MiniDispatch(render::tools::ToolGroup* group, QString toolName)
        : group_(group)
        , toolName_(std::move(toolName))
    {
        using namespace render::events;
        auto& target = render::core::RenderingEngine::instance()->eventTarget();
        // Each listener captures this, so it must not be delivered after the dispatcher is
        // destroyed; the subscriptions are held in subscriptions_ for that reason.
        subscriptions_.push_back(target.addEventListener<MouseDownEvent>([this](const MouseDownEvent& e) { down(e); }));
        subscriptions_.push_back(target.addEventListener<MouseDragEvent>([this](const MouseDragEvent& e) {
            // Drags, moves and releases go through owner, so they reach the tool only while an
            // interaction is flagged in one of this group's viewports.
            if (auto* tool = owner(e)) tool->mouseDragCallback(toolEventFrom(e));
        }));
        subscriptions_.push_back(target.addEventListener<MouseMoveEvent>([this](const MouseMoveEvent& e) {
            if (auto* tool = owner(e)) tool->mouseMoveCallback(toolEventFrom(e));
        }));
        subscriptions_.push_back(target.addEventListener<MouseUpEvent>([this](const MouseUpEvent& e) {
            if (auto* tool = owner(e)) tool->mouseUpCallback(toolEventFrom(e));
        }));
    }

    ~MiniDispatch()
    {
        render::tools::State::instance().setInteractingWithTool(false);
        render::tools::State::instance().setMultiPartToolActive(false);
    }

    render::tools::AnnotationTool* tool() const
    {
        // The tool is looked up by name on every call; the result is null if the group has no tool
        // by that name or the tool is not an AnnotationTool.
        return dynamic_cast<render::tools::AnnotationTool*>(group_->getTool(toolName_));
    }

private:
    // The tool while it owns the pointer in one of the group's viewports.
    render::tools::AnnotationTool* owner(const render::events::MouseEventData& e) const
    {
        // The interacting flag belongs to the shared State and is not tied to this tool, so any
        // flagged interaction hands events to this group's tool.
        if (!group_->hasViewport(e.viewportId) || !render::tools::State::instance().isInteractingWithTool()) return nullptr;
        return tool();
    }

    void down(const render::events::MouseEventData& e)
    {
        namespace sm = render::tools::stateManagement;
        auto& state = render::tools::State::instance();
        // A press is ignored while an interaction is already flagged, so a second press during a
        // drag does not restart selection.
        if (!group_->hasViewport(e.viewportId) || state.isInteractingWithTool()) return;
        render::tools::AnnotationTool* annotationTool = tool();
        if (!annotationTool) return;
        const ToolEvent event = toolEventFrom(e);
        AnnotationList candidates;
        for (const AnnotationPtr& annotation :
             sm::getAnnotations(toolName_, render::tools::getAnnotationGroupSelectorForViewport(e.viewportId))) {
            // Only annotations this viewport can show that are unlocked and visible can be
            // grabbed.
            if (annotationTool->isAnnotationReferenceViewableForViewport(e.viewportId, annotation)
                && !sm::isAnnotationLocked(annotation->annotationUID) && sm::isAnnotationVisible(annotation->annotationUID)) {
                candidates.append(annotation);
            }
        }
        // claim marks the annotation selected in the store and returns it, so it can be passed
        // straight into the callbacks.
        const auto claim = [&](const AnnotationPtr& annotation) {
            sm::setAnnotationSelected(annotation->annotationUID);
            return annotation;
        };
        // Handles of all candidates are tried, within 8 px, before any outline, so a handle of one
        // annotation wins over another annotation's outline lying over it.
        for (const AnnotationPtr& annotation : candidates) {
            if (const auto handle = annotationTool->getHandleNearImagePoint(event, annotation, 8.0)) {
                annotationTool->handleSelectedCallback(event, claim(annotation), *handle);
                return noteInteracting();
            }
        }
        for (const AnnotationPtr& annotation : candidates) {
            if (annotationTool->isPointNearTool(event, annotation, 6.0)) {
                annotationTool->toolSelectedCallback(event, claim(annotation));
                return noteInteracting();
            }
        }
        // With nothing hit, the press starts a new annotation; it is claimed only if
        // addNewAnnotation returns one.
        if (const AnnotationPtr annotation = annotationTool->addNewAnnotation(event, render::tools::InteractionType::Mouse)) {
            claim(annotation);
            noteInteracting();
        }
    }

    void noteInteracting() const
    {
        auto& state = render::tools::State::instance();
        // The name is recorded only if the callback actually set the interacting flag; a callback
        // that declined leaves the state as it was.
        if (state.isInteractingWithTool()) state.setInteractingToolName(toolName_);
    }

    using AnnotationList = render::tools::stateManagement::AnnotationList;

    // Never deleted here; it must stay valid for as long as events can arrive, because every
    // handler uses it.
    render::tools::ToolGroup* group_;
    QString toolName_;
    std::vector<render::events::Subscription> subscriptions_;
};

} // namespace tooltest
