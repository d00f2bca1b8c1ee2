#pragma once

#include "render/tools/AnnotationTool.h"

namespace render::tools {

// A circular region of interest: press at the centre, drag to the rim. Shows radius, area and
// the pixel statistics inside; caches them per view reference. Point 0 is the centre, 1 the rim.
class CircleROITool : public AnnotationTool {
public:
    explicit CircleROITool(ToolProps props);
    static QString toolName() { return QStringLiteral("CircleROI"); }

    bool isPointNearTool(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation,
                         double proximity) const override;
    std::optional<int> getHandleNearImagePoint(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation,
                                               double proximity) const override;
    QList<WorldPoint> initialPoints(const ToolEvent& event) const override;
    int initialHandleIndex() const override { return 1; }
    void renderShape(render::core::Viewport* viewport, const QString& viewportId,
                     const stateManagement::AnnotationPtr& annotation, const QList<QPointF>& canvasPoints,
                     const QVariant& color, const QVariant& lineWidth, const QVariant& lineDash,
                     const QVariant& shadow) override;
    QList<QString> textLines(const stateManagement::AnnotationPtr& annotation,
                             render::core::Viewport* viewport) const override;
    int minimumPointCount() const override { return 2; }
    // The corners of the circle's canvas square, so that the text box keeps clear of the circle.
    QList<QPointF> textBoxAnchorPoints(const QList<QPointF>& canvasPoints) const override;
    bool renderOnlyActiveHandle() const override { return true; }
    bool renderActiveHandle() const override { return false; }
    bool supportsVolumeViewport() const override { return true; }
    bool isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                          double proximity) const override;
    void updateHandleDrag(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation,
                          int handleIndex) override;
};

} // namespace render::tools
