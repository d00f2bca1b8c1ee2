#pragma once

#include "render/tools/AnnotationDisplayTool.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

namespace render::core {
class Viewport;
}

namespace render::tools {

// Two rulers on a viewport's overlay, one along the bottom edge and one along the right edge,
// each of a round length in world units (millimetres) chosen to fit the current zoom, with end
// ticks, minor ticks (every fifth longer) and a label such as "10 cm". Creates no annotations
// and has no mouse behaviour; every render pass recomputes everything from the camera.
class ScaleOverlayTool : public AnnotationDisplayTool {
public:
    using WorldPoint = std::array<double, 3>;

    // World positions of the canvas corners (canvas y grows downwards).
    struct CanvasCorners {
        WorldPoint topLeft{};
        WorldPoint topRight{};
        WorldPoint bottomLeft{};
        WorldPoint bottomRight{};
    };

    enum class ScaleLocation : int { Bottom = 0, Right = 1 };

    explicit ScaleOverlayTool(ToolProps props);
    static QString toolName() { return QStringLiteral("ScaleOverlay"); }

    bool renderAnnotation(const QString& viewportId) override;

    static std::optional<CanvasCorners> viewportCanvasCornersInWorld(const render::core::Viewport* viewport);
    static bool renderScaleAtLocation(render::core::Viewport* viewport, const CanvasCorners& corners,
                                      ScaleLocation location);
    static std::optional<double> computeScaleSize(double worldWidth, double worldHeight, ScaleLocation location);
    static std::optional<QList<QPointF>> computeScaleCanvasCoordinates(const render::core::Viewport* viewport,
                                                                       const CanvasCorners& corners, double length,
                                                                       ScaleLocation location);
    static QList<QPointF> computeAnchoredCanvasCoordinates(const QSizeF& canvasSize, const QList<QPointF>& points,
                                                           ScaleLocation location);
    static QString annotationUIDForLocation(const QString& viewportId, ScaleLocation location);
    static QString scaleOverlayColor(const render::core::Viewport* viewport);
    static QList<QList<QPointF>> drawEndTicks(render::core::Viewport* viewport, const QString& annotationUID,
                                              const QList<QPointF>& points, const QString& color,
                                              ScaleLocation location);
    static void drawInnerTicks(render::core::Viewport* viewport, const QString& annotationUID, double length,
                               const QList<QList<QPointF>>& endTicks, const QString& color, ScaleLocation location);
    static QList<QString> textLines(double length);
    static QString locationName(ScaleLocation location);
};

} // namespace render::tools
