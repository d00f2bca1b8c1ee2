// Contour-to-labelmap conversion: the rasterisation rules, the snapshot of contour
// annotations in voxel index space, and the merge that keeps labels painted by other tools
// and edits made while the task ran.

#include "render/polymorphicSegmentation/labelmap/ContourToLabelmap.h"
#include "render/tools/stateManagement/AnnotationHierarchy.h"
#include "tests/render/polymorphicSegmentation/ConversionTestSupport.h"

#include <QThread>

using namespace render::polymorphicSegmentation::labelmap;
using convtest::cacheVolume;
using convtest::LogCapture;
using render::tools::stateManagement::Annotation;
using render::tools::stateManagement::AnnotationPoint;

namespace {

// 8 columns by 8 rows by 16 slices, indexed with i fastest, then j, then k.
constexpr std::array<int, 3> kDims{8, 8, 16};

// Linear voxel index, i fastest: at(3, 3, 2) = 3 + 8 * (3 + 8 * 2) = 155. The qint64 product keeps
// large volumes from overflowing int.
qint64 at(int i, int j, int k, const std::array<int, 3>& d = kDims)
{
    return i + qint64(d[0]) * (j + qint64(d[1]) * k);
}

// A rectangle in the plane `axis` = `level`, spanning [a0, a1] x [b0, b1] on the other two
// axes in increasing order.
QList<LabelmapContourPoint> rectangle(int axis, double level, double a0, double a1, double b0, double b1)
{
    // u and v are the other two axes in increasing order: axis 0 gives 1 and 2, axis 1 gives 0 and
    // 2, axis 2 gives 0 and 1.
    const int u = axis == 0 ? 1 : 0;
    const int v = axis == 2 ? 1 : 2;
    QList<LabelmapContourPoint> points;
    // Corners go (a0, b0), (a1, b0), (a1, b1), (a0, b1), a loop round the rectangle.
    for (const auto& [a, b] : {std::pair{a0, b0}, std::pair{a1, b0}, std::pair{a1, b1}, std::pair{a0, b1}}) {
        LabelmapContourPoint p{0, 0, 0};
        p[axis] = level;
        p[u] = a;
        p[v] = b;
        points.append(p);
    }
    return points;
}

// A full-size all-zero labelmap for segmentation seg, with reset setting options.resetLabelmap.
ConvertContourToLabelmapInput inputWith(QList<LabelmapContour> contours, bool reset = true)
{
    ConvertContourToLabelmapInput input;
    input.segmentationId = QStringLiteral("seg");
    input.dimensions = kDims;
    input.scalarData = QList<int>(kDims[0] * kDims[1] * kDims[2], 0);
    input.contours = std::move(contours);
    input.options.resetLabelmap = reset;
    return input;
}

// The voxels holding value, as "i,j,k".
QStringList voxelsWith(const QList<int>& labels, int value, const std::array<int, 3>& d = kDims)
{
    QStringList found;
    for (qint64 n = 0; n < labels.size(); ++n) {
        if (labels[n] != value) continue;
        // Inverse of at: n = 155 gives i = 155 % 8 = 3, j = 19 % 8 = 3, k = 155 / 64 = 2.
        const qint64 i = n % d[0], j = (n / d[0]) % d[1], k = n / (qint64(d[0]) * d[1]);
        // Voxels come out in index order, so on one slice the list matches square() without
        // sorting.
        found << QStringLiteral("%1,%2,%3").arg(i).arg(j).arg(k);
    }
    return found;
}

// Lists i from i0 to i1 and j from j0 to j1, both inclusive, on slice k, j outer, in the order
// voxelsWith gives them.
QStringList square(int i0, int i1, int j0, int j1, int k)
{
    QStringList found;
    for (int j = j0; j <= j1; ++j) {
        for (int i = i0; i <= i1; ++i) found << QStringLiteral("%1,%2,%3").arg(i).arg(j).arg(k);
    }
    return found;
}

} // namespace

TEST(ContourToLabelmapRaster, SquareAtKTenPointTwoFillsNineVoxels)
{
    LogCapture log;
    // Segment 4, a square spanning 2 to 5 on i and j at k = 10.2. Indices 2, 3 and 4 are filled on
    // each axis, 9 voxels, and 10.2 goes to slice 10.
    const auto result = convertContourToLabelmap(inputWith({{4, rectangle(2, 10.2, 2, 5, 2, 5), {}}}));
    EXPECT_TRUE(result.modified);
    EXPECT_EQ(result.writtenVoxelCount, 9);
    EXPECT_EQ(result.modifiedSlices, QList<int>{10});
    EXPECT_EQ(voxelsWith(result.scalarData, 4), square(2, 4, 2, 4, 10));
    EXPECT_EQ(result.changedVoxels.size(), 9);
    EXPECT_EQ(result.ownedVoxels.size(), 9);
    // Exactly one summary line is captured, with the counts the conversion reports.
    EXPECT_EQ(log.matching(QStringLiteral("轮廓转 Labelmap 栅格化完成:")),
              QStringList{QStringLiteral("轮廓转 Labelmap 栅格化完成: segmentationId= \"seg\" contours= 1 "
                                         "writtenVoxelCount= 9 modifiedZSlices= 1")});
}

TEST(ContourToLabelmapRaster, SliceAxisAndSliceChoice)
{
    // The level on the slice axis is rounded half away from zero and clamped to slices 0 to 15.
    // For a sagittal or coronal drawing the voxels lie in one x or y plane, and modifiedSlices
    // lists each k they cover: b from 1 to 4 gives k 1, 2 and 3. The edge case keeps i from -3 to
    // 1 only at i = 0, and j from 6 to 12 only at 6 and 7.
    const struct {
        const char* name;
        QList<LabelmapContourPoint> points;
        QStringList voxels;
        QList<int> slices;
    } cases[] = {
        {"mean 10.5 rounds away from zero", rectangle(2, 10.5, 2, 5, 2, 5), square(2, 4, 2, 4, 11), {11}},
        {"mean -0.6 is clamped to 0", rectangle(2, -0.6, 2, 5, 2, 5), square(2, 4, 2, 4, 0), {0}},
        {"far beyond the last slice", rectangle(2, 99, 2, 5, 2, 5), square(2, 4, 2, 4, 15), {15}},
        {"sagittal drawing fills x = 3", rectangle(0, 3.4, 1, 4, 1, 4),
         QStringList{"3,1,1", "3,2,1", "3,3,1", "3,1,2", "3,2,2", "3,3,2", "3,1,3", "3,2,3", "3,3,3"},
         {1, 2, 3}},
        {"coronal drawing fills y = 6", rectangle(1, 5.8, 0, 2, 7, 9),
         QStringList{"0,6,7", "1,6,7", "0,6,8", "1,6,8"}, {7, 8}},
        {"clipped at the volume's edge", rectangle(2, 1, -3, 1, 6, 12), QStringList{"0,6,1", "0,7,1"}, {1}},
    };
    for (const auto& c : cases) {
        const auto result = convertContourToLabelmap(inputWith({{2, c.points, {}}}));
        QStringList sorted = voxelsWith(result.scalarData, 2);
        QStringList expected = c.voxels;
        // Sorting both lists lets cases whose expected voxels are written in another order compare
        // equal.
        sorted.sort();
        expected.sort();
        EXPECT_EQ(sorted, expected) << c.name;
        EXPECT_EQ(result.modifiedSlices, c.slices) << c.name;
        EXPECT_EQ(result.writtenVoxelCount, c.voxels.size()) << c.name;
    }
}

TEST(ContourToLabelmapRaster, UnusableContoursAreSkipped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QList<LabelmapContourPoint> withNan = rectangle(2, 3, 2, 5, 2, 5);
    // The x of the second corner becomes NaN.
    withNan[1][0] = nan;
    // Fewer than three points, a segment index of 0 or below, a polygon wholly outside 8 by 8 by
    // 16, or a NaN coordinate each make the contour unusable.
    const struct {
        const char* name;
        LabelmapContour contour;
    } cases[] = {
        {"two points", {1, {{2, 2, 3}, {5, 5, 3}}, {}}},
        {"segment 0", {0, rectangle(2, 3, 2, 5, 2, 5), {}}},
        {"negative segment", {-2, rectangle(2, 3, 2, 5, 2, 5), {}}},
        {"outside the volume", {1, rectangle(2, 3, 20, 30, 20, 30), {}}},
        {"not a number", {1, withNan, {}}},
    };
    for (const auto& c : cases) {
        ConvertContourToLabelmapInput input = inputWith({c.contour});
        // The 6 at (3, 3, 3) is not owned, so even with reset on it must survive.
        input.scalarData[at(3, 3, 3)] = 6;
        const auto result = convertContourToLabelmap(input);
        EXPECT_FALSE(result.modified) << c.name;
        EXPECT_EQ(result.writtenVoxelCount, 0) << c.name;
        EXPECT_TRUE(result.modifiedSlices.isEmpty()) << c.name;
        // A skipped contour leaves the labels exactly as given: nothing is written and no slice is
        // listed.
        EXPECT_EQ(result.scalarData, input.scalarData) << c.name << ": nothing else is cleared either";
    }
}

TEST(ContourToLabelmapRaster, RefusedInputGivesNoLabels)
{
    const ConvertContourToLabelmapInput good = inputWith({{1, rectangle(2, 3, 2, 5, 2, 5), {}}});
    // Each copy breaks one precondition: empty id, a zero dimension, no labels, no contours, or
    // labels one short of 8 * 8 * 16 = 1024.
    ConvertContourToLabelmapInput noId = good, flat = good, noLabels = good, noContours = good, shortLabels = good;
    noId.segmentationId.clear();
    flat.dimensions = {8, 0, 16};
    noLabels.scalarData.clear();
    noContours.contours.clear();
    shortLabels.scalarData.removeLast();
    for (const auto& input : {noId, flat, noLabels, noContours, shortLabels}) {
        const auto result = convertContourToLabelmap(input);
        EXPECT_FALSE(result.modified);
        // A refused input returns empty scalarData rather than a copy of the labels, unlike a
        // usable input whose contours are all skipped.
        EXPECT_TRUE(result.scalarData.isEmpty());
        EXPECT_TRUE(result.changedVoxels.isEmpty());
    }
    EXPECT_TRUE(convertContourToLabelmap(good).modified);
}

TEST(ContourToLabelmapRaster, LaterContoursWinOverlapsAndEachWriteCounts)
{
    // one fills i and j 2 to 4 and two fills 3 to 5, both on slice 4; they share the 2 by 2 block
    // at 3 to 4.
    const LabelmapContour one{1, rectangle(2, 4, 2, 5, 2, 5), {}};
    const LabelmapContour two{2, rectangle(2, 4, 3, 6, 3, 6), {}};
    const auto oneThenTwo = convertContourToLabelmap(inputWith({one, two}));
    // Every write counts, so 9 + 9 = 18 even where one voxel is written twice. The 4 shared voxels
    // keep the later contour's value, leaving 9 - 4 = 5 for the earlier one.
    EXPECT_EQ(oneThenTwo.writtenVoxelCount, 18);
    EXPECT_EQ(voxelsWith(oneThenTwo.scalarData, 2), square(3, 5, 3, 5, 4));
    EXPECT_EQ(voxelsWith(oneThenTwo.scalarData, 1).size(), 5);

    const auto twoThenOne = convertContourToLabelmap(inputWith({two, one}));
    EXPECT_EQ(voxelsWith(twoThenOne.scalarData, 1), square(2, 4, 2, 4, 4));
    EXPECT_EQ(voxelsWith(twoThenOne.scalarData, 2).size(), 5);
    // Distinct voxels only: 9 + 9 - 4 = 14.
    EXPECT_EQ(twoThenOne.changedVoxels.size(), 14) << "each voxel once, with its final value";
}

TEST(ContourToLabelmapRaster, HolesKeepWhatWasThereUnlessTheContoursDrewIt)
{
    // Parent over [1, 7] on slice 2 with a hole over [3, 5]: hole voxels are 3 and 4.
    const LabelmapContour parent{1, rectangle(2, 2, 1, 7, 1, 7), {rectangle(2, 2, 3, 5, 3, 5)}};
    for (bool reset : {false, true}) {
        ConvertContourToLabelmapInput input = inputWith({parent}, reset);
        // Both hole voxels are non-zero before the conversion; which one survives depends on
        // ownership and reset.
        input.scalarData[at(3, 3, 2)] = 7; // painted by another tool
        input.scalarData[at(4, 4, 2)] = 1; // drawn by an earlier conversion
        input.ownedVoxels = {{at(4, 4, 2), 1}};
        const auto result = convertContourToLabelmap(input);
        // The parent fills 1 to 6 on each axis, 36 voxels, and the hole takes 3 to 4, 4 voxels, so
        // there are 32 writes.
        EXPECT_EQ(result.writtenVoxelCount, 36 - 4);
        EXPECT_EQ(result.scalarData[at(3, 3, 2)], 7) << "reset " << reset;
        // The owned 1 in the hole is cleared only when reset is on, while the other tool's 7 stays
        // either way.
        EXPECT_EQ(result.scalarData[at(4, 4, 2)], reset ? 0 : 1) << "reset " << reset;
        EXPECT_EQ(result.scalarData[at(3, 4, 2)], 0);
        EXPECT_EQ(result.scalarData[at(2, 2, 2)], 1);
    }
}

TEST(ContourToLabelmapRaster, ResetClearsOnlyWhatEarlierConversionsDrew)
{
    // Segment 1, square 2 to 5 on slice 5, with reset on; two voxels on slice 8 are owned as 1
    // from an earlier conversion.
    ConvertContourToLabelmapInput input = inputWith({{1, rectangle(2, 5, 2, 5, 2, 5), {}}});
    input.scalarData[at(0, 0, 0)] = 3; // brush paint elsewhere
    input.scalarData[at(6, 6, 8)] = 1; // drawn before, by a contour since moved
    input.scalarData[at(7, 6, 8)] = 2; // drawn as 1 before, painted over with 2 since
    input.scalarData[at(3, 3, 5)] = 1; // brush paint of the same segment under the new contour
    input.ownedVoxels = {{at(6, 6, 8), 1}, {at(7, 6, 8), 1}};
    const auto result = convertContourToLabelmap(input);

    EXPECT_EQ(result.scalarData[at(0, 0, 0)], 3);
    // Cleared because it still holds its owned value 1.
    EXPECT_EQ(result.scalarData[at(6, 6, 8)], 0);
    // Kept: its value 2 no longer matches the owned 1, so something else painted over it.
    EXPECT_EQ(result.scalarData[at(7, 6, 8)], 2);
    EXPECT_EQ(voxelsWith(result.scalarData, 1), square(2, 4, 2, 4, 5));
    // Slice 8 lost a voxel yet is not listed.
    EXPECT_EQ(result.modifiedSlices, QList<int>{5}) << "only slices drawn on";

    // The changes: the cleared voxel and the drawn voxels that were not 1 already.
    ASSERT_EQ(result.changedVoxels.size(), 1 + 8);
    // Sorted by index, the cleared voxel at(6, 6, 8) = 566 comes after the largest drawn one,
    // at(4, 4, 5) = 356.
    EXPECT_EQ(result.changedVoxels.last().index, at(6, 6, 8));
    EXPECT_EQ(result.changedVoxels.last().previousValue, 1);
    EXPECT_EQ(result.changedVoxels.last().value, 0);
    EXPECT_TRUE(std::is_sorted(result.changedVoxels.cbegin(), result.changedVoxels.cend(),
                               [](const auto& a, const auto& b) { return a.index < b.index; }));
    // The brush voxel that already held 1 is not claimed by the contours.
    EXPECT_EQ(result.ownedVoxels.size(), 8);
    // Because it is not owned, a later reset conversion leaves the brush voxel (3, 3, 5) alone.
    for (const ContourOwnedVoxel& owned : result.ownedVoxels) EXPECT_NE(owned.index, at(3, 3, 5));
}

TEST(ContourToLabelmapRaster, WithoutResetEarlierDrawingsStayOwned)
{
    // Same layout without reset: earlier ownership is carried only where the voxel still holds its
    // owned value.
    ConvertContourToLabelmapInput input = inputWith({{1, rectangle(2, 5, 2, 5, 2, 5), {}}}, false);
    input.scalarData[at(6, 6, 8)] = 1;
    input.scalarData[at(7, 6, 8)] = 2;
    input.ownedVoxels = {{at(6, 6, 8), 1}, {at(7, 6, 8), 1}};
    const auto result = convertContourToLabelmap(input);
    EXPECT_EQ(result.scalarData[at(6, 6, 8)], 1);
    // 9 voxels drawn on slice 5 plus (6, 6, 8), still 1. (7, 6, 8), now 2, is dropped, and the
    // carried entry comes after the new ones.
    EXPECT_EQ(result.ownedVoxels.size(), 9 + 1);
    EXPECT_EQ(result.ownedVoxels.last().index, at(6, 6, 8));
}

TEST(ContourToLabelmapRaster, RunsOnTheGlobalPool)
{
    // Declared outside the scope so they can be read after the pool helper is gone.
    QThread* ranOn = nullptr;
    QFuture<ConvertContourToLabelmapResult> observed;
    {
        convtest::BlockedGlobalPool pool;
        QFuture<ConvertContourToLabelmapResult> future =
            computeLabelmapDataAsync(inputWith({{4, rectangle(2, 10.2, 2, 5, 2, 5), {}}}));
        // The continuation is attached while the task cannot have finished. It therefore runs on
        // the thread that completes the future, a pool thread, and records that thread.
        observed = future.then([&](const ConvertContourToLabelmapResult& r) {
            ranOn = QThread::currentThread();
            return r;
        });
        // Still unfinished inside the scope shows the conversion was queued, not run on the
        // caller's thread.
        EXPECT_FALSE(future.isFinished());
    }
    ASSERT_TRUE(testsupport::waitForFuture(observed));
    EXPECT_NE(ranOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(observed.result().writtenVoxelCount, 9);
}

namespace {

const QString kFrame = QStringLiteral("1.2.826.0.1.3680043.8.498.5");
const QString kVolumeId = QStringLiteral("volume:contours");
// Reference volume geometry: world = origin + index * spacing.
constexpr convtest::Vec3 kSpacing{0.5, 0.5, 2.0};
constexpr convtest::Vec3 kOrigin{10.0, 20.0, 30.0};

AnnotationPoint world(double i, double j, double k)
{
    return {kOrigin[0] + i * kSpacing[0], kOrigin[1] + j * kSpacing[1], kOrigin[2] + k * kSpacing[2]};
}

// Corners in the same order as rectangle(), on slice k, in world coordinates.
QList<AnnotationPoint> worldRectangle(double k, double i0, double i1, double j0, double j1)
{
    return {world(i0, j0, k), world(i1, j0, k), world(i1, j1, k), world(i0, j1, k)};
}

// Each test starts from a cached 8 by 8 by 16 reference volume and a volume labelmap for seg over
// it. segment(2) is upserted and contour data is enabled for seg.
class ContourToLabelmapState : public convtest::ConversionTest {
protected:
    void SetUp() override
    {
        convtest::ConversionTest::SetUp();
        cacheVolume(kVolumeId, kDims, kSpacing, kOrigin);
        addVolumeLabelmap(QStringLiteral("seg"), kVolumeId, kDims);
        // A failed ASSERT here stops SetUp, and gtest then skips the test body.
        ASSERT_TRUE(manager().upsertSegment(QStringLiteral("seg"), segment(2), false, true));
        ASSERT_TRUE(manager().ensureContourData(QStringLiteral("seg"), true));
    }

    // A contour annotation of the segment, filed in the store and linked to the segment.
    std::shared_ptr<Annotation> addContour(const QString& uid, int segmentIndex, const QList<AnnotationPoint>& polyline,
                                           bool link = true)
    {
        auto annotation = std::make_shared<Annotation>();
        annotation->annotationUID = uid;
        annotation->metadata.toolName = QStringLiteral("SplineContourSegmentationTool");
        annotation->metadata.FrameOfReferenceUID = kFrame;
        annotation->data.segmentation = {QStringLiteral("seg"), segmentIndex};
        annotation->data.contour = {polyline, true};
        // addAnnotation must hand back the same uid. Linking files the uid under the segment;
        // unlinked, the annotation sits in the store only.
        EXPECT_EQ(render::tools::stateManagement::addAnnotation(annotation, kFrame), uid);
        if (link) {
            EXPECT_TRUE(manager().addContourAnnotation(QStringLiteral("seg"), segmentIndex, uid, true));
        }
        return annotation;
    }

    // Snapshot, task and merge, as the segmentation service runs them.
    ContourLabelmapMergeSummary convert()
    {
        // Snapshot with default options; a refused snapshot yields a default-constructed summary
        // and runs nothing.
        const auto input = createComputeLabelmapDataInput(QStringLiteral("seg"), ComputeLabelmapDataOptions{});
        if (!input) return {};
        QFuture<ConvertContourToLabelmapResult> future = computeLabelmapDataAsync(*input);
        EXPECT_TRUE(testsupport::waitForFuture(future));
        // The merge runs here, after the task finishes, against the labelmap as it is at that
        // moment.
        return mergeContourToLabelmapResult(QStringLiteral("seg"), future.result());
    }
};

} // namespace

TEST_F(ContourToLabelmapState, SnapshotTakesParentsInVoxelSpaceWithTheirChildrenAsHoles)
{
    // outer covers i and j 1 to 7 at k 6.1, and hole covers 3 to 5. As outer's child, hole becomes
    // a hole of outer rather than a separate contour.
    auto outer = addContour(QStringLiteral("outer"), 1, worldRectangle(6.1, 1, 7, 1, 7));
    auto hole = addContour(QStringLiteral("hole"), 1, worldRectangle(6.1, 3, 5, 3, 5));
    render::tools::stateManagement::addChildAnnotation(outer, hole);
    addContour(QStringLiteral("other"), 2, worldRectangle(12, 0, 2, 0, 2));
    // gone is linked to segment 2 but never filed, so it yields no contour yet still gets a check
    // line.
    ASSERT_TRUE(manager().addContourAnnotation(QStringLiteral("seg"), 2, QStringLiteral("gone"), true));

    LogCapture log;
    const auto input = createConvertContourToLabelmapInput(QStringLiteral("seg"), {});
    ASSERT_TRUE(input);
    EXPECT_EQ(input->segmentationId, QStringLiteral("seg"));
    EXPECT_EQ(input->dimensions, kDims);
    EXPECT_EQ(input->scalarData, labelsOf(QStringLiteral("seg")));
    EXPECT_TRUE(input->options.resetLabelmap);
    // Two contours, outer and other: hole is folded into outer and gone is skipped.
    ASSERT_EQ(input->contours.size(), 2);
    const LabelmapContour& first = input->contours[0];
    EXPECT_EQ(first.segmentIndex, 1);
    ASSERT_EQ(first.points.size(), 4);
    // world() undone through origin and spacing: (10.5, 20.5, 42.2) becomes (1, 1, 6.1), so points
    // arrive in voxel index space.
    const LabelmapContourPoint expected[] = {{1, 1, 6.1}, {7, 1, 6.1}, {7, 7, 6.1}, {1, 7, 6.1}};
    for (int n = 0; n < 4; ++n) {
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(first.points[n][axis], expected[n][axis], 1e-9);
    }
    ASSERT_EQ(first.holes.size(), 1);
    // The third point of the hole, (i1, j1), has i = 5.
    EXPECT_NEAR(first.holes[0][2][0], 5.0, 1e-9);
    EXPECT_EQ(input->contours[1].segmentIndex, 2);

    const QStringList checks = log.matching(QStringLiteral("轮廓转 Labelmap 快照检查:"));
    // One check line per linked uid: outer, hole, other and gone.
    EXPECT_EQ(checks.size(), 4);
    EXPECT_TRUE(checks.contains(QStringLiteral("轮廓转 Labelmap 快照检查: segmentationId= \"seg\" segmentIndex= 2 "
                                               "annotationUID= \"gone\" annotationExists= false closed= false "
                                               "polylinePoints= -1")));
    EXPECT_TRUE(checks.contains(QStringLiteral("轮廓转 Labelmap 快照检查: segmentationId= \"seg\" segmentIndex= 1 "
                                               "annotationUID= \"outer\" annotationExists= true closed= true "
                                               "polylinePoints= 4")));

    const auto result = convertContourToLabelmap(*input);
    // outer writes 36 - 4 around its hole, and other, spanning 0 to 2 at slice 12, writes 2 by 2 =
    // 4.
    EXPECT_EQ(result.writtenVoxelCount, 36 - 4 + 4);
    // 6.1 rounds to slice 6.
    EXPECT_EQ(result.modifiedSlices, (QList<int>{6, 12}));
    EXPECT_EQ(result.scalarData[at(3, 3, 6)], 0);
    EXPECT_EQ(result.scalarData[at(1, 1, 6)], 1);
    EXPECT_EQ(result.scalarData[at(1, 1, 12)], 2);
}

TEST_F(ContourToLabelmapState, SnapshotRefusals)
{
    addContour(QStringLiteral("a"), 1, worldRectangle(6, 1, 7, 1, 7));
    ASSERT_TRUE(createConvertContourToLabelmapInput(QStringLiteral("seg"), {}));

    // Empty and unknown segmentation ids are refused.
    EXPECT_FALSE(createConvertContourToLabelmapInput(QString(), {}));
    EXPECT_FALSE(createConvertContourToLabelmapInput(QStringLiteral("missing"), {}));

    // Reference volume of other dimensions, then not cached at all.
    cacheVolume(kVolumeId, {8, 8, 15}, kSpacing, kOrigin);
    EXPECT_FALSE(createConvertContourToLabelmapInput(QStringLiteral("seg"), {}));
    render::cache::IImageVolumeCache::instance()->removeVolume(kVolumeId);
    EXPECT_FALSE(createConvertContourToLabelmapInput(QStringLiteral("seg"), {}));
    cacheVolume(kVolumeId, kDims, kSpacing, kOrigin);

    // Labels that no longer fill the dimensions.
    manager().mutableVolumeLabelmapScalarData(QStringLiteral("seg"))->removeLast();
    EXPECT_FALSE(createConvertContourToLabelmapInput(QStringLiteral("seg"), {}));
    // Appending the removed entry restores 1024 labels, and the snapshot works again.
    manager().mutableVolumeLabelmapScalarData(QStringLiteral("seg"))->append(0);
    EXPECT_TRUE(createConvertContourToLabelmapInput(QStringLiteral("seg"), {}));

    // No usable contour: a two-point line and a child whose parent is not linked.
    ASSERT_TRUE(manager().removeContourAnnotation(QStringLiteral("seg"), 1, QStringLiteral("a"), true));
    addContour(QStringLiteral("line"), 1, {world(1, 1, 2), world(5, 5, 2)});
    auto child = addContour(QStringLiteral("child"), 2, worldRectangle(6, 1, 3, 1, 3));
    child->parentAnnotationUID = QStringLiteral("a");
    // The capture starts just before the call, so only this refusal's line is matched.
    LogCapture log;
    EXPECT_FALSE(createConvertContourToLabelmapInput(QStringLiteral("seg"), {}));
    EXPECT_EQ(log.matching(QStringLiteral("轮廓转 Labelmap 快照为空:")),
              QStringList{QStringLiteral("轮廓转 Labelmap 快照为空: segmentationId= \"seg\" segmentCount= 2")});
}

TEST_F(ContourToLabelmapState, BrushPaintSurvivesConversionsAndMovedContoursLeaveNothingBehind)
{
    // live refers into the manager's stored labels, so writes here are what the snapshot later
    // reads.
    QList<int>& live = *manager().mutableVolumeLabelmapScalarData(QStringLiteral("seg"));
    live[at(0, 0, 0)] = 2;  // brush, another segment
    live[at(6, 6, 6)] = 1;  // brush, the contour's segment, outside the contour
    live[at(3, 3, 6)] = 1;  // brush, the contour's segment, under the contour
    live[at(4, 4, 6)] = 2;  // brush, another segment, under the contour
    // Contour 2 to 5 at slice 6 for segment 1 covers (3, 3, 6) and (4, 4, 6) but not (6, 6, 6) or
    // (0, 0, 0).
    auto contour = addContour(QStringLiteral("c"), 1, worldRectangle(6, 2, 5, 2, 5));

    segtest::SegmentationEventLog events;
    const ContourLabelmapMergeSummary first = convert();
    ASSERT_TRUE(first.applied);
    EXPECT_EQ(first.writtenCount, 8) << "(3, 3) held 1 already";
    EXPECT_EQ(first.modifiedSlices, QList<int>{6});
    // The event log holds one entry, naming slice 6.
    EXPECT_EQ(events.take(), QStringList{QStringLiteral("data:seg:6:-")});
    const QList<int> afterFirst = labelsOf(QStringLiteral("seg"));
    EXPECT_EQ(afterFirst[at(0, 0, 0)], 2);
    EXPECT_EQ(afterFirst[at(6, 6, 6)], 1);
    // Nine contour voxels plus the brush 1 outside the contour.
    EXPECT_EQ(voxelsWith(afterFirst, 1).size(), 9 + 1);
    EXPECT_EQ(afterFirst[at(4, 4, 6)], 1) << "the contour draws over other segments";

    // The contour moves to slice 9: what it drew on slice 6 goes, the brush paint stays.
    contour->data.contour.polyline = worldRectangle(9, 2, 5, 2, 5);
    const ContourLabelmapMergeSummary second = convert();
    ASSERT_TRUE(second.applied);
    // The merge summary lists slice 6, where owned voxels were only cleared, as well as slice 9,
    // unlike the raw result's modifiedSlices.
    EXPECT_EQ(second.modifiedSlices, (QList<int>{6, 9}));
    const QList<int> afterSecond = labelsOf(QStringLiteral("seg"));
    EXPECT_EQ(afterSecond[at(0, 0, 0)], 2);
    EXPECT_EQ(afterSecond[at(6, 6, 6)], 1);
    // Never owned, since it held 1 before the first conversion, so the reset leaves it.
    EXPECT_EQ(afterSecond[at(3, 3, 6)], 1);
    EXPECT_EQ(afterSecond[at(4, 4, 6)], 0) << "drawn over by the contour, which then owned it";
    EXPECT_EQ(voxelsWith(afterSecond, 1), QStringList({"3,3,6", "6,6,6"}) + square(2, 4, 2, 4, 9));
}

TEST_F(ContourToLabelmapState, EditsMadeWhileTheTaskRanAreKept)
{
    // Segment 2, square 2 to 5 at slice 10: 9 voxels, (3, 3, 10) among them.
    addContour(QStringLiteral("c"), 2, worldRectangle(10, 2, 5, 2, 5));
    const auto input = createComputeLabelmapDataInput(QStringLiteral("seg"), ComputeLabelmapDataOptions{});
    ASSERT_TRUE(input);
    QFuture<ConvertContourToLabelmapResult> future;
    {
        // Inside this scope the task cannot finish, so the edits below land after the snapshot and
        // before the result exists.
        convtest::BlockedGlobalPool pool;
        future = computeLabelmapDataAsync(*input);
        // A brush stroke while the conversion waits or runs.
        QList<int>& live = *manager().mutableVolumeLabelmapScalarData(QStringLiteral("seg"));
        live[at(3, 3, 10)] = 1;
        live[at(7, 7, 3)] = 1;
        // The stroke is announced for slices 3 and 10 before the event log below exists, so only
        // the merge's own event is counted.
        manager().triggerSegmentationDataModified(QStringLiteral("seg"), {3, 10}, 1);
    }
    ASSERT_TRUE(testsupport::waitForFuture(future));
    EXPECT_EQ(future.result().scalarData[at(3, 3, 10)], 2) << "the snapshot never saw the stroke";

    segtest::SegmentationEventLog events;
    const ContourLabelmapMergeSummary summary =
        mergeContourToLabelmapResult(QStringLiteral("seg"), future.result());
    EXPECT_TRUE(summary.applied);
    // The merge keeps the newer edit at (3, 3, 10): 9 - 1 = 8 voxels take 2 and keptEditCount is
    // 1. (7, 7, 3) lies outside the contour and is not counted.
    EXPECT_EQ(summary.writtenCount, 8);
    EXPECT_EQ(summary.keptEditCount, 1);
    // Only slice 10 is reported, though the stroke touched slice 3 too.
    EXPECT_EQ(events.take(), QStringList{QStringLiteral("data:seg:10:-")});
    const QList<int> labels = labelsOf(QStringLiteral("seg"));
    EXPECT_EQ(labels[at(3, 3, 10)], 1);
    EXPECT_EQ(labels[at(7, 7, 3)], 1);
    EXPECT_EQ(voxelsWith(labels, 2).size(), 8);
}

TEST_F(ContourToLabelmapState, ResultForALabelmapThatChangedSizeOrWentIsNotMerged)
{
    addContour(QStringLiteral("c"), 2, worldRectangle(10, 2, 5, 2, 5));
    const auto input = createComputeLabelmapDataInput(QStringLiteral("seg"), ComputeLabelmapDataOptions{});
    ASSERT_TRUE(input);
    // The result is computed synchronously against the 16-slice labelmap.
    const ConvertContourToLabelmapResult result = convertContourToLabelmap(*input);

    segtest::SegmentationEventLog events;
    // Re-creating seg's labelmap at 8 by 8 by 15 leaves the result, sized for 16 slices, unfit.
    ASSERT_TRUE(manager().ensureVolumeLabelmap(QStringLiteral("seg"), QStringLiteral("seg-labels"), kVolumeId,
                                               {8, 8, 15}));
    LogCapture log;
    EXPECT_FALSE(mergeContourToLabelmapResult(QStringLiteral("seg"), result).applied);
    // All 960 labels of the new labelmap stay 0.
    EXPECT_EQ(labelsOf(QStringLiteral("seg")).count(0), 8 * 8 * 15);
    EXPECT_FALSE(mergeContourToLabelmapResult(QStringLiteral("missing"), result).applied);
    // Both refusals, wrong size and missing segmentation, log a not-merged line, and neither
    // raises an event.
    EXPECT_EQ(log.matching(QStringLiteral("轮廓转 Labelmap 结果未合并")).size(), 2);
    EXPECT_TRUE(events.take().isEmpty());
}

TEST_F(ContourToLabelmapState, WhatARemovedSegmentationDrewIsNotOwnedByItsSuccessor)
{
    addContour(QStringLiteral("c"), 1, worldRectangle(6, 2, 5, 2, 5));
    // The first segmentation draws and owns the 9 voxels at slice 6.
    ASSERT_TRUE(convert().applied);

    // Same id, new segmentation: the old drawing's voxels are now someone else's paint.
    ASSERT_TRUE(manager().removeSegmentation(QStringLiteral("seg"), true));
    addVolumeLabelmap(QStringLiteral("seg"), kVolumeId, kDims);
    ASSERT_TRUE(manager().ensureContourData(QStringLiteral("seg"), true));
    (*manager().mutableVolumeLabelmapScalarData(QStringLiteral("seg")))[at(2, 2, 6)] = 1;
    // c is still in the annotation store, so linking its uid again makes it convertible.
    ASSERT_TRUE(manager().addContourAnnotation(QStringLiteral("seg"), 1, QStringLiteral("c"), true));
    const auto input = createComputeLabelmapDataInput(QStringLiteral("seg"), ComputeLabelmapDataOptions{});
    ASSERT_TRUE(input);
    // Ownership does not carry across removal, so a reset conversion would leave (2, 2, 6) alone.
    EXPECT_TRUE(input->ownedVoxels.isEmpty());
}

// A contour drawn in world space on slice 5 of a real oblique series lands on the voxels of
// that slice: the snapshot follows the assembled volume's direction.
TEST_F(ContourToLabelmapState, ObliqueSeriesContourLandsOnItsSlice)
{
    const convtest::ObliqueSeries& series = convtest::ObliqueSeries::instance();
    ASSERT_TRUE(series.volume);
    const render::cache::IImageVolume& volume = *series.volume;
    ASSERT_EQ(volume.dimensions[0], series.columns);
    ASSERT_EQ(volume.dimensions[2], series.slices);
    // direction holds the i, j and k unit axes in turn, three entries each. An x axis with a y
    // part above 0.4 means the grid is tilted.
    EXPECT_GT(std::abs(volume.direction[1]), 0.4) << "the volume's x axis is oblique";

    const std::array<int, 3> dims{volume.dimensions[0], volume.dimensions[1], volume.dimensions[2]};
    addVolumeLabelmap(QStringLiteral("oblique"), series.volumeId, dims);
    ASSERT_TRUE(manager().ensureContourData(QStringLiteral("oblique"), true));
    // Maps a voxel index to world as origin plus each index times its spacing along its direction
    // axis, the inverse of what the snapshot must apply.
    const auto toWorld = [&](double i, double j, double k) {
        AnnotationPoint p;
        for (int a = 0; a < 3; ++a) {
            p[a] = volume.origin[a] + i * volume.spacing[0] * volume.direction[a] +
                   j * volume.spacing[1] * volume.direction[3 + a] + k * volume.spacing[2] * volume.direction[6 + a];
        }
        return p;
    };
    auto annotation = std::make_shared<Annotation>();
    annotation->annotationUID = QStringLiteral("oblique-contour");
    annotation->metadata.toolName = QStringLiteral("SplineContourSegmentationTool");
    annotation->metadata.FrameOfReferenceUID = volume.frameOfReferenceUID;
    // Corners (2, 3), (10, 3), (10, 9), (2, 9) on slice 5, closed.
    annotation->data.contour = {{toWorld(2, 3, 5), toWorld(10, 3, 5), toWorld(10, 9, 5), toWorld(2, 9, 5)}, true};
    ASSERT_FALSE(render::tools::stateManagement::addAnnotation(annotation, volume.frameOfReferenceUID).isEmpty());
    ASSERT_TRUE(manager().addContourAnnotation(QStringLiteral("oblique"), 1, annotation->annotationUID, true));

    const auto input = createComputeLabelmapDataInput(QStringLiteral("oblique"), ComputeLabelmapDataOptions{});
    ASSERT_TRUE(input);
    // Every snapshot point must come back on k = 5. value(0) gives an empty contour when none
    // survived, and the fill check below then fails.
    for (const LabelmapContourPoint& p : input->contours.value(0).points) EXPECT_NEAR(p[2], 5.0, 1e-6);
    QFuture<ConvertContourToLabelmapResult> future = computeLabelmapDataAsync(*input);
    ASSERT_TRUE(testsupport::waitForFuture(future));
    ASSERT_TRUE(mergeContourToLabelmapResult(QStringLiteral("oblique"), future.result()).applied);
    QStringList expected;
    // Spanning 2 to 10 and 3 to 9 fills i 2 to 9 and j 3 to 8, 8 * 6 = 48 voxels, listed j outer
    // as voxelsWith returns them.
    for (int j = 3; j <= 8; ++j) {
        for (int i = 2; i <= 9; ++i) expected << QStringLiteral("%1,%2,5").arg(i).arg(j);
    }
    // dims passes the series' size, since voxelsWith defaults to kDims.
    EXPECT_EQ(voxelsWith(labelsOf(QStringLiteral("oblique")), 1, dims), expected);
}
