#pragma once

#include "render/tools/stateManagement/FrameOfReferenceSpecificAnnotationManager.h"

namespace render::tools::stateManagement {

// Marks the annotation and each of its ancestors as needing recomputation.
void invalidateAnnotation(const AnnotationPtr& annotation);
// Links the child under the parent, first unlinking it from a former parent. A link that
// would make an annotation its own ancestor is refused.
void addChildAnnotation(const AnnotationPtr& parent, const AnnotationPtr& child);
void clearParentAnnotation(const AnnotationPtr& annotation);
AnnotationPtr getParentAnnotation(const AnnotationPtr& annotation);
// The existing children in link order.
AnnotationList getChildAnnotations(const AnnotationPtr& annotation);

} // namespace render::tools::stateManagement
