/*
 * Turns annotation changes into events on the rendering engine's shared event target. Each
 * per-annotation trigger goes through one template that wraps the annotation and viewport id in
 * the matching event type, while the selection trigger sends its UID list straight through.
 */
#include "render/tools/stateManagement/AnnotationEventTriggers.h"

#include "render/core/RenderingEngine.h"
#include "render/tools/AnnotationEvents.h"

namespace render::tools::stateManagement {

namespace {

template <class Event>
void raise(const std::shared_ptr<Annotation>& annotation, const QString& viewportId)
{
    // A null annotation raises nothing, so callers may pass the result of a lookup that found no
    // record.
    if (!annotation) return;
    render::core::RenderingEngine::instance()->eventTarget().dispatchEvent(Event{annotation, viewportId});
}

} // namespace

void triggerAnnotationAdded(const std::shared_ptr<Annotation>& annotation, const QString& viewportId)
{
    raise<AnnotationAddedEvent>(annotation, viewportId);
}

void triggerAnnotationModified(const std::shared_ptr<Annotation>& annotation, const QString& viewportId)
{
    raise<AnnotationModifiedEvent>(annotation, viewportId);
}

void triggerAnnotationCompleted(const std::shared_ptr<Annotation>& annotation, const QString& viewportId)
{
    raise<AnnotationCompletedEvent>(annotation, viewportId);
}

void triggerAnnotationRemoved(const std::shared_ptr<Annotation>& annotation, const QString& viewportId)
{
    raise<AnnotationRemovedEvent>(annotation, viewportId);
}

void triggerAnnotationSelectionChanged(const QList<QString>& selectedAnnotationUIDs)
{
    // No guard here: an empty list is dispatched too, which is how a cleared selection is
    // announced.
    render::core::RenderingEngine::instance()->eventTarget().dispatchEvent(
        AnnotationSelectionChangedEvent{selectedAnnotationUIDs});
}

} // namespace render::tools::stateManagement
