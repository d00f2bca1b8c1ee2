#pragma once

#include "render/tools/AnnotationTool.h"

namespace render::tools {

// A screen-aligned rectangular region of interest: press at one corner, drag to the opposite
// one. Shows the area and the pixel statistics inside; caches them per view reference. Corners
// 0 and 3 are opposite; 1 shares 0's screen row, 2 shares 0's screen column.
class RectangleROITool : public AnnotationTool {
public:
    explicit RectangleROITool(ToolProps props);
    static QString toolName() { return QStringLiteral("RectangleROI"); }

    bool isPointNearTool(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation,
                         double proximity) const override;
    QList<WorldPoint> initialPoints(const ToolEvent& event) const override;
    int initialHandleIndex() const override { return 3; }
    void renderShape(render::core::Viewport* viewport, const QString& viewportId,
                     const stateManagement::AnnotationPtr& annotation, const QList<QPointF>& canvasPoints,
                     const QVariant& color, const QVariant& lineWidth, const QVariant& lineDash,
                     const QVariant& shadow) override;
    QList<QString> textLines(const stateManagement::AnnotationPtr& annotation,
                             render::core::Viewport* viewport) const override;
    int minimumPointCount() const override { return 4; }
    bool renderOnlyActiveHandle() const override { return true; }
    bool supportsVolumeViewport() const override { return true; }
    bool isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                          double proximity) const override;
    // Moves the corner and re-derives its two neighbours from the screen positions.
    void updateHandleDrag(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation,
                          int handleIndex) override;
};

} // namespace render::tools
