/*
 * Connects the tool layer to the rendering engine's event target and keeps every listener
 * subscription in one function-local list, whose emptiness is the only record of whether init()
 * has run. Viewport enable and disable events maintain State's enabled elements and tool-group
 * membership. Mouse and key events reach the dispatchers only for enabled viewports. Render,
 * resize and camera events redraw that viewport's annotations, and stack viewports also get a
 * segmentation redraw. shutdown() empties the list, after which init() subscribes again.
 */
#include "render/tools/Init.h"

#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewport.h"
#include "render/events/RenderEvents.h"
#include "render/tools/State.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolViewportUtilities.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "render/tools/eventDispatchers/DispatchSupport.h"
#include "render/tools/eventDispatchers/MouseDispatch.h"
#include "render/tools/eventListeners/segmentation/SegmentationEventListeners.h"
#include "render/tools/stateManagement/segmentation/SegmentationRenderingEngine.h"

#include <memory>
#include <type_traits>
#include <vector>

namespace render::tools {

namespace ev = render::events;

namespace {

// A function-local static, so the list is built on first use; init(), the subscribe helpers and
// shutdown() all share this one instance.
std::vector<ev::Subscription>& subscriptions()
{
    static std::vector<ev::Subscription> list;
    return list;
}

// Every listener checks this before acting, so events from a viewport that was never enabled, or
// has since been disabled, reach no tool.
bool isEnabled(const QString& viewportId)
{
    return State::instance().isEnabledElement(viewportId);
}

// A viewport that goes away leaves every tool group too, so that a later viewport under the
// same id is not taken for a member of its old group.
void disableViewport(const ev::ViewportDisabledEvent& event)
{
    removeEnabledElement(event);
    // Null entries in the group list are skipped.
    for (const std::unique_ptr<ToolGroup>& group : State::instance().toolGroups()) {
        if (group) group->removeViewport(event.viewportId);
    }
}

// One listener per mouse event type. The dispatcher pointer is captured by value, and the event is
// converted to a ToolEvent only after the enabled check passes.
template <class Event>
void subscribeMouse(ev::RenderEventTarget& target, void (*dispatcher)(const ToolEvent&))
{
    subscriptions().push_back(target.addEventListener<Event>([dispatcher](const Event& event) {
        if (!isEnabled(event.viewportId)) return;
        int wheelDirection = 0;
        // Only wheel events carry a direction and every other event passes 0; the `if constexpr`
        // keeps `event.direction` from being compiled for event types that lack the member.
        if constexpr (std::is_same_v<Event, ev::MouseWheelEvent>) wheelDirection = event.direction;
        dispatcher(toolEventFromMouseEvent(event, wheelDirection));
    }));
}

// For events that change only the view, such as a resize or a camera change, this redraws the
// annotations of that one viewport.
template <class Event>
void subscribeAnnotationRedraw(ev::RenderEventTarget& target)
{
    subscriptions().push_back(target.addEventListener<Event>([](const Event& event) {
        if (isEnabled(event.viewportId)) triggerAnnotationRenderForViewportIds({event.viewportId});
    }));
}

} // namespace

void init()
{
    // A non-empty list means the listeners already exist, so a repeated call returns here and
    // nothing is subscribed twice.
    if (!subscriptions().empty()) return;
    auto* engine = render::core::RenderingEngine::instance();
    ev::RenderEventTarget& target = engine->eventTarget();
    auto& list = subscriptions();

    list.push_back(target.addEventListener<ev::ViewportEnabledEvent>(
        [](const ev::ViewportEnabledEvent& event) { addEnabledElement(event); }));
    // Uses the named function rather than a bare removeEnabledElement, so the viewport also leaves
    // its tool groups.
    list.push_back(target.addEventListener<ev::ViewportDisabledEvent>(&disableViewport));
    subscribeMouse<ev::MouseDownEvent>(target, &mouseDown);
    subscribeMouse<ev::MouseDragEvent>(target, &mouseDrag);
    subscribeMouse<ev::MouseMoveEvent>(target, &mouseMove);
    subscribeMouse<ev::MouseUpEvent>(target, &mouseUp);
    subscribeMouse<ev::MouseWheelEvent>(target, &mouseWheel);
    // Press and release both recompute the cursor from the modifier, so releasing a key restores
    // the cursor that goes with no modifier.
    list.push_back(target.addEventListener<ev::KeyDownEvent>([](const ev::KeyDownEvent& event) {
        if (isEnabled(event.viewportId)) dispatch::setCursorForModifierKey(event.viewportId, modifierKeyFromCode(event.modifier));
    }));
    list.push_back(target.addEventListener<ev::KeyUpEvent>([](const ev::KeyUpEvent& event) {
        if (isEnabled(event.viewportId)) dispatch::setCursorForModifierKey(event.viewportId, modifierKeyFromCode(event.modifier));
    }));
    list.push_back(target.addEventListener<ev::ImageRenderedEvent>([engine](const ev::ImageRenderedEvent& event) {
        if (!isEnabled(event.viewportId)) return;
        triggerAnnotationRenderForViewportIds({event.viewportId});
        // getStackViewport yields null for non-stack viewports, so only stack viewports get a
        // segmentation redraw after each render.
        if (engine->getStackViewport(event.viewportId)) {
            stateManagement::segmentation::triggerSegmentationRender(event.viewportId);
        }
    }));
    // Before a stack shows a new image, the segmentation engine renders that viewport's
    // segmentations first.
    list.push_back(target.addEventListener<ev::PreStackNewImageEvent>([](const ev::PreStackNewImageEvent& event) {
        if (!isEnabled(event.viewportId)) return;
        stateManagement::segmentation::SegmentationRenderingEngine::instance()
            .renderSegmentationsForViewportBeforeRender(event.viewportId);
    }));
    subscribeAnnotationRedraw<ev::ViewportResizedEvent>(target);
    subscribeAnnotationRedraw<ev::CameraModifiedEvent>(target);
    // The segmentation listeners' subscriptions are moved into the same list, so shutdown()
    // removes them along with the rest.
    for (ev::Subscription& subscription : eventListeners::segmentation::subscribeSegmentationEventListeners(target)) {
        list.push_back(std::move(subscription));
    }
}

void shutdown()
{
    subscriptions().clear();
}

} // namespace render::tools
