#pragma once

#include "render/tools/AnnotationTool.h"

#include <QHash>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>
#include <utility>

namespace render::core {
class VolumeViewport;
}

namespace render::tools {

// Links the volume viewports of its tool group through one world point, the tool centre. In
// each linked viewport it draws, for every other linked viewport, the trace of that viewport's
// slice plane (a reference line with a gap at the centre, rotation handles, slab handles and,
// for thick slabs, dashed slab boundaries). Dragging the centre moves every slice, dragging a
// line moves that viewport's slice, a rotation handle turns it and a slab handle thickens it.
// Stores no annotations. GUI thread only.
class CrosshairsTool : public AnnotationTool {
public:
    enum class Operation : int {
        None = 0,
        Drag = 1,
        DragAll = 2,
        Rotate = 3,
        Slab = 4,
    };

    struct HoverCandidate {
        Operation operation = Operation::None;
        QString viewportId;     // where the pointer is
        QString lineViewportId; // whose reference line is meant; empty for DragAll and None
        int handleIndex = -1;   // rotation or slab handle; -1 otherwise

        friend bool operator==(const HoverCandidate&, const HoverCandidate&) = default;
    };

    // One reference line as drawn in one viewport (canvas pixels, origin top left).
    struct ReferenceLineGeometry {
        QString viewportId; // the other viewport, whose slice plane the line shows
        QString color;
        QPointF direction;
        QPointF normal;
        QPointF center;
        QList<QLineF> segments;
        QList<QPointF> rotationHandles;
        QList<QPointF> slabHandles;
        QList<QLineF> slabLines;
    };

    explicit CrosshairsTool(ToolProps props);
    ~CrosshairsTool() override;

    static QString toolName() { return QStringLiteral("Crosshairs"); }
    // "None", "Drag", "DragAll", "Rotate", "Slab"; "None" for any other value.
    static QString operationName(Operation operation);

    bool preMouseDownCallback(const ToolEvent& event) override;
    void mouseDragCallback(const ToolEvent& event) override;
    void mouseUpCallback(const ToolEvent& event) override;
    void onSetToolDisabled() override;
    bool renderAnnotation(const QString& viewportId) override;
    // Moves the centre to the pointer and starts dragging it; never creates an annotation.
    stateManagement::AnnotationPtr addNewAnnotation(const ToolEvent& event, InteractionType interactionType) override;

    // The group's viewports that are volume viewports, in group order.
    QList<render::core::VolumeViewport*> linkedVolumeViewports() const;
    QList<QString> linkedVolumeViewportIds() const;

    // Fixes the centre at the first linked camera's focal point when there is none yet.
    bool ensureToolCenter();
    // Moves the centre and every linked slice plane onto it.
    void setToolCenter(const WorldPoint& center);
    const std::optional<WorldPoint>& toolCenter() const { return toolCenter_; }

    QList<ReferenceLineGeometry> referenceLineGeometries(render::core::VolumeViewport& viewport);
    QString referenceLineColor(const render::core::VolumeViewport& viewport) const;
    // The parts of the line through `center` inside the canvas, less `centerGap` on each side.
    QList<QLineF> clippedLineSegments(const QPointF& center, const QPointF& direction, double width,
                                      double height) const;
    // Handle `index` and its partner on the other side of the centre.
    QList<QPointF> symmetricHandlePair(const QList<QPointF>& handles, int index) const;

    // Hit test of the geometry last drawn in the event's viewport.
    HoverCandidate hoverCandidateFromGeometry(const ToolEvent& event, double extraTolerance);
    // The press from the dispatch: true when it started an interaction.
    bool handleDerivedInteraction(const ToolEvent& event);
    bool startInteractionIfNearGeometry(const ToolEvent& event);
    // True when what the pointer is over changed.
    bool handleDerivedHover(const ToolEvent& event);
    bool isHoveringDerivedGeometry(const QString& viewportId) const;
    QString hoverOperationName(const QString& viewportId) const;
    // With 4 px of extra tolerance, for the pointer shape.
    QString hoverCursorOperationName(const ToolEvent& event);

    void translateTargetViewportByDelta(const ToolEvent& event, render::core::VolumeViewport& target);
    void rotateTargetViewport(const ToolEvent& event, render::core::VolumeViewport& source,
                              render::core::VolumeViewport& target);
    void updateTargetSlabThickness(const ToolEvent& event, render::core::VolumeViewport& source,
                                   render::core::VolumeViewport& target);
    bool isPointNearReferenceLine(const QPointF& canvasPoint, const QString& viewportId, double tolerance) const;
    bool isPointNearSegment(const QPointF& point, const QPointF& a, const QPointF& b, double tolerance) const;
    // Maximum-intensity blending for a thick slab, mean for a thin one.
    void setSlabThicknessForViewport(render::core::VolumeViewport& viewport, double thickness) const;
    void endInteraction();

    const HoverCandidate& interaction() const { return interaction_; }
    const HoverCandidate& hover() const { return hover_; }
    const QHash<QString, QList<ReferenceLineGeometry>>& referenceLineGeometryCache() const
    {
        return referenceLineGeometryCache_;
    }

    double centerGap() const { return centerGap_; }
    double handleHitRadius() const { return handleHitRadius_; }
    double handleRadius() const { return handleRadius_; }
    double centerHitRadius() const { return centerHitRadius_; }
    double lineHitDistance() const { return lineHitDistance_; }

private:
    // What a rotation or slab drag measures from: the state at the press, so that steps too
    // small to count on their own still add up.
    struct RotationStart {
        QString targetViewportId;
        QPointF pressCanvas;
        render::core::Camera targetCamera;
        double appliedAngle = 0.0;
    };
    struct SlabStart {
        QString targetViewportId;
        double thickness = 0.05; // unrounded, as the drag has built it up
    };

    void beginInteraction(const HoverCandidate& candidate, const ToolEvent& event);
    void renderLinkedViewports() const;

    std::optional<WorldPoint> toolCenter_;
    const double centerGap_ = 10.0;
    const double handleHitRadius_ = 6.0;
    const double handleRadius_ = 3.0;
    const double centerHitRadius_ = 10.0;
    const double lineHitDistance_ = 6.0;
    QHash<QString, QList<ReferenceLineGeometry>> referenceLineGeometryCache_;
    HoverCandidate interaction_;
    HoverCandidate hover_;
    std::optional<WorldPoint> interactionStartCenter_;
    std::optional<RotationStart> rotationStart_;
    std::optional<SlabStart> slabStart_;
};

// Parameters (first, last) along p + t·d where the line enters and leaves the canvas; empty
// when it misses it.
std::optional<std::pair<double, double>> canvasLineIntersection(const QPointF& point, const QPointF& direction,
                                                                double width, double height);

} // namespace render::tools
