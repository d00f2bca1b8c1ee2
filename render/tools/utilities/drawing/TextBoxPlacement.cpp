/*
 * Picks a first position for an annotation's text box. The box, padded by 25 px on every side,
 * goes right of the anchor points if it fits and otherwise to their left, vertically centred on
 * them and clamped inside the canvas. When it touches a box already registered for the viewport,
 * it is moved down past the obstructing boxes, then up. The first position is kept if neither way
 * finds room.
 */
#include "render/tools/utilities/drawing/TextBoxPlacement.h"

#include "render/tools/utilities/drawing/TextBoxMetrics.h"
#include "render/tools/utilities/drawing/TextBoxRegistry.h"

#include <algorithm>

namespace render::tools::utilities::drawing {

namespace {

constexpr double kMargin = 4.0;
constexpr double kGap = 3.0;
constexpr double kStep = 6.0;
constexpr int kMaxMoves = 30;

} // namespace

QPointF getTextBoxCoordsCanvas(const QList<QPointF>& anchorPoints, const QSizeF& canvasSize,
                               const QList<QString>& lines, const QString& viewportId)
{
    if (anchorPoints.isEmpty()) return {0.0, 0.0};
    double minX = anchorPoints.first().x();
    double maxX = minX;
    double minY = anchorPoints.first().y();
    double maxY = minY;
    for (const QPointF& point : anchorPoints) {
        minX = std::min(minX, point.x());
        maxX = std::max(maxX, point.x());
        minY = std::min(minY, point.y());
        maxY = std::max(maxY, point.y());
    }
    const double cy = (minY + maxY) / 2.0;
    const double width = canvasSize.width();
    const double height = canvasSize.height();
    // Without a usable canvas size there is nothing to clamp against, so the right edge of the
    // anchors at their vertical centre is returned.
    if (!(width > 0.0) || !(height > 0.0)) return {maxX, cy};

    // The text plus the 25 px the box is drawn away from the returned point, on every side.
    const QSizeF text = measureTextBoxSize(lines, TextBoxSizeOptions{QStringLiteral("14px"), 1.2, 0.0, 0.0});
    const double boxW = text.width() + 50.0;
    const double boxH = text.height() + 50.0;

    // For example, on an 800 px canvas with maxX 700 and boxW 150, 850 exceeds 796, so the box
    // goes left of minX.
    double x = maxX + boxW <= width - kMargin ? maxX : minX - boxW;
    x = std::max(std::min(x, width - kMargin - boxW), kMargin);
    const double y0 = std::max(std::min(cy - boxH / 2.0, height - kMargin - boxH), kMargin);

    const QList<TextBoxRect> boxes = getRegisteredTextBoxes(viewportId);
    const auto firstOverlap = [&](double y) -> const TextBoxRect* {
        for (const TextBoxRect& r : boxes) {
            // Rectangles count as overlapping when they come within kGap of each other on both
            // axes, touching edges included.
            if (x <= r.x + r.width + kGap && x + boxW >= r.x - kGap && y <= r.y + r.height + kGap
                && y + boxH >= r.y - kGap) {
                return &r;
            }
        }
        return nullptr;
    };
    const auto clampY = [&](double y) { return std::max(std::min(y, height - kMargin - boxH), kMargin); };

    if (!firstOverlap(y0)) return {x, y0};

    // Moves y past the overlapping boxes one way; false when it leaves the canvas.
    const auto search = [&](bool downward, double& y) {
        y = y0;
        for (int move = 0; move < kMaxMoves; ++move) {
            const TextBoxRect* hit = firstOverlap(y);
            if (!hit) return true;
            y = downward ? hit->y + hit->height + kStep : hit->y - boxH - kStep;
            if (downward ? y + boxH > height - kMargin : y < kMargin) return false;
        }
        // After kMaxMoves the search stops and still reports success, so the callers check for an
        // overlap again.
        return true;
    };
    double y = y0;
    if (search(true, y) && !firstOverlap(y)) return {x, clampY(y)};
    if (search(false, y) && !firstOverlap(y)) return {x, clampY(y)};
    return {x, y0};
}

} // namespace render::tools::utilities::drawing
