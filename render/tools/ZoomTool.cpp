/*
 * Zooms on vertical drags. Parallel cameras scale parallelScale by (1 - 5·dy/height), clamped when
 * image data exists between fit/3000 and fit/0.001 of the image-filling scale. Perspective cameras
 * instead move along the view-plane normal. After each drag the camera is set, the render window
 * refreshed and an annotation render requested for that viewport. Mouse down and up toggle State's
 * interacting flag.
 */
#include "render/tools/ZoomTool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/State.h"
#include "render/tools/TriggerAnnotationRender.h"

#include <algorithm>
#include <cmath>

namespace render::tools {

namespace {

// Parallel scale at which the image fills the viewport in its limiting direction.
double fittingScale(const render::core::IImageData& image, double width, double height)
{
    const double imageWidth = image.dimensions[0] * image.spacing[0];
    const double imageHeight = image.dimensions[1] * image.spacing[1];
    // An image height near zero falls back to aspect 1.
    const double imageAspect = imageHeight > 1e-6 ? imageWidth / imageHeight : 1.0;
    const double viewportAspect = width / height;
    // A 300×100 image in a 400×200 viewport has aspect 3 > 2, so its width limits: extent 150,
    // scale 75. A 100×300 image has extent 300, scale 150.
    const double extent = (viewportAspect > 1e-6 && imageAspect > viewportAspect) ? imageWidth / viewportAspect
                                                                                  : imageHeight;
    return std::max(0.5 * extent, 1e-6);
}

} // namespace

ZoomTool::ZoomTool(ToolProps props)
    : BaseTool(std::move(props))
{
}

bool ZoomTool::preMouseDownCallback(const ToolEvent&)
{
    return false;
}

bool ZoomTool::mouseDownCallback(const ToolEvent&)
{
    State::instance().setInteractingWithTool(true);
    State::instance().setInteractingToolName(toolName());
    return true;
}

void ZoomTool::mouseDragCallback(const ToolEvent& event)
{
    render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(event.viewportId);
    if (!viewport) return;
    const double height = viewport->height();
    const double width = viewport->width();
    // Guards the division by height below.
    if (height < 1) return;
    std::optional<render::core::Camera> camera = viewport->getCamera();
    if (!camera) return;
    const double dy = event.deltaPoint.canvas.y();

    if (camera->parallelProjection) {
        // Scale 100, height 500, dy = 10 gives 90. A drag of a fifth of the height or more makes
        // the product zero or negative, which the floor catches.
        const double scaled = camera->parallelScale * (1.0 - 5.0 * dy / height);
        double next = std::max(scaled, 1e-6);
        if (const std::optional<render::core::IImageData> image = viewport->getImageData()) {
            const double fit = fittingScale(*image, width, height);
            const double smallest = fit / 3000.0;
            const double largest = fit / 0.001;
            // Clamping tests the unclamped product, so a non-positive product is raised to
            // smallest instead of staying at the floor.
            if (scaled < smallest) {
                next = smallest;
            } else if (scaled > largest) {
                next = largest;
            }
        }
        camera->parallelScale = next;
    } else {
        double distanceSquared = 0.0;
        for (int axis = 0; axis < 3; ++axis) {
            const double d = camera->position[axis] - camera->focalPoint[axis];
            distanceSquared += d * d;
        }
        // The step grows with the square root of distance: distance 400, height 400, dy = 10 moves
        // 0.5 along the normal. Focal point and position shift together, so the distance and the
        // step per pixel stay the same.
        const double step = dy * std::sqrt(std::max(std::sqrt(distanceSquared), 1e-6)) / height;
        for (int axis = 0; axis < 3; ++axis) {
            camera->focalPoint[axis] += step * camera->viewPlaneNormal[axis];
            camera->position[axis] += step * camera->viewPlaneNormal[axis];
        }
    }
    viewport->setCamera(*camera);
    viewport->refreshRenderWindow();
    // Annotations are redrawn only in the dragged viewport.
    triggerAnnotationRenderForViewportIds({event.viewportId});
}

void ZoomTool::mouseUpCallback(const ToolEvent&)
{
    State::instance().setInteractingWithTool(false);
}

} // namespace render::tools
