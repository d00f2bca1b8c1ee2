// Camera, canvas/world/index conversions and the description of the image on screen.
#include "render/core/stack/StackViewport.h"

#include "data/dicom/MetaData.h"
#include "render/core/RenderingEngine.h"
#include "render/core/utilities/VolumeImageDataAccess.h"
#include "render/events/RenderEvents.h"

#include <QPointer>
#include <QResizeEvent>

#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace render::core {

namespace {

constexpr double kEpsilon = 1e-6;

using Vec3 = std::array<double, 3>;

double dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double norm(const Vec3& v)
{
    return std::sqrt(dot(v, v));
}

Vec3 normalisedOr(const Vec3& v, const Vec3& fallback)
{
    const double len = norm(v);
    if (len <= kEpsilon) return fallback;
    return {v[0] / len, v[1] / len, v[2] / len};
}

Vec3 add(const Vec3& a, const Vec3& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

Vec3 sub(const Vec3& a, const Vec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

Vec3 scale(const Vec3& v, double s)
{
    return {v[0] * s, v[1] * s, v[2] * s};
}

} // namespace

std::optional<Camera> StackViewport::getCamera() const
{
    if (!renderer) return std::nullopt;
    vtkCamera* camera = renderer->GetActiveCamera();
    if (!camera) return std::nullopt;
    Camera record;
    camera->GetPosition(record.position.data());
    camera->GetFocalPoint(record.focalPoint.data());
    camera->GetViewUp(record.viewUp.data());
    double direction[3];
    camera->GetDirectionOfProjection(direction);
    record.viewPlaneNormal = {-direction[0], -direction[1], -direction[2]};
    record.parallelScale = camera->GetParallelScale();
    record.parallelProjection = camera->GetParallelProjection() != 0;
    return record;
}

// Reads the camera twice so that the event carries the state VTK actually holds after the record
// is applied, not the requested values. Reading after ResetCameraClippingRange means the near and
// far planes are already set for the new position. A record that changes nothing sends no
// CameraModified event.
void StackViewport::setCamera(const Camera& record)
{
    if (!renderer || !renderer->GetActiveCamera()) return;
    vtkCamera* camera = renderer->GetActiveCamera();
    const std::optional<Camera> before = getCamera();

    applyCameraRecord(camera, record);
    renderer->ResetCameraClippingRange();

    const std::optional<Camera> after = getCamera();
    if (before && after && !camerasEqual(*before, *after)) dispatchCameraModifiedEvent(*before, *after);
}

// Without an initial camera, the base class handles the rotation. Otherwise the view-up vector is
// turned within the view plane, towards the right vector r = u × n. For example, 90 degrees gives
// cos ≈ 0 and sin = 1, so rotatedUp becomes r.
void StackViewport::rotateCameraViewUp(double degrees)
{
    std::optional<Camera> camera = getCamera();
    if (!camera) return;
    if (!initialCamera()) {
        Viewport::rotateCameraViewUp(degrees);
        return;
    }

    // The fallbacks keep a degenerate camera vector (length at most 1e-6) from turning into NaN
    // through normalisation.
    const Vec3 n = normalisedOr(camera->viewPlaneNormal, {0.0, 0.0, 1.0});
    const Vec3 u = normalisedOr(camera->viewUp, {0.0, -1.0, 0.0});
    const Vec3 r = normalisedOr(cross(u, n), {1.0, 0.0, 0.0});

    const double theta = degrees * std::numbers::pi / 180.0;
    const Vec3 rotatedUp = normalisedOr(add(scale(u, std::cos(theta)), scale(r, std::sin(theta))), u);
    const Vec3 rotatedRight = normalisedOr(cross(rotatedUp, n), r);

    // Rotate about the initial focal point so a panned image keeps its offset along the
    // rotated axes.
    const Vec3 pivot = initialCamera()->focalPoint;
    // Splits the pan offset into its parts along the old up (a) and old right (b) axes, then
    // rebuilds it along the rotated axes. Any part of the offset along the normal is dropped, so
    // the focal point lands in the plane through the pivot.
    const Vec3 offset = sub(camera->focalPoint, pivot);
    const double a = dot(offset, u);
    const double b = dot(offset, r);
    const Vec3 focal = add(pivot, add(scale(rotatedUp, a), scale(rotatedRight, b)));
    // The camera keeps its distance from the focal point and stays on the same normal. Only the up
    // vector and the focal point move.
    const double distance = norm(sub(camera->position, camera->focalPoint));

    camera->viewUp = rotatedUp;
    camera->focalPoint = focal;
    camera->position = add(focal, scale(n, distance));
    setCamera(*camera);
    // refreshRenderWindow renders at once, which is only allowed on the viewport's own thread.
    // Elsewhere a render is queued.
    if (isOnOwnThread()) {
        refreshRenderWindow();
    } else {
        requestRenderWindow();
    }
}

// When both axes have length, the camera is aimed along the image's normal. Its up vector is the
// negated column direction, so row 0 shows at the top. The camera starts one unit behind a focal
// point at the origin, and ResetCamera then centres and scales it on the visible props. Parallel
// projection and view up are set again after the reset so that the orientation chosen here is the
// one that stays. With a degenerate direction matrix, only ResetCamera runs and the current
// orientation is kept.
void StackViewport::fitCameraToImage()
{
    if (!renderer || !renderer->GetActiveCamera() || !imageData) return;
    vtkCamera* camera = renderer->GetActiveCamera();
    const Vec3 columnAxis = utilities::directionColumn(imageData, 1);
    const Vec3 normal = utilities::directionColumn(imageData, 2);
    const double columnLength = norm(columnAxis);
    const double normalLength = norm(normal);
    if (columnLength > kEpsilon && normalLength > kEpsilon) {
        // Look along +normal with image row 0 at the top.
        const Vec3 up = scale(columnAxis, -1.0 / columnLength);
        const Vec3 position = scale(normal, -1.0 / normalLength);
        camera->ParallelProjectionOn();
        camera->SetViewUp(up.data());
        camera->SetFocalPoint(0.0, 0.0, 0.0);
        camera->SetPosition(position.data());
        renderer->ResetCamera();
        camera->ParallelProjectionOn();
        camera->SetViewUp(up.data());
        renderer->ResetCameraClippingRange();
    } else {
        renderer->ResetCamera();
    }
}

void StackViewport::resizeToFit(bool keepCamera)
{
    // deferToOwnThread returns true once it has reposted this call to the viewport's thread, so
    // the rest only runs there.
    if (deferToOwnThread([this, keepCamera] { resizeToFit(keepCamera); })) return;
    if (!hasImageOnScreen() || !renderer) return;
    if (!keepCamera) {
        fitCameraToImage();
        // The new fit becomes the initial camera, which later rotations pivot on and resizes
        // measure zoom against.
        if (const std::optional<Camera> camera = getCamera()) setInitialCamera(*camera);
    }
    refreshRenderWindow();
    RenderingEngine::instance()->eventTarget().dispatchEvent(
        render::events::ViewportResizedEvent{id(), width(), height()});
}

void StackViewport::keepFitAcrossResize()
{
    // The fitted view shows the image's bounding sphere within the shorter side of the view (as
    // the renderer's camera reset does): in a view wider than tall its scale (half the view height
    // in world units) is the sphere's radius, in a taller one radius * height / width. The fit is
    // computed anew for the new size, and the user's view keeps its zoom relative to it, its pan
    // and its rotation.
    if (!renderer || !renderer->GetActiveCamera() || width() <= 0 || height() <= 0) return;
    std::optional<Camera> initial = initialCamera();
    vtkCamera* camera = renderer->GetActiveCamera();
    // A zero scale would make the zoom ratio infinite or divide by zero, so the view is left as it
    // is.
    if (!initial || initial->parallelScale <= kEpsilon || camera->GetParallelScale() <= kEpsilon) return;
    double bounds[6];
    renderer->ComputeVisiblePropBounds(bounds);
    // Min greater than max is how VTK reports that no visible prop has bounds.
    if (bounds[0] > bounds[1]) return;
    const double extent = (bounds[1] - bounds[0]) * (bounds[1] - bounds[0]) +
                          (bounds[3] - bounds[2]) * (bounds[3] - bounds[2]) +
                          (bounds[5] - bounds[4]) * (bounds[5] - bounds[4]);
    // The radius is half the bounding-box diagonal. With bounds 0..300 by 0..400 by 0..0, extent
    // is 250000 and radius is 250. A view of 800×400 (aspect 2) fits at 250, and one of 400×800
    // (aspect 0.5) fits at 500.
    const double radius = std::sqrt(extent > 0.0 ? extent : 1.0) * 0.5;
    const double aspect = double(width()) / double(height());
    const double fitted = aspect >= 1.0 ? radius : radius / aspect;
    // zoom is greater than 1 when the user has zoomed in. With an initial scale of 250 and a
    // current scale of 125, zoom is 2. If the new fit is 500, the camera scale becomes 250.
    const double zoom = initial->parallelScale / camera->GetParallelScale();
    // Skips the update when the fit is unchanged within a relative tolerance.
    if (std::abs(fitted - initial->parallelScale) <= kEpsilon * fitted) return;
    camera->SetParallelScale(std::max(fitted / zoom, kEpsilon));
    renderer->ResetCameraClippingRange();
    // The new fit is stored as the initial scale, so the next resize measures zoom against the
    // current size.
    initial->parallelScale = fitted;
    setInitialCamera(*initial);
}

void StackViewport::resizeEvent(QResizeEvent* event)
{
    // Fitted to the new size before the base handles the resize: the base paints the frame at
    // once, and nothing paints it again.
    if (hasImageOnScreen()) keepFitAcrossResize();
    Viewport::resizeEvent(event);
    // The overlays are moved after the base class has applied the new size, so they follow the new
    // geometry.
    repositionStatusOverlays();
    if (hasImageOnScreen()) {
        RenderingEngine::instance()->eventTarget().dispatchEvent(
            render::events::ViewportResizedEvent{id(), width(), height()});
    }
}

std::optional<std::array<double, 3>> StackViewport::canvasToWorld(const QPointF& canvas) const
{
    vtkGenericOpenGLRenderWindow* window = renderWindow();
    if (!renderer || !window || !hasImageOnScreen() || width() <= 0 || height() <= 0) return std::nullopt;
    const int* size = window->GetSize();
    if (!size || size[0] <= 0 || size[1] <= 0) return std::nullopt;
    vtkCamera* camera = renderer->GetActiveCamera();
    if (!camera) return std::nullopt;

    // The widget's logical pixels are scaled to the window's pixel size, and Y is flipped because
    // the display origin is at the bottom left. For example, a widget of 400×300 with a window of
    // 800×600 maps canvas (100, 50) to display (200, 500).
    const double displayX = canvas.x() * size[0] / width();
    const double displayY = (height() - canvas.y()) * size[1] / height();

    // Display -> view through the renderer, view -> world by the inverse projection.
    vtkMatrix4x4* projection =
        camera->GetCompositeProjectionTransformMatrix(renderer->GetTiledAspectRatio(), 0.0, 1.0);
    vtkNew<vtkMatrix4x4> inverse;
    vtkMatrix4x4::Invert(projection, inverse);

    Vec3 points[2];
    // Display depths 0 and 1 give two world points on the ray through the pixel.
    for (int i = 0; i < 2; ++i) {
        renderer->SetDisplayPoint(displayX, displayY, double(i));
        renderer->DisplayToView();
        double view[3];
        renderer->GetViewPoint(view);
        double homogeneous[4] = {view[0], view[1], view[2], 1.0};
        inverse->MultiplyPoint(homogeneous, homogeneous);
        // A homogeneous w near zero has no finite world point.
        if (std::abs(homogeneous[3]) <= kEpsilon) return std::nullopt;
        points[i] = {homogeneous[0] / homogeneous[3], homogeneous[1] / homogeneous[3],
                     homogeneous[2] / homogeneous[3]};
    }

    // The ray is cut with the image plane, which passes through the image origin and is
    // perpendicular to its normal. A ray parallel to that plane gives no point. Otherwise t is
    // solved from dot(p0 + t·ray − origin, normal) = 0.
    double origin[3];
    imageData->GetOrigin(origin);
    const Vec3 planeOrigin{origin[0], origin[1], origin[2]};
    const Vec3 normal = normalisedOr(utilities::directionColumn(imageData, 2), {0.0, 0.0, 1.0});
    const Vec3 ray = sub(points[1], points[0]);
    const double denominator = dot(ray, normal);
    if (std::abs(denominator) <= kEpsilon) return std::nullopt;
    const double t = dot(sub(planeOrigin, points[0]), normal) / denominator;
    return add(points[0], scale(ray, t));
}

std::optional<QPointF> StackViewport::worldToCanvas(const std::array<double, 3>& world) const
{
    if (!hasImageOnScreen()) return std::nullopt;
    return projectWorldToCanvas(renderer, world);
}

// Both conversions pass through the current imageData, which is null when nothing is shown.
std::optional<std::array<double, 3>> StackViewport::worldToIndex(const std::array<double, 3>& world) const
{
    return utilities::imageWorldToIndex(imageData, world);
}

std::optional<std::array<double, 3>> StackViewport::indexToWorld(const std::array<double, 3>& index) const
{
    return utilities::imageIndexToWorld(imageData, index);
}

std::optional<IImageData> StackViewport::getImageData() const
{
    if (!imageData) return std::nullopt;
    // The accessors may outlive the viewport; they then answer as without an image.
    const QPointer<const StackViewport> self(this);
    IImageData data = utilities::describeImageGeometry(
        imageData, [self]() -> vtkImageData* { return self ? self->imageData.Get() : nullptr; });
    // A plain image read: double pixels straight from the buffer, others through VTK.
    data.scalarValueAt = [self](int i, int j, int k) -> std::optional<double> {
        vtkImageData* image = self ? self->imageData.Get() : nullptr;
        if (!image || !image->GetPointData() || !image->GetPointData()->GetScalars()) return std::nullopt;
        int dimensions[3];
        image->GetDimensions(dimensions);
        const int index[3] = {i, j, k};
        for (int axis = 0; axis < 3; ++axis) {
            // An index outside the dimensions on any axis gives no value rather than reading past
            // the buffer.
            if (index[axis] < 0 || index[axis] >= dimensions[axis]) return std::nullopt;
        }
        if (image->GetScalarType() == VTK_DOUBLE) {
            return *static_cast<double*>(image->GetScalarPointer(i, j, k));
        }
        // Only component 0 is read, so for multi-component pixels this is the first channel.
        return image->GetScalarComponentAsDouble(i, j, k, 0);
    };

    const QString imageId = currentImageId();
    // Metadata is looked up by the current image id. Without series metadata, the modality keeps
    // its default.
    if (const auto series = data::dicom::getGeneralSeriesModuleMetadata(data::dicom::MetaData::instance(), imageId)) {
        data.modality = series->modality.value_or(QString());
    }
    data.frameOfReferenceUID = getFrameOfReferenceUID();
    data.hasPixelSpacing = getHasPixelSpacing();
    data.calibration = getCalibration();
    data.scaling = imageScaling;
    return data;
}

QString StackViewport::getViewReferenceId() const
{
    const QString imageId = currentImageId();
    // With no current image the reference is empty; otherwise it is the image id behind the
    // "imageId:" prefix.
    if (imageId.isEmpty()) return {};
    return QStringLiteral("imageId:%1").arg(imageId);
}

QString StackViewport::getFrameOfReferenceUID() const
{
    const QString imageId = currentImageId();
    if (imageId.isEmpty()) return {};
    const auto plane = data::dicom::getImagePlaneModuleMetadata(data::dicom::MetaData::instance(), imageId);
    // The result is empty when there is no plane metadata or no frame of reference in it.
    if (!plane || !plane->frameOfReferenceUID) return {};
    return *plane->frameOfReferenceUID;
}

QImage StackViewport::captureCurrentFrame()
{
    // Without image data there is nothing worth grabbing, so a null image is returned.
    if (!imageData) return {};
    return grabFramebuffer();
}

} // namespace render::core
