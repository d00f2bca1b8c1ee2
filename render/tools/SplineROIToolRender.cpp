// Drawing the spline (curve, drawing preview, stored contour) and measuring its area.

#include "render/tools/SplineROITool.h"

#include "render/core/Viewport.h"
#include "render/tools/drawing/Drawing.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/utilities/RoiPixelStats.h"
#include "render/tools/utilities/RoiRegion.h"

#include <QVariantMap>

#include <cmath>

namespace render::tools {

using stateManagement::AnnotationPtr;

namespace {

using Vec3 = std::array<double, 3>;

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double norm(const Vec3& v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Area of one canvas pixel in the image's length unit squared, and that unit: the pixel's two
// edges are taken to index space and scaled per axis as lengths are, so pixel spacing and
// calibration apply as they do for the other tools.
struct PixelArea {
    // These defaults, one square canvas pixel in "px", come back whenever any projection or lookup
    // below fails.
    double area = 1.0;
    QString unit = QStringLiteral("px");
};

PixelArea canvasPixelArea(const render::core::Viewport& viewport, const QPointF& at)
{
    PixelArea result;
    const std::optional<render::core::IImageData> image = viewport.getImageData();
    if (!image || !image->worldToIndex || !image->indexToWorld) return result;
    // The canvas point and its neighbours one pixel right and one pixel down span the pixel's two
    // edges.
    const auto w0 = viewport.canvasToWorld(at);
    const auto wx = viewport.canvasToWorld(at + QPointF(1.0, 0.0));
    const auto wy = viewport.canvasToWorld(at + QPointF(0.0, 1.0));
    if (!w0 || !wx || !wy) return result;
    const auto i0 = image->worldToIndex(*w0);
    const auto ix = image->worldToIndex(*wx);
    const auto iy = image->worldToIndex(*wy);
    if (!i0 || !ix || !iy) return result;
    const utilities::CalibratedLengthUnitsAndScale units =
        utilities::getCalibratedLengthUnitsAndScale(*image, {*i0, *ix, *iy});
    const Vec3 scale{units.scaleX, units.scaleY, units.scaleZ};
    Vec3 edgeX{};
    Vec3 edgeY{};
    for (int axis = 0; axis < 3; ++axis) {
        // Index differences of 1 with a scale of 2 on both axes give edges of 0.5 and a pixel area
        // of 0.25.
        edgeX[axis] = ((*ix)[axis] - (*i0)[axis]) / scale[axis];
        edgeY[axis] = ((*iy)[axis] - (*i0)[axis]) / scale[axis];
    }
    // The length of the cross product is the area of the parallelogram the two edges span, which
    // also holds for oblique views.
    result.area = norm(cross(edgeX, edgeY));
    result.unit = units.unit;
    return result;
}

} // namespace

void SplineROITool::storeSplineContour(render::core::Viewport* viewport, const AnnotationPtr& annotation,
                                       const QList<QPointF>& samples, bool closed) const
{
    // With a null viewport or annotation the stored contour is left as it was.
    if (!viewport || !annotation) return;
    QList<WorldPoint> polyline;
    polyline.reserve(samples.size());
    for (const QPointF& sample : samples) {
        // Samples that cannot be projected are dropped, so the polyline may hold fewer points than
        // the samples.
        if (const std::optional<WorldPoint> world = viewport->canvasToWorld(sample)) polyline.append(*world);
    }
    // The contour is rewritten on every render, so it follows the current control points in this
    // viewport.
    annotation->data.contour.polyline = polyline;
    annotation->data.contour.closed = closed;
}

void SplineROITool::renderShape(render::core::Viewport* viewport, const QString&, const AnnotationPtr& annotation,
                                const QList<QPointF>& canvasPoints, const QVariant& color, const QVariant& lineWidth,
                                const QVariant& lineDash, const QVariant&)
{
    if (!viewport || !annotation || canvasPoints.isEmpty()) return;
    // The curve counts as closed if the contour says so or the cached stats carry a true
    // "splineClosed" flag.
    const bool closed = annotation->data.contour.closed
                        || annotation->data.cachedStats.value(QStringLiteral("splineClosed")).toBool();
    QList<QPointF> samples = sampleSpline(canvasPoints, closed);
    if (samples.size() < 2 && canvasPoints.size() >= 2) samples = canvasPoints;
    storeSplineContour(viewport, annotation, samples, closed);

    const QString uid = annotation->annotationUID;
    const drawing::DrawPolylineOptions options = utilities::roiOutlineOptions(color, lineWidth, lineDash, closed);
    drawing::drawPolyline(viewport, uid, QStringLiteral("0"), samples, options, uid + QStringLiteral("-spline"));

    // The dashed preview appears only while the curve is open, has at least two control points and
    // a pointer position has been recorded.
    if (closed || canvasPoints.size() < 2 || !previewCanvasPoint_) return;
    const QList<QPointF> preview = samplePreview(canvasPoints, *previewCanvasPoint_);
    if (preview.size() <= 1) return;
    const drawing::DrawPolylineOptions previewOptions =
        utilities::roiOutlineOptions(QStringLiteral("#9EA0CA"), QStringLiteral("1"), QStringLiteral("2,2"));
    drawing::drawPolyline(viewport, uid, QStringLiteral("previewSplineChange"), preview, previewOptions,
                          uid + QStringLiteral("-spline-preview"));
}

QList<QString> SplineROITool::textLines(const AnnotationPtr& annotation, render::core::Viewport* viewport) const
{
    if (!viewport || !annotation || !configuration().calculateStats || !annotation->data.contour.closed) return {};
    // Fewer than three control points enclose no area, so there is no text.
    if (annotation->data.handles.points.size() < 3) return {};
    const auto canvasPoints = controlPointsOnCanvas(viewport, annotation);
    if (!canvasPoints) return {};
    const QList<QPointF> samples = sampleSpline(*canvasPoints, true);
    // Area in square canvas pixels of the polygon through the closed curve's samples.
    double area = polygonArea(samples);
    QString unit = QStringLiteral("px");
    if (samples.size() >= 2) {
        // The pixel area is measured once, at the first sample; for example, 400 px² at 0.25 mm²
        // per pixel gives 100 mm².
        const PixelArea pixel = canvasPixelArea(*viewport, samples.first());
        area *= pixel.area;
        unit = pixel.unit;
    }
    // The unit gets a "2" suffix, for example "mm" becomes "mm2".
    const QString areaUnit = unit + QLatin1Char('2');

    const QString viewReference = viewport->getViewReferenceId();
    // Without a view reference nothing is cached, but the text line is still returned.
    if (!viewReference.isEmpty()) {
        QVariantMap entry;
        entry.insert(QStringLiteral("value"), area);
        entry.insert(QStringLiteral("name"), QStringLiteral("area"));
        entry.insert(QStringLiteral("unit"), areaUnit);
        entry.insert(QStringLiteral("type"), QStringLiteral("Area"));
        QVariantMap stats;
        stats.insert(QStringLiteral("area"), area);
        stats.insert(QStringLiteral("areaUnit"), areaUnit);
        stats.insert(QStringLiteral("statsArray"), QVariantList{entry});
        annotation->data.cachedStats.insert(viewReference, stats);
    }
    // Cleared only after the stats have been computed; an early return above leaves the flag as it
    // was.
    annotation->invalidated = false;
    return {QStringLiteral("Area: %1 %2").arg(roundNumber(area, 2), areaUnit)};
}

} // namespace render::tools
