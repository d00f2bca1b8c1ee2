#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace render::tools::stateManagement {

struct Annotation;

// Raise the annotation events on the rendering engine's event target; nothing for a null
// annotation.
void triggerAnnotationAdded(const std::shared_ptr<Annotation>& annotation, const QString& viewportId);
void triggerAnnotationModified(const std::shared_ptr<Annotation>& annotation, const QString& viewportId);
void triggerAnnotationCompleted(const std::shared_ptr<Annotation>& annotation, const QString& viewportId);
void triggerAnnotationRemoved(const std::shared_ptr<Annotation>& annotation, const QString& viewportId);
void triggerAnnotationSelectionChanged(const QList<QString>& selectedAnnotationUIDs);

} // namespace render::tools::stateManagement
