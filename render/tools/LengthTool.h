#pragma once

#include "render/tools/AnnotationTool.h"

namespace render::tools {

// Measures the distance between two points: press, drag and release (or click, move, click)
// draws a line with its handles and a linked text box "<length> <unit>", with two decimals.
// Each render caches {"length", "unit"} under the viewport's view reference for the
// measurement service. Handles, the text box and the whole line can be dragged afterwards.
class LengthTool : public AnnotationTool {
public:
    explicit LengthTool(ToolProps props);
    static QString toolName() { return QStringLiteral("Length"); }

    bool supportsVolumeViewport() const override { return true; }
    QList<WorldPoint> initialPoints(const ToolEvent& event) const override;
    int initialHandleIndex() const override { return 1; }
    int minimumPointCount() const override { return 2; }
    void renderShape(render::core::Viewport* viewport, const QString& viewportId,
                     const stateManagement::AnnotationPtr& annotation, const QList<QPointF>& canvasPoints,
                     const QVariant& color, const QVariant& lineWidth, const QVariant& lineDash,
                     const QVariant& shadow) override;
    // Also writes the cached statistics entry of the viewport's view reference.
    QList<QString> textLines(const stateManagement::AnnotationPtr& annotation,
                             render::core::Viewport* viewport) const override;
    // Distance from the point to the segment between the two handles (to the start point when
    // they coincide).
    bool isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                          double proximity) const override;
};

} // namespace render::tools
