#pragma once

#include <QString>

#include <memory>

namespace render::tools::stateManagement {
struct Annotation;
}

// Keeps contour annotations of a segment and the segmentation state in step. GUI thread only;
// nothing throws.
namespace render::tools::utilities::contourSegmentation {

using AnnotationPtr = std::shared_ptr<stateManagement::Annotation>;

// The tool name a converted contour is filed under when its own record names none.
QString defaultContourToolName();

// Not null, names a segmentation and has a segment index.
bool isContourSegmentationAnnotation(const AnnotationPtr& annotation);

// Links a parentless annotation to its segment; an annotation of a locked segment is locked.
bool addContourSegmentationAnnotation(const AnnotationPtr& annotation);

// Drops the link of a contour annotation; false when there was none.
bool removeContourSegmentationAnnotation(const AnnotationPtr& annotation);

// Re-files the annotation under a new UID after a contour cut or merge, linked to the same
// segment; null (nothing changed) for a null annotation or a polyline of 2 points or fewer.
AnnotationPtr convertContourSegmentationAnnotation(const AnnotationPtr& annotation);

} // namespace render::tools::utilities::contourSegmentation
