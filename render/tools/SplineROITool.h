#pragma once

#include "render/tools/ContourSegmentationBaseTool.h"

#include <QPointF>

#include <optional>

namespace render::tools {

// A free-form region: a closed uniform Catmull-Rom spline through control points placed one
// click at a time, closed by a click within 10 px of the first point, with its enclosed area.
// A closed spline is edited by dragging its handles, Ctrl-click on the curve (insert a point)
// and Alt-click near a point (delete it; on a 3-point spline the whole annotation). The
// control points are the handles; the sampled curve in world coordinates is the contour.
class SplineROITool : public ContourSegmentationBaseTool {
public:
    struct ClosestSplinePoint {
        int insertIndex = 0;
        double distance = 0.0;
        QPointF point;
    };

    static constexpr double kCloseDistance = 10.0;  // canvas px from the first point
    static constexpr double kActionDistance = 6.0;  // canvas px for insert and delete
    static constexpr int kSamplesPerSegment = 20;
    static constexpr int kPreviewSamplesPerSegment = 22;

    explicit SplineROITool(ToolProps props);
    static QString toolName() { return QStringLiteral("SplineROI"); }

    bool preMouseDownCallback(const ToolEvent& event) override;
    bool mouseDownAnnotationAction(const ToolEvent& event) override;
    bool mouseDownCallback(const ToolEvent& event) override;
    void mouseDragCallback(const ToolEvent& event) override;
    void mouseMoveCallback(const ToolEvent& event) override;
    void mouseUpCallback(const ToolEvent& event) override;
    stateManagement::AnnotationPtr addNewAnnotation(const ToolEvent& event, InteractionType interactionType) override;
    QList<WorldPoint> initialPoints(const ToolEvent& event) const override;
    int initialHandleIndex() const override { return 0; }
    void renderShape(render::core::Viewport* viewport, const QString& viewportId,
                     const stateManagement::AnnotationPtr& annotation, const QList<QPointF>& canvasPoints,
                     const QVariant& color, const QVariant& lineWidth, const QVariant& lineDash,
                     const QVariant& shadow) override;
    QList<QString> textLines(const stateManagement::AnnotationPtr& annotation,
                             render::core::Viewport* viewport) const override;
    int minimumPointCount() const override { return 1; }
    bool renderOnlyActiveHandle() const override { return false; }
    bool renderHandlesOnHighlight() const override { return true; }
    QVariant handleRadiusForAnnotation(const stateManagement::AnnotationPtr& annotation,
                                       const QVariant& radius) const override;
    bool supportsVolumeViewport() const override { return true; }
    bool isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                          double proximity) const override;
    void afterEndCallback(const ToolEvent& event) override;
    bool isContourSegmentationTool() const override { return false; }

    // The closed, eligible spline of this tool nearest the pointer within 6 px; null otherwise.
    stateManagement::AnnotationPtr actionTargetAnnotation(const ToolEvent& event) const;
    bool addControlPointAction(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation) const;
    bool deleteControlPointAction(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation);

    const std::optional<QPointF>& previewCanvasPoint() const { return previewCanvasPoint_; }

    // 20 samples per segment (n closed, n - 1 open, plus the last point when open); one point
    // or none comes back unchanged.
    static QList<QPointF> sampleSpline(const QList<QPointF>& points, bool closed);
    // The dashed preview while drawing: the last segment and the one to the pointer, or the
    // segments around the first point when the pointer is about to close the curve.
    static QList<QPointF> samplePreview(const QList<QPointF>& points, const QPointF& preview);
    // Nearest point of the closed spline, found along its sample chords.
    static ClosestSplinePoint closestPointOnSpline(const QList<QPointF>& points, const QPointF& point);
    // Half the absolute shoelace sum of the closed polygon; 0 below 3 points.
    static double polygonArea(const QList<QPointF>& points);

protected:
    // The sampled curve, as world points of this viewport, becomes the annotation's contour.
    void storeSplineContour(render::core::Viewport* viewport, const stateManagement::AnnotationPtr& annotation,
                            const QList<QPointF>& samples, bool closed) const;

private:
    bool isDrawingNewSpline() const;
    // Canvas positions of every control point; empty when one cannot be projected.
    std::optional<QList<QPointF>> controlPointsOnCanvas(const render::core::Viewport* viewport,
                                                        const stateManagement::AnnotationPtr& annotation) const;
    bool closeSpline(const ToolEvent& event, render::core::Viewport* viewport,
                     const stateManagement::AnnotationPtr& annotation);
    void followPointerWhileDrawing(const ToolEvent& event);
    void renderViewportsShowingTool(const QString& viewportId) const;

    std::optional<QPointF> previewCanvasPoint_;
};

} // namespace render::tools
