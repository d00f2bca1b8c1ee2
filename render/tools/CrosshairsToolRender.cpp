/*
 * Draws the crosshairs for one viewport and caches what it drew for hit testing. Each render
 * recomputes the reference-line geometry and stores it in referenceLineGeometryCache_. It then
 * draws each line's segments, handles and slab boundaries, taking width, visible handles and fill
 * from hover_ and interaction_. Disabling the tool drops all of this state and releases the shared
 * interacting flag if this tool held it.
 */
#include "render/tools/CrosshairsTool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/State.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "render/tools/drawing/Drawing.h"

namespace render::tools {

using render::core::VolumeViewport;

namespace {

// Width is given by the caller; shadow is off and opacity full.
drawing::DrawLineOptions lineOptions(const QString& color, const QString& lineWidth, const QVariant& lineDash = {})
{
    drawing::DrawLineOptions options;
    options.color = color;
    options.width = QStringLiteral("1");
    options.lineWidth = lineWidth;
    options.lineDash = lineDash;
    options.shadow = false;
    options.opacity = 1.0;
    return options;
}

// A filled handle uses the line colour as fill, an unfilled one a transparent fill.
drawing::DrawHandleOptions handleOptions(const QString& color, double radius, bool filled, const char* type)
{
    drawing::DrawHandleOptions options;
    options.color = color;
    options.handleRadius = QString::number(radius, 'g', 6);
    options.width = QStringLiteral("2");
    options.lineWidth = QStringLiteral("1");
    options.fill = filled ? color : QStringLiteral("transparent");
    options.type = QString::fromLatin1(type);
    options.opacity = 1.0;
    return options;
}

} // namespace

bool CrosshairsTool::renderAnnotation(const QString& viewportId)
{
    VolumeViewport* viewport = render::core::RenderingEngine::instance()->getVolumeViewport(viewportId);
    if (!viewport || !ensureToolCenter()) return false;
    const QList<ReferenceLineGeometry> geometries = referenceLineGeometries(*viewport);
    // Stored on every draw, so hit tests match what is on screen.
    referenceLineGeometryCache_.insert(viewportId, geometries);

    // All elements share one annotation UID per viewport. Each element id carries the line's
    // viewport id and an index, so elements of different lines never collide.
    const QString annotationUID = QStringLiteral("crosshairs-%1").arg(viewportId);
    const bool hoverHere = hover_.viewportId == viewportId;
    const bool interactionHere = interaction_.viewportId == viewportId;
    bool drewSegments = false;
    for (const ReferenceLineGeometry& geometry : geometries) {
        const QString& line = geometry.viewportId;
        const bool hoverOnLine = hoverHere && hover_.lineViewportId == line;
        const bool hoverDrag = hoverOnLine && hover_.operation == Operation::Drag;
        const bool hoverDragAll = hoverHere && hover_.operation == Operation::DragAll;
        const bool hoverRotate = hoverOnLine && hover_.operation == Operation::Rotate;
        const bool hoverSlab = hoverOnLine && hover_.operation == Operation::Slab;
        const bool interactionOnLine = interactionHere && interaction_.lineViewportId == line;
        const bool moving = interactionHere
                            && (interaction_.operation == Operation::DragAll
                                || (interactionOnLine && interaction_.operation == Operation::Drag));
        const bool rotating = interactionOnLine && interaction_.operation == Operation::Rotate;
        const bool slabbing = interactionOnLine && interaction_.operation == Operation::Slab;

        // A line is drawn 2.5 px wide when it is hovered, when the centre is hovered or during a
        // move, unless one of its handles is hovered.
        const bool wide = (hoverDrag || hoverDragAll || moving) && !hoverRotate && !hoverSlab;
        for (qsizetype i = 0; i < geometry.segments.size(); ++i) {
            const QLineF& segment = geometry.segments[i];
            drawing::drawLine(viewport, annotationUID, QStringLiteral("%1-line-%2").arg(line).arg(i), segment.p1(),
                              segment.p2(),
                              lineOptions(geometry.color, wide ? QStringLiteral("2.5") : QStringLiteral("1")));
        }
        drewSegments = drewSegments || !geometry.segments.isEmpty();

        // Rotation handles appear only while rotating, moving, or hovering a rotation handle or
        // the line itself. While a rotation handle is hovered or dragged, only it and its partner
        // across the centre are drawn, filled; otherwise all are drawn hollow.
        if ((rotating || moving || hoverRotate || hoverDrag) && !geometry.rotationHandles.isEmpty()) {
            const bool pairOnly = rotating || hoverRotate;
            const int index = rotating ? interaction_.handleIndex : hover_.handleIndex;
            drawing::drawHandles(viewport, annotationUID, QStringLiteral("%1-rotation").arg(line),
                                 pairOnly ? symmetricHandlePair(geometry.rotationHandles, index)
                                          : geometry.rotationHandles,
                                 handleOptions(geometry.color, handleRadius_, pairOnly, "circle"));
        }
        // Slab handles follow the same rule, drawn as squares.
        if ((slabbing || moving || hoverSlab || hoverDrag) && !geometry.slabHandles.isEmpty()) {
            const bool pairOnly = slabbing || hoverSlab;
            const int index = slabbing ? interaction_.handleIndex : hover_.handleIndex;
            drawing::drawHandles(viewport, annotationUID, QStringLiteral("%1-slab").arg(line),
                                 pairOnly ? symmetricHandlePair(geometry.slabHandles, index) : geometry.slabHandles,
                                 handleOptions(geometry.color, handleRadius_, pairOnly, "rect"));
        }
        const VolumeViewport* lineViewport = render::core::RenderingEngine::instance()->getVolumeViewport(line);
        // Dashed slab boundaries ("2,3") appear only when the line's own viewport has a slab
        // thicker than 0.5.
        if (lineViewport && lineViewport->getSlabThickness() > 0.5) {
            for (qsizetype i = 0; i < geometry.slabLines.size(); ++i) {
                const QLineF& slabLine = geometry.slabLines[i];
                drawing::drawLine(viewport, annotationUID, QStringLiteral("%1-slab-line-%2").arg(line).arg(i),
                                  slabLine.p1(), slabLine.p2(),
                                  lineOptions(geometry.color, QStringLiteral("1"), QStringLiteral("2,3")));
            }
        }
    }
    // True when any line had a segment inside this canvas.
    return drewSegments;
}

void CrosshairsTool::onSetToolDisabled()
{
    // The centre is dropped too, so the next ensureToolCenter re-seeds it from the first linked
    // camera. The cache is emptied, so hit tests recompute geometry.
    interaction_ = {};
    hover_ = {};
    interactionStartCenter_.reset();
    rotationStart_.reset();
    slabStart_.reset();
    toolCenter_.reset();
    referenceLineGeometryCache_ = {};
    State& state = State::instance();
    // The shared interacting state is released only if this tool is the one holding it.
    if (state.interactingToolName() == getToolName()) {
        state.setInteractingWithTool(false);
        state.setInteractingToolName(QString());
    }
    triggerAnnotationRenderForViewportIds(linkedVolumeViewportIds());
}

} // namespace render::tools
