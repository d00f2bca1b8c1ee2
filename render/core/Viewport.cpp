/*
 * Implements the base viewport widget: a VTK render widget with an annotation overlay child kept
 * on top and sized to it, plus camera helpers built on the virtual getCamera and setCamera. The
 * base camera accessors do nothing, so zoom, rotation and reset only act when these accessors are
 * overridden, and zoom is measured against initialCamera_. Render requests from any thread are
 * queued to the widget's thread and coalesced into one refreshRenderWindow call. Camera changes
 * are announced on the viewport's own event target and on the engine's.
 */
#include "render/core/Viewport.h"

#include "render/core/AnnotationOverlay.h"
#include "render/core/RenderingEngine.h"
#include "render/core/ToolInteractorStyle.h"
#include "render/events/RenderEvents.h"

#include <QMetaObject>
#include <QResizeEvent>
#include <QThread>

#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace render::core {

namespace {

// Floor for vector lengths and parallel scales; values at or below it count as zero.
constexpr double kEpsilon = 1e-6;

using Vec3 = std::array<double, 3>;

// Channels are clamped to 0..1 and the colour stays opaque; opacity is passed to the overlay
// separately.
QColor opaqueColor(double red, double green, double blue)
{
    return QColor::fromRgbF(static_cast<float>(std::clamp(red, 0.0, 1.0)),
                            static_cast<float>(std::clamp(green, 0.0, 1.0)),
                            static_cast<float>(std::clamp(blue, 0.0, 1.0)));
}

double length(const Vec3& v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Returns the unit vector, or the fallback when the input is too short, such as a zero vector.
Vec3 normalisedOr(const Vec3& v, const Vec3& fallback)
{
    const double len = length(v);
    if (len <= kEpsilon) return fallback;
    return {v[0] / len, v[1] / len, v[2] / len};
}

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

} // namespace

Viewport::Viewport(const QString& id, RenderViewportType type, QWidget* parent)
    : VtkRenderWidget(parent), id_(id), type_(type)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    annotationOverlay_ = new AnnotationOverlay(this);
    annotationOverlay_->setGeometry(rect());
    annotationOverlay_->raise();
}

Viewport::~Viewport() = default;

QString Viewport::getViewReferenceId() const
{
    return {};
}

bool Viewport::isInvertedDisplay() const
{
    return false;
}

std::optional<Camera> Viewport::getCamera() const
{
    return std::nullopt;
}

void Viewport::setCamera(const Camera&) {}

// Initial scale over current scale, e.g. 100 over 50 gives zoom 2; without a camera, an initial
// camera or a positive scale it reports 1.
double Viewport::getZoom() const
{
    const std::optional<Camera> camera = getCamera();
    if (camera && initialCamera_ && camera->parallelScale > kEpsilon) {
        return initialCamera_->parallelScale / camera->parallelScale;
    }
    return 1.0;
}

// Sets the scale to initial/zoom, e.g. zoom 4 on 100 gives 25. Non-positive zoom is ignored; with
// rebase the result becomes the new initial camera, so zoom then reads 1.
void Viewport::setZoom(double zoom, bool rebase)
{
    if (zoom <= kEpsilon || !initialCamera_) return;
    std::optional<Camera> camera = getCamera();
    if (!camera) return;
    const double target = initialCamera_->parallelScale / zoom;
    if (!rebase && std::abs(camera->parallelScale - target) <= kEpsilon) return;
    camera->parallelScale = std::max(target, kEpsilon);
    setCamera(*camera);
    if (rebase) initialCamera_ = *camera;
}

void Viewport::rotateCameraViewUp(double degrees)
{
    std::optional<Camera> camera = getCamera();
    if (!camera) return;
    // Rotates viewUp inside the view plane: w is perpendicular to up and the normal, and up
    // becomes cos*up + sin*w, so 90 degrees turns up into w. Degenerate vectors fall back to fixed
    // axes.
    const Vec3 n = normalisedOr(camera->viewPlaneNormal, {0.0, 0.0, 1.0});
    const Vec3 u = normalisedOr(camera->viewUp, {0.0, -1.0, 0.0});
    const Vec3 w = normalisedOr(cross(u, n), {1.0, 0.0, 0.0});
    const double theta = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const Vec3 rotated{u[0] * c + w[0] * s, u[1] * c + w[1] * s, u[2] * c + w[2] * s};
    camera->viewUp = normalisedOr(rotated, u);
    setCamera(*camera);
    refreshRenderWindow();
}

void Viewport::resetCamera()
{
    if (!initialCamera_) return;
    const Camera initial = *initialCamera_;
    setCamera(initial);
    refreshRenderWindow();
}

void Viewport::clearAnnotationActors()
{
    if (!annotationOverlay_) return;
    annotationOverlay_->clearAnnotationItems();
    annotationOverlay_->clearBrushCursorItems();
}

void Viewport::beginAnnotationRenderPass()
{
    if (annotationOverlay_) annotationOverlay_->beginRenderPass();
}

void Viewport::endAnnotationRenderPass()
{
    if (annotationOverlay_) annotationOverlay_->endRenderPass();
}

void Viewport::upsertLineAnnotationActor(const QString& id, const QPointF& start, const QPointF& end,
                                         const AnnotationLineActorStyle& style)
{
    // Each upsert ignores an empty id and passes the style's colour through opaqueColor; a
    // repeated id updates that overlay item.
    if (!annotationOverlay_ || id.isEmpty()) return;
    annotationOverlay_->upsertLine(id, start, end, opaqueColor(style.red, style.green, style.blue),
                                   style.lineWidth, style.opacity, style.dashed);
}

void Viewport::upsertPolylineAnnotationActor(const QString& id, const QList<QPointF>& points,
                                             const AnnotationPolylineActorStyle& style)
{
    if (!annotationOverlay_ || id.isEmpty()) return;
    annotationOverlay_->upsertPolyline(id, points, opaqueColor(style.red, style.green, style.blue),
                                       style.lineWidth, style.opacity, style.closed, style.dashed);
}

void Viewport::upsertPointAnnotationActor(const QString& id, const QPointF& center,
                                          const AnnotationPointActorStyle& style)
{
    if (!annotationOverlay_ || id.isEmpty()) return;
    annotationOverlay_->upsertPoint(id, center, opaqueColor(style.red, style.green, style.blue), style.radius,
                                    style.lineWidth, style.opacity);
}

void Viewport::upsertTextAnnotationActor(const QString& id, const QPointF& anchor, const QList<QString>& lines,
                                         const AnnotationTextActorStyle& style)
{
    if (!annotationOverlay_ || id.isEmpty()) return;
    annotationOverlay_->upsertText(
        id, anchor, lines, opaqueColor(style.red, style.green, style.blue),
        opaqueColor(style.backgroundRed, style.backgroundGreen, style.backgroundBlue), style.fontPointSize,
        style.lineSpacing, style.textOpacity, style.drawBackground, style.backgroundOpacity, style.drawBorder);
}

void Viewport::upsertBrushCursorActor(const QString& id, const QPointF& center, const BrushCursorActorStyle& style)
{
    if (!annotationOverlay_ || id.isEmpty()) return;
    annotationOverlay_->upsertBrushCursor(id, center, opaqueColor(style.red, style.green, style.blue),
                                          style.radius, style.lineWidth, style.opacity);
}

void Viewport::removeBrushCursorActor(const QString& id)
{
    if (annotationOverlay_) annotationOverlay_->removeBrushCursor(id);
}

void Viewport::refreshRenderWindow() {}

// Cross-thread calls re-enter on the widget's thread; there renderPending_ folds all requests made
// before the queued call runs into one refresh, and because it is cleared first, a request during
// the refresh schedules another.
void Viewport::requestRenderWindow()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { requestRenderWindow(); }, Qt::QueuedConnection);
        return;
    }
    if (renderPending_) return;
    renderPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            renderPending_ = false;
            refreshRenderWindow();
        },
        Qt::QueuedConnection);
}

void Viewport::upsertLabelmapOverlayActor(const QString&, const LabelmapOverlayImage&) {}

bool Viewport::hasLabelmapOverlayActor(const QString&) const
{
    return false;
}

void Viewport::updateLabelmapOverlayActorData(const QString&, const QList<int>&, const QList<int>&) {}

void Viewport::updateLabelmapOverlayActorColorTable(const QString&, const QList<std::array<double, 4>>&) {}

void Viewport::removeLabelmapOverlayActor(const QString&) {}

std::optional<IImageCalibration> Viewport::getCalibration() const
{
    return calibration_;
}

void Viewport::setCalibration(std::optional<IImageCalibration> calibration)
{
    calibration_ = std::move(calibration);
}

// The viewport's own listeners receive the event before the engine-wide target.
void Viewport::dispatchCameraModifiedEvent(const Camera& previousCamera, const Camera& camera) const
{
    const render::events::CameraModifiedEvent event{id_, previousCamera, camera};
    eventTarget_.dispatchEvent(event);
    RenderingEngine::instance()->eventTarget().dispatchEvent(event);
}

void Viewport::raiseAnnotationOverlay()
{
    if (annotationOverlay_) annotationOverlay_->raise();
}

bool Viewport::isOnOwnThread() const
{
    return QThread::currentThread() == thread();
}

// Runs later on the widget's thread, never inline, even when called from that thread.
void Viewport::queueOnOwnThread(std::function<void()> call)
{
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void Viewport::setUpRenderWindow(vtkSmartPointer<vtkGenericOpenGLRenderWindow>& window,
                                 vtkSmartPointer<vtkRenderer>& renderer)
{
    setStyleSheet(QStringLiteral("background-color: #05070B;"));
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    window = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    renderer = vtkSmartPointer<vtkRenderer>::New();
    renderer->SetBackground(0.02, 0.03, 0.04);
    // Opaque, so grabbed frames and snapshots carry the background and not transparency.
    renderer->SetBackgroundAlpha(1.0);
    window->AddRenderer(renderer);
    setRenderWindow(window);
}

// Display y grows upward and canvas y downward, so y is scaled and flipped: window height 200,
// widget height 100 and display y 150 give canvas y 25.
std::optional<QPointF> Viewport::projectWorldToCanvas(vtkRenderer* renderer, const std::array<double, 3>& world) const
{
    vtkGenericOpenGLRenderWindow* window = renderWindow();
    if (!renderer || !window || width() < 1 || height() < 1) return std::nullopt;
    const int* size = window->GetSize();
    if (!size || size[0] <= 0 || size[1] <= 0) return std::nullopt;
    // This overwrites the renderer's stored world and display points.
    renderer->SetWorldPoint(world[0], world[1], world[2], 1.0);
    renderer->WorldToDisplay();
    double display[3] = {0, 0, 0};
    renderer->GetDisplayPoint(display);
    return QPointF(display[0] * width() / size[0], height() - display[1] * height() / size[1]);
}

// Creates the style on first use and rebinds it to the current id on each call.
void Viewport::installToolStyle(vtkSmartPointer<ToolInteractorStyle>& style)
{
    vtkRenderWindowInteractor* iren = interactor();
    if (!iren) return;
    if (!style) style = vtkSmartPointer<ToolInteractorStyle>::New();
    style->setViewportId(id());
    iren->SetInteractorStyle(style);
}

// viewPlaneNormal is not applied; VTK derives the view direction from position and focal point.
// The scale is floored at kEpsilon.
void Viewport::applyCameraRecord(vtkCamera* camera, const Camera& record)
{
    if (!camera) return;
    camera->SetParallelProjection(record.parallelProjection ? 1 : 0);
    camera->SetViewUp(record.viewUp.data());
    camera->SetFocalPoint(record.focalPoint.data());
    camera->SetPosition(record.position.data());
    camera->SetParallelScale(std::max(record.parallelScale, kEpsilon));
}

// Parallel projection looking from +z toward the origin, with up along -y.
Camera Viewport::initialVolumeCamera()
{
    Camera camera;
    camera.viewPlaneNormal = {0.0, 0.0, 1.0};
    camera.viewUp = {0.0, -1.0, 0.0};
    camera.focalPoint = {0.0, 0.0, 0.0};
    camera.position = {0.0, 0.0, 1.0};
    camera.parallelScale = 1.0;
    camera.parallelProjection = true;
    return camera;
}

void Viewport::resizeEvent(QResizeEvent* event)
{
    VtkRenderWidget::resizeEvent(event);
    // Refitted and raised after the base resize so the overlay keeps covering the whole widget.
    if (annotationOverlay_) {
        annotationOverlay_->setGeometry(rect());
        annotationOverlay_->raise();
    }
}

} // namespace render::core
