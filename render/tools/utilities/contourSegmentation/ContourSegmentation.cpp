/*
 * Keeps contour annotations tied to their segment in the segmentation state manager; an annotation
 * qualifies only when it names a segmentation id and a segment index. Adding registers its UID
 * with the manager and then mirrors the segment's lock onto it, and removing drops that
 * registration. Converting takes a contour out of both the manager and the annotation store. It
 * then files a copy under a fresh UID in the store before registering it, so the store already
 * holds the record when the lock is applied.
 */
#include "render/tools/utilities/contourSegmentation/ContourSegmentation.h"

#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationLocking.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <QDebug>
#include <QUuid>

namespace render::tools::utilities::contourSegmentation {

using stateManagement::segmentation::SegmentationStateManager;

QString defaultContourToolName()
{
    return QStringLiteral("SplineContourSegmentationTool");
}

bool isContourSegmentationAnnotation(const AnnotationPtr& annotation)
{
    return annotation && !annotation->data.segmentation.segmentationId.isEmpty()
           && annotation->data.segmentation.segmentIndex.has_value();
}

bool addContourSegmentationAnnotation(const AnnotationPtr& annotation)
{
    // Annotations with a parent UID are refused, as are records missing either segmentation field.
    if (!annotation || !annotation->parentAnnotationUID.isEmpty() || !isContourSegmentationAnnotation(annotation)) {
        qInfo() << "轮廓注册失败:" << "reason=invalid_annotation" << "annotationExists=" << bool(annotation);
        return false;
    }
    const QString segmentationId = annotation->data.segmentation.segmentationId;
    const int segmentIndex = *annotation->data.segmentation.segmentIndex;
    auto& manager = SegmentationStateManager::instance();
    if (!manager.addContourAnnotation(segmentationId, segmentIndex, annotation->annotationUID, false)) {
        qInfo() << "轮廓注册失败:" << "reason=state_rejected" << "segmentationId=" << segmentationId
                << "segmentIndex=" << segmentIndex << "annotationUID=" << annotation->annotationUID;
        return false;
    }
    qInfo() << "轮廓注册成功:" << "segmentationId=" << segmentationId << "segmentIndex=" << segmentIndex
            << "annotationUID=" << annotation->annotationUID;
    // The lock is set in the store by UID and also on the object itself, so callers holding this
    // pointer see it at once.
    if (manager.getLockedSegmentIndices(segmentationId).contains(segmentIndex)) {
        stateManagement::setAnnotationLocked(annotation->annotationUID, true);
        annotation->isLocked = true;
    }
    return true;
}

bool removeContourSegmentationAnnotation(const AnnotationPtr& annotation)
{
    if (!isContourSegmentationAnnotation(annotation)) return false;
    return SegmentationStateManager::instance().removeContourAnnotation(
        annotation->data.segmentation.segmentationId, *annotation->data.segmentation.segmentIndex,
        annotation->annotationUID, false);
}

AnnotationPtr convertContourSegmentationAnnotation(const AnnotationPtr& annotation)
{
    // Two points or fewer cannot make an editable contour, and the annotation is then left
    // untouched.
    if (!annotation || annotation->data.contour.polyline.size() <= 2) return nullptr;
    // A record the store could not file again would be lost once removed: refuse it first.
    if (stateManagement::annotationGroupKey(*annotation).isEmpty()) return nullptr;

    // The link is dropped under the old UID; the copy is linked again under its new one below.
    removeContourSegmentationAnnotation(annotation);
    stateManagement::removeAnnotation(annotation->annotationUID);

    auto copy = std::make_shared<stateManagement::Annotation>(*annotation);
    copy->annotationUID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    // Filed under the tool that drew it, so that a registered tool draws and edits it; the
    // contour tool's handles are the curve's control points, so the polyline becomes them.
    if (copy->metadata.toolName.isEmpty()) copy->metadata.toolName = defaultContourToolName();
    copy->highlighted = true;
    copy->invalidated = true;
    // Stats cached for the old record are discarded; only whether the spline is closed is carried
    // into the new cache.
    copy->data.cachedStats.clear();
    copy->data.cachedStats.insert(QStringLiteral("splineClosed"), copy->data.contour.closed);
    copy->data.handles.points = copy->data.contour.polyline;
    // An old active handle index would point into the replaced handle list, so no handle is active
    // after conversion.
    copy->data.handles.activeHandleIndex.reset();

    // The group key is computed from the copy, whose tool name may just have been filled in.
    stateManagement::addAnnotation(copy, stateManagement::annotationGroupKey(*copy));
    addContourSegmentationAnnotation(copy);
    return copy;
}

} // namespace render::tools::utilities::contourSegmentation
