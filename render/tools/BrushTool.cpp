// The brush's stroke: press, drags with the start delay, release, the cursor and the trace.
// The painting itself is in BrushToolStrategies.cpp.

#include "render/tools/BrushTool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/State.h"
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "render/tools/utilities/segmentation/BrushSize.h"
#include "render/tools/utilities/segmentation/BrushTrace.h"

#include <QDebug>

#include <cmath>

namespace render::tools {

namespace seg = stateManagement::segmentation;

namespace {

// A drag paints only once either threshold is reached: the pointer is 4 or more canvas pixels from
// the last paint point, or 500 ms or more have passed since it.
constexpr double kDragPaintDistance = 4.0;
constexpr qint64 kDragPaintDelayMs = 500;

using Vec3 = std::array<double, 3>;

// The vector scaled to length 1; zero for a vector of length 1e-12 or less.
Vec3 normalised(const Vec3& v)
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negation so that a NaN length also yields the zero vector.
    if (!(length > 1e-12)) return {0.0, 0.0, 0.0};
    return {v[0] / length, v[1] / length, v[2] / length};
}

bool isZero(const Vec3& v)
{
    // An exact comparison, which matches the exact zeros that normalised returns.
    return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0;
}

// The 3D cross product. updateCursor uses it on the view-up vector and the plane normal to get the
// in-plane right direction.
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 offset(const Vec3& point, const Vec3& direction, double distance)
{
    return {point[0] + direction[0] * distance, point[1] + direction[1] * distance,
            point[2] + direction[2] * distance};
}

double canvasDistance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

BrushTool::BrushTool(ToolProps props)
    : LabelmapBaseTool(std::move(props))
{
}

BrushTool::~BrushTool() = default;

// A configured radius below 1, such as 0, 0.5 or a negative value, falls back to the tool group's
// brush size.
double BrushTool::brushRadius() const
{
    if (configuration().brushRadius >= 1) return configuration().brushRadius;
    return utilities::segmentation::getBrushSizeForToolGroup(toolGroupId());
}

void BrushTool::trace(const ToolEvent& event, const char* stage, const QString& segmentationId, int segmentIndex,
                      int modifiedSlices, qint64 elapsedMs, bool success, const QString& reason) const
{
    // Logging is off unless brush tracing is enabled; the stage and reason texts are passed
    // through unchanged.
    if (!utilities::segmentation::brushTraceEnabled()) return;
    qInfo() << "BRUSH_DIAG" << stage << "viewportId=" << event.viewportId << "toolName=" << name()
            << "segmentationId=" << segmentationId << "segmentIndex=" << segmentIndex
            << "modifiedSlices=" << modifiedSlices << "elapsedMs=" << elapsedMs << "success=" << success
            << "reason=" << reason;
}

bool BrushTool::preMouseDownCallback(const ToolEvent& event)
{
    // `refusal` is handed to createEditData by address; whatever it holds after a failed call
    // becomes the reason carried by the rejection event.
    qint32 refusal = seg::NoActiveSegmentation;
    editData_ = createEditData(event.viewportId, &refusal);
    if (!editData_) {
        render::core::RenderingEngine::instance()->eventTarget().dispatchEvent(
            seg::SegmentationToolActionRejectedEvent{event.viewportId, name(), refusal});
        trace(event, "preMouseDown 创建编辑上下文失败", QString(), 0, 0, 0, false,
              QStringLiteral("createEditData 返回空"));
        // Returning false leaves the press unconsumed and starts no stroke.
        return false;
    }
    trace(event, "preMouseDown 创建编辑上下文成功", editData_->segmentationId, editData_->segmentIndex, 0, 0, true,
          QString());
    updateCursor(event);
    // A new stroke starts here. The press point becomes the reference for the drag delay, and the
    // timer starts.
    strokeModified_ = false;
    dragPaintStarted_ = false;
    strokeTimer_.restart();
    lastPaintCanvasPoint_ = event.currentPoint.canvas;
    if (event.currentPoint.world) {
        lastStrokePoint_ = BrushStrokePoint{event.currentPoint.canvas, *event.currentPoint.world};
    } else {
        // Without a world point, mouseDragCallback tries to rebuild the stroke's start from the
        // canvas point.
        lastStrokePoint_.reset();
    }
    // mouseUpCallback clears the interaction flag, but not the interacting tool's name.
    State::instance().setInteractingWithTool(true);
    State::instance().setInteractingToolName(name());
    return true;
}

bool BrushTool::shouldDelayDragPaint(const ToolEvent& event) const
{
    // Once a drag has painted, or when there is no press point or the timer was never started,
    // nothing delays the paint. For example, 300 ms and 2.5 px delays it, while 600 ms or 5 px
    // does not.
    if (dragPaintStarted_ || !lastPaintCanvasPoint_ || !strokeTimer_.isValid()) return false;
    return strokeTimer_.elapsed() < kDragPaintDelayMs
           && canvasDistance(*lastPaintCanvasPoint_, event.currentPoint.canvas) < kDragPaintDistance;
}

void BrushTool::mouseDragCallback(const ToolEvent& event)
{
    updateCursor(event);
    if (shouldDelayDragPaint(event)) return;

    // Recovers the start of the segment when the press had no world point, by mapping the stored
    // canvas point.
    if (!lastStrokePoint_ && lastPaintCanvasPoint_) {
        if (render::core::Viewport* viewport =
                render::core::RenderingEngine::instance()->getViewport(event.viewportId)) {
            if (const std::optional<Vec3> world = viewport->canvasToWorld(*lastPaintCanvasPoint_)) {
                lastStrokePoint_ = BrushStrokePoint{*lastPaintCanvasPoint_, *world};
            }
        }
    }
    QList<WorldPoint> strokePoints;
    // Paints the segment from the previous point to the current one; if either world point is
    // missing, the list is empty and a single dab is painted.
    if (lastStrokePoint_ && event.currentPoint.world) strokePoints = {lastStrokePoint_->world, *event.currentPoint.world};

    // Set before painting, so the release does not add a dab even when this paint wrote nothing.
    dragPaintStarted_ = true;
    applyActiveStrategy(event, strokePoints);

    strokeTimer_.restart();
    lastPaintCanvasPoint_ = event.currentPoint.canvas;
    // When the current point has no world position, the previous stroke point is kept, so the next
    // segment starts from there.
    if (event.currentPoint.world) lastStrokePoint_ = BrushStrokePoint{event.currentPoint.canvas, *event.currentPoint.world};
}

void BrushTool::mouseMoveCallback(const ToolEvent& event)
{
    // A hover draws the cursor only for the primary tool in Active mode.
    if (!isPrimary() || mode() != ToolMode::Active) return;
    updateCursor(event);
}

void BrushTool::mouseUpCallback(const ToolEvent& event)
{
    // A click with no drag paint still paints one dab at the release point.
    if (!dragPaintStarted_) applyActiveStrategy(event, {});
    updateCursor(event);
    // This must run before endStroke, which clears editData_ and strokeModified_.
    triggerEditCompletedIfNeeded(event);
    endStroke();
    State::instance().setInteractingWithTool(false);
}

void BrushTool::endStroke()
{
    strokeModified_ = false;
    dragPaintStarted_ = false;
    lastPaintCanvasPoint_.reset();
    editData_.reset();
    lastStrokePoint_.reset();
}

void BrushTool::triggerEditCompletedIfNeeded(const ToolEvent& event)
{
    // Raised only when some paint in this stroke wrote voxels.
    if (!strokeModified_ || !editData_) return;
    render::core::RenderingEngine::instance()->eventTarget().dispatchEvent(seg::SegmentationEditCompletedEvent{
        editData_->segmentationId, event.viewportId, name(), editData_->segmentIndex});
}

void BrushTool::updateCursor(const ToolEvent& event)
{
    render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(event.viewportId);
    if (!viewport) return;
    // With no image, the brush outline is removed and the arrow cursor is restored.
    if (!viewport->getImageData()) {
        viewport->removeBrushCursorActor(name());
        viewport->setCursor(Qt::ArrowCursor);
        return;
    }
    const double radius = brushRadius();
    double cursorRadius = radius;
    const QPointF canvas = event.currentPoint.canvas;
    // Converts the world radius to canvas pixels. It offsets the pointer's world point by the
    // radius along the view-up and right directions, projects the four points, and takes the
    // smaller half-span, rounded. For example, spans of 30 and 28 px give 14. If any step fails,
    // the world radius value is used as it is.
    if (radius > 0) {
        const std::optional<Vec3> world = viewport->canvasToWorld(canvas);
        const std::optional<render::core::Camera> camera = viewport->getCamera();
        if (world && camera) {
            const Vec3 up = normalised(camera->viewUp);
            const Vec3 normal = normalised(camera->viewPlaneNormal);
            const Vec3 right = normalised(cross(up, normal));
            if (!isZero(up) && !isZero(right)) {
                const auto upper = viewport->worldToCanvas(offset(*world, up, radius));
                const auto lower = viewport->worldToCanvas(offset(*world, up, -radius));
                const auto rightmost = viewport->worldToCanvas(offset(*world, right, radius));
                const auto leftmost = viewport->worldToCanvas(offset(*world, right, -radius));
                if (upper && lower && rightmost && leftmost) {
                    const double inCanvas = std::min(canvasDistance(*upper, *lower) / 2.0,
                                                     canvasDistance(*rightmost, *leftmost) / 2.0);
                    if (inCanvas > 0) cursorRadius = std::round(inCanvas);
                }
            }
        }
    }
    render::core::Viewport::BrushCursorActorStyle style;
    style.red = 0.1;
    style.green = 0.85;
    style.blue = 1.0;
    style.radius = cursorRadius;
    style.lineWidth = 1.5;
    style.opacity = 0.9;
    // The outline is keyed by the tool name, so each brush tool has at most one cursor per
    // viewport.
    viewport->upsertBrushCursorActor(name(), canvas, style);
}

} // namespace render::tools
