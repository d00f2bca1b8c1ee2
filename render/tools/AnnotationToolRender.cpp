// Drawing an annotation tool's annotations: shape, handles and the linked text box, in the
// tool's style; and the text box's world corners used by its hit test.

#include "render/tools/AnnotationTool.h"

#include "render/core/Viewport.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/ToolViewportUtilities.h"
#include "render/tools/drawing/Drawing.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "render/tools/utilities/drawing/TextBoxPlacement.h"

#include <QSizeF>

#include <algorithm>

namespace render::tools {

using stateManagement::AnnotationPtr;
using stateManagement::config::AnnotationStyleState;
using stateManagement::config::getStyleProperty;

// Default style lookup that ignores the annotation; a subclass can override it to vary a value per
// annotation, but renderAnnotation and drawLinkedTextBox send only "color" and "textBoxColor"
// through this hook and read every other property with getStyleProperty directly.
QVariant AnnotationTool::annotationStyleProperty(const QString& property, const StyleSpecifier& specifier,
                                                 AnnotationStyleState state, ToolMode mode,
                                                 const AnnotationPtr&) const
{
    return getStyleProperty(property, specifier, state, mode);
}

// Draws nothing by default, so a tool that does not override it shows only its handles and its
// text box.
void AnnotationTool::renderShape(render::core::Viewport*, const QString&, const AnnotationPtr&, const QList<QPointF>&,
                                 const QVariant&, const QVariant&, const QVariant&, const QVariant&)
{
}

QList<QString> AnnotationTool::textLines(const AnnotationPtr&, render::core::Viewport*) const
{
    return {};
}

// renderAnnotation hands this count to canvasCoordinatesForAnnotation when converting an
// annotation's handles to canvas points.
int AnnotationTool::minimumPointCount() const
{
    return 1;
}

// By default the text box links to every handle point.
QList<QPointF> AnnotationTool::textBoxAnchorPoints(const QList<QPointF>& canvasPoints) const
{
    return canvasPoints;
}

// The default placement ignores the handle points and the measured box size; the helper works only
// from the anchors, the canvas size, the lines and the viewport id.
QPointF AnnotationTool::textBoxPosition(const QList<QPointF>&, const QList<QPointF>& anchors,
                                        const QSizeF& canvasSize, const QList<QString>& lines,
                                        const QString& viewportId, const QSizeF&) const
{
    return utilities::drawing::getTextBoxCoordsCanvas(anchors, canvasSize, lines, viewportId);
}

bool AnnotationTool::renderOnlyActiveHandle() const
{
    return false;
}

bool AnnotationTool::renderHandlesOnHighlight() const
{
    return false;
}

bool AnnotationTool::renderActiveHandle() const
{
    return true;
}

QVariant AnnotationTool::handleRadiusForAnnotation(const AnnotationPtr&, const QVariant& radius) const
{
    return radius;
}

bool AnnotationTool::supportsVolumeViewport() const
{
    return false;
}

// Returns true only when at least one annotation's points reached the canvas; returns false early
// for an unusable viewport, a viewport without a tool group, or a tool that has no options in that
// group or is Disabled there.
bool AnnotationTool::renderAnnotation(const QString& viewportId)
{
    render::core::Viewport* viewport = usableViewport(viewportId);
    if (!viewport) return false;
    const ToolGroup* group = ToolGroupManager::instance().getToolGroupForViewport(viewportId);
    if (!group) return false;
    const ToolOptions* options = group->getToolOptions(currentToolName());
    if (!options || options->mode == ToolMode::Disabled) return false;
    const ToolMode mode = options->mode;

    // Only this tool's annotations under the viewport's group selector are considered, narrowed to
    // those that can be interacted with in this viewport.
    const auto annotations = filterInteractableAnnotationsForViewport(
        viewportId,
        stateManagement::getAnnotations(currentToolName(), getAnnotationGroupSelectorForViewport(viewportId)));
    bool drewAny = false;
    for (const AnnotationPtr& annotation : annotations) {
        // An annotation whose points cannot be converted is skipped and does not count towards the
        // return value.
        const auto canvasPoints = canvasCoordinatesForAnnotation(viewport, annotation, minimumPointCount());
        if (!canvasPoints) continue;
        drewAny = true;

        const StyleSpecifier specifier{annotation->annotationUID, viewportId, group->id(), currentToolName()};
        const AnnotationStyleState state = styleStateForAnnotation(annotation);
        // Properties read through this lambda use the Default state and the Disabled mode, so they
        // do not change with highlight or selection or with the tool mode, unlike color, lineWidth
        // and the text box visibility.
        const auto plain = [&](const char* property) {
            return getStyleProperty(QString::fromLatin1(property), specifier, AnnotationStyleState::Default,
                                    ToolMode::Disabled);
        };
        const QVariant color = annotationStyleProperty(QStringLiteral("color"), specifier, state, mode, annotation);
        const QVariant lineWidth = getStyleProperty(QStringLiteral("lineWidth"), specifier, state, mode);
        const QVariant lineDash = plain("lineDash");
        const QVariant shadow = plain("shadow");
        const QVariant handleRadius = plain("handleRadius");
        const bool showHandlesAlways = plain("showHandlesAlways").toBool();

        renderShape(viewport, viewportId, annotation, *canvasPoints, color, lineWidth, lineDash, shadow);

        QList<QPointF> handles;
        const auto& active = annotation->data.handles.activeHandleIndex;
        // All handles are drawn when showHandlesAlways is set or when the annotation is
        // highlighted and the tool draws handles on highlight. Otherwise handles are drawn only
        // for an in-range active handle: with two points and active handle 1, only point 1 when
        // renderOnlyActiveHandle is true, else both. An active index of -1 (the text box) draws
        // none.
        if (showHandlesAlways || (annotation->highlighted && renderHandlesOnHighlight())) {
            handles = *canvasPoints;
        } else if (renderActiveHandle() && active && *active >= 0 && *active < canvasPoints->size()) {
            handles = renderOnlyActiveHandle() ? QList<QPointF>{canvasPoints->at(*active)} : *canvasPoints;
        }
        if (!handles.isEmpty()) {
            drawing::DrawHandleOptions handleOptions;
            handleOptions.color = color;
            handleOptions.handleRadius = handleRadiusForAnnotation(annotation, handleRadius);
            handleOptions.width = QStringLiteral("2");
            handleOptions.lineWidth = lineWidth;
            handleOptions.fill = QStringLiteral("transparent");
            handleOptions.type = QStringLiteral("circle");
            handleOptions.opacity = 1.0;
            drawing::drawHandles(viewport, annotation->annotationUID, QStringLiteral("0"), handles, handleOptions);
        }

        const QList<QString> lines = textLines(annotation, viewport);
        // Unlike the fixed properties above, visibility follows the annotation's state and the
        // tool mode.
        const bool textBoxVisible = getStyleProperty(QStringLiteral("textBoxVisibility"), specifier, state, mode).toBool();
        if (textBoxVisible && !lines.isEmpty()) {
            drawLinkedTextBox(viewport, viewportId, annotation, *canvasPoints, lines, specifier, state, mode);
        } else {
            // A text box no longer shown must not stay a target for presses.
            annotation->data.handles.textBox.worldBoundingBox = {};
        }
    }
    return drewAny;
}

void AnnotationTool::drawLinkedTextBox(render::core::Viewport* viewport, const QString& viewportId,
                                       const AnnotationPtr& annotation, const QList<QPointF>& canvasPoints,
                                       const QList<QString>& lines, const StyleSpecifier& specifier,
                                       AnnotationStyleState state, ToolMode mode)
{
    const auto plain = [&](const char* property) {
        return getStyleProperty(QString::fromLatin1(property), specifier, AnnotationStyleState::Default,
                                ToolMode::Disabled);
    };
    const QVariant textColor = annotationStyleProperty(QStringLiteral("textBoxColor"), specifier, state, mode, annotation);
    const QVariant linkColorSetting = plain("textBoxLinkLineColor");
    // An empty or whitespace-only link colour setting, such as "  ", falls back to the text
    // colour, so the link line matches the text.
    const QVariant linkColor = linkColorSetting.toString().trimmed().isEmpty() ? textColor : linkColorSetting;
    const QVariant linkWidth = plain("textBoxLinkLineWidth");

    drawing::DrawLinkedTextBoxOptions options;
    options.fontFamily = plain("textBoxFontFamily");
    options.fontSize = plain("textBoxFontSize");
    options.color = textColor;
    options.background = plain("textBoxBackground");
    options.margin = plain("textBoxMargin");
    options.borderRadius = plain("textBoxBorderRadius");
    options.lineHeight = 1.2;
    options.offset = kTextBoxOffset;
    // The one link width setting is used both as the width and as the lineWidth of the link line.
    options.linkLine = drawing::DrawLineOptions{linkColor, linkWidth, linkWidth, plain("textBoxLinkLineDash"), false, 1.0};

    const QList<QPointF> anchors = textBoxAnchorPoints(canvasPoints);
    auto& textBox = annotation->data.handles.textBox;
    std::optional<QPointF> position;
    // A box the user moved is drawn at its stored world position projected into this viewport;
    // when that projection fails, the automatic placement below is used instead.
    if (textBox.hasMoved) position = viewport->worldToCanvas(textBox.worldPosition);
    if (!position) {
        // Measured only: nothing is drawn without a viewport.
        const drawing::TextBoxRect measured = drawing::drawTextBox(nullptr, {}, {}, lines, QPointF(), options);
        // The automatic placement needs the box size before drawing, hence the measuring pass just
        // above.
        position = textBoxPosition(canvasPoints, anchors, QSizeF(viewport->width(), viewport->height()), lines,
                                   viewportId, QSizeF(measured.width, measured.height));
        // A box the user never moved keeps following the annotation.
        if (!textBox.hasMoved) {
            // Only an unmoved box gets the computed position stored; a moved box whose projection
            // failed keeps its stored world position, so the user's placement survives for other
            // viewports.
            if (const auto world = viewport->canvasToWorld(*position)) textBox.worldPosition = *world;
        }
    }

    const drawing::TextBoxRect box = drawing::drawLinkedTextBox(viewport, annotation->annotationUID, QStringLiteral("1"),
                                                                lines, *position, anchors, options);
    // The corners of the box as actually drawn become the hit area that isPointInsideTextBox
    // tests.
    updateTextBoxWorldBoundingBox(viewport, annotation, box);
}

void AnnotationTool::updateTextBoxWorldBoundingBox(const render::core::Viewport* viewport,
                                                   const AnnotationPtr& annotation,
                                                   const utilities::drawing::TextBoxRect& box)
{
    if (!viewport || !annotation) return;
    // All four corners are converted; if any conversion fails, the stored box is left as it was,
    // so an earlier box stays the hit area.
    const auto topLeft = viewport->canvasToWorld(QPointF(box.x, box.y));
    const auto topRight = viewport->canvasToWorld(QPointF(box.x + box.width, box.y));
    const auto bottomLeft = viewport->canvasToWorld(QPointF(box.x, box.y + box.height));
    const auto bottomRight = viewport->canvasToWorld(QPointF(box.x + box.width, box.y + box.height));
    if (!topLeft || !topRight || !bottomLeft || !bottomRight) return;
    auto& corners = annotation->data.handles.textBox.worldBoundingBox;
    corners.topLeft = *topLeft;
    corners.topRight = *topRight;
    corners.bottomLeft = *bottomLeft;
    corners.bottomRight = *bottomRight;
}

// Projects the stored world corners into this viewport and tests the point against their
// axis-aligned bounds, so a box seen in a rotated view is still tested as an upright rectangle.
bool AnnotationTool::isPointInsideTextBox(const render::core::Viewport* viewport, const AnnotationPtr& annotation,
                                          const QPointF& canvasPoint) const
{
    if (!viewport || !annotation) return false;
    const auto& corners = annotation->data.handles.textBox.worldBoundingBox;
    double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
    bool first = true;
    for (const auto& corner : {corners.topLeft, corners.topRight, corners.bottomLeft, corners.bottomRight}) {
        const std::optional<QPointF> canvas = viewport->worldToCanvas(corner);
        if (!canvas) return false;
        // The first corner seeds all four bounds; each later corner only widens them.
        left = first ? canvas->x() : std::min(left, canvas->x());
        right = first ? canvas->x() : std::max(right, canvas->x());
        top = first ? canvas->y() : std::min(top, canvas->y());
        bottom = first ? canvas->y() : std::max(bottom, canvas->y());
        first = false;
    }
    // A box less than one canvas pixel wide or high never catches a press, for example one whose
    // four corners coincide.
    if (right - left < 1.0 || bottom - top < 1.0) return false;
    // The edges count as inside.
    return canvasPoint.x() >= left && canvasPoint.x() <= right && canvasPoint.y() >= top && canvasPoint.y() <= bottom;
}

} // namespace render::tools
