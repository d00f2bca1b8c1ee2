#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace render::tools {

namespace stateManagement {
struct Annotation;
}

// Raised on the rendering engine's application-wide event target.
struct AnnotationAddedEvent {
    std::shared_ptr<stateManagement::Annotation> annotation;
    QString viewportId;
};

struct AnnotationModifiedEvent {
    std::shared_ptr<stateManagement::Annotation> annotation;
    QString viewportId;
};

struct AnnotationCompletedEvent {
    std::shared_ptr<stateManagement::Annotation> annotation;
    QString viewportId;
};

struct AnnotationRemovedEvent {
    std::shared_ptr<stateManagement::Annotation> annotation;
    QString viewportId;
};

// The whole selected set after the change.
struct AnnotationSelectionChangedEvent {
    QList<QString> selectedAnnotationUIDs;
};

// Raised by a contour cut/merge process when it has produced `annotation` (may be null).
struct AnnotationCutMergeProcessCompletedEvent {
    QString context;
    std::shared_ptr<stateManagement::Annotation> annotation;
};

} // namespace render::tools
