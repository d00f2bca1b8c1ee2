/*
 * Hides annotations by UID in the shared hidden set and mirrors the result into each existing
 * record's isVisible flag. Hiding also deselects, which may raise a selection event through
 * deselectAnnotation.
 */
#include "render/tools/stateManagement/AnnotationVisibility.h"

#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationSelection.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "render/tools/stateManagement/AnnotationUidSets.h"

namespace render::tools::stateManagement {

using detail::hiddenAnnotationUIDs;

void setAnnotationVisibility(const QString& annotationUID, bool visible)
{
    if (annotationUID.isEmpty()) return;
    if (visible) {
        hiddenAnnotationUIDs().remove(annotationUID);
    } else {
        hiddenAnnotationUIDs().insert(annotationUID);
        if (isAnnotationSelected(annotationUID)) deselectAnnotation(annotationUID);
    }
    if (const AnnotationPtr annotation = getAnnotation(annotationUID)) annotation->isVisible = visible;
}

void showAllAnnotations()
{
    // Flags are restored from the set before it is cleared, since afterwards the hidden UIDs are
    // lost.
    for (const QString& uid : std::as_const(hiddenAnnotationUIDs())) {
        if (const AnnotationPtr annotation = getAnnotation(uid)) annotation->isVisible = true;
    }
    hiddenAnnotationUIDs().clear();
}

bool isAnnotationVisible(const QString& annotationUID)
{
    // Unknown UIDs read as not visible here, whereas checkAndSetAnnotationVisibility below treats
    // them as visible.
    if (!getAnnotation(annotationUID)) return false;
    return !hiddenAnnotationUIDs().contains(annotationUID);
}

bool checkAndSetAnnotationVisibility(const QString& annotationUID)
{
    const bool visible = !hiddenAnnotationUIDs().contains(annotationUID);
    if (const AnnotationPtr annotation = getAnnotation(annotationUID)) annotation->isVisible = visible;
    return visible;
}

} // namespace render::tools::stateManagement
