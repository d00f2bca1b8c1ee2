#include "render/core/utilities/SliceGeometry.h"

#include "data/dicom/MetaData.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace render::core::utilities {

namespace {

// Distances below this (mm) are taken for float noise in the stored positions.
constexpr double kSamePositionMm = 1e-3;
// Sine of the largest tilt between slice planes taken for noise in the stored cosines (about
// 0.06 degrees: 0.25 mm across a 250 mm field).
constexpr double kParallelSine = 1e-3;

using Vector = std::array<double, 3>;

[[noreturn]] void failGeometry(const QString& message)
{
    throw std::runtime_error(message.toUtf8().toStdString());
}

Vector geometryVector(const data::dicom::OptionalNumbers& values, const char* name)
{
    if (!values || values->size() < 3) {
        failGeometry(QStringLiteral("findSliceGeometryProblem: 缺失 %1").arg(QLatin1String(name)));
    }
    return {(*values)[0], (*values)[1], (*values)[2]};
}

Vector cross(const Vector& a, const Vector& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const Vector& a, const Vector& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double norm(const Vector& v)
{
    return std::sqrt(dot(v, v));
}

struct SlicePlane {
    Vector position;
    Vector normal; // unit length
};

SlicePlane slicePlaneOf(const QString& imageId)
{
    const auto plane = data::dicom::getImagePlaneModuleMetadata(data::dicom::MetaData::instance(), imageId);
    if (!plane) failGeometry(QStringLiteral("findSliceGeometryProblem: 缺失 imagePlaneModule %1").arg(imageId));
    Vector normal = cross(geometryVector(plane->rowCosines, "rowCosines"),
                          geometryVector(plane->columnCosines, "columnCosines"));
    const double length = norm(normal);
    if (!(length > 1e-6)) failGeometry(QStringLiteral("findSliceGeometryProblem: 扫描法线无效"));
    for (double& v : normal) v /= length;
    return {geometryVector(plane->imagePositionPatient, "imagePositionPatient"), normal};
}

} // namespace

std::optional<SliceGeometryProblem> findSliceGeometryProblem(const QList<QString>& imageIds)
{
    if (imageIds.size() < 3) return std::nullopt;
    std::vector<SlicePlane> planes;
    planes.reserve(size_t(imageIds.size()));
    for (const QString& id : imageIds) planes.push_back(slicePlaneOf(id));
    const Vector& n = planes.front().normal;

    // The slice tilted most against the first one.
    size_t mostTilted = 0;
    double largestSine = 0.0;
    for (size_t i = 1; i < planes.size(); ++i) {
        const double sine = norm(cross(n, planes[i].normal));
        if (sine > largestSine) {
            largestSine = sine;
            mostTilted = i;
        }
    }
    if (largestSine > kParallelSine) {
        SliceGeometryProblem problem;
        problem.kind = SliceGeometryProblem::Kind::NotParallel;
        problem.tilted = {0, int(mostTilted)};
        const double cosine = std::clamp(std::abs(dot(n, planes[mostTilted].normal)), 0.0, 1.0);
        problem.tiltDegrees = std::atan2(std::min(largestSine, 1.0), cosine) * 180.0 / std::numbers::pi;
        return problem;
    }

    // Positions along the normal, lowest first.
    std::vector<int> order(planes.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<double> along(planes.size());
    for (size_t i = 0; i < planes.size(); ++i) along[i] = dot(planes[i].position, n);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return along[size_t(a)] < along[size_t(b)]; });

    size_t widest = 0;
    size_t narrowest = 0;
    std::vector<double> distances(order.size() - 1);
    for (size_t k = 0; k + 1 < order.size(); ++k) {
        distances[k] = along[size_t(order[k + 1])] - along[size_t(order[k])];
        if (distances[k] > distances[widest]) widest = k;
        if (distances[k] < distances[narrowest]) narrowest = k;
    }
    const double spread = distances[widest] - distances[narrowest];
    if (spread <= std::max(kSliceSpacingTolerance * distances[widest], kSamePositionMm)) return std::nullopt;

    SliceGeometryProblem problem;
    problem.kind = SliceGeometryProblem::Kind::UnevenSpacing;
    problem.widest = {order[widest], order[widest + 1]};
    problem.widestDistance = distances[widest];
    problem.narrowest = {order[narrowest], order[narrowest + 1]};
    problem.narrowestDistance = distances[narrowest];
    return problem;
}

} // namespace render::core::utilities
