#pragma once

#include "render/tools/AnnotationTool.h"

namespace render::tools {

// Draws an arrow pointing at a spot: the head at the press, the tail at the release. Shows the
// annotation's label, when it has one, in a linked text box; measures nothing.
class ArrowAnnotateTool : public AnnotationTool {
public:
    explicit ArrowAnnotateTool(ToolProps props);
    static QString toolName() { return QStringLiteral("ArrowAnnotate"); }

    QList<WorldPoint> initialPoints(const ToolEvent& event) const override;
    int initialHandleIndex() const override { return 1; }
    void renderShape(render::core::Viewport* viewport, const QString& viewportId,
                     const stateManagement::AnnotationPtr& annotation, const QList<QPointF>& canvasPoints,
                     const QVariant& color, const QVariant& lineWidth, const QVariant& lineDash,
                     const QVariant& shadow) override;
    QList<QString> textLines(const stateManagement::AnnotationPtr& annotation,
                             render::core::Viewport* viewport) const override;
    int minimumPointCount() const override { return 2; }
    bool supportsVolumeViewport() const override { return true; }
    bool isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                          double proximity) const override;
};

} // namespace render::tools
