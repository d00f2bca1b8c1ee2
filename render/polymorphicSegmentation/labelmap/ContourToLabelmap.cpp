// Rasterising contours into a labelmap copy, and its task form.

#include "render/polymorphicSegmentation/labelmap/ContourToLabelmap.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace render::polymorphicSegmentation::labelmap {

namespace {

// A contour point projected onto the slice's two in-plane axes; u and v stay in continuous voxel
// index units.
struct PlanePoint {
    double u = 0.0;
    double v = 0.0;
};

// Even-odd test of the point (u, v) against the polygon.
bool insidePolygon(const QList<PlanePoint>& polygon, double u, double v)
{
    bool inside = false;
    const qsizetype count = polygon.size();
    // Each vertex is paired with the one before it, starting with the last and the first, so the
    // closing edge is tested even though the polygon does not repeat its first point.
    for (qsizetype current = 0, previous = count - 1; current < count; previous = current++) {
        const PlanePoint& c = polygon[current];
        const PlanePoint& p = polygon[previous];
        // An edge counts only when v falls between its endpoints' v values, one end inclusive; a
        // horizontal edge never passes because both comparisons agree.
        if ((v < c.v) != (v < p.v)) {
            // This is the u where the edge meets the line at v. Example: edge (0,0) to (4,4) at v
            // = 2 gives a crossing near 2, so a point at u = 1 toggles inside.
            const double crossing = c.u + (v - c.v) * (p.u - c.u) / (p.v - c.v + 1e-6);
            if (u < crossing) inside = !inside;
        }
    }
    return inside;
}

// Keeps the point order and drops the slice-axis coordinate.
QList<PlanePoint> project(const QList<LabelmapContourPoint>& points, int uAxis, int vAxis)
{
    QList<PlanePoint> polygon;
    polygon.reserve(points.size());
    for (const LabelmapContourPoint& point : points) polygon.append({point[uAxis], point[vAxis]});
    return polygon;
}

// The axis along which the points spread least; ties go to x over y, and to x or y over z.
int sliceAxis(const QList<LabelmapContourPoint>& points)
{
    // Needs at least one point because points[0] seeds the bounds; drawContour only calls it with
    // three or more. Example: spreads x 10, y 8, z 0 give axis 2; spreads 5, 5, 5 give axis 0.
    std::array<double, 3> low{points[0][0], points[0][1], points[0][2]};
    std::array<double, 3> high = low;
    for (const LabelmapContourPoint& point : points) {
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], point[axis]);
            high[axis] = std::max(high[axis], point[axis]);
        }
    }
    const double x = high[0] - low[0];
    const double y = high[1] - low[1];
    const double z = high[2] - low[2];
    if (z < std::min(x, y)) return 2;
    if (y < x) return 1;
    return 0;
}

// The binary search relies on owned being ascending by index. The returned pointer points into
// owned, or is nullptr when the index is absent.
const ContourOwnedVoxel* findOwned(const QList<ContourOwnedVoxel>& owned, qint64 index)
{
    const auto it = std::lower_bound(owned.cbegin(), owned.cend(), index,
                                     [](const ContourOwnedVoxel& voxel, qint64 i) { return voxel.index < i; });
    return it != owned.cend() && it->index == index ? &*it : nullptr;
}

// Draws one contour into labels; appends each written linear index to written.
void drawContour(const LabelmapContour& contour, const std::array<int, 3>& dimensions, int* labels,
                 qint64 labelCount, QList<qint64>& written)
{
    // A segment index below 1 is skipped; 0 is also the value a reset writes.
    if (contour.segmentIndex < 1 || contour.points.size() < 3) return;
    const auto finite = [](const LabelmapContourPoint& p) {
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    };
    // One non-finite coordinate drops the whole contour, because the slice and the bounds are
    // computed from every point.
    if (!std::all_of(contour.points.cbegin(), contour.points.cend(), finite)) return;
    const int axis = sliceAxis(contour.points);
    double sum = 0.0;
    for (const LabelmapContourPoint& point : contour.points) sum += point[axis];
    const double mean = sum / static_cast<double>(contour.points.size());
    // The slice is the points' mean along the slice axis, rounded and clamped into the volume.
    // Example: 3.4, 3.6 and 3.5 average 3.5 and round to 4. A contour lying off the volume lands
    // on the border slice.
    const int slice = static_cast<int>(std::clamp(std::round(mean), 0.0, double(dimensions[axis] - 1)));

    // Slice axis 0 gives u = 1 and v = 2, axis 1 gives 0 and 2, and axis 2 gives 0 and 1.
    const int uAxis = axis == 0 ? 1 : 0;
    const int vAxis = axis == 2 ? 1 : 2;
    const QList<PlanePoint> polygon = project(contour.points, uAxis, vAxis);
    QList<QList<PlanePoint>> holes;
    for (const QList<LabelmapContourPoint>& hole : contour.holes) {
        // Holes with fewer than three points or with non-finite coordinates are dropped. The rest
        // are projected on the same axes, whatever slice they lie near.
        if (hole.size() > 2 && std::all_of(hole.cbegin(), hole.cend(), finite)) holes.append(project(hole, uAxis, vAxis));
    }
    if (polygon.size() < 3) return;

    double minU = polygon[0].u, maxU = minU, minV = polygon[0].v, maxV = minV;
    for (const PlanePoint& point : polygon) {
        minU = std::min(minU, point.u);
        maxU = std::max(maxU, point.u);
        minV = std::min(minV, point.v);
        maxV = std::max(maxV, point.v);
    }
    // Bounds as doubles first, so points far outside the volume cannot overflow an int.
    const double uLow = std::max(std::floor(minU), 0.0);
    const double uHigh = std::min(std::ceil(maxU), double(dimensions[uAxis] - 1));
    const double vLow = std::max(std::floor(minV), 0.0);
    const double vHigh = std::min(std::ceil(maxV), double(dimensions[vAxis] - 1));
    // Example: maxU = -2.3 gives uHigh = -2, which is below uLow = 0, so nothing is drawn.
    if (uLow > uHigh || vLow > vHigh) return;
    const int uStart = static_cast<int>(uLow), uEnd = static_cast<int>(uHigh);
    const int vStart = static_cast<int>(vLow), vEnd = static_cast<int>(vHigh);

    std::array<qint64, 3> voxel{0, 0, 0};
    // The slice coordinate stays fixed; the loops fill in the two in-plane coordinates.
    voxel[axis] = slice;
    for (int v = vStart; v <= vEnd; ++v) {
        for (int u = uStart; u <= uEnd; ++u) {
            // Each voxel is tested at the point half a voxel past its index on both axes. It is
            // drawn when that point is inside the outer polygon and inside none of the holes.
            const double testU = u + 0.5;
            const double testV = v + 0.5;
            if (!insidePolygon(polygon, testU, testV)) continue;
            const bool inHole = std::any_of(holes.cbegin(), holes.cend(), [&](const QList<PlanePoint>& hole) {
                return insidePolygon(hole, testU, testV);
            });
            if (inHole) continue;
            voxel[uAxis] = u;
            voxel[vAxis] = v;
            // The linear index puts x fastest. Example: dimensions 4×3×2 and voxel (1,2,1) give 1
            // + 4·(2 + 3·1) = 21.
            const qint64 index = voxel[0] + dimensions[0] * (voxel[1] + dimensions[1] * voxel[2]);
            if (index < 0 || index >= labelCount) continue;
            labels[index] = contour.segmentIndex;
            // Overlapping contours append the same index again; the caller removes the duplicates.
            written.append(index);
        }
    }
}

} // namespace

ConvertContourToLabelmapResult convertContourToLabelmap(const ConvertContourToLabelmapInput& input)
{
    ConvertContourToLabelmapResult result;
    const std::array<int, 3>& dimensions = input.dimensions;
    if (input.segmentationId.isEmpty() || dimensions[0] <= 0 || dimensions[1] <= 0 || dimensions[2] <= 0 ||
        input.scalarData.isEmpty() || input.contours.isEmpty()) {
        // A refused input returns the default result: scalarData empty, modified false and
        // dimensions zero.
        return result;
    }
    const qint64 count = qint64(dimensions[0]) * dimensions[1] * dimensions[2];
    if (count != input.scalarData.size()) return result;
    result.dimensions = dimensions;
    result.scalarData = input.scalarData;

    const int* before = input.scalarData.constData();
    // data() detaches result.scalarData from the input's shared storage, so `before` keeps reading
    // the snapshot while `labels` is written.
    int* labels = result.scalarData.data();
    // Collects the voxels the reset cleared, so that ones cleared and not redrawn still reach
    // changedVoxels.
    QList<qint64> touched;

    // Clear only what earlier conversions drew and nobody has changed since.
    if (input.options.resetLabelmap) {
        for (const ContourOwnedVoxel& owned : input.ownedVoxels) {
            // A voxel no longer holding its owned value was changed by something else, and it
            // stays as it is.
            if (owned.index < 0 || owned.index >= count || labels[owned.index] != owned.value) continue;
            labels[owned.index] = 0;
            touched.append(owned.index);
        }
    }

    QList<qint64> written;
    // Contours are drawn in input order, so a later contour overwrites an earlier one where they
    // overlap.
    for (const LabelmapContour& contour : input.contours) drawContour(contour, dimensions, labels, count, written);

    // Counted before deduplication, so a voxel drawn by two contours counts twice; the total is
    // capped at the int maximum.
    result.writtenVoxelCount = static_cast<int>(std::min<qsizetype>(written.size(), std::numeric_limits<int>::max()));
    result.modified = result.writtenVoxelCount > 0;
    const qint64 sliceSize = qint64(dimensions[0]) * dimensions[1];
    for (qint64 index : written) {
        const int z = static_cast<int>(index / sliceSize);
        // Skipping a z equal to the previous one only shortens the list; the sort and unique below
        // make it distinct and ascending.
        if (result.modifiedSlices.isEmpty() || result.modifiedSlices.last() != z) result.modifiedSlices.append(z);
    }
    std::sort(result.modifiedSlices.begin(), result.modifiedSlices.end());
    result.modifiedSlices.erase(std::unique(result.modifiedSlices.begin(), result.modifiedSlices.end()),
                                result.modifiedSlices.end());

    std::sort(written.begin(), written.end());
    // The sorted, unique written list is needed by the binary_search below, and it keeps
    // result.ownedVoxels ascending.
    written.erase(std::unique(written.begin(), written.end()), written.end());

    // A drawn voxel is the contours' own when drawing changed it or it was theirs already, so
    // a label painted there before with the same value is not claimed.
    for (qint64 index : written) {
        const int value = labels[index];
        const ContourOwnedVoxel* earlier = findOwned(input.ownedVoxels, index);
        // Example: before 0, drawn 3, so it is claimed. Before 3, drawn 3, not owned earlier, so
        // it is not claimed. Before 3, drawn 3, owned earlier with 3, so it is claimed again.
        if (before[index] != value || (earlier && earlier->value == value)) result.ownedVoxels.append({index, value});
    }
    // With a reset, the result owns only what this conversion claimed; earlier owned voxels were
    // either cleared or were holding another tool's edit.
    if (!input.options.resetLabelmap) {
        // Earlier drawings stay the contours' own where nothing drew over them.
        QList<ContourOwnedVoxel> kept;
        for (const ContourOwnedVoxel& owned : input.ownedVoxels) {
            // Indices in written are excluded because the loop above already decided them. That
            // leaves kept and result.ownedVoxels disjoint and both ascending, as std::merge needs.
            if (owned.index >= 0 && owned.index < count && labels[owned.index] == owned.value &&
                !std::binary_search(written.cbegin(), written.cend(), owned.index)) {
                kept.append(owned);
            }
        }
        QList<ContourOwnedVoxel> merged;
        merged.reserve(kept.size() + result.ownedVoxels.size());
        std::merge(kept.cbegin(), kept.cend(), result.ownedVoxels.cbegin(), result.ownedVoxels.cend(),
                   std::back_inserter(merged),
                   [](const ContourOwnedVoxel& a, const ContourOwnedVoxel& b) { return a.index < b.index; });
        result.ownedVoxels = std::move(merged);
    }

    touched.append(written);
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (qint64 index : touched) {
        // Only voxels that really differ are reported. Example: a reset clears 5 to 0 and a
        // contour redraws 5, so no change is listed.
        if (before[index] != labels[index]) result.changedVoxels.append({index, before[index], labels[index]});
    }

    qInfo() << "轮廓转 Labelmap 栅格化完成:"
            << "segmentationId=" << input.segmentationId << "contours=" << input.contours.size()
            << "writtenVoxelCount=" << result.writtenVoxelCount << "modifiedZSlices=" << result.modifiedSlices.size();
    return result;
}

QFuture<ConvertContourToLabelmapResult> convertContourToLabelmapAsync(const ConvertContourToLabelmapInput& input)
{
    // makeReadyFuture holds its own value of input, and the continuation runs on the thread pool
    // with that value, so the caller's input need not outlive the call.
    return QtFuture::makeReadyFuture(input).then(
        QtFuture::Launch::Async, [](const ConvertContourToLabelmapInput& copy) { return convertContourToLabelmap(copy); });
}

QFuture<ConvertContourToLabelmapResult> computeLabelmapDataAsync(const ConvertContourToLabelmapInput& input)
{
    // Same task as convertContourToLabelmapAsync.
    return convertContourToLabelmapAsync(input);
}

} // namespace render::polymorphicSegmentation::labelmap
