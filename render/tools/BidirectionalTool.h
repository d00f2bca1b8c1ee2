#pragma once

#include "render/tools/AnnotationTool.h"

namespace render::tools {

// Measures two perpendicular diameters. Dragging draws the long axis (points 0, 1); the short
// axis (points 2, 3) crosses its middle at right angles, two thirds as long. Dragging an end
// afterwards keeps the axes perpendicular; a release that leaves the short axis longer swaps
// the axes. Shows "L: …" / "W: …" and caches length, width, units and a statistics array.
class BidirectionalTool : public AnnotationTool {
public:
    explicit BidirectionalTool(ToolProps props);
    static QString toolName() { return QStringLiteral("Bidirectional"); }

    bool supportsVolumeViewport() const override { return true; }
    QList<WorldPoint> initialPoints(const ToolEvent& event) const override;
    int initialHandleIndex() const override { return 1; }
    int minimumPointCount() const override { return 4; }
    // Of the four ends only the one under the pointer or being dragged shows its handle.
    bool renderOnlyActiveHandle() const override { return true; }
    void renderShape(render::core::Viewport* viewport, const QString& viewportId,
                     const stateManagement::AnnotationPtr& annotation, const QList<QPointF>& canvasPoints,
                     const QVariant& color, const QVariant& lineWidth, const QVariant& lineDash,
                     const QVariant& shadow) override;
    // The label, then "L: …" and "W: …"; also writes the cached statistics entry.
    QList<QString> textLines(const stateManagement::AnnotationPtr& annotation,
                             render::core::Viewport* viewport) const override;
    bool isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                          double proximity) const override;
    // Drawing places the perpendicular short axis; editing goes through dragModifyHandle.
    void updateHandleDrag(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation,
                          int handleIndex) override;
    // Swaps the axes when the short one ended longer.
    bool beforeEndCallback(const ToolEvent& event) override;

    // Moves one end of a finished measurement, keeping the axes perpendicular; a move that
    // would leave the axes uncrossed or degenerate changes nothing.
    void dragModifyHandle(const ToolEvent& event);

    // Does segment [a1, a2] cross segment [b1, b2] lengthened by `extension` at both ends?
    static bool crossesLengthened(const QPointF& a1, const QPointF& a2, const QPointF& b1, const QPointF& b2,
                                  double extension);

private:
    void placeShortAxis(render::core::Viewport* viewport, const stateManagement::AnnotationPtr& annotation) const;
};

} // namespace render::tools
