#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace render::tools::stateManagement {

struct Annotation;

using AnnotationPtr = std::shared_ptr<Annotation>;
using AnnotationList = QList<AnnotationPtr>;

// Annotations filed per group key (a frame of reference, "imageId:<id>" or a viewport id) and
// tool name, each list in insertion order. No tool list and no group is ever left empty.
// GUI thread only.
class FrameOfReferenceSpecificAnnotationManager {
public:
    explicit FrameOfReferenceSpecificAnnotationManager(QString uid);

    const QString& uid() const { return uid_; }
    QString getGroupKey(const QString& groupKey) const { return groupKey; }

    // The tool's list of the group, or every list of the group for an empty tool name.
    AnnotationList getAnnotations(const QString& groupKey, const QString& toolName) const;
    // First annotation with that UID over all groups and tools; null for an empty UID.
    AnnotationPtr getAnnotation(const QString& annotationUID) const;
    AnnotationList getAllAnnotations() const;
    int getNumberOfAnnotations(const QString& groupKey, const QString& toolName) const;

    // Files the annotation under the key (its frame of reference for an empty key) and its
    // tool name, without checking for duplicates. False, and nothing stored, for a null
    // annotation, an empty tool name or no key at all.
    bool addAnnotation(const AnnotationPtr& annotation, const QString& groupKey);
    // Removes the first entry with that UID from every tool list of every group.
    void removeAnnotation(const QString& annotationUID);
    AnnotationList removeAnnotations(const QString& groupKey, const QString& toolName);
    AnnotationList removeAllAnnotations();

private:
    QString uid_;
    QHash<QString, QHash<QString, AnnotationList>> annotations_;
};

} // namespace render::tools::stateManagement
