/*
 * Sorts a series' image ids along the first image's slice normal and derives the origin and mean
 * slice spacing a volume needs. Every id's imagePlaneModule is read from the shared DICOM
 * metadata; any missing or short vector stops the whole call with std::runtime_error through fail.
 * The normal comes only from the first id in the given order. Each position is projected onto it,
 * the ids are ordered by that projection, and the spacing is the span between the outermost slices
 * divided by the number of gaps.
 */
#include "render/core/utilities/SortImageIds.h"

#include "data/dicom/MetaData.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace render::core::utilities {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toUtf8().toStdString());
}

data::dicom::ImagePlaneModuleMetadata planeOf(const QString& imageId)
{
    auto plane = data::dicom::getImagePlaneModuleMetadata(data::dicom::MetaData::instance(), imageId);
    if (!plane) fail(QStringLiteral("sortImageIdsAndGetSpacing: 缺失 imagePlaneModule %1").arg(imageId));
    return *plane;
}

// Takes the first three numbers and ignores any beyond them; a null or shorter list fails with the
// field's name in the message.
std::vector<double> vector3(const data::dicom::OptionalNumbers& values, const char* name)
{
    if (!values || values->size() < 3) {
        fail(QStringLiteral("sortImageIdsAndGetSpacing: 缺失 %1").arg(QLatin1String(name)));
    }
    return {(*values)[0], (*values)[1], (*values)[2]};
}

std::vector<double> positionOf(const data::dicom::ImagePlaneModuleMetadata& plane)
{
    return vector3(plane.imagePositionPatient, "imagePositionPatient");
}

// A missing, zero, negative or NaN value gives 0.0, so callers can chain fallbacks with one test
// for a positive value.
double positive(const data::dicom::OptionalNumber& value)
{
    return value && *value > 0 ? *value : 0.0;
}

} // namespace

SortedImageIds sortImageIdsAndGetSpacing(const QList<QString>& imageIds)
{
    if (imageIds.isEmpty()) fail(QStringLiteral("sortImageIdsAndGetSpacing: imageIds 不能为空"));

    const auto firstPlane = planeOf(imageIds.first());
    const std::vector<double> p0 = positionOf(firstPlane);
    const std::vector<double> r = vector3(firstPlane.rowCosines, "rowCosines");
    const std::vector<double> c = vector3(firstPlane.columnCosines, "columnCosines");

    // Row cosines × column cosines. For rows along x and columns along y this gives (0, 0, 1).
    double n[3] = {r[1] * c[2] - r[2] * c[1], r[2] * c[0] - r[0] * c[2], r[0] * c[1] - r[1] * c[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Written as !(length > 1e-6) so a NaN length fails as well as a near-zero one.
    if (!(length > 1e-6)) fail(QStringLiteral("sortImageIdsAndGetSpacing: 扫描法线无效"));
    for (double& v : n) v /= length;

    std::vector<std::pair<double, QString>> byDistance;
    byDistance.reserve(size_t(imageIds.size()));
    for (const QString& id : imageIds) {
        const std::vector<double> p = positionOf(planeOf(id));
        // Distance measured from the first given slice against the normal. A slice 5 mm further
        // along n gets −5, so sorting by larger distance first puts the lowest slice first.
        // std::sort is not stable, so slices at equal distances may come in any order.
        const double distance = (p0[0] - p[0]) * n[0] + (p0[1] - p[1]) * n[1] + (p0[2] - p[2]) * n[2];
        byDistance.emplace_back(distance, id);
    }
    std::sort(byDistance.begin(), byDistance.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });

    SortedImageIds result;
    for (const auto& entry : byDistance) result.sortedImageIds.append(entry.second);

    // The lowest slice's metadata is read again, because its origin and thickness are what the
    // volume starts from.
    const auto sortedFirstPlane = planeOf(result.sortedImageIds.first());
    const std::vector<double> origin = positionOf(sortedFirstPlane);
    std::copy(origin.begin(), origin.end(), result.origin);

    const double thickness = positive(sortedFirstPlane.sliceThickness);
    if (byDistance.size() >= 2) {
        // Mean spacing from the outermost slices only. Three slices at 0, 2.5 and 5 mm along n
        // give 5 / 2 = 2.5; uneven gaps between them are not seen here.
        const double spacing =
            std::abs(byDistance.back().first - byDistance.front().first) / double(byDistance.size() - 1);
        // When every slice lies at one position the span is 0, so slice thickness is used, then 1
        // mm.
        result.zSpacing = spacing > 0 ? spacing : (thickness > 0 ? thickness : 1.0);
    } else {
        // With a single slice there is no span: the fallback goes slice thickness, then column
        // pixel spacing, then row pixel spacing, then 1 mm.
        double fallback = thickness;
        if (!(fallback > 0)) fallback = positive(sortedFirstPlane.columnPixelSpacing);
        if (!(fallback > 0)) fallback = positive(sortedFirstPlane.rowPixelSpacing);
        result.zSpacing = fallback > 0 ? fallback : 1.0;
    }
    return result;
}

} // namespace render::core::utilities
