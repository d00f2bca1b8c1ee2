/*
 * Applies crosshair drags to the cameras and slab settings of linked volume viewports. Each
 * operation reads the target's camera and moves it along the target's normal or turns it about the
 * source's normal. It then writes the result back and re-renders every linked viewport's volume
 * and annotations. Rotation and slab drags measure from state saved at the press in rotationStart_
 * and slabStart_. When the press left none, they seed it from the current event.
 */
#include "render/tools/CrosshairsTool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/volume/VolumeMath.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/TriggerAnnotationRender.h"

#include <QDebug>
#include <QElapsedTimer>

#include <cmath>

namespace render::tools {

namespace vm = render::core::volume_math;
using render::core::Camera;
using render::core::VolumeViewport;

namespace {

// Motions, angles and thickness changes at or below this size are ignored.
constexpr double kCrosshairsOperationsEpsilon = 1e-6;
// The thinnest slab, and the value the thickness snaps to near the reference line.
constexpr double kThinSlab = 0.05;

bool slabTraceEnabled()
{
    // Read once per process. When the variable is set, each slab update logs the target id, its
    // old and new thickness and the time the update took.
    static const bool enabled = qEnvironmentVariableIsSet("DICOM_CROSSHAIRS_SLAB_TRACE");
    return enabled;
}

// Rotation by `angle` radians about the axis through `center` along the unit vector `axis`.
struct AxisRotation {
    vm::Vec3 center;
    vm::Vec3 axis;
    double cosine;
    double sine;

    // Rodrigues' formula on the offset from the centre: u·cos + (axis×u)·sin +
    // axis·(axis·u)(1−cos). With axis z, centre at the origin and a quarter turn, (1,0,0) goes to
    // (0,1,0).
    vm::Vec3 operator()(const vm::Vec3& v) const
    {
        const vm::Vec3 u = vm::sub(v, center);
        const vm::Vec3 turned = vm::add(vm::add(vm::scale(u, cosine), vm::scale(vm::cross(axis, u), sine)),
                                        vm::scale(axis, vm::dot(axis, u) * (1.0 - cosine)));
        return vm::add(center, turned);
    }
};

Camera rotatedCamera(const Camera& camera, const AxisRotation& rotation)
{
    Camera turned = camera;
    turned.focalPoint = rotation(camera.focalPoint);
    turned.position = rotation(camera.position);
    // viewUp is a direction, so its tip (position + viewUp) is rotated as a point and the rotated
    // position is subtracted. This removes the turn's shift about the centre. A zero-length result
    // keeps the old vector.
    const vm::Vec3 up = vm::sub(rotation(vm::add(camera.position, camera.viewUp)), turned.position);
    turned.viewUp = vm::normalizedOr(up, camera.viewUp);
    // The plane normal is rebuilt from the rotated position and focal point rather than rotated on
    // its own.
    turned.viewPlaneNormal = vm::normalizedOr(vm::sub(turned.position, turned.focalPoint), camera.viewPlaneNormal);
    return turned;
}

} // namespace

void CrosshairsTool::renderLinkedViewports() const
{
    const QList<QString> ids = linkedVolumeViewportIds();
    // Volumes are rendered before annotations, so the reference lines are drawn against the new
    // slices.
    render::core::RenderingEngine::instance()->renderViewports(ids);
    triggerAnnotationRenderForViewportIds(ids);
}

void CrosshairsTool::translateTargetViewportByDelta(const ToolEvent& event, VolumeViewport& target)
{
    std::optional<Camera> camera = target.getCamera();
    if (!event.deltaPoint.world || !camera) return;
    const vm::Vec3& n = camera->viewPlaneNormal;
    // Only the part of the world drag along the target's normal moves its slice. With normal
    // (0,0,1), a delta of (3,4,2) gives a shift of (0,0,2).
    const double along = vm::dot(*event.deltaPoint.world, n);
    if (std::abs(along) <= kCrosshairsOperationsEpsilon) return;
    const vm::Vec3 shift = vm::scale(n, along);
    camera->focalPoint = vm::add(camera->focalPoint, shift);
    camera->position = vm::add(camera->position, shift);
    target.setCamera(*camera);
    // The centre moves with the slice, so it stays on the moved plane.
    if (toolCenter_) toolCenter_ = vm::add(*toolCenter_, shift);
    renderLinkedViewports();
}

void CrosshairsTool::rotateTargetViewport(const ToolEvent& event, VolumeViewport& source, VolumeViewport& target)
{
    if (!toolCenter_) return;
    const std::optional<Camera> sourceCamera = source.getCamera();
    const std::optional<Camera> targetCamera = target.getCamera();
    const std::optional<QPointF> centerCanvas = source.worldToCanvas(*toolCenter_);
    if (!sourceCamera || !targetCamera || !centerCanvas) return;

    // The angle is measured from the press and applied to the camera the target had then, so
    // slow drags add up and nothing drifts. Without a press (a direct call) the previous point
    // serves as the start.
    if (!rotationStart_ || rotationStart_->targetViewportId != target.id()) {
        rotationStart_ = RotationStart{target.id(), event.lastPoint.canvas, *targetCamera, 0.0};
    }
    const QPointF a = rotationStart_->pressCanvas - *centerCanvas;
    const QPointF b = event.currentPoint.canvas - *centerCanvas;
    double angle = 0.0;
    if (std::hypot(a.x(), a.y()) > kCrosshairsOperationsEpsilon && std::hypot(b.x(), b.y()) > kCrosshairsOperationsEpsilon) {
        // Signed angle from the press vector to the current one, computed as atan2(cross, dot) and
        // negated. From a = (10,0) to b = (0,10) the cross is 100 and the dot 0, so the angle is
        // −π/2.
        angle = -std::atan2(a.x() * b.y() - b.x() * a.y(), a.x() * b.x() + a.y() * b.y());
    }
    // Compared with the angle already applied, so repeated events at the same angle do no work.
    if (std::abs(angle - rotationStart_->appliedAngle) <= kCrosshairsOperationsEpsilon) return;

    // The target turns about the source's viewing direction through the centre; a zero normal
    // falls back to the z axis.
    vm::Vec3 axis = vm::normalizedOr(sourceCamera->viewPlaneNormal, {0.0, 0.0, 1.0});
    const AxisRotation rotation{*toolCenter_, axis, std::cos(angle), std::sin(angle)};
    // Applied to the camera saved at the press, not the current one, so no part of the angle is
    // applied twice.
    target.setCamera(rotatedCamera(rotationStart_->targetCamera, rotation));
    rotationStart_->appliedAngle = angle;
    renderLinkedViewports();
}

void CrosshairsTool::setSlabThicknessForViewport(VolumeViewport& viewport, double thickness) const
{
    // Blend mode 1 for any thickness not within 1e-6 of 0.05, 0 for the thin slab.
    viewport.setBlendMode(std::abs(thickness - kThinSlab) > kCrosshairsOperationsEpsilon ? 1 : 0);
    viewport.setSlabThickness(thickness);
}

void CrosshairsTool::updateTargetSlabThickness(const ToolEvent& event, VolumeViewport&, VolumeViewport& target)
{
    QElapsedTimer timer;
    const bool trace = slabTraceEnabled();
    if (trace) timer.start();
    const std::optional<Camera> camera = target.getCamera();
    if (!event.deltaPoint.world || !event.lastPoint.world || !camera) return;
    const vm::Vec3& n = camera->viewPlaneNormal;
    const double delta = vm::dot(*event.deltaPoint.world, n);
    // Drag components of 0.001 or less along the normal are dropped.
    if (std::abs(delta) <= 0.001) return;

    // The side test measures from the tool centre, else the centre at the press, else the target's
    // focal point.
    const vm::Vec3 reference = toolCenter_ ? *toolCenter_
                               : interactionStartCenter_ ? *interactionStartCenter_
                                                         : camera->focalPoint;
    const double side = vm::dot(vm::sub(*event.lastPoint.world, reference), n);
    // A move toward the reference (delta and side of opposite sign) thins the slab; any other move
    // thickens it. With side +5, a delta of −2 gives a step of −2, and +2 gives +2. A side within
    // 1e-6 of zero always thickens.
    const double step = (delta * side < 0.0 && std::abs(side) > kCrosshairsOperationsEpsilon) ? -std::abs(delta) : std::abs(delta);

    // The viewport stores any thickness below 0.1 as 0.05, so steps are added to the thickness
    // this drag has built up since the press, not to the stored one.
    if (!slabStart_ || slabStart_->targetViewportId != target.id()) {
        slabStart_ = SlabStart{target.id(), target.getSlabThickness()};
    }
    const double current = slabStart_->thickness;
    // The result is kept at 0.05 or more; from 3, a step of −1 gives 2. When the pointer is within
    // lineHitDistance_ (6 px) of the target's reference line, the slab snaps back to thin.
    const double candidate = std::max(std::abs(current + step), kThinSlab);
    const double next =
        isPointNearReferenceLine(event.currentPoint.canvas, target.id(), lineHitDistance_) ? kThinSlab : candidate;
    if (std::abs(next - current) <= kCrosshairsOperationsEpsilon) return;
    // Read before the update only for the trace line.
    const double old = target.getSlabThickness();
    slabStart_->thickness = next;
    setSlabThicknessForViewport(target, next);
    renderLinkedViewports();

    if (trace) {
        const double elapsedMs = double(timer.nsecsElapsed()) / 1e6;
        qDebug().noquote() << QStringLiteral("CROSSHAIRS_SLAB_TRACE 厚层更新 目标视口=%1 原厚层=%2 新厚层=%3 更新耗时ms=%4")
                                  .arg(target.id())
                                  .arg(old, 0, 'f', 3)
                                  .arg(next, 0, 'f', 3)
                                  .arg(elapsedMs, 0, 'f', 2);
    }
}

} // namespace render::tools
