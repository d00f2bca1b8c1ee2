/*
 * Keeps the viewport's camera record and pushes it into VTK. setCamera normalizes an incoming
 * record, has the slice mapper follow the camera and writes the record into the renderer's active
 * camera. It announces a camera change, and possibly a new slice, only when the record actually
 * differs. initializeCameraForVolume centres the camera on the middle voxel and fits the scale
 * from defaultCameraParallelScale, which projects the volume's corners onto the view plane and
 * accounts for the widget's aspect. Resizes refit that scale while keeping the current zoom
 * factor, and canvasToWorld and worldToCanvas convert between widget pixels and points on the
 * current view plane.
 */
#include "render/core/volume/VolumeViewport.h"

#include "render/core/RenderingEngine.h"
#include "render/core/utilities/VolumeImageDataAccess.h"
#include "render/core/volume/VolumeMath.h"
#include "render/events/RenderEvents.h"

#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkImageResliceMapper.h>
#include <vtkImageSlice.h>
#include <vtkRenderer.h>

#include <QResizeEvent>

#include <algorithm>
#include <limits>

namespace render::core {

using namespace volume_math;

namespace {

// Uses a continuous index, so fractional indices work and the image's origin, spacing and
// direction matrix are all applied.
Vec3 indexToPhysical(vtkImageData* image, double i, double j, double k)
{
    Vec3 out{};
    image->TransformContinuousIndexToPhysicalPoint(i, j, k, out.data());
    return out;
}

} // namespace

// Any orientation other than Coronal or Sagittal gets the axial normal, which looks along -z.
std::array<double, 3> VolumeViewport::defaultViewPlaneNormal() const
{
    switch (orientation_) {
    case render::cache::Coronal: return {0.0, -1.0, 0.0};
    case render::cache::Sagittal: return {1.0, 0.0, 0.0};
    default: return {0.0, 0.0, -1.0};
    }
}

// Coronal and Sagittal views keep +z up, while the axial default puts -y up.
std::array<double, 3> VolumeViewport::defaultViewUp() const
{
    switch (orientation_) {
    case render::cache::Coronal:
    case render::cache::Sagittal: return {0.0, 0.0, 1.0};
    default: return {0.0, -1.0, 0.0};
    }
}

std::optional<Camera> VolumeViewport::getCamera() const
{
    return camera_;
}

void VolumeViewport::setCamera(const Camera& camera)
{
    // A call from another thread is re-queued onto the viewport's own thread and returns here.
    if (deferToOwnThread([this, camera] { setCamera(camera); })) return;
    const Camera previous = camera_;
    camera_ = camera;
    // A normal or view-up that cannot be normalized is replaced by the orientation's default, and
    // the scale is held above kTolerance so the view never collapses to zero size.
    camera_.viewPlaneNormal = normalizedOr(camera_.viewPlaneNormal, defaultViewPlaneNormal());
    camera_.viewUp = normalizedOr(camera_.viewUp, defaultViewUp());
    camera_.parallelScale = std::max(camera_.parallelScale, kTolerance);
    camera_.parallelProjection = true;
    syncMapperSliceFromCamera();
    applyCameraToRenderer();
    // An unchanged record sends no camera event and no new-slice event.
    if (camerasEqual(previous, camera_)) return;
    dispatchCameraModifiedEvent(previous, camera_);
    // A moved or turned plane (crosshairs, reset) can land on another slice: announced as the
    // wheel's steps are, so that slice readouts follow.
    dispatchVolumeNewImageEventIfNeeded();
}

void VolumeViewport::syncMapperSliceFromCamera()
{
    vtkImageResliceMapper* mapper = sliceMapper();
    if (!mapper || !imageData_) return;
    // The mapper cuts its slice through the focal point, facing the camera, so moving
    // camera_.focalPoint is what changes the displayed slice.
    mapper->SliceFacesCameraOn();
    mapper->SliceAtFocalPointOn();
    syncMapperSlabThickness();
}

void VolumeViewport::applyCameraToRenderer()
{
    if (!renderer_ || !imageData_) return;
    vtkCamera* vtkCam = renderer_->GetActiveCamera();
    if (!vtkCam) return;
    applyCameraRecord(vtkCam, camera_);
    vtkCam->ParallelProjectionOn();
    // The clipping range is recomputed after the position changes so the slice plane is not
    // clipped away.
    renderer_->ResetCameraClippingRange();
}

void VolumeViewport::initializeCameraForVolume(const render::cache::IImageVolume&)
{
    if (!imageData_) return;
    int dims[3] = {0, 0, 0};
    imageData_->GetDimensions(dims);
    camera_.viewPlaneNormal = defaultViewPlaneNormal();
    camera_.viewUp = defaultViewUp();
    // For dimensions 512,512,300 the focal point lands on index 256,256,150; the max with 0 guards
    // empty dimensions.
    camera_.focalPoint = indexToPhysical(imageData_, std::max(dims[0] / 2, 0), std::max(dims[1] / 2, 0),
                                         std::max(dims[2] / 2, 0));
    double bounds[6] = {0, 0, 0, 0, 0, 0};
    imageData_->GetBounds(bounds);
    const Vec3 diagonal{bounds[1] - bounds[0], bounds[3] - bounds[2], bounds[5] - bounds[4]};
    // The distance only places the camera outside the volume along the normal, because parallel
    // projection ignores it for size.
    const double distance = std::max(length(diagonal), 1.0);
    camera_.position = add(camera_.focalPoint, scale(camera_.viewPlaneNormal, distance));
    camera_.parallelScale = defaultCameraParallelScale();
    camera_.parallelProjection = true;
    // Stored as the initial camera so that a reset returns to this fitted view.
    setInitialCamera(camera_);
}

double VolumeViewport::defaultCameraParallelScale() const
{
    // Without a renderer, camera or image, the scale falls back to 1.
    if (!renderer_ || !imageData_ || !renderer_->GetActiveCamera()) return 1.0;
    const Vec3 right = normalizedOr(cross(camera_.viewPlaneNormal, camera_.viewUp), {1.0, 0.0, 0.0});
    const Vec3 up = camera_.viewUp;
    int dims[3] = {0, 0, 0};
    imageData_->GetDimensions(dims);
    double minRight = std::numeric_limits<double>::infinity();
    double maxRight = -minRight;
    double minUp = minRight;
    double maxUp = -minRight;
    // Bits 0, 1 and 2 of corner pick the far i, j and k edge; using dims rather than dims-1
    // reaches one voxel past the last index, which the spacing subtracted below takes back.
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p = indexToPhysical(imageData_, (corner & 1) ? dims[0] : 0, (corner & 2) ? dims[1] : 0,
                                       (corner & 4) ? dims[2] : 0);
        const double r = dot(p, right);
        const double u = dot(p, up);
        minRight = std::min(minRight, r);
        maxRight = std::max(maxRight, r);
        minUp = std::min(minUp, u);
        maxUp = std::max(maxUp, u);
    }
    const double w = std::max(maxRight - minRight, 1.0);
    const double h = std::max(maxUp - minUp, 1.0);
    double spacing[3] = {1.0, 1.0, 1.0};
    imageData_->GetSpacing(spacing);
    const double fitW = std::max(w - spacing[0], spacing[0]);
    const double fitH = std::max(h - spacing[1], spacing[1]);
    const int widgetW = std::max(width(), 1);
    const int widgetH = std::max(height(), 1);
    // A widget with no size yet is treated as square.
    const double aspect = (width() > 0 && height() > 0) ? static_cast<double>(widgetW) / widgetH : 1.0;
    // The parallel scale is half the visible height, so the larger of the height and width needs
    // wins: fitW 300, fitH 200 in a 600x300 widget gives aspect 2, and max(100, 75) = 100.
    const double result = aspect > kTolerance ? std::max(fitH / 2.0, fitW / aspect / 2.0) : fitH / 2.0;
    return std::max(result, 1.0);
}

void VolumeViewport::applyParallelScaleRefit(bool requireImageData)
{
    if (requireImageData && !imageData_) return;
    const Camera previous = camera_;
    const double zoom = getZoom();
    const double fitted = defaultCameraParallelScale();
    // The current zoom survives the refit: a fitted scale of 100 at zoom 2 gives 50, while the
    // initial camera keeps the unzoomed 100.
    camera_.parallelScale = fitted / std::max(zoom, kTolerance);
    applyCameraToRenderer();
    Camera initial = camera_;
    initial.parallelScale = fitted;
    setInitialCamera(initial);
    if (!camerasEqual(previous, camera_)) dispatchCameraModifiedEvent(previous, camera_);
}

void VolumeViewport::refitCameraToViewportSize()
{
    applyParallelScaleRefit(true);
}

void VolumeViewport::resetCameraParallelScale()
{
    applyParallelScaleRefit(false);
}

void VolumeViewport::resizeEvent(QResizeEvent* event)
{
    // Refitted before the base handles the resize: the frame the widget paints for its new
    // size then already shows the new fit, never the old one stretched.
    if (imageData_) refitCameraToViewportSize();
    Viewport::resizeEvent(event);
    // The status overlay is shown again with its current text once the widget has its new size.
    if (isStatusVisible()) showStatusOverlay(statusText(), true);
    if (!imageData_) return;
    requestRenderWindow();
    RenderingEngine::instance()->eventTarget().dispatchEvent(
        render::events::ViewportResizedEvent{id(), width(), height()});
}

std::optional<std::array<double, 3>> VolumeViewport::canvasToWorld(const QPointF& canvas) const
{
    if (!renderer_ || !renderWindow_ || !imageData_ || width() < 1 || height() < 1) return std::nullopt;
    const int* size = renderWindow_->GetSize();
    if (!size || size[0] <= 0 || size[1] <= 0) return std::nullopt;
    // Canvas pixels are scaled to render-window pixels, which may differ from the widget size, and
    // y is flipped because display y grows upward: a 400-wide widget with an 800-wide window maps
    // canvas x 100 to 200.
    const double xd = canvas.x() * size[0] / width();
    const double yd = (height() - canvas.y()) * size[1] / height();
    double nearPoint[4] = {0, 0, 0, 0};
    double farPoint[4] = {0, 0, 0, 0};
    renderer_->SetDisplayPoint(xd, yd, 0.0);
    renderer_->DisplayToWorld();
    renderer_->GetWorldPoint(nearPoint);
    renderer_->SetDisplayPoint(xd, yd, 1.0);
    renderer_->DisplayToWorld();
    renderer_->GetWorldPoint(farPoint);
    // World points come back homogeneous, so a near-zero w cannot be divided out.
    if (std::abs(nearPoint[3]) <= kTolerance || std::abs(farPoint[3]) <= kTolerance) return std::nullopt;
    const Vec3 nearW{nearPoint[0] / nearPoint[3], nearPoint[1] / nearPoint[3], nearPoint[2] / nearPoint[3]};
    const Vec3 farW{farPoint[0] / farPoint[3], farPoint[1] / farPoint[3], farPoint[2] / farPoint[3]};
    const Vec3 dir = sub(farW, nearW);
    const double denominator = dot(dir, camera_.viewPlaneNormal);
    if (std::abs(denominator) <= kTolerance) return std::nullopt;
    // Intersects the pick ray with the plane through the focal point along the view normal; a ray
    // parallel to that plane has no intersection.
    const double t = dot(sub(camera_.focalPoint, nearW), camera_.viewPlaneNormal) / denominator;
    return add(nearW, scale(dir, t));
}

std::optional<QPointF> VolumeViewport::worldToCanvas(const std::array<double, 3>& world) const
{
    if (!imageData_) return std::nullopt;
    return projectWorldToCanvas(renderer_, world);
}

std::optional<std::array<double, 3>> VolumeViewport::worldToIndex(const std::array<double, 3>& world) const
{
    return utilities::imageWorldToIndex(imageData_, world);
}

std::optional<std::array<double, 3>> VolumeViewport::indexToWorld(const std::array<double, 3>& index) const
{
    return utilities::imageIndexToWorld(imageData_, index);
}

} // namespace render::core
