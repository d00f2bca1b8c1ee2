// Labelmap-to-surface conversion: which labels get a surface and in what order, the mesh
// format, world coordinates on a real oblique series, a closed sphere of the right volume,
// the skip messages, and the extraction running on the global pool.

#include "render/polymorphicSegmentation/surface/LabelmapToSurface.h"
#include "tests/render/polymorphicSegmentation/ConversionTestSupport.h"

#include <QThread>

#include <cmath>
#include <map>

using namespace render::polymorphicSegmentation::surface;
using convtest::cacheVolume;
using convtest::LogCapture;

namespace {

using Dims = std::array<int, 3>;

// Labels with value at every voxel where inside(i, j, k) holds.
QList<int> labelBlock(const Dims& d, const QList<int>& existing, int value,
                      const std::function<bool(int, int, int)>& inside)
{
    // Starting from existing lets a second call paint another block over the first; an empty
    // existing starts from d[0]*d[1]*d[2] background zeros, e.g. 16*16*16 = 4096.
    QList<int> labels = existing.isEmpty() ? QList<int>(d[0] * d[1] * d[2], 0) : existing;
    for (int k = 0; k < d[2]; ++k) {
        for (int j = 0; j < d[1]; ++j) {
            for (int i = 0; i < d[0]; ++i) {
                // i varies fastest, then j, then k: voxel (1, 2, 3) in a 4x4x4 grid lands at 1 +
                // 4*(2 + 4*3) = 57. A later value overwrites an earlier one at the same voxel.
                if (inside(i, j, k)) labels[i + d[0] * (j + d[1] * k)] = value;
            }
        }
    }
    return labels;
}

// Inclusive cube on all three axes: box(2, 5) spans 4 voxels per side, 64 voxels in all.
std::function<bool(int, int, int)> box(int low, int high)
{
    return [=](int i, int j, int k) {
        return i >= low && i <= high && j >= low && j <= high && k >= low && k <= high;
    };
}

using Point = std::array<double, 3>;

Point pointOf(const SurfaceData& surface, int id)
{
    // points is a flat x, y, z list, so point id starts at index 3*id.
    return {surface.points[3 * id], surface.points[3 * id + 1], surface.points[3 * id + 2]};
}

// Every cell is [3, a, b, c] with a, b, c naming existing points.
void expectTriangleCells(const SurfaceData& surface)
{
    // Whole triples and whole four-entry cells are required before the loop can step through polys
    // by 4.
    ASSERT_EQ(surface.points.size() % 3, 0);
    ASSERT_EQ(surface.polys.size() % 4, 0);
    const int pointCount = int(surface.points.size() / 3);
    for (qsizetype n = 0; n < surface.polys.size(); n += 4) {
        // The leading 3 is the cell's point count; streaming n locates the first bad cell.
        ASSERT_EQ(surface.polys[n], 3) << n;
        for (int m = 1; m <= 3; ++m) {
            ASSERT_GE(surface.polys[n + m], 0);
            ASSERT_LT(surface.polys[n + m], pointCount);
        }
    }
}

class LabelmapToSurfaceState : public convtest::ConversionTest {};

} // namespace

TEST(LabelmapToSurfaceLabels, DistinctLabelsAboveZeroAscending)
{
    const struct {
        QList<int> scalars;
        QList<int> labels;
    } cases[] = {
        {{0, 0, 3, 3, 0, 1, -2, 3, 7, 0, 7}, {1, 3, 7}},
        {{}, {}},
        {{0, 0, 0}, {}},
        {{5, 5, 5, 2}, {2, 5}},
    };
    // Expected: zero and negative values dropped, repeats kept once, result ascending; in the
    // first case -2 and the zeros go, leaving 1, 3, 7. Empty or all-zero scalars give no labels.
    for (const auto& c : cases) EXPECT_EQ(labelsPresent(c.scalars), c.labels);
}

TEST_F(LabelmapToSurfaceState, SurfacesForTheLabelsPresentInLabelOrder)
{
    const Dims d{16, 16, 16};
    cacheVolume(QStringLiteral("volume:surfaces"), d);
    QList<int> labels = labelBlock(d, {}, 5, box(2, 5));
    // The blocks 2..5 and 9..12 don't overlap, so neither label overwrites the other.
    labels = labelBlock(d, labels, 2, box(9, 12));
    addVolumeLabelmap(QStringLiteral("seg"), QStringLiteral("volume:surfaces"), d, labels);
    // Segment 3 is registered but has no voxels, so only 2 and 5 should come back, in index order
    // rather than in the order the blocks were painted.
    for (int index : {2, 3, 5}) ASSERT_TRUE(manager().upsertSegment(QStringLiteral("seg"), segment(index), false, true));

    QFuture<QList<SurfaceData>> future = updateSurfaceDataAsync(QStringLiteral("seg"));
    ASSERT_TRUE(testsupport::waitForFuture(future));
    const QList<SurfaceData> surfaces = future.result();
    ASSERT_EQ(surfaces.size(), 2) << "segment 3 has no voxels";
    EXPECT_EQ(surfaces[0].segmentIndex, 2);
    EXPECT_EQ(surfaces[1].segmentIndex, 5);
    for (const SurfaceData& surface : surfaces) {
        EXPECT_TRUE(surface.visible);
        EXPECT_FALSE(surface.polys.isEmpty());
        expectTriangleCells(surface);
        // Unit spacing at the origin: the surface hugs its block.
        const double low = surface.segmentIndex == 2 ? 9 : 2;
        // A block from low to low+3 may have its surface up to half a voxel outside it, plus 1e-4
        // for rounding: segment 5 must stay within [1.5, 5.5].
        for (int id = 0; id < surface.points.size() / 3; ++id) {
            for (double c : pointOf(surface, id)) {
                EXPECT_GE(c, low - 0.5 - 1e-4);
                EXPECT_LE(c, low + 3 + 0.5 + 1e-4);
            }
        }
    }
}

TEST_F(LabelmapToSurfaceState, SkipsWithTheirMessages)
{
    const Dims d{4, 4, 4};
    cacheVolume(QStringLiteral("volume:small"), d);
    // Five slices against the 4x4x4 labelmap give the dimension mismatch case.
    cacheVolume(QStringLiteral("volume:other"), {4, 4, 5});
    const QList<int> one = labelBlock(d, {}, 1, box(1, 2));
    // No labels passed, so every voxel stays background.
    addVolumeLabelmap(QStringLiteral("zero"), QStringLiteral("volume:small"), d);
    addVolumeLabelmap(QStringLiteral("uncached"), QStringLiteral("volume:gone"), d, one);
    addVolumeLabelmap(QStringLiteral("other-size"), QStringLiteral("volume:other"), d, one);
    // The last four cases (empty reference, labelmap without volume data, unknown id, empty id)
    // expect an empty result with no skip line at all.
    addVolumeLabelmap(QStringLiteral("unreferenced"), QString(), d, one);
    addLabelmap(QStringLiteral("no-volume"));

    const QString noVoxels = QStringLiteral("Surface 计算跳过：Labelmap 没有非背景体素");
    const QString noReference = QStringLiteral("Surface 计算跳过：reference volume 未命中或维度不一致");
    const struct {
        QString id;
        QString message;
    } cases[] = {
        {QStringLiteral("zero"), noVoxels + QStringLiteral(" \"zero\"")},
        {QStringLiteral("uncached"), noReference + QStringLiteral(" \"uncached\" \"volume:gone\"")},
        {QStringLiteral("other-size"), noReference + QStringLiteral(" \"other-size\" \"volume:other\"")},
        {QStringLiteral("unreferenced"), QString()},
        {QStringLiteral("no-volume"), QString()},
        {QStringLiteral("missing"), QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        // A fresh capture per case clears earlier lines, and matching() drains them, so each case
        // sees only its own messages.
        LogCapture log;
        const QFuture<QList<SurfaceData>> future = updateSurfaceDataAsync(c.id);
        // Skips must resolve the future at once, without waiting on any worker.
        EXPECT_TRUE(future.isFinished()) << c.id.toStdString();
        EXPECT_TRUE(future.result().isEmpty()) << c.id.toStdString();
        const QStringList lines = log.matching(QStringLiteral("Surface 计算跳过"));
        // Exactly one skip line is expected, naming the labelmap id in quotes and, for reference
        // failures, the reference volume id too.
        EXPECT_EQ(lines, c.message.isEmpty() ? QStringList{} : QStringList{c.message}) << c.id.toStdString();
    }
}

TEST(LabelmapToSurfaceConvert, RefusedInputAndLabelsWithoutSurface)
{
    ConvertLabelmapToSurfaceInput input;
    input.dimensions = {6, 6, 6};
    input.scalarData = labelBlock(input.dimensions, {}, 4, box(1, 3));
    // 0 and -1 are not labels above zero and 9 has no voxels, so only 4 yields a surface.
    input.segmentIndices = {0, -1, 9, 4};
    const QList<SurfaceData> surfaces = convertLabelmapToSurface(input);
    ASSERT_EQ(surfaces.size(), 1);
    EXPECT_EQ(surfaces[0].segmentIndex, 4);

    // Each copy breaks one precondition: a zero dimension, scalarData one short of 6*6*6 = 216, or
    // no segments; each must give an empty list.
    ConvertLabelmapToSurfaceInput flat = input, shortLabels = input, noLabels = input;
    flat.dimensions = {6, 0, 6};
    shortLabels.scalarData.removeLast();
    noLabels.segmentIndices.clear();
    for (const auto& refused : {flat, shortLabels, noLabels}) EXPECT_TRUE(convertLabelmapToSurface(refused).isEmpty());
}

TEST(LabelmapToSurfaceConvert, SphereIsClosedAndEnclosesItsVolume)
{
    // Centre 24 and radius 20 span voxels 4..44 of 0..47, so the sphere never touches the grid
    // edge and its surface can close.
    constexpr int r = 20, c = 24;
    ConvertLabelmapToSurfaceInput input;
    input.dimensions = {48, 48, 48};
    input.spacing = {0.8, 0.7, 1.25};
    input.origin = {-30, 12, 100};
    input.scalarData = labelBlock(input.dimensions, {}, 1, [](int i, int j, int k) {
        return (i - c) * (i - c) + (j - c) * (j - c) + (k - c) * (k - c) <= r * r;
    });
    input.segmentIndices = {1};
    const QList<SurfaceData> surfaces = convertLabelmapToSurface(input);
    ASSERT_EQ(surfaces.size(), 1);
    const SurfaceData& sphere = surfaces[0];
    expectTriangleCells(sphere);

    // Closed: every edge belongs to exactly two triangles.
    std::map<std::pair<int, int>, int> edges;
    double volume = 0.0;
    for (qsizetype n = 0; n < sphere.polys.size(); n += 4) {
        const int ids[3] = {sphere.polys[n + 1], sphere.polys[n + 2], sphere.polys[n + 3]};
        for (int e = 0; e < 3; ++e) {
            const int a = ids[e], b = ids[(e + 1) % 3];
            ++edges[{std::min(a, b), std::max(a, b)}];
        }
        const Point p = pointOf(sphere, ids[0]), q = pointOf(sphere, ids[1]), s = pointOf(sphere, ids[2]);
        // Signed volume of the tetrahedron from the world origin to the triangle; summed over a
        // closed surface it gives the enclosed volume whatever the origin, with a sign set by the
        // winding, hence the abs below.
        volume += (p[0] * (q[1] * s[2] - q[2] * s[1]) - p[1] * (q[0] * s[2] - q[2] * s[0]) +
                   p[2] * (q[0] * s[1] - q[1] * s[0])) / 6.0;
    }
    int open = 0;
    for (const auto& [edge, count] : edges) open += count != 2;
    EXPECT_EQ(open, 0);
    // Ideal sphere of 33510 voxel units times the voxel volume 0.8*0.7*1.25 = 0.7 mm^3, about
    // 23457 mm^3; 5% leaves room for the stair-stepped boundary.
    const double expected = 4.0 / 3.0 * M_PI * r * r * r * (0.8 * 0.7 * 1.25);
    EXPECT_NEAR(std::abs(volume), expected, 0.05 * expected) << "relative error " << std::abs(volume) / expected - 1;
}

// Every vertex of a block's surface on a real oblique series lies within one voxel of a
// labelled voxel's world position.
TEST_F(LabelmapToSurfaceState, ObliqueSeriesSurfaceFollowsTheVolumeDirection)
{
    const convtest::ObliqueSeries& series = convtest::ObliqueSeries::instance();
    // Empty if the pydicom script or the volume assembly failed.
    ASSERT_TRUE(series.volume);
    const render::cache::IImageVolume& volume = *series.volume;
    const Dims d{volume.dimensions[0], volume.dimensions[1], volume.dimensions[2]};
    // A block of 11 x 8 x 6 = 528 voxels well inside the 24 x 20 x 12 series.
    const auto inside = [](int i, int j, int k) { return i >= 4 && i <= 14 && j >= 5 && j <= 12 && k >= 3 && k <= 8; };
    addVolumeLabelmap(QStringLiteral("oblique"), series.volumeId, d, labelBlock(d, {}, 3, inside));

    QFuture<QList<SurfaceData>> future = updateSurfaceDataAsync(QStringLiteral("oblique"));
    ASSERT_TRUE(testsupport::waitForFuture(future));
    ASSERT_EQ(future.result().size(), 1);
    const SurfaceData surface = future.result()[0];
    EXPECT_EQ(surface.segmentIndex, 3);

    QList<Point> labelled;
    for (int k = 0; k < d[2]; ++k) {
        for (int j = 0; j < d[1]; ++j) {
            for (int i = 0; i < d[0]; ++i) {
                if (!inside(i, j, k)) continue;
                Point p;
                for (int a = 0; a < 3; ++a) {
                    // World position = origin plus i, j, k steps along the three axis vectors,
                    // each stored as a consecutive triple in direction and scaled by that axis's
                    // spacing.
                    p[a] = volume.origin[a] + i * volume.spacing[0] * volume.direction[a] +
                           j * volume.spacing[1] * volume.direction[3 + a] +
                           k * volume.spacing[2] * volume.direction[6 + a];
                }
                labelled.append(p);
            }
        }
    }
    // The coarsest spacing, so the tolerance covers a vertex placed between voxels on any axis.
    const double oneVoxel = std::max({volume.spacing[0], volume.spacing[1], volume.spacing[2]});
    int far = 0;
    for (int id = 0; id < surface.points.size() / 3; ++id) {
        const Point v = pointOf(surface, id);
        // Brute-force nearest labelled voxel over all 528 centres per vertex.
        double nearest = std::numeric_limits<double>::max();
        for (const Point& p : labelled) {
            nearest = std::min(nearest, std::hypot(v[0] - p[0], v[1] - p[1], v[2] - p[2]));
        }
        far += nearest > oneVoxel;
    }
    // More than 100 coordinates, over 33 points, so an empty or tiny surface can't pass the far
    // check trivially.
    EXPECT_GT(surface.points.size(), 100);
    EXPECT_EQ(far, 0);
}

TEST(LabelmapToSurfaceConvert, RunsOnTheGlobalPool)
{
    ConvertLabelmapToSurfaceInput input;
    input.dimensions = {6, 6, 6};
    input.scalarData = labelBlock(input.dimensions, {}, 1, box(1, 3));
    input.segmentIndices = {1};
    QThread* ranOn = nullptr;
    QFuture<QList<SurfaceData>> observed;
    {
        // With every pool thread held, the conversion can only queue; it being unfinished at the
        // end of the block shows it was not run on the calling thread.
        convtest::BlockedGlobalPool pool;
        QFuture<QList<SurfaceData>> future = convertLabelmapToSurfaceAsync(input);
        // A continuation without a context runs on the thread that finishes the future, so ranOn
        // records the worker that did the conversion.
        observed = future.then([&](const QList<SurfaceData>& surfaces) {
            ranOn = QThread::currentThread();
            return surfaces;
        });
        EXPECT_FALSE(future.isFinished());
    }
    // Leaving the block destroyed the blocker and freed the pool, letting the queued conversion
    // run.
    ASSERT_TRUE(testsupport::waitForFuture(observed));
    // The worker must differ from the application's main thread.
    EXPECT_NE(ranOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(observed.result().size(), 1);
}
