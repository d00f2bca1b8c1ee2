/*
 * Builds new annotation records from a tool event and filters stored annotations down to those a
 * viewport can interact with. createAnnotation takes the frame of reference, the image or volume
 * reference and the camera orientation from the event's viewport, which gives
 * isAnnotationReferenceViewable a plane to match the record against later.
 * filterInteractableAnnotationsForViewport drops null and hidden records before it runs that
 * check. canvasCoordinatesForAnnotation projects handle points for drawing and hit tests, and
 * styleStateForAnnotation picks a style by a fixed precedence.
 */
#include "render/tools/AnnotationDisplayTool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/ToolViewportUtilities.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationVisibility.h"

namespace render::tools {

using stateManagement::Annotation;
using stateManagement::AnnotationList;
using stateManagement::AnnotationPtr;
using Vec3 = std::array<double, 3>;

namespace {

// Right-handed cross product. With viewUp and the view-plane normal it gives the second in-plane
// vector of a plane restriction: viewUp (0,1,0) × normal (0,0,1) = (1,0,0).
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Copies the camera's orientation and position into the record and replaces any plane restriction
// with one through referencePoint, spanned by viewUp and viewUp × normal. FrameOfReferenceUID must
// be set before the call because the restriction copies it.
void fillCameraFields(Annotation& annotation, const render::core::Camera& camera, int sliceIndex,
                      const Vec3& referencePoint)
{
    auto& metadata = annotation.metadata;
    metadata.cameraFocalPoint = camera.focalPoint;
    metadata.viewPlaneNormal = camera.viewPlaneNormal;
    metadata.viewUp = camera.viewUp;
    metadata.cameraPosition = camera.position;
    metadata.sliceIndex = sliceIndex;
    metadata.planeRestriction = stateManagement::PlaneRestriction{
        metadata.FrameOfReferenceUID, referencePoint, camera.viewUp, cross(camera.viewUp, camera.viewPlaneNormal)};
}

} // namespace

AnnotationDisplayTool::AnnotationDisplayTool(ToolProps props)
    : BaseTool(std::move(props))
{
}

AnnotationDisplayTool::~AnnotationDisplayTool() = default;

bool AnnotationDisplayTool::renderAnnotation(const QString&)
{
    return false;
}

AnnotationList AnnotationDisplayTool::filterInteractableAnnotationsForViewport(const QString& viewportId,
                                                                               const AnnotationList& annotations) const
{
    // Without a viewport nothing is interactable. Otherwise the input order is kept.
    const render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(viewportId);
    if (!viewport || annotations.isEmpty()) return {};
    AnnotationList result;
    for (const AnnotationPtr& annotation : annotations) {
        // Null and hidden records are skipped before the viewability check, which may write a
        // plane normal or focal point into the record.
        if (!annotation || !stateManagement::isAnnotationVisible(annotation->annotationUID)) continue;
        if (isAnnotationReferenceViewable(viewport, annotation)) result.append(annotation);
    }
    return result;
}

AnnotationPtr AnnotationDisplayTool::createAnnotation(const ToolEvent& event, const QList<Vec3>& points) const
{
    auto annotation = std::make_shared<Annotation>();
    // A new record starts highlighted, so styleStateForAnnotation returns Highlighted for it, and
    // it is marked invalidated.
    annotation->highlighted = true;
    annotation->invalidated = true;
    auto& metadata = annotation->metadata;
    metadata.toolName = currentToolName();

    render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(event.viewportId);
    // With no viewport, the frame of reference field takes the annotation group selector for the
    // id, and no image or camera data is filled in.
    if (!viewport) {
        metadata.FrameOfReferenceUID = getAnnotationGroupSelectorForViewport(event.viewportId);
    } else {
        metadata.FrameOfReferenceUID = viewport->getFrameOfReferenceUID();
        // The plane restriction passes through the first handle point, else the event's world
        // point, else the origin.
        const Vec3 referencePoint =
            !points.isEmpty() ? points.first() : event.currentPoint.world.value_or(Vec3{0.0, 0.0, 0.0});
        const std::optional<render::core::Camera> camera = viewport->getCamera();
        // Stack viewport: the current image id and index are recorded. Without a camera, the
        // orientation comes from the image direction matrix: the third axis direction (elements
        // 6–8) is the normal, and the negated second axis direction (3–5) is viewUp.
        if (auto* stack = dynamic_cast<render::core::StackViewport*>(viewport)) {
            metadata.referencedImageId = stack->currentImageId();
            metadata.sliceIndex = stack->getCurrentImageIdIndex();
            if (camera) {
                fillCameraFields(*annotation, *camera, stack->getCurrentImageIdIndex(), referencePoint);
            } else if (const auto image = stack->getImageData()) {
                const Vec3 normal{image->direction[6], image->direction[7], image->direction[8]};
                const Vec3 viewUp{-image->direction[3], -image->direction[4], -image->direction[5]};
                metadata.viewPlaneNormal = normal;
                metadata.viewUp = viewUp;
                if (!metadata.planeRestriction) {
                    metadata.planeRestriction = stateManagement::PlaneRestriction{
                        metadata.FrameOfReferenceUID, referencePoint, viewUp, cross(viewUp, normal)};
                }
            }
        } else if (auto* volume = dynamic_cast<render::core::VolumeViewport*>(viewport)) {
            // A volume record needs a camera to pick its closest image and plane. When it has
            // none, the result is null and addNewAnnotation does not start drawing.
            if (!camera) return nullptr;
            metadata.volumeId = volume->volumeId();
            // The referenced image is the volume's image closest to the reference point along the
            // view normal.
            metadata.referencedImageId = volume->getClosestImageId(referencePoint, camera->viewPlaneNormal);
            fillCameraFields(*annotation, *camera, volume->getSliceIndex(), referencePoint);
        }
    }
    // For a viewport that is neither stack nor volume, only the frame of reference and these
    // points are set. In every case the record starts with no active handle and an empty label.
    annotation->data.handles.points = points;
    annotation->data.handles.activeHandleIndex.reset();
    annotation->data.label.clear();
    return annotation;
}

bool AnnotationDisplayTool::isAnnotationReferenceViewableForViewport(const QString& viewportId,
                                                                     const AnnotationPtr& annotation) const
{
    return isAnnotationReferenceViewable(render::core::RenderingEngine::instance()->getViewport(viewportId),
                                         annotation);
}

std::optional<QList<QPointF>> AnnotationDisplayTool::canvasCoordinatesForAnnotation(
    const render::core::Viewport* viewport, const AnnotationPtr& annotation, int minimumCount) const
{
    if (!viewport || !annotation) return std::nullopt;
    const auto& points = annotation->data.handles.points;
    // Example: with minimumCount 2, a record holding one handle yields nullopt and is neither
    // drawn nor hit-tested.
    if (points.size() < minimumCount) return std::nullopt;
    QList<QPointF> canvas;
    canvas.reserve(points.size());
    for (const Vec3& point : points) {
        const std::optional<QPointF> projected = viewport->worldToCanvas(point);
        // The result is all or nothing, so callers never get a shape with a missing corner.
        if (!projected) return std::nullopt;
        canvas.append(*projected);
    }
    return canvas;
}

stateManagement::config::AnnotationStyleState AnnotationDisplayTool::styleStateForAnnotation(
    const AnnotationPtr& annotation) const
{
    using stateManagement::config::AnnotationStyleState;
    // The precedence is highlighted, then selected, then locked. A record that is both selected
    // and locked gets the Selected style.
    if (!annotation) return AnnotationStyleState::Default;
    if (annotation->highlighted) return AnnotationStyleState::Highlighted;
    if (annotation->isSelected) return AnnotationStyleState::Selected;
    if (annotation->isLocked) return AnnotationStyleState::Locked;
    return AnnotationStyleState::Default;
}

} // namespace render::tools
