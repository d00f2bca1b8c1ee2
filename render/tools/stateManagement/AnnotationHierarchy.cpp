/*
 * Keeps parent–child links between annotations as UIDs stored on each record, resolving them
 * through the current store on every walk. Links are two-sided: a child's parentAnnotationUID and
 * the parent's childAnnotationUIDs entry are written and removed together, and a UID with no
 * record in the store ends a walk or is skipped.
 */
#include "render/tools/stateManagement/AnnotationHierarchy.h"

#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationState.h"

#include <QSet>

namespace render::tools::stateManagement {

void invalidateAnnotation(const AnnotationPtr& annotation)
{
    if (!annotation) return;
    annotation->invalidated = true;
    // The visited set ends the walk should the stored links ever form a loop.
    QSet<const Annotation*> visited{annotation.get()};
    AnnotationPtr current = annotation;
    // The walk stops at the first empty parent UID, missing parent or repeat; only the ancestors
    // reached before that are marked.
    while (!current->parentAnnotationUID.isEmpty()) {
        AnnotationPtr parent = getAnnotation(current->parentAnnotationUID);
        if (!parent || visited.contains(parent.get())) break;
        visited.insert(parent.get());
        parent->invalidated = true;
        current = parent;
    }
}

void addChildAnnotation(const AnnotationPtr& parent, const AnnotationPtr& child)
{
    if (!parent || !child) return;
    // The parent, or any of its ancestors, being the child would close a loop.
    QSet<const Annotation*> visited;
    // Example: with A the parent of B, linking A under B walks B then A, finds that A is the
    // child, and refuses.
    for (AnnotationPtr ancestor = parent; ancestor && !visited.contains(ancestor.get());
         ancestor = getParentAnnotation(ancestor)) {
        if (ancestor == child
            || (!child->annotationUID.isEmpty() && ancestor->annotationUID == child->annotationUID)) {
            return;
        }
        visited.insert(ancestor.get());
    }
    // The child is first removed from its former parent's list, so it does not stay listed under
    // two parents.
    clearParentAnnotation(child);
    if (!parent->childAnnotationUIDs.contains(child->annotationUID)) {
        parent->childAnnotationUIDs.append(child->annotationUID);
    }
    child->parentAnnotationUID = parent->annotationUID;
}

void clearParentAnnotation(const AnnotationPtr& annotation)
{
    if (!annotation || annotation->parentAnnotationUID.isEmpty()) return;
    if (const AnnotationPtr parent = getAnnotation(annotation->parentAnnotationUID)) {
        parent->childAnnotationUIDs.removeAll(annotation->annotationUID);
    }
    annotation->parentAnnotationUID.clear();
}

AnnotationPtr getParentAnnotation(const AnnotationPtr& annotation)
{
    if (!annotation) return nullptr;
    return getAnnotation(annotation->parentAnnotationUID);
}

AnnotationList getChildAnnotations(const AnnotationPtr& annotation)
{
    AnnotationList children;
    if (!annotation) return children;
    for (const QString& uid : annotation->childAnnotationUIDs) {
        if (AnnotationPtr child = getAnnotation(uid)) children.append(child);
    }
    return children;
}

} // namespace render::tools::stateManagement
