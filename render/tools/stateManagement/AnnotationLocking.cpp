/*
 * Locks annotations by UID in the shared locked set and keeps each existing record's isLocked flag
 * in step with it. A UID may be locked with no record filed; the queries read only the set.
 */
#include "render/tools/stateManagement/AnnotationLocking.h"

#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "render/tools/stateManagement/AnnotationUidSets.h"

namespace render::tools::stateManagement {

using detail::lockedAnnotationUIDs;

void setAnnotationLocked(const QString& annotationUID, bool locked)
{
    if (annotationUID.isEmpty()) return;
    if (locked) {
        lockedAnnotationUIDs().insert(annotationUID);
    } else {
        lockedAnnotationUIDs().remove(annotationUID);
    }
    // The record's flag is only a mirror; the set entry above is what isAnnotationLocked reads.
    if (const AnnotationPtr annotation = getAnnotation(annotationUID)) annotation->isLocked = locked;
}

void unlockAllAnnotations()
{
    // Flags are reset from the set before it is cleared, since afterwards the UIDs to reset are
    // gone.
    for (const QString& uid : std::as_const(lockedAnnotationUIDs())) {
        if (const AnnotationPtr annotation = getAnnotation(uid)) annotation->isLocked = false;
    }
    lockedAnnotationUIDs().clear();
}

QList<QString> getAnnotationsLocked()
{
    return lockedAnnotationUIDs().values();
}

int getAnnotationsLockedCount()
{
    return int(lockedAnnotationUIDs().size());
}

bool isAnnotationLocked(const QString& annotationUID)
{
    return lockedAnnotationUIDs().contains(annotationUID);
}

bool checkAndSetAnnotationLocked(const QString& annotationUID)
{
    const bool locked = isAnnotationLocked(annotationUID);
    if (const AnnotationPtr annotation = getAnnotation(annotationUID)) annotation->isLocked = locked;
    return locked;
}

} // namespace render::tools::stateManagement
