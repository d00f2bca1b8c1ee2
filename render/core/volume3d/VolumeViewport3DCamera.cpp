/*
 * Builds and keeps the 3D view's camera. A fixed table of six directions gives each direction's
 * view-plane normal and up vector, and resetCameraForViewDirection places the camera on that
 * normal around the centre of the image bounds, with a parallel scale that fits the volume in the
 * widget. camera_ is the record the rest of the viewport reads; applyCameraToRenderer copies it
 * into VTK's active camera and sets the clipping range. Coordinate queries go through the image
 * data.
 */
#include "render/core/volume3d/VolumeViewport3D.h"

#include "render/core/utilities/VolumeImageDataAccess.h"

#include <QPointer>

#include <vtkCamera.h>
#include <vtkImageData.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace render::core {

namespace {

using Vec3 = std::array<double, 3>;

constexpr double kTolerance = 1e-6;
constexpr double kClippingFactor = 20.0;
// Widens the fitted view by 8% so the volume does not touch the widget's edges.
constexpr double kParallelScaleMargin = 1.08;

double dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Unit vector along v, or the fallback when v is near zero, so a degenerate up or right axis never
// yields NaN.
Vec3 normalizedOr(const Vec3& v, const Vec3& fallback)
{
    const double len = std::sqrt(dot(v, v));
    if (len < kTolerance) return fallback;
    return {v[0] / len, v[1] / len, v[2] / len};
}

} // namespace

// Each viewPlaneNormal points from the focal point towards the eye, so Anterior, with normal -y,
// puts the camera on the -y side. Superior and Inferior need an up along y because their normal
// lies along z.
QList<VolumeViewport3D::ViewDirectionEntry> VolumeViewport3D::viewDirectionTable()
{
    using D = VolumeViewport3DViewDirection;
    return {
        {D::Anterior, QStringLiteral("Anterior"), {0.0, -1.0, 0.0}, {0.0, 0.0, 1.0}},
        {D::Posterior, QStringLiteral("Posterior"), {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
        {D::Left, QStringLiteral("Left"), {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}},
        {D::Right, QStringLiteral("Right"), {-1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}},
        {D::Superior, QStringLiteral("Superior"), {0.0, 0.0, 1.0}, {0.0, -1.0, 0.0}},
        {D::Inferior, QStringLiteral("Inferior"), {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}},
    };
}

QStringList VolumeViewport3D::availableViewDirectionNames()
{
    QStringList names;
    for (const ViewDirectionEntry& entry : viewDirectionTable()) names.append(entry.name);
    return names;
}

// An unknown name is ignored. Without image data only the direction is kept, and
// initializeCameraForVolume applies it once a volume exists.
void VolumeViewport3D::setViewDirection(const QString& name)
{
    if (deferToOwnThread([this, name] { setViewDirection(name); })) return;
    for (const ViewDirectionEntry& entry : viewDirectionTable()) {
        if (entry.name != name) continue;
        viewDirection_ = entry.value;
        if (imageData_) {
            resetCameraForViewDirection(entry.value, true);
            render();
        }
        return;
    }
}

void VolumeViewport3D::resetCameraForViewDirection(VolumeViewport3DViewDirection direction, bool raiseEvent)
{
    if (!imageData_) return;
    const Camera previous = camera_;
    const QList<ViewDirectionEntry> table = viewDirectionTable();
    // Falls back to the first row, Anterior, for a value the table lacks.
    ViewDirectionEntry entry = table.first();
    for (const ViewDirectionEntry& candidate : table) {
        if (candidate.value == direction) entry = candidate;
    }
    // These must be stored before defaultCameraParallelScale runs, since it reads the normal and
    // up from camera_.
    camera_.viewPlaneNormal = entry.viewPlaneNormal;
    camera_.viewUp = entry.viewUp;

    double b[6] = {0, 0, 0, 0, 0, 0};
    imageData_->GetBounds(b);
    camera_.focalPoint = {(b[0] + b[1]) / 2.0, (b[2] + b[3]) / 2.0, (b[4] + b[5]) / 2.0};
    const Vec3 diagonal{b[1] - b[0], b[3] - b[2], b[5] - b[4]};
    // Example: bounds 0..100, 0..100, 0..50 give centre (50, 50, 25) and diagonal 150, so an
    // Anterior camera sits at (50, -100, 25). The floor of 1 keeps a flat image's eye off the
    // focal point.
    const double distance = std::max(std::sqrt(dot(diagonal, diagonal)), 1.0);
    for (int i = 0; i < 3; ++i) {
        camera_.position[i] = camera_.focalPoint[i] + camera_.viewPlaneNormal[i] * distance;
    }
    camera_.parallelScale = defaultCameraParallelScale();
    camera_.parallelProjection = true;

    // The first placement raises no event; a direction the user chooses does.
    setInitialCamera(camera_);
    applyCameraToRenderer();
    if (raiseEvent) dispatchCameraModifiedEvent(previous, camera_);
}

void VolumeViewport3D::initializeCameraForVolume()
{
    if (imageData_) resetCameraForViewDirection(viewDirection_, false);
}

// Projects the eight corners of the continuous index box (0 to dims) onto the right and up axes,
// takes one spacing off each extent and widens the height to fit the widget's aspect. Example:
// dims 100×100×50, unit spacing, Anterior, widget 800×400: extents 100 and 50 become 99 and 49,
// and the half height is max(24.5, 99/2/2 = 24.75) = 24.75, times 1.08 = 26.73.
double VolumeViewport3D::defaultCameraParallelScale() const
{
    if (!imageData_) return 1.0;
    const Vec3 up = normalizedOr(camera_.viewUp, {0.0, 0.0, 1.0});
    const Vec3 right = normalizedOr(cross(camera_.viewPlaneNormal, up), {1.0, 0.0, 0.0});

    int dims[3] = {0, 0, 0};
    imageData_->GetDimensions(dims);
    double minRight = std::numeric_limits<double>::max();
    double maxRight = std::numeric_limits<double>::lowest();
    double minUp = minRight;
    double maxUp = maxRight;
    for (int corner = 0; corner < 8; ++corner) {
        const double i = (corner & 1) ? dims[0] : 0;
        const double j = (corner & 2) ? dims[1] : 0;
        const double k = (corner & 4) ? dims[2] : 0;
        Vec3 world{};
        imageData_->TransformContinuousIndexToPhysicalPoint(i, j, k, world.data());
        const double r = dot(world, right);
        const double u = dot(world, up);
        minRight = std::min(minRight, r);
        maxRight = std::max(maxRight, r);
        minUp = std::min(minUp, u);
        maxUp = std::max(maxUp, u);
    }
    const double w = std::max(maxRight - minRight, 1.0);
    const double h = std::max(maxUp - minUp, 1.0);
    double spacing[3] = {1.0, 1.0, 1.0};
    imageData_->GetSpacing(spacing);
    const double fittedWidth = std::max(w - spacing[0], spacing[0]);
    const double fittedHeight = std::max(h - spacing[1], spacing[1]);

    double aspect = 1.0;
    // A widget that has no size yet counts as square.
    if (width() > 0 && height() > 0) aspect = static_cast<double>(width()) / static_cast<double>(height());
    const double halfHeight = aspect > kTolerance ? std::max(fittedHeight / 2.0, fittedWidth / aspect / 2.0)
                                                  : fittedHeight / 2.0;
    return std::max(halfHeight * kParallelScaleMargin, 1.0);
}

std::optional<Camera> VolumeViewport3D::getCamera() const
{
    return camera_;
}

// The scale is clamped to at least 1e-6, so VTK never receives a zero or negative parallel scale.
void VolumeViewport3D::setCamera(const Camera& camera)
{
    if (deferToOwnThread([this, camera] { setCamera(camera); })) return;
    const Camera previous = camera_;
    camera_ = camera;
    camera_.parallelScale = std::max(camera_.parallelScale, kTolerance);
    applyCameraToRenderer();
    dispatchCameraModifiedEvent(previous, camera_);
    render();
}

// Does nothing before a volume is loaded. Example: extents 100, 100, 50 give a radius of 75 and a
// range of -1500 to 1500, which the renderer then refits to its props.
void VolumeViewport3D::applyCameraToRenderer()
{
    if (!renderer_ || !imageData_) return;
    vtkCamera* vtkCam = renderer_->GetActiveCamera();
    if (!vtkCam) return;
    applyCameraRecord(vtkCam, camera_);

    double b[6] = {0, 0, 0, 0, 0, 0};
    imageData_->GetBounds(b);
    const Vec3 extent{std::max(b[1] - b[0], 0.0), std::max(b[3] - b[2], 0.0), std::max(b[5] - b[4], 0.0)};
    const double radius = std::max(std::sqrt(dot(extent, extent)) / 2.0, 1.0);
    vtkCam->SetClippingRange(-kClippingFactor * radius, kClippingFactor * radius);
    renderer_->ResetCameraClippingRange();
}

// Always empty: this view maps no canvas point back into the world.
std::optional<std::array<double, 3>> VolumeViewport3D::canvasToWorld(const QPointF&) const
{
    return std::nullopt;
}

std::optional<QPointF> VolumeViewport3D::worldToCanvas(const std::array<double, 3>& world) const
{
    if (!imageData_) return std::nullopt;
    return projectWorldToCanvas(renderer_, world);
}

std::optional<std::array<double, 3>> VolumeViewport3D::worldToIndex(const std::array<double, 3>& world) const
{
    return utilities::imageWorldToIndex(imageData_, world);
}

std::optional<std::array<double, 3>> VolumeViewport3D::indexToWorld(const std::array<double, 3>& index) const
{
    return utilities::imageIndexToWorld(imageData_, index);
}

// The getter that is passed on reads imageData_ at each call, so it follows a rebuilt pipeline
// rather than keeping the current image.
std::optional<IImageData> VolumeViewport3D::getImageData() const
{
    if (!imageData_ || !volume_) return std::nullopt;
    // The accessors may outlive the viewport; they then answer as without an image.
    const QPointer<const VolumeViewport3D> self(this);
    return utilities::describeVolumeImageData(
        imageData_, [self]() -> vtkImageData* { return self ? self->imageData_.Get() : nullptr; }, *volume_,
        getCalibration());
}

} // namespace render::core
