/*
 * Files annotations in a two-level map, group key then tool name, each holding a list of shared
 * records in insertion order. Lookups by UID scan every list; removal by UID sweeps every group
 * and tool, and empty tool lists and empty groups are erased so only non-empty entries remain.
 * Bulk removals take a snapshot of the records first and return it.
 */
#include "render/tools/stateManagement/FrameOfReferenceSpecificAnnotationManager.h"

#include "render/tools/stateManagement/Annotation.h"

namespace render::tools::stateManagement {

FrameOfReferenceSpecificAnnotationManager::FrameOfReferenceSpecificAnnotationManager(QString uid)
    : uid_(std::move(uid))
{
}

AnnotationList FrameOfReferenceSpecificAnnotationManager::getAnnotations(const QString& groupKey,
                                                                         const QString& toolName) const
{
    const auto group = annotations_.constFind(groupKey);
    if (group == annotations_.constEnd()) return {};
    // An empty tool name means every tool: the group's lists are joined in the map's iteration
    // order.
    if (!toolName.isEmpty()) return group->value(toolName);
    AnnotationList all;
    for (const AnnotationList& list : *group) all += list;
    return all;
}

AnnotationPtr FrameOfReferenceSpecificAnnotationManager::getAnnotation(const QString& annotationUID) const
{
    if (annotationUID.isEmpty()) return nullptr;
    for (const auto& group : annotations_) {
        for (const AnnotationList& list : group) {
            for (const AnnotationPtr& annotation : list) {
                // The first match in iteration order is returned; null entries are skipped.
                if (annotation && annotation->annotationUID == annotationUID) return annotation;
            }
        }
    }
    return nullptr;
}

AnnotationList FrameOfReferenceSpecificAnnotationManager::getAllAnnotations() const
{
    AnnotationList all;
    for (const auto& group : annotations_) {
        for (const AnnotationList& list : group) all += list;
    }
    return all;
}

int FrameOfReferenceSpecificAnnotationManager::getNumberOfAnnotations(const QString& groupKey,
                                                                      const QString& toolName) const
{
    // Counting builds the same list getAnnotations returns.
    return int(getAnnotations(groupKey, toolName).size());
}

bool FrameOfReferenceSpecificAnnotationManager::addAnnotation(const AnnotationPtr& annotation, const QString& groupKey)
{
    if (!annotation || annotation->metadata.toolName.isEmpty()) return false;
    // An explicit key wins over the record's frame of reference.
    const QString key = groupKey.isEmpty() ? annotation->metadata.FrameOfReferenceUID : groupKey;
    if (key.isEmpty()) return false;
    // No duplicate check: the same record added twice is listed twice.
    annotations_[key][annotation->metadata.toolName].append(annotation);
    return true;
}

void FrameOfReferenceSpecificAnnotationManager::removeAnnotation(const QString& annotationUID)
{
    if (annotationUID.isEmpty()) return;
    for (auto group = annotations_.begin(); group != annotations_.end();) {
        for (auto tool = group->begin(); tool != group->end();) {
            AnnotationList& list = tool.value();
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (list.at(i) && list.at(i)->annotationUID == annotationUID) {
                    list.removeAt(i);
                    // At most one entry per tool list is removed, but the sweep goes on through
                    // every list of every group.
                    break;
                }
            }
            // erase returns the next iterator, so both loops advance without stepping past an
            // erased entry.
            tool = list.isEmpty() ? group->erase(tool) : std::next(tool);
        }
        group = group->isEmpty() ? annotations_.erase(group) : std::next(group);
    }
}

AnnotationList FrameOfReferenceSpecificAnnotationManager::removeAnnotations(const QString& groupKey,
                                                                            const QString& toolName)
{
    // The snapshot is taken first since removal edits the lists being read; each record is then
    // removed by UID wherever it is filed.
    const AnnotationList removed = getAnnotations(groupKey, toolName);
    for (const AnnotationPtr& annotation : removed) {
        if (annotation) removeAnnotation(annotation->annotationUID);
    }
    return removed;
}

AnnotationList FrameOfReferenceSpecificAnnotationManager::removeAllAnnotations()
{
    const AnnotationList removed = getAllAnnotations();
    annotations_.clear();
    return removed;
}

} // namespace render::tools::stateManagement
