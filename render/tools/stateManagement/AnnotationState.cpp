/*
 * Fronts the current annotation store with functions that also keep the shared lock, selection and
 * hidden sets, the events and the overlay redraws in step. The store is a lazily made shared
 * manager that setAnnotationManager or resetAnnotationManager can replace, and every lookup here
 * and in the sibling state files goes through it. Adding files a record, then raises and redraws;
 * removing drops the record, clears its UID from the shared sets once no entry is left, then
 * raises.
 */
#include "render/tools/stateManagement/AnnotationState.h"

#include "render/core/RenderingEngine.h"
#include "render/tools/ToolViewportUtilities.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationEventTriggers.h"
#include "render/tools/stateManagement/AnnotationUidSets.h"

#include <QDebug>
#include <QUuid>

namespace render::tools::stateManagement {

namespace {

const QString kDefaultManagerUid = QStringLiteral("DEFAULT");

AnnotationManagerPtr& currentManager()
{
    // Assigning through the returned reference, as setAnnotationManager does, switches the store
    // for every function here.
    static AnnotationManagerPtr manager;
    if (!manager) manager = std::make_shared<FrameOfReferenceSpecificAnnotationManager>(kDefaultManagerUid);
    return manager;
}

// Viewports whose annotations are filed under the key (or whose id is the key).
QList<QString> viewportIdsForGroupKey(const QString& groupKey)
{
    if (groupKey.isEmpty()) return {};
    auto* engine = render::core::RenderingEngine::instance();
    QList<QString> ids;
    for (const QString& id : engine->viewportIds()) {
        // Ids without a live viewport and repeated ids are skipped.
        if (!engine->getViewport(id) || ids.contains(id)) continue;
        if (id == groupKey || getAnnotationGroupSelectorForViewport(id) == groupKey) ids.append(id);
    }
    return ids;
}

// A removed annotation no longer counts as locked, selected or hidden once no entry of its
// UID is left in the store.
void forgetRemovedAnnotation(const AnnotationPtr& annotation)
{
    if (!annotation || annotation->annotationUID.isEmpty()) return;
    const QString& uid = annotation->annotationUID;
    // Another entry with the same UID left in the store keeps the shared set entries and the flags
    // untouched.
    if (currentManager()->getAnnotation(uid)) return;
    detail::lockedAnnotationUIDs().remove(uid);
    detail::selectedAnnotationUIDs().remove(uid);
    detail::hiddenAnnotationUIDs().remove(uid);
    annotation->isLocked = false;
    annotation->isSelected = false;
    annotation->isVisible = true;
}

} // namespace

AnnotationManagerPtr getAnnotationManager()
{
    return currentManager();
}

void setAnnotationManager(const AnnotationManagerPtr& manager)
{
    if (manager) currentManager() = manager;
}

void resetAnnotationManager()
{
    // A separate static from the first-use store, so a reset never reinstates the store made on
    // first use.
    static const AnnotationManagerPtr resetManager =
        std::make_shared<FrameOfReferenceSpecificAnnotationManager>(kDefaultManagerUid);
    currentManager() = resetManager;
}

AnnotationList getAnnotations(const QString& toolName, const QString& groupKey)
{
    return currentManager()->getAnnotations(groupKey, toolName);
}

int getNumberOfAnnotations(const QString& toolName, const QString& groupKey)
{
    return currentManager()->getNumberOfAnnotations(groupKey, toolName);
}

AnnotationPtr getAnnotation(const QString& annotationUID)
{
    return currentManager()->getAnnotation(annotationUID);
}

AnnotationList getAllAnnotations()
{
    return currentManager()->getAllAnnotations();
}

QString annotationGroupKey(const Annotation& annotation)
{
    if (!annotation.metadata.FrameOfReferenceUID.isEmpty()) return annotation.metadata.FrameOfReferenceUID;
    if (!annotation.metadata.referencedImageId.isEmpty()) {
        // Example: no frame of reference and referenced image "img1" give the key "imageId:img1".
        return QStringLiteral("imageId:%1").arg(annotation.metadata.referencedImageId);
    }
    return {};
}

QString addAnnotation(const AnnotationPtr& annotation, const QString& groupKey)
{
    if (!annotation) return {};
    // Checked before a UID is assigned, so a rejected annotation is left unchanged; an empty key
    // is allowed only when the record's frame of reference can serve as the key.
    if (annotation->metadata.toolName.isEmpty()
        || (groupKey.isEmpty() && annotation->metadata.FrameOfReferenceUID.isEmpty())) {
        qWarning() << "标注未保存：缺少工具名或分组键"
                   << "toolName=" << annotation->metadata.toolName << "groupKey=" << groupKey;
        return {};
    }
    if (annotation->annotationUID.isEmpty()) {
        // A lower-case UUID without braces.
        annotation->annotationUID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    }
    if (!currentManager()->addAnnotation(annotation, groupKey)) return {};
    triggerAnnotationAdded(annotation, QString());
    triggerAnnotationRenderForViewportIds(viewportIdsForGroupKey(groupKey));
    return annotation->annotationUID;
}

void removeAnnotation(const QString& annotationUID)
{
    if (annotationUID.isEmpty()) return;
    const AnnotationPtr annotation = currentManager()->getAnnotation(annotationUID);
    // The record is looked up before removal, since afterwards the store cannot return it for the
    // group key and the Removed event.
    const QString groupKey = annotation ? annotationGroupKey(*annotation) : QString();
    currentManager()->removeAnnotation(annotationUID);
    forgetRemovedAnnotation(annotation);
    // For an unknown UID the annotation is null, so nothing is forgotten, raised or redrawn.
    triggerAnnotationRemoved(annotation, QString());
    triggerAnnotationRenderForViewportIds(viewportIdsForGroupKey(groupKey));
}

void removeAnnotations(const QString& toolName, const QString& groupKey)
{
    const AnnotationList removed = currentManager()->removeAnnotations(groupKey, toolName);
    // All removed records are cleared from the shared sets before any event is raised, so each
    // listener already sees every one of them as unlocked and unselected.
    for (const AnnotationPtr& annotation : removed) forgetRemovedAnnotation(annotation);
    for (const AnnotationPtr& annotation : removed) triggerAnnotationRemoved(annotation, QString());
}

void removeAllAnnotations()
{
    const AnnotationList removed = currentManager()->removeAllAnnotations();
    // The store is emptied first, so no entry remains and every removed UID is cleared from the
    // shared sets.
    for (const AnnotationPtr& annotation : removed) forgetRemovedAnnotation(annotation);
    for (const AnnotationPtr& annotation : removed) triggerAnnotationRemoved(annotation, QString());
}

} // namespace render::tools::stateManagement
