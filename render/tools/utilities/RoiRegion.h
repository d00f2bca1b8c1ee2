#pragma once

#include "render/tools/drawing/DrawingOptions.h"
#include "render/tools/utilities/RoiPixelStats.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QVariant>

#include <optional>

namespace render::core {
class Viewport;
struct IImageData;
} // namespace render::core

namespace render::tools::stateManagement {
struct Annotation;
} // namespace render::tools::stateManagement

namespace render::tools::utilities {

// Shared region work of the circle, rectangle and ellipse ROI tools. Regions are tested in the
// viewport's own plane: a voxel's centre is taken to the canvas and tested there, so the
// answer does not depend on how the view is turned against the image axes.

// The clamped index box spanned by canvas points (each taken to world and then to index
// space); empty when a conversion fails or the box lies outside the image.
std::optional<RoiIndexBounds> boundsOfCanvasPoints(const render::core::Viewport& viewport,
                                                   const render::core::IImageData& image,
                                                   const QList<QPointF>& canvasPoints);
// Inside the screen-aligned ellipse with the canvas centre and semi-axes; a semi-axis of at
// most 1e-6 constrains nothing along its screen axis.
RoiInsideTest canvasEllipseTest(const render::core::Viewport& viewport, const render::core::IImageData& image,
                                QPointF centre, double radiusX, double radiusY);
// Inside the screen-aligned rectangle between two canvas corners, bounds included.
RoiInsideTest canvasRectangleTest(const render::core::Viewport& viewport, const render::core::IImageData& image,
                                  QPointF corner1, QPointF corner2);
// Computes the pixel statistics over the box with the test and writes them into the map.
void addRoiPixelStats(QMap<QString, QVariant>& map, const render::core::IImageData& image,
                      const std::optional<RoiIndexBounds>& bounds, const RoiInsideTest& isInside);
// "Mean", "Max", "Min" and "Std Dev" lines when the map holds statistics, else none.
QList<QString> roiStatisticsLines(const QMap<QString, QVariant>& map);
// Keeps the map as the annotation's statistics for the view and marks it computed; returns
// the "Area" line of the map's "area" and "areaUnit", then roiStatisticsLines.
QList<QString> cacheAreaStatistics(stateManagement::Annotation& annotation, const QString& viewReference,
                                   const QMap<QString, QVariant>& map);
// The opaque outline of an ROI: open for a circle, rectangle or ellipse (their shapes close
// themselves), closed for a finished spline.
render::tools::drawing::DrawPolylineOptions roiOutlineOptions(const QVariant& color, const QVariant& width,
                                                            const QVariant& lineDash, bool closed = false);
// The style's line width plus one (2 when it is no number), for a shape being edited.
QVariant emphasizedLineWidth(const QVariant& lineWidth);

} // namespace render::tools::utilities
