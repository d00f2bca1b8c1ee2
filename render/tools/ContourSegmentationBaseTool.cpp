/*
 * Links contour annotations to a segment of the active segmentation while
 * isContourSegmentationTool returns true, which is the default here. Creation refuses to build an
 * annotation unless the viewport's active segmentation holds contour data and has an active
 * segment. Filing a linked annotation registers it with the contour-segmentation utilities, and
 * cancelling one unregisters it before the base cancel runs. Styling replaces the colour and
 * text-box colour with the segment's colour. Filtering hides annotations whose segmentation is not
 * shown as contours in the viewport.
 */
#include "render/tools/ContourSegmentationBaseTool.h"

#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/segmentation/SegmentationConfig.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "render/tools/utilities/contourSegmentation/ContourSegmentation.h"

#include <algorithm>
#include <cmath>

namespace render::tools {

using stateManagement::AnnotationList;
using stateManagement::AnnotationPtr;
using stateManagement::segmentation::SegmentationRepresentationType;
using stateManagement::segmentation::SegmentationStateManager;
namespace contour = utilities::contourSegmentation;

namespace {

bool isLinked(const AnnotationPtr& annotation)
{
    return contour::isContourSegmentationAnnotation(annotation);
}

} // namespace

ContourSegmentationBaseTool::ContourSegmentationBaseTool(ToolProps props)
    : ContourBaseTool(std::move(props))
{
}

bool ContourSegmentationBaseTool::renderAnnotation(const QString& viewportId)
{
    return AnnotationTool::renderAnnotation(viewportId);
}

// Starts from the base display filter. Annotations with no segmentation id are always kept.
// Annotations with an id are kept only if the viewport has a contour representation of that
// segmentation. Null entries are dropped.
AnnotationList ContourSegmentationBaseTool::filterInteractableAnnotationsForViewport(
    const QString& viewportId, const AnnotationList& annotations) const
{
    const AnnotationList viewable = AnnotationDisplayTool::filterInteractableAnnotationsForViewport(viewportId, annotations);
    if (!isContourSegmentationTool() || viewable.isEmpty()) return viewable;
    const auto& manager = SegmentationStateManager::instance();
    AnnotationList result;
    for (const AnnotationPtr& annotation : viewable) {
        if (!annotation) continue;
        const QString& segmentationId = annotation->data.segmentation.segmentationId;
        if (segmentationId.isEmpty()
            || manager.getSegmentationRepresentation(viewportId, segmentationId, SegmentationRepresentationType::Contour)) {
            result.append(annotation);
        }
    }
    return result;
}

// Returning nullptr means no annotation is created. This happens when the viewport has no active
// segmentation, when that segmentation holds no contour data, or when it has no active segment
// index.
AnnotationPtr ContourSegmentationBaseTool::createAnnotation(const ToolEvent& event,
                                                            const QList<std::array<double, 3>>& points) const
{
    AnnotationPtr annotation = ContourBaseTool::createAnnotation(event, points);
    if (!annotation || !isContourSegmentationTool()) return annotation;
    const auto& manager = SegmentationStateManager::instance();
    const auto representation = manager.getActiveSegmentation(event.viewportId);
    if (!representation || !manager.hasContourData(representation->segmentationId)) return nullptr;
    const std::optional<int> segmentIndex = manager.getActiveSegmentIndex(representation->segmentationId);
    if (!segmentIndex) return nullptr;
    annotation->data.segmentation.segmentationId = representation->segmentationId;
    annotation->data.segmentation.segmentIndex = *segmentIndex;
    return annotation;
}

// The link is registered only after the base tool has filed the annotation and returned a
// non-empty uid. An annotation that failed to file is never registered.
QString ContourSegmentationBaseTool::addAnnotation(const AnnotationPtr& annotation, const QString& groupKey)
{
    const QString uid = AnnotationTool::addAnnotation(annotation, groupKey);
    if (isContourSegmentationTool() && annotation && !uid.isEmpty() && isLinked(annotation)) {
        contour::addContourSegmentationAnnotation(annotation);
    }
    return uid;
}

// The link is removed before the base cancel, while the annotation is still intact.
void ContourSegmentationBaseTool::cancelAnnotation(const AnnotationPtr& annotation)
{
    if (isContourSegmentationTool() && isLinked(annotation)) contour::removeContourSegmentationAnnotation(annotation);
    AnnotationTool::cancelAnnotation(annotation);
}

// Only the color and textBoxColor properties of linked annotations change. Each change needs a
// contour representation in the specifier's viewport and a colour for the segment index in that
// representation's colour table. Otherwise the base value is returned.
QVariant ContourSegmentationBaseTool::annotationStyleProperty(const QString& property, const StyleSpecifier& specifier,
                                                              stateManagement::config::AnnotationStyleState state,
                                                              ToolMode mode, const AnnotationPtr& annotation) const
{
    const QVariant value = AnnotationTool::annotationStyleProperty(property, specifier, state, mode, annotation);
    if (!isContourSegmentationTool() || !isLinked(annotation)) return value;
    if (property != QLatin1String("color") && property != QLatin1String("textBoxColor")) return value;
    const auto representation = SegmentationStateManager::instance().getSegmentationRepresentation(
        specifier.viewportId, annotation->data.segmentation.segmentationId, SegmentationRepresentationType::Contour);
    if (!representation) return value;
    const auto color = stateManagement::segmentation::config::getSegmentIndexColor(
        representation->colorLUTIndex, *annotation->data.segmentation.segmentIndex);
    if (!color) return value;
    return segmentColorText(*color);
}

bool ContourSegmentationBaseTool::isContourSegmentationTool() const
{
    return true;
}

QString ContourSegmentationBaseTool::segmentColorText(const std::array<double, 4>& color)
{
    // Channel 0.5 scales to 128. Channel 1.0 scales to 256 and is clamped to 255, and a negative
    // channel clamps to 0.
    const auto channel = [](double value) {
        // std::round takes halves away from zero; a value that is not a number reads as 0.
        const double scaled = std::isfinite(value) ? std::round(value * 256.0) : 0.0;
        return int(std::clamp(scaled, 0.0, 255.0));
    };
    // An alpha of 0.8 prints as 0.8, and 1.7 is clamped to 1. A non-finite alpha becomes 0.
    const double alpha = std::isfinite(color[3]) ? std::clamp(color[3], 0.0, 1.0) : 0.0;
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(channel(color[0]))
        .arg(channel(color[1]))
        .arg(channel(color[2]))
        .arg(QString::number(alpha, 'g', 3));
}

} // namespace render::tools
