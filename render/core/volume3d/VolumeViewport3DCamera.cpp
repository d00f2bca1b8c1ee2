#include "render/core/volume3d/VolumeViewport3D.h"

#include <QMetaObject>
#include <QThread>

#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkMatrix3x3.h>
#include <vtkPointData.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace render::core {

namespace {

using Vec3 = std::array<double, 3>;

constexpr double kTolerance = 1e-6;
constexpr double kClippingFactor = 20.0;
constexpr double kParallelScaleMargin = 1.08;

double dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 normalizedOr(const Vec3& v, const Vec3& fallback)
{
    const double len = std::sqrt(dot(v, v));
    if (len < kTolerance) return fallback;
    return {v[0] / len, v[1] / len, v[2] / len};
}

std::array<double, 9> directionColumns(vtkImageData* image)
{
    std::array<double, 9> out{1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (!image) return out;
    vtkMatrix3x3* m = image->GetDirectionMatrix();
    if (!m) return out;
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) out[3 * c + r] = m->GetElement(r, c);
    }
    return out;
}

} // namespace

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

void VolumeViewport3D::setViewDirection(const QString& name)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, name] { setViewDirection(name); }, Qt::QueuedConnection);
        return;
    }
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
    ViewDirectionEntry entry = table.first();
    for (const ViewDirectionEntry& candidate : table) {
        if (candidate.value == direction) entry = candidate;
    }
    camera_.viewPlaneNormal = entry.viewPlaneNormal;
    camera_.viewUp = entry.viewUp;

    double b[6] = {0, 0, 0, 0, 0, 0};
    imageData_->GetBounds(b);
    camera_.focalPoint = {(b[0] + b[1]) / 2.0, (b[2] + b[3]) / 2.0, (b[4] + b[5]) / 2.0};
    const Vec3 diagonal{b[1] - b[0], b[3] - b[2], b[5] - b[4]};
    const double distance = std::max(std::sqrt(dot(diagonal, diagonal)), 1.0);
    for (int i = 0; i < 3; ++i) {
        camera_.position[i] = camera_.focalPoint[i] + camera_.viewPlaneNormal[i] * distance;
    }
    camera_.parallelScale = defaultCameraParallelScale();
    camera_.parallelProjection = true;

    setInitialCamera(camera_);
    applyCameraToRenderer();
    if (raiseEvent) dispatchCameraModifiedEvent(previous, camera_);
}

void VolumeViewport3D::initializeCameraForVolume()
{
    if (imageData_) resetCameraForViewDirection(viewDirection_, false);
}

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
    if (width() > 0 && height() > 0) aspect = static_cast<double>(width()) / static_cast<double>(height());
    const double halfHeight = aspect > kTolerance ? std::max(fittedHeight / 2.0, fittedWidth / aspect / 2.0)
                                                  : fittedHeight / 2.0;
    return std::max(halfHeight * kParallelScaleMargin, 1.0);
}

std::optional<Camera> VolumeViewport3D::getCamera() const
{
    return camera_;
}

void VolumeViewport3D::setCamera(const Camera& camera)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, camera] { setCamera(camera); }, Qt::QueuedConnection);
        return;
    }
    const Camera previous = camera_;
    camera_ = camera;
    camera_.parallelScale = std::max(camera_.parallelScale, kTolerance);
    applyCameraToRenderer();
    dispatchCameraModifiedEvent(previous, camera_);
    render();
}

void VolumeViewport3D::applyCameraToRenderer()
{
    if (!renderer_ || !imageData_) return;
    vtkCamera* vtkCam = renderer_->GetActiveCamera();
    if (!vtkCam) return;
    vtkCam->SetParallelProjection(camera_.parallelProjection);
    vtkCam->SetViewUp(camera_.viewUp.data());
    vtkCam->SetFocalPoint(camera_.focalPoint.data());
    vtkCam->SetPosition(camera_.position.data());
    vtkCam->SetParallelScale(std::max(camera_.parallelScale, kTolerance));

    double b[6] = {0, 0, 0, 0, 0, 0};
    imageData_->GetBounds(b);
    const Vec3 extent{std::max(b[1] - b[0], 0.0), std::max(b[3] - b[2], 0.0), std::max(b[5] - b[4], 0.0)};
    const double radius = std::max(std::sqrt(dot(extent, extent)) / 2.0, 1.0);
    vtkCam->SetClippingRange(-kClippingFactor * radius, kClippingFactor * radius);
    renderer_->ResetCameraClippingRange();
}

std::optional<std::array<double, 3>> VolumeViewport3D::canvasToWorld(const QPointF&) const
{
    return std::nullopt;
}

std::optional<QPointF> VolumeViewport3D::worldToCanvas(const std::array<double, 3>& world) const
{
    if (!renderer_ || !renderWindow_ || !imageData_) return std::nullopt;
    const int widgetWidth = width();
    const int widgetHeight = height();
    if (widgetWidth < 1 || widgetHeight < 1) return std::nullopt;
    const int* size = renderWindow_->GetSize();
    if (!size || size[0] <= 0 || size[1] <= 0) return std::nullopt;
    renderer_->SetWorldPoint(world[0], world[1], world[2], 1.0);
    renderer_->WorldToDisplay();
    double display[3] = {0, 0, 0};
    renderer_->GetDisplayPoint(display);
    const double x = display[0] * widgetWidth / size[0];
    const double y = widgetHeight - display[1] * widgetHeight / size[1];
    return QPointF(x, y);
}

std::optional<std::array<double, 3>> VolumeViewport3D::worldToIndex(const std::array<double, 3>& world) const
{
    if (!imageData_) return std::nullopt;
    std::array<double, 3> index{};
    imageData_->TransformPhysicalPointToContinuousIndex(world.data(), index.data());
    return index;
}

std::optional<std::array<double, 3>> VolumeViewport3D::indexToWorld(const std::array<double, 3>& index) const
{
    if (!imageData_) return std::nullopt;
    std::array<double, 3> world{};
    imageData_->TransformContinuousIndexToPhysicalPoint(index.data(), world.data());
    return world;
}

std::optional<IImageData> VolumeViewport3D::getImageData() const
{
    if (!imageData_ || !volume_) return std::nullopt;
    IImageData data;
    imageData_->GetDimensions(data.dimensions.data());
    data.direction = directionColumns(imageData_);
    imageData_->GetSpacing(data.spacing.data());
    imageData_->GetOrigin(data.origin.data());

    const VolumeViewport3D* self = this;
    data.worldToIndex = [self](const IImageData::Vec3& world) { return self->worldToIndex(world); };
    data.indexToWorld = [self](const IImageData::Vec3& index) { return self->indexToWorld(index); };
    data.spacingOf = [self]() {
        IImageData::Vec3 spacing{1.0, 1.0, 1.0};
        if (self->imageData_) self->imageData_->GetSpacing(spacing.data());
        return spacing;
    };
    data.directionOf = [self]() { return directionColumns(self->imageData_); };
    data.dimensionsOf = [self]() {
        std::array<int, 3> dims{0, 0, 0};
        if (self->imageData_) self->imageData_->GetDimensions(dims.data());
        return dims;
    };
    data.scalarValueAt = [self](int i, int j, int k) -> std::optional<double> {
        vtkImageData* image = self->imageData_;
        if (!image) return std::nullopt;
        int d[3] = {0, 0, 0};
        image->GetDimensions(d);
        if (i < 0 || j < 0 || k < 0 || i >= d[0] || j >= d[1] || k >= d[2]) return std::nullopt;
        if (!image->GetPointData() || !image->GetPointData()->GetScalars()) return std::nullopt;
        return image->GetScalarComponentAsDouble(i, j, k, 0);
    };
    data.modality = volume_->modality;
    data.frameOfReferenceUID = volume_->frameOfReferenceUID;
    data.hasPixelSpacing = true;
    data.calibration = getCalibration();
    data.scaling = volume_->preScale;
    return data;
}

} // namespace render::core
