/*
 * Maintains the selection as the shared selected-UID set plus each record's isSelected mirror, and
 * raises AnnotationSelectionChangedEvent only when the set or a mirror actually changed.
 * Selecting, deselecting and clearing all work through clearSelection or direct set edits, and the
 * event carries the whole current set.
 */
#include "render/tools/stateManagement/AnnotationSelection.h"

#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationEventTriggers.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "render/tools/stateManagement/AnnotationUidSets.h"

namespace render::tools::stateManagement {

using detail::selectedAnnotationUIDs;

namespace {

// Empties the selection; true when something was selected.
bool clearSelection()
{
    QSet<QString>& selected = selectedAnnotationUIDs();
    if (selected.isEmpty()) return false;
    for (const QString& uid : std::as_const(selected)) {
        if (const AnnotationPtr annotation = getAnnotation(uid)) annotation->isSelected = false;
    }
    selected.clear();
    return true;
}

} // namespace

void setAnnotationSelected(const QString& annotationUID, bool selected, bool keepOthers)
{
    if (!selected) {
        deselectAnnotation(annotationUID);
        return;
    }
    bool changed = false;
    if (!keepOthers) {
        // Without keepOthers the old selection is cleared first; an empty UID then stops here,
        // announcing an empty selection only if something had been selected.
        changed = clearSelection();
        if (annotationUID.isEmpty()) {
            if (changed) triggerAnnotationSelectionChanged({});
            return;
        }
    } else if (annotationUID.isEmpty()) {
        return;
    }
    QSet<QString>& uids = selectedAnnotationUIDs();
    if (!uids.contains(annotationUID)) {
        uids.insert(annotationUID);
        changed = true;
    }
    const AnnotationPtr annotation = getAnnotation(annotationUID);
    // A UID already in the set still counts as a change when its record's flag was out of step, so
    // the event fires and the mirror is repaired.
    if (annotation && !annotation->isSelected) {
        annotation->isSelected = true;
        changed = true;
    }
    if (changed) triggerAnnotationSelectionChanged(getAnnotationsSelected());
}

void deselectAnnotation(const QString& annotationUID)
{
    if (annotationUID.isEmpty()) {
        if (clearSelection()) triggerAnnotationSelectionChanged({});
        return;
    }
    // The event depends only on set membership; the record's flag is cleared regardless.
    const bool wasSelected = selectedAnnotationUIDs().remove(annotationUID);
    if (const AnnotationPtr annotation = getAnnotation(annotationUID)) annotation->isSelected = false;
    if (wasSelected) triggerAnnotationSelectionChanged(getAnnotationsSelected());
}

QList<QString> getAnnotationsSelected()
{
    return selectedAnnotationUIDs().values();
}

QList<QString> getAnnotationsSelectedByToolName(const QString& toolName)
{
    QList<QString> uids;
    // UIDs without a record are dropped, so the result can be shorter than
    // getAnnotationsSelectedCount.
    for (const QString& uid : std::as_const(selectedAnnotationUIDs())) {
        const AnnotationPtr annotation = getAnnotation(uid);
        if (annotation && annotation->metadata.toolName == toolName) uids.append(uid);
    }
    return uids;
}

int getAnnotationsSelectedCount()
{
    return int(selectedAnnotationUIDs().size());
}

bool isAnnotationSelected(const QString& annotationUID)
{
    return selectedAnnotationUIDs().contains(annotationUID);
}

} // namespace render::tools::stateManagement
