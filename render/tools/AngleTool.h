#pragma once

#include "render/tools/AnnotationTool.h"

namespace render::tools {

// Measures the angle between two arms meeting at a vertex: press at the end of the first arm,
// drag to the vertex and release; the end of the second arm then follows the pointer until the
// next release. Shows "<degrees> °" beside the vertex and caches {"angle"} per view reference.
class AngleTool : public AnnotationTool {
public:
    explicit AngleTool(ToolProps props);
    static QString toolName() { return QStringLiteral("Angle"); }

    stateManagement::AnnotationPtr addNewAnnotation(const ToolEvent& event, InteractionType interactionType) override;
    QList<WorldPoint> initialPoints(const ToolEvent& event) const override;
    int initialHandleIndex() const override { return 1; }
    void renderShape(render::core::Viewport* viewport, const QString& viewportId,
                     const stateManagement::AnnotationPtr& annotation, const QList<QPointF>& canvasPoints,
                     const QVariant& color, const QVariant& lineWidth, const QVariant& lineDash,
                     const QVariant& shadow) override;
    QList<QString> textLines(const stateManagement::AnnotationPtr& annotation,
                             render::core::Viewport* viewport) const override;
    int minimumPointCount() const override { return 2; }
    QList<QPointF> textBoxAnchorPoints(const QList<QPointF>& canvasPoints) const override;
    // Beside the vertex where neither arm runs through the box: the usual place when the arms
    // leave it clear, else the free place nearest the side facing away from both arms.
    QPointF textBoxPosition(const QList<QPointF>& canvasPoints, const QList<QPointF>& anchors,
                            const QSizeF& canvasSize, const QList<QString>& lines, const QString& viewportId,
                            const QSizeF& boxSize) const override;
    bool supportsVolumeViewport() const override { return true; }
    bool isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                          double proximity) const override;
    // After the first arm: adds the third point and keeps the edit open.
    bool beforeEndCallback(const ToolEvent& event) override;
    void afterEndCallback(const ToolEvent& event) override;

    bool isDrawingNewAngle() const { return drawingNewAngle_; }
    // Angle between p0 - p1 and p2 - p1 in degrees; empty when an arm is shorter than 1e-6.
    static std::optional<double> angleDegrees(const WorldPoint& p0, const WorldPoint& vertex, const WorldPoint& p2);

private:
    bool drawingNewAngle_ = false;
};

} // namespace render::tools
