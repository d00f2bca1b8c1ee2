/*
 * Places a text box offset from a position, draws it on the viewport and can link it back to the
 * annotation with a dashed line. drawTextBox measures the lines with the text-box metrics utility
 * and builds the box rectangle first. It returns that rectangle even when nothing can be drawn,
 * then upserts a text actor and registers the box under the viewport's id. drawLink joins the
 * anchor nearest the position to the nearest edge midpoint of that box, and drawLinkedTextBox runs
 * the two in that order.
 */
#include "render/core/Viewport.h"
#include "render/tools/drawing/Drawing.h"
#include "render/tools/drawing/StyleValues.h"
#include "render/tools/utilities/drawing/TextBoxMetrics.h"


namespace render::tools::drawing {

namespace {

// Padding is applied only for a framed box. kBackgroundOpacity is the framed background's opacity.
constexpr double kDefaultOffset = 25.0;
constexpr double kPaddingX = 4.0;
constexpr double kPaddingY = 3.0;
constexpr double kBackgroundOpacity = 0.6;

// Squared distance is enough for comparing and needs no square root.
double squaredDistance(const QPointF& a, const QPointF& b)
{
    const QPointF d = a - b;
    return d.x() * d.x() + d.y() * d.y();
}

// The earliest point among the nearest ones.
QPointF nearestPoint(const QList<QPointF>& candidates, const QPointF& to)
{
    // Callers pass a non-empty list: drawLink checks anchorPoints first, and midpoints always has
    // four entries. The strict < below keeps the earlier point on a tie.
    QPointF best = candidates.first();
    double bestDistance = squaredDistance(best, to);
    for (qsizetype i = 1; i < candidates.size(); ++i) {
        const double distance = squaredDistance(candidates[i], to);
        if (distance < bestDistance) {
            best = candidates[i];
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

TextBoxRect drawTextBox(render::core::Viewport* viewport, const QString& annotationUID, const QString& textBoxUID,
                        const QList<QString>& lines, const QPointF& position, const DrawTextBoxOptions& options)
{
    namespace text = utilities::drawing;
    const double offset = text::textBoxDoubleValue(options.offset, kDefaultOffset);
    const double margin = text::textBoxDoubleValue(options.margin, 0.0);
    // A blank background text, which includes an unset QVariant, turns off background, border and
    // padding together.
    const bool framed = !options.background.toString().trimmed().isEmpty();

    text::TextBoxSizeOptions sizeOptions;
    sizeOptions.fontSize = options.fontSize;
    sizeOptions.lineHeight = options.lineHeight;
    sizeOptions.paddingX = framed ? kPaddingX : 0.0;
    sizeOptions.paddingY = framed ? kPaddingY : 0.0;
    const text::TextBoxMetrics metrics = text::measureTextBoxMetrics(lines, sizeOptions);

    // For example, position (100,50), offset 25, margin 2 and metrics 80×30 give a box at (125,75)
    // of size 84×34.
    const TextBoxRect box{position.x() + offset, position.y() + offset, metrics.width + 2.0 * margin,
                          metrics.height + 2.0 * margin};
    // This guard comes after the box is computed, so the layout is returned even when nothing is
    // drawn. Empty lines also draw nothing.
    if (!viewport || annotationUID.isEmpty() || lines.isEmpty()) return box;

    const Rgb color = styleColor(options.color, kYellow);
    // Resolved even for an unframed box, where backgroundOpacity 0 hides it.
    const Rgb background = styleColor(options.background, kBlack);
    render::core::Viewport::AnnotationTextActorStyle style;
    style.red = color[0];
    style.green = color[1];
    style.blue = color[2];
    style.backgroundRed = background[0];
    style.backgroundGreen = background[1];
    style.backgroundBlue = background[2];
    style.fontPointSize = text::textBoxFontSize(options.fontSize, text::kDefaultTextBoxFontSize);
    style.lineSpacing = text::textBoxDoubleValue(options.lineHeight, text::kDefaultTextBoxLineHeight);
    style.textOpacity = 1.0;
    style.drawBackground = framed;
    style.drawBorder = framed;
    style.backgroundOpacity = framed ? kBackgroundOpacity : 0.0;
    // The text starts inside the margin, shifted further by the offset the metrics report.
    const QPointF origin(box.x + margin + metrics.textOffsetX, box.y + margin + metrics.textOffsetY);
    viewport->upsertTextAnnotationActor(QStringLiteral("%1-text-%2").arg(annotationUID, textBoxUID), origin, lines,
                                        style);
    // Registered only after the upsert, keyed by the viewport's id.
    text::registerTextBox(viewport->id(), box);
    return box;
}

void drawLink(render::core::Viewport* viewport, const QString& annotationUID, const QString& textBoxUID,
              const QList<QPointF>& anchorPoints, const QPointF& position, const TextBoxRect& box,
              const DrawLineOptions& options)
{
    // With no anchors, the link starts at the position itself.
    const QPointF start = anchorPoints.isEmpty() ? position : nearestPoint(anchorPoints, position);
    const QList<QPointF> midpoints{
        QPointF(box.x + box.width / 2.0, box.y),                // top
        QPointF(box.x, box.y + box.height / 2.0),               // left
        QPointF(box.x + box.width / 2.0, box.y + box.height),   // bottom
        QPointF(box.x + box.width, box.y + box.height / 2.0),   // right
    };
    // On equal distances the earlier midpoint wins, in top, left, bottom, right order.
    const QPointF end = nearestPoint(midpoints, start);
    DrawLineOptions link = options;
    // An unset or empty dash becomes "2,3", so the link line is always dashed.
    if (!link.lineDash.isValid() || link.lineDash.toString().isEmpty()) link.lineDash = QStringLiteral("2,3");
    // The override makes the item "<annotation>-link-<textBox>", kept apart from a drawLine item
    // with the same UID.
    drawLine(viewport, annotationUID, textBoxUID, start, end, link, QStringLiteral("%1-link-%2").arg(annotationUID, textBoxUID));
}

TextBoxRect drawLinkedTextBox(render::core::Viewport* viewport, const QString& annotationUID,
                              const QString& textBoxUID, const QList<QString>& lines, const QPointF& position,
                              const QList<QPointF>& anchorPoints, const DrawLinkedTextBoxOptions& options)
{
    const TextBoxRect box = drawTextBox(viewport, annotationUID, textBoxUID, lines, position, options);
    drawLink(viewport, annotationUID, textBoxUID, anchorPoints, position, box, options.linkLine);
    return box;
}

} // namespace render::tools::drawing
