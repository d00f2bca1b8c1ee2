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
// Sine of the largest angle between slice directions taken for noise in the stored cosines
// (about 0.06 degrees: 0.25 mm across a 250 mm field).
constexpr double kParallelSine = 1e-3;
// Largest difference (in units of the step) between a written coordinate and a multiple of the
// step it was rounded to: the error of reading the decimal into a double.
constexpr double kWrittenStepNoise = 1e-6;
// Slices whose pairs give the slope of a line through the slice positions.
constexpr size_t kLineFitSamples = 64;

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

Vector minus(const Vector& a, const Vector& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

Vector unit(const Vector& v)
{
    const double length = norm(v);
    return {v[0] / length, v[1] / length, v[2] / length};
}

double degreesBetween(const Vector& a, const Vector& b)
{
    return std::atan2(norm(cross(a, b)), dot(a, b)) * 180.0 / std::numbers::pi;
}

struct SlicePlane {
    Vector position;
    Vector row;    // unit length
    Vector column; // unit length
    Vector normal; // unit length
    double thickness = 0.0;
};

SlicePlane slicePlaneOf(const QString& imageId)
{
    const auto plane = data::dicom::getImagePlaneModuleMetadata(data::dicom::MetaData::instance(), imageId);
    if (!plane) failGeometry(QStringLiteral("findSliceGeometryProblem: 缺失 imagePlaneModule %1").arg(imageId));
    const Vector row = geometryVector(plane->rowCosines, "rowCosines");
    const Vector column = geometryVector(plane->columnCosines, "columnCosines");
    const Vector normal = cross(row, column);
    if (!(norm(normal) > 1e-6)) failGeometry(QStringLiteral("findSliceGeometryProblem: 扫描法线无效"));
    const double thickness = plane->sliceThickness && *plane->sliceThickness > 0 ? *plane->sliceThickness : 0.0;
    return {geometryVector(plane->imagePositionPatient, "imagePositionPatient"), unit(row), unit(column), unit(normal),
            thickness};
}

// The slice whose rows and columns point most differently from the first slice's, when one does.
std::optional<SliceGeometryProblem> findOrientationProblem(const std::vector<SlicePlane>& planes)
{
    const SlicePlane& first = planes.front();
    size_t mostTilted = 0;
    double largestSine = 0.0;
    for (size_t i = 1; i < planes.size(); ++i) {
        const double sine = norm(cross(first.normal, planes[i].normal));
        if (sine > largestSine) {
            largestSine = sine;
            mostTilted = i;
        }
    }
    SliceGeometryProblem problem;
    if (largestSine > kParallelSine) {
        problem.kind = SliceGeometryProblem::Kind::NotParallel;
        problem.tilted = {0, int(mostTilted)};
        const double cosine = std::clamp(std::abs(dot(first.normal, planes[mostTilted].normal)), 0.0, 1.0);
        problem.tiltDegrees = std::atan2(std::min(largestSine, 1.0), cosine) * 180.0 / std::numbers::pi;
        return problem;
    }
    // Parallel planes: a reversed normal mirrors the slice along the stack, a turn in the plane
    // shows in the rows.
    problem.kind = SliceGeometryProblem::Kind::Turned;
    for (size_t i = 1; i < planes.size(); ++i) {
        if (dot(first.normal, planes[i].normal) < 0) {
            problem.tilted = {0, int(i)};
            problem.tiltDegrees = 180.0;
            problem.mirrored = true;
            return problem;
        }
    }
    size_t mostTurned = 0;
    double largestTurn = 0.0;
    for (size_t i = 1; i < planes.size(); ++i) {
        const double turn = degreesBetween(first.row, planes[i].row);
        if (turn > largestTurn) {
            largestTurn = turn;
            mostTurned = i;
        }
    }
    if (largestTurn <= std::asin(kParallelSine) * 180.0 / std::numbers::pi) return std::nullopt;
    problem.tilted = {0, int(mostTurned)};
    problem.tiltDegrees = largestTurn;
    return problem;
}

double medianOf(std::vector<double> values)
{
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Why parallel slices lie to the side of their places: `along` and `sideways` are each
// slice's distance from the lowest slice along the normal and its offset in the plane (row,
// column), lowest first; `order` maps them to the given indices.
SliceGeometryProblem sidewaysProblem(const std::vector<int>& order, const std::vector<double>& along,
                                     const std::vector<std::array<double, 2>>& sideways, double tolerance)
{
    const size_t count = order.size();
    const auto farthestFrom = [&](const auto& lineAt) {
        size_t farthest = 0;
        double distance = -1.0;
        for (size_t k = 0; k < count; ++k) {
            const std::array<double, 2> at = lineAt(along[k]);
            const double d = std::hypot(sideways[k][0] - at[0], sideways[k][1] - at[1]);
            if (d > distance) {
                distance = d;
                farthest = k;
            }
        }
        SliceGeometryProblem problem;
        problem.kind = SliceGeometryProblem::Kind::OffLine;
        problem.offLine = order[farthest];
        problem.offLineDistance = distance;
        return problem;
    };

    // Most slices on one line along the normal: the slices off it are named.
    std::vector<double> rows(count), columns(count);
    for (size_t k = 0; k < count; ++k) {
        rows[k] = sideways[k][0];
        columns[k] = sideways[k][1];
    }
    const std::array<double, 2> middle{medianOf(rows), medianOf(columns)};
    size_t onLine = 0;
    for (size_t k = 0; k < count; ++k) {
        if (std::hypot(sideways[k][0] - middle[0], sideways[k][1] - middle[1]) <= tolerance) ++onLine;
    }
    if (2 * onLine > count) return farthestFrom([&](double) { return middle; });

    // Otherwise a line at an angle to the normal: its slope is the median over pairs of slices
    // spread through the stack, so that a slice off it does not bend it.
    std::vector<size_t> samples;
    for (size_t s = 0; s < std::min(count, kLineFitSamples); ++s) {
        samples.push_back(count <= kLineFitSamples ? s : s * (count - 1) / (kLineFitSamples - 1));
    }
    std::vector<double> rowSlopes, columnSlopes;
    for (size_t a = 0; a < samples.size(); ++a) {
        for (size_t b = a + 1; b < samples.size(); ++b) {
            const double run = along[samples[b]] - along[samples[a]];
            if (!(run > kSamePositionMm)) continue;
            rowSlopes.push_back((sideways[samples[b]][0] - sideways[samples[a]][0]) / run);
            columnSlopes.push_back((sideways[samples[b]][1] - sideways[samples[a]][1]) / run);
        }
    }
    const std::array<double, 2> slope =
        rowSlopes.empty() ? std::array<double, 2>{0.0, 0.0}
                          : std::array<double, 2>{medianOf(rowSlopes), medianOf(columnSlopes)};
    for (size_t k = 0; k < count; ++k) {
        rows[k] = sideways[k][0] - slope[0] * along[k];
        columns[k] = sideways[k][1] - slope[1] * along[k];
    }
    const std::array<double, 2> start{medianOf(rows), medianOf(columns)};
    const auto tiltedLine = [&](double at) {
        return std::array<double, 2>{start[0] + slope[0] * at, start[1] + slope[1] * at};
    };
    SliceGeometryProblem problem = farthestFrom(tiltedLine);
    if (problem.offLineDistance > tolerance) return problem;
    problem = SliceGeometryProblem();
    problem.kind = SliceGeometryProblem::Kind::GantryTilt;
    problem.tiltDegrees = std::atan(std::hypot(slope[0], slope[1])) * 180.0 / std::numbers::pi;
    return problem;
}

// The neighbours farthest apart and closest together along the normal.
SliceGeometryProblem spacingProblem(const std::vector<int>& order, const std::vector<double>& along)
{
    size_t widest = 0;
    size_t narrowest = 0;
    std::vector<double> distances(order.size() - 1);
    for (size_t k = 0; k + 1 < order.size(); ++k) {
        distances[k] = along[k + 1] - along[k];
        if (distances[k] > distances[widest]) widest = k;
        if (distances[k] < distances[narrowest]) narrowest = k;
    }
    SliceGeometryProblem problem;
    problem.kind = SliceGeometryProblem::Kind::UnevenSpacing;
    problem.widest = {order[widest], order[widest + 1]};
    problem.widestDistance = distances[widest];
    problem.narrowest = {order[narrowest], order[narrowest + 1]};
    problem.narrowestDistance = distances[narrowest];
    return problem;
}

// The grid fitted to slices sorted along the normal: `along` and `sideways` are each slice's
// distance from the lowest slice along the normal and its offset in the plane (row, column).
// Least squares: along = start + k * step for the k-th slice, sideways = the mean offset.
struct GridFit {
    double start = 0.0;
    double step = 0.0;
    std::array<double, 2> sideways{0.0, 0.0};
};

GridFit fitGrid(const std::vector<double>& along, const std::vector<std::array<double, 2>>& sideways)
{
    const size_t count = along.size();
    GridFit fit;
    double meanAlong = 0.0;
    for (size_t k = 0; k < count; ++k) {
        meanAlong += along[k];
        fit.sideways[0] += sideways[k][0];
        fit.sideways[1] += sideways[k][1];
    }
    meanAlong /= double(count);
    fit.sideways[0] /= double(count);
    fit.sideways[1] /= double(count);
    // Indices centred on their mean, so that neither sum grows with the distance from the lowest
    // slice.
    const double meanIndex = double(count - 1) / 2.0;
    double products = 0.0;
    double squares = 0.0;
    for (size_t k = 0; k < count; ++k) {
        const double index = double(k) - meanIndex;
        products += index * (along[k] - meanAlong);
        squares += index * index;
    }
    fit.step = squares > 0 ? products / squares : 0.0;
    fit.start = meanAlong - fit.step * meanIndex;
    return fit;
}

// Half the step every coordinate of every position was written to, 0.1 or 0.01 mm; 0 when
// they were written finer or not rounded.
double writtenRounding(const std::vector<SlicePlane>& planes)
{
    for (const double perMm : {10.0, 100.0}) {
        const bool rounded = std::all_of(planes.begin(), planes.end(), [&](const SlicePlane& plane) {
            return std::all_of(plane.position.begin(), plane.position.end(), [&](double v) {
                return std::abs(v * perMm - std::round(v * perMm)) <= kWrittenStepNoise;
            });
        });
        if (rounded) return 0.5 / perMm;
    }
    return 0.0;
}

// Distance from a slice's place to the nearest position that is written as the slice's own:
// `miss` is the place less the written position, per coordinate of patient space.
double missBeyondRounding(const Vector& miss, double rounding)
{
    double sum = 0.0;
    for (const double v : miss) {
        const double beyond = std::max(std::abs(v) - rounding, 0.0);
        sum += beyond * beyond;
    }
    return std::sqrt(sum);
}

} // namespace

SliceGeometry checkSliceGeometry(const QList<QString>& imageIds)
{
    if (imageIds.size() < 2) return {};
    std::vector<SlicePlane> planes;
    planes.reserve(size_t(imageIds.size()));
    for (const QString& id : imageIds) planes.push_back(slicePlaneOf(id));
    if (auto problem = findOrientationProblem(planes)) return {problem, std::nullopt};

    // Sorted along the first slice's normal, measured from the lowest slice in its directions,
    // which are the volume's.
    const Vector& n = planes.front().normal;
    std::vector<int> order(planes.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<double> sortKey(planes.size());
    for (size_t i = 0; i < planes.size(); ++i) sortKey[i] = dot(planes[i].position, n);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return sortKey[size_t(a)] < sortKey[size_t(b)]; });
    const SlicePlane& lowest = planes[size_t(order.front())];
    const size_t count = order.size();

    // Every slice at one position: frames of one place, stacked at the fallback spacing.
    bool onePosition = true;
    for (const SlicePlane& plane : planes) {
        onePosition = onePosition && norm(minus(plane.position, lowest.position)) <= kSamePositionMm;
    }
    if (onePosition) return {};

    std::vector<double> along(count);
    std::vector<std::array<double, 2>> sideways(count);
    for (size_t k = 0; k < count; ++k) {
        const Vector offset = minus(planes[size_t(order[k])].position, lowest.position);
        along[k] = dot(offset, lowest.normal);
        sideways[k] = {dot(offset, lowest.row), dot(offset, lowest.column)};
    }
    GridFit fit = fitGrid(along, sideways);
    if (!(along.back() - along.front() > kSamePositionMm)) {
        // Side by side in one plane: no spacing to fit, the slices are measured against the
        // fallback spacing from the lowest slice.
        fit.step = lowest.thickness > 0 ? lowest.thickness : 1.0;
        fit.start = 0.0;
    }
    const double tolerance = kSlicePlacementTolerance * fit.step;
    const double rounding = writtenRounding(planes);

    double largestMiss = 0.0;
    double largestAlongMiss = 0.0;
    double largestSidewaysMiss = 0.0;
    for (size_t k = 0; k < count; ++k) {
        const double alongMiss = fit.start + double(k) * fit.step - along[k];
        const double rowMiss = fit.sideways[0] - sideways[k][0];
        const double columnMiss = fit.sideways[1] - sideways[k][1];
        Vector miss;
        for (size_t r = 0; r < 3; ++r) {
            miss[r] = alongMiss * lowest.normal[r] + rowMiss * lowest.row[r] + columnMiss * lowest.column[r];
        }
        largestMiss = std::max(largestMiss, missBeyondRounding(miss, rounding));
        largestAlongMiss = std::max(largestAlongMiss, std::abs(alongMiss));
        largestSidewaysMiss = std::max(largestSidewaysMiss, std::hypot(rowMiss, columnMiss));
    }
    if (largestMiss <= tolerance) {
        SliceGrid grid;
        for (size_t r = 0; r < 3; ++r) {
            grid.origin[r] = lowest.position[r] + fit.start * lowest.normal[r] + fit.sideways[0] * lowest.row[r] +
                             fit.sideways[1] * lowest.column[r];
        }
        grid.spacing = fit.step;
        return {std::nullopt, grid};
    }
    if (largestSidewaysMiss >= largestAlongMiss) {
        // A rounded position lies up to this far from where it was acquired.
        const double reach = std::sqrt(3.0) * rounding;
        return {sidewaysProblem(order, along, sideways, tolerance + reach), std::nullopt};
    }
    return {spacingProblem(order, along), std::nullopt};
}

std::optional<SliceGeometryProblem> findSliceGeometryProblem(const QList<QString>& imageIds)
{
    return checkSliceGeometry(imageIds).problem;
}

} // namespace render::core::utilities
