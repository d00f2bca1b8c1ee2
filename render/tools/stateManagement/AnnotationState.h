#pragma once

#include "render/tools/stateManagement/FrameOfReferenceSpecificAnnotationManager.h"

#include <QList>
#include <QString>

#include <memory>

namespace render::tools::stateManagement {

using AnnotationManagerPtr = std::shared_ptr<FrameOfReferenceSpecificAnnotationManager>;

// The current store, made on first use with uid "DEFAULT".
AnnotationManagerPtr getAnnotationManager();
// A null store is ignored. Replacing the store moves nothing and raises nothing.
void setAnnotationManager(const AnnotationManagerPtr& manager);
// Installs a second process-wide "DEFAULT" store, made at the first reset and reused after.
void resetAnnotationManager();

AnnotationList getAnnotations(const QString& toolName, const QString& groupKey);
int getNumberOfAnnotations(const QString& toolName, const QString& groupKey);
AnnotationPtr getAnnotation(const QString& annotationUID);
AnnotationList getAllAnnotations();

// The group key of an annotation: its frame of reference, else "imageId:<referenced image>",
// else empty.
QString annotationGroupKey(const Annotation& annotation);

// Files the annotation (assigning a UID when it has none), raises AnnotationAddedEvent and
// redraws the viewports of the group key. Returns the UID; empty, with nothing raised, when
// the annotation is null or cannot be filed (no tool name, or neither key nor frame of
// reference).
QString addAnnotation(const AnnotationPtr& annotation, const QString& groupKey);
// Removes the annotation, drops its UID from the locked, selected and hidden sets once no
// entry of it is left, raises AnnotationRemovedEvent and redraws its group's viewports.
void removeAnnotation(const QString& annotationUID);
// Remove and raise AnnotationRemovedEvent per annotation, without redrawing.
void removeAnnotations(const QString& toolName, const QString& groupKey);
void removeAllAnnotations();

} // namespace render::tools::stateManagement
