/*
 * Drives crosshairs across the volume viewports of the tool's group, which share one world-space
 * tool centre. The centre is taken lazily from the first linked camera and is moved by sliding
 * each camera along its view-plane normal. For each viewport, the plane of every other linked
 * viewport in the same frame of reference becomes a canvas reference line along the two planes'
 * intersection. Each line is clipped to the canvas with a gap around the centre and carries
 * rotation handles, slab handles and slab lines set one slab thickness to each side. Hit tests
 * then read the per-viewport geometry cache.
 */
#include "render/tools/CrosshairsTool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/volume/VolumeMath.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/TriggerAnnotationRender.h"

#include <algorithm>
#include <cmath>

namespace render::tools {

namespace vm = render::core::volume_math;
using render::core::VolumeViewport;

namespace {

constexpr double kCrosshairsEpsilon = 1e-6;

double canvasLength(const QPointF& v)
{
    return std::hypot(v.x(), v.y());
}

} // namespace

// Treats the line as p + t·d and collects the t at which it crosses each canvas border. It keeps
// only crossings that land on the rectangle (within epsilon) and returns the smallest and largest.
// For p (50,50), d (1,0) and a 100×100 canvas the candidates are -50 and 50, so the result is
// (-50, 50). A zero direction or a line that misses the canvas yields nullopt.
std::optional<std::pair<double, double>> canvasLineIntersection(const QPointF& p, const QPointF& d, double width,
                                                                double height)
{
    QList<double> candidates;
    if (std::abs(d.x()) > kCrosshairsEpsilon) {
        candidates << (0.0 - p.x()) / d.x() << (width - p.x()) / d.x();
    }
    if (std::abs(d.y()) > kCrosshairsEpsilon) {
        candidates << (0.0 - p.y()) / d.y() << (height - p.y()) / d.y();
    }
    QList<double> kept;
    for (const double t : candidates) {
        const double x = p.x() + t * d.x();
        const double y = p.y() + t * d.y();
        if (x >= -kCrosshairsEpsilon && x <= width + kCrosshairsEpsilon && y >= -kCrosshairsEpsilon && y <= height + kCrosshairsEpsilon) kept.append(t);
    }
    if (kept.size() < 2) return std::nullopt;
    std::sort(kept.begin(), kept.end());
    return std::make_pair(kept.first(), kept.last());
}

CrosshairsTool::CrosshairsTool(ToolProps props)
    : AnnotationTool(std::move(props))
{
}

CrosshairsTool::~CrosshairsTool() = default;

// None, and any value not listed, gives "None".
QString CrosshairsTool::operationName(Operation operation)
{
    switch (operation) {
    case Operation::Drag: return QStringLiteral("Drag");
    case Operation::DragAll: return QStringLiteral("DragAll");
    case Operation::Rotate: return QStringLiteral("Rotate");
    case Operation::Slab: return QStringLiteral("Slab");
    case Operation::None: break;
    }
    return QStringLiteral("None");
}

// Returns only the group's viewports that are volume viewports. The list is empty when the tool
// group is not found.
QList<VolumeViewport*> CrosshairsTool::linkedVolumeViewports() const
{
    QList<VolumeViewport*> viewports;
    const ToolGroup* group = ToolGroupManager::instance().getToolGroup(toolGroupId());
    if (!group) return viewports;
    auto* engine = render::core::RenderingEngine::instance();
    for (const QString& id : group->viewportIds()) {
        if (VolumeViewport* viewport = engine->getVolumeViewport(id)) viewports.append(viewport);
    }
    return viewports;
}

QList<QString> CrosshairsTool::linkedVolumeViewportIds() const
{
    QList<QString> ids;
    for (const VolumeViewport* viewport : linkedVolumeViewports()) ids.append(viewport->id());
    return ids;
}

// Keeps an existing centre. Otherwise it adopts the focal point of the first linked viewport that
// has a camera, and returns false only when none has one.
bool CrosshairsTool::ensureToolCenter()
{
    if (toolCenter_) return true;
    for (const VolumeViewport* viewport : linkedVolumeViewports()) {
        if (const std::optional<render::core::Camera> camera = viewport->getCamera()) {
            toolCenter_ = camera->focalPoint;
            return true;
        }
    }
    return false;
}

// Each camera moves by d times its view-plane normal, where d is the offset of the new centre from
// the focal point along that normal. The slice then passes through the centre while the in-plane
// pan stays unchanged. Cameras already within epsilon are not moved but are still re-rendered.
// Viewports without a camera are neither moved nor re-rendered.
void CrosshairsTool::setToolCenter(const WorldPoint& center)
{
    toolCenter_ = center;
    QList<QString> ids;
    for (VolumeViewport* viewport : linkedVolumeViewports()) {
        std::optional<render::core::Camera> camera = viewport->getCamera();
        if (!camera) continue;
        ids.append(viewport->id());
        const double d = vm::dot(vm::sub(center, camera->focalPoint), camera->viewPlaneNormal);
        if (std::abs(d) <= kCrosshairsEpsilon) continue;
        const vm::Vec3 shift = vm::scale(camera->viewPlaneNormal, d);
        camera->focalPoint = vm::add(camera->focalPoint, shift);
        camera->position = vm::add(camera->position, shift);
        viewport->setCamera(*camera);
    }
    render::core::RenderingEngine::instance()->renderViewports(ids);
    triggerAnnotationRenderForViewportIds(ids);
}

// The colour depends on the orientation of the viewport whose plane the line shows. Coronal and
// sagittal each have their own colour, and every other orientation shares one.
QString CrosshairsTool::referenceLineColor(const VolumeViewport& viewport) const
{
    switch (viewport.orientation()) {
    case render::cache::Coronal: return QStringLiteral("rgb(244, 169, 80)");
    case render::cache::Sagittal: return QStringLiteral("rgb(99, 102, 241)");
    default: return QStringLiteral("rgb(20, 184, 166)");
    }
}

// The gap is in canvas units along the unit direction. With tMin -50, tMax 50 and gap 10 the two
// segments run from -50 to -10 and from 10 to 50. A side on which the canvas edge lies within the
// gap gets no segment.
QList<QLineF> CrosshairsTool::clippedLineSegments(const QPointF& center, const QPointF& direction, double width,
                                                  double height) const
{
    QList<QLineF> segments;
    const auto range = canvasLineIntersection(center, direction, width, height);
    if (!range) return segments;
    const double gap = std::max(centerGap_, 0.0);
    const auto [tMin, tMax] = *range;
    if (tMin < -gap) segments.append(QLineF(center + tMin * direction, center - gap * direction));
    if (tMax > gap) segments.append(QLineF(center + gap * direction, center + tMax * direction));
    return segments;
}

// Geometry is produced only with at least two linked viewports and a tool centre that projects
// onto this canvas.
QList<CrosshairsTool::ReferenceLineGeometry> CrosshairsTool::referenceLineGeometries(VolumeViewport& viewport)
{
    QList<ReferenceLineGeometry> geometries;
    const QList<VolumeViewport*> linked = linkedVolumeViewports();
    if (linked.size() < 2 || !toolCenter_) return geometries;
    const std::optional<render::core::Camera> camera = viewport.getCamera();
    const std::optional<QPointF> center = viewport.worldToCanvas(*toolCenter_);
    if (!camera || !center) return geometries;
    const QPointF c = *center;
    const double width = viewport.width();
    const double height = viewport.height();
    // The handle distance is a fifth of the shorter canvas side, but at least 20. A 400×300 canvas
    // gives 60, and an 80×80 canvas gives 16, raised to 20.
    const double handleDistance = std::max(0.2 * std::min(width, height), 20.0);
    const QString frameOfReference = viewport.getFrameOfReferenceUID();
    const vm::Vec3& n1 = camera->viewPlaneNormal;

    for (VolumeViewport* other : linked) {
        if (other == &viewport) continue;
        const QString otherFrame = other->getFrameOfReferenceUID();
        // Viewports with different frames of reference are skipped. A viewport whose frame UID is
        // empty is still paired.
        if (!frameOfReference.isEmpty() && !otherFrame.isEmpty() && frameOfReference != otherFrame) continue;
        const std::optional<render::core::Camera> otherCamera = other->getCamera();
        if (!otherCamera) continue;
        // The cross product of the two normals points along the intersection of the planes.
        // Parallel planes give a near-zero vector and produce no line.
        const vm::Vec3 k = vm::cross(n1, otherCamera->viewPlaneNormal);
        const double kLength = vm::length(k);
        if (kLength <= kCrosshairsEpsilon) continue;
        // The canvas direction comes from projecting the centre shifted along k and normalising
        // the difference from the projected centre.
        const std::optional<QPointF> p = viewport.worldToCanvas(vm::add(*toolCenter_, k));
        if (!p) continue;
        const QPointF towards = *p - c;
        const double towardsLength = canvasLength(towards);
        if (towardsLength <= kCrosshairsEpsilon) continue;
        const QPointF dir = towards / towardsLength;

        ReferenceLineGeometry geometry;
        geometry.viewportId = other->id();
        geometry.color = referenceLineColor(*other);
        geometry.direction = dir;
        geometry.normal = QPointF(-dir.y(), dir.x());
        geometry.center = c;
        geometry.segments = clippedLineSegments(c, dir, width, height);
        // Each visible segment gets one rotation handle at its midpoint.
        for (const QLineF& segment : geometry.segments) geometry.rotationHandles.append(segment.center());

        // One slab thickness across the line, in the plane of this viewport.
        const vm::Vec3 kUnit = vm::scale(k, 1.0 / kLength);
        vm::Vec3 across = vm::cross(n1, kUnit);
        // The vector n1 × k lies in this viewport's plane at right angles to the line. The world y
        // axis is used if it degenerates.
        across = vm::length(across) <= kCrosshairsEpsilon ? vm::Vec3{0.0, 1.0, 0.0} : vm::normalizedOr(across, {0.0, 1.0, 0.0});
        const std::optional<QPointF> q =
            viewport.worldToCanvas(vm::add(*toolCenter_, vm::scale(across, other->getSlabThickness())));
        if (q) {
            // The offset o is the canvas vector for one slab thickness of the other viewport
            // across the line.
            const QPointF o = c - *q;
            // Handles 0 and 1 sit on the c + o side and handles 2 and 3 on the c − o side, each
            // pair at ∓handleDistance along the line. That order is what symmetricHandlePair
            // relies on.
            geometry.slabHandles = {c - handleDistance * dir + o, c + handleDistance * dir + o,
                                    c - handleDistance * dir - o, c + handleDistance * dir - o};
            // Slab lines run parallel to the reference line through c + o and c − o, clipped to
            // the canvas.
            for (const QPointF& through : {c + o, c - o}) {
                if (const auto range = canvasLineIntersection(through, dir, width, height)) {
                    geometry.slabLines.append(QLineF(through + range->first * dir, through + range->second * dir));
                }
            }
        }
        geometries.append(geometry);
    }
    return geometries;
}

// With four handles, index i pairs with i ± 2 (0↔2, 1↔3), the handle at the same position along
// the line on the other side. With any other count, neighbours pair (0↔1, 2↔3). An out-of-range
// index gives an empty list, and a missing partner leaves just the handle itself.
QList<QPointF> CrosshairsTool::symmetricHandlePair(const QList<QPointF>& handles, int index) const
{
    if (index < 0 || index >= handles.size()) return {};
    QList<QPointF> pair{handles[index]};
    int partner = 0;
    if (handles.size() == 4) {
        partner = index < 2 ? index + 2 : index - 2;
    } else {
        partner = index % 2 == 1 ? index - 1 : index + 1;
    }
    if (partner >= 0 && partner < handles.size()) pair.append(handles[partner]);
    return pair;
}

// Projects the point onto ab with t clamped to 0..1. For a (0,0), b (10,0) and point (15,3), t is
// 1.5 and clamps to 1, so the distance is about 5.83. A near-zero-length segment is measured from
// a.
bool CrosshairsTool::isPointNearSegment(const QPointF& point, const QPointF& a, const QPointF& b,
                                        double tolerance) const
{
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    QPointF nearest = a;
    if (lengthSquared > kCrosshairsEpsilon) {
        const double t = std::clamp(QPointF::dotProduct(point - a, ab) / lengthSquared, 0.0, 1.0);
        nearest = a + t * ab;
    }
    return canvasLength(point - nearest) <= tolerance;
}

// Reads the cached geometry stored under interaction_.viewportId and tests only the lines whose
// viewportId matches the argument, meaning lines that show that viewport's plane. A missing cache
// entry gives false.
bool CrosshairsTool::isPointNearReferenceLine(const QPointF& canvasPoint, const QString& viewportId,
                                              double tolerance) const
{
    const auto entry = referenceLineGeometryCache_.constFind(interaction_.viewportId);
    if (entry == referenceLineGeometryCache_.constEnd()) return false;
    for (const ReferenceLineGeometry& geometry : *entry) {
        if (geometry.viewportId != viewportId) continue;
        for (const QLineF& segment : geometry.segments) {
            if (isPointNearSegment(canvasPoint, segment.p1(), segment.p2(), tolerance)) return true;
        }
    }
    return false;
}

} // namespace render::tools
