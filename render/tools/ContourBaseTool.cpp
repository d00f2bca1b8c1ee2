/*
 * Gives contour-carrying tools a creation step that builds the annotation through the base tool
 * and then resets its contour. Each annotation returned starts with an empty polyline marked open.
 */
#include "render/tools/ContourBaseTool.h"

#include "render/tools/stateManagement/Annotation.h"

namespace render::tools {

ContourBaseTool::ContourBaseTool(ToolProps props)
    : AnnotationTool(std::move(props))
{
}

stateManagement::AnnotationPtr ContourBaseTool::createAnnotation(const ToolEvent& event,
                                                                 const QList<std::array<double, 3>>& points) const
{
    // A null annotation from the base is passed through unchanged.
    stateManagement::AnnotationPtr annotation = AnnotationTool::createAnnotation(event, points);
    if (annotation) {
        annotation->data.contour.polyline.clear();
        annotation->data.contour.closed = false;
    }
    return annotation;
}

} // namespace render::tools
