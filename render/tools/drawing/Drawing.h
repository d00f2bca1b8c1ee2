#pragma once

#include "render/tools/drawing/DrawingOptions.h"
#include "render/tools/utilities/drawing/TextBoxRegistry.h"

#include <QList>
#include <QPointF>
#include <QString>

namespace render::core {
class Viewport;
}

// Tool graphics over a viewport: each function turns canvas geometry and loose style values
// into upserts of the viewport's overlay items, keyed by ids built from the annotation UID and
// the primitive's UID. A null viewport, an empty annotation UID or too little geometry draws
// nothing. GUI thread only.
namespace render::tools::drawing {

using utilities::drawing::TextBoxRect;

// Item "<annotation>-line-<line>" unless idOverride is given.
void drawLine(render::core::Viewport* viewport, const QString& annotationUID, const QString& lineUID,
              const QPointF& start, const QPointF& end, const DrawLineOptions& options = {},
              const QString& idOverride = QString());
// Item "<annotation>-polyline-<polyline>" unless idOverride is given; needs two points.
void drawPolyline(render::core::Viewport* viewport, const QString& annotationUID, const QString& polylineUID,
                  const QList<QPointF>& points, const DrawPolylineOptions& options = {},
                  const QString& idOverride = QString());
// A closed polyline of 96 points; nothing for a radius that is not positive.
void drawCircle(render::core::Viewport* viewport, const QString& annotationUID, const QString& circleUID,
                const QPointF& center, double radius, const DrawPolylineOptions& options = {},
                const QString& idOverride = QString());
// Points 0 and 1 give the vertical extent, 2 and 3 the horizontal; 96 points, closed.
void drawEllipse(render::core::Viewport* viewport, const QString& annotationUID, const QString& ellipseUID,
                 const QList<QPointF>& points, const DrawPolylineOptions& options = {},
                 const QString& idOverride = QString());
// Four corners given row by row, walked around as 0, 1, 3, 2, closed.
void drawRect(render::core::Viewport* viewport, const QString& annotationUID, const QString& rectangleUID,
              const QList<QPointF>& points, const DrawPolylineOptions& options = {},
              const QString& idOverride = QString());
// Shaft "<annotation>-arrow-<arrow>-line" (or idOverride) and head "<annotation>-arrow-<arrow>-head"
// at `end`, two wings 0.55 rad off the shaft.
void drawArrow(render::core::Viewport* viewport, const QString& annotationUID, const QString& arrowUID,
               const QPointF& start, const QPointF& end, const DrawArrowOptions& options = {},
               const QString& idOverride = QString());
// Item "<annotation>-handle-hg-<group>-index-<index>".
void drawHandle(render::core::Viewport* viewport, const QString& annotationUID, const QString& handleGroupUID,
                const QPointF& point, const DrawHandleOptions& options, int index);
void drawHandles(render::core::Viewport* viewport, const QString& annotationUID, const QString& handleGroupUID,
                 const QList<QPointF>& points, const DrawHandleOptions& options = {});
// Item "<annotation>-text-<textBox>"; registers and returns the box. The box is computed and
// returned even when nothing can be drawn.
TextBoxRect drawTextBox(render::core::Viewport* viewport, const QString& annotationUID, const QString& textBoxUID,
                        const QList<QString>& lines, const QPointF& position, const DrawTextBoxOptions& options = {});
// Item "<annotation>-link-<textBox>": from the anchor nearest to `position` to the nearest edge
// midpoint of the box; dashed "2,3" unless the options carry a dash.
void drawLink(render::core::Viewport* viewport, const QString& annotationUID, const QString& textBoxUID,
              const QList<QPointF>& anchorPoints, const QPointF& position, const TextBoxRect& box,
              const DrawLineOptions& options = {});
TextBoxRect drawLinkedTextBox(render::core::Viewport* viewport, const QString& annotationUID,
                              const QString& textBoxUID, const QList<QString>& lines, const QPointF& position,
                              const QList<QPointF>& anchorPoints, const DrawLinkedTextBoxOptions& options = {});

} // namespace render::tools::drawing
