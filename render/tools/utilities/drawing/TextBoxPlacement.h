#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

namespace render::tools::utilities::drawing {

// Where to put an annotation's text box the first time it is drawn: beside its anchor points,
// inside the canvas (4 px margin), and clear of the boxes registered for the viewport in this
// render pass. The box itself starts 25 px right of and below the returned point.
QPointF getTextBoxCoordsCanvas(const QList<QPointF>& anchorPoints, const QSizeF& canvasSize,
                               const QList<QString>& lines, const QString& viewportId);

} // namespace render::tools::utilities::drawing
