#pragma once

#include "render/tools/AnnotationTool.h"

namespace render::tools {

// A screen-aligned elliptical region of interest grown symmetrically around the press point.
// Shows the area and the pixel statistics inside; caches them per view reference. Points: 0 top
// and 1 bottom end of the vertical axis, 2 left and 3 right end of the horizontal one.
class EllipticalROITool : public AnnotationTool {
public:
    explicit EllipticalROITool(ToolProps props);
    static QString toolName() { return QStringLiteral("EllipticalROI"); }

    bool isPointNearTool(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation,
                         double proximity) const override;
    std::optional<int> getHandleNearImagePoint(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation,
                                               double proximity) const override;
    void handleSelectedCallback(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation,
                                int handleIndex) override;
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
    bool renderActiveHandle() const override { return false; }
    bool supportsVolumeViewport() const override { return true; }
    bool isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                          double proximity) const override;
    // Rebuilds all four handles around the fixed centre.
    void updateHandleDrag(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation,
                          int handleIndex) override;
    void afterEndCallback(const ToolEvent& event) override;

private:
    void clearDragState();

    std::optional<QPointF> dragCenter_;
    std::optional<QPointF> dragHandleStart_;
    double dragWidth_ = 0.0;
    double dragHeight_ = 0.0;
};

} // namespace render::tools
