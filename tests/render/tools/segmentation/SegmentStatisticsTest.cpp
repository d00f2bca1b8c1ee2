// Segment statistics: index cleaning, the snapshot's refusals, the count and its volume, and
// the count running on the global pool with the result continued on the GUI thread.

#include "render/tools/utilities/segmentation/SegmentStatistics.h"
#include "tests/render/polymorphicSegmentation/ConversionTestSupport.h"

#include <QThread>

using namespace render::tools::utilities::segmentation;
using convtest::cacheVolume;
using convtest::LogCapture;

namespace {

// Id under which the fixture caches the reference volume that the small labelmap points at.
const QString kVolume = QStringLiteral("volume:stats");
// Eight voxel labels for the 2 x 2 x 2 labelmap: value 0 twice, 1 twice, 2 once and 3 three times.
// With spacing 0.5 x 0.5 x 2, each voxel holds 0.5 mm³, so value 1 covers 1.0 and value 3 covers
// 1.5.
const QList<int> kLabels{0, 1, 1, 3, 3, 3, 2, 0};

class SegmentStatisticsTest : public convtest::ConversionTest {
protected:
    // The 2 x 2 x 2 labelmap over a reference volume of spacing (0.5, 0.5, 2).
    void addSmallLabelmap(const QString& id)
    {
        // The volume is cached first, with the labelmap's own dimensions. The snapshot refuses a
        // reference volume that is not cached or is sized differently, as the refusal test shows.
        cacheVolume(kVolume, {2, 2, 2}, {0.5, 0.5, 2.0});
        addVolumeLabelmap(id, kVolume, {2, 2, 2}, kLabels);
    }
};

} // namespace

// Cleaning keeps only positive indices, once each, in ascending order. {3, 0, 3, -1, 1} loses 0,
// -1 and the second 3, giving {1, 3}. An empty or all non-positive list cleans to empty.
TEST(SegmentStatisticsIndices, DropsBackgroundAndRepeatsAndSorts)
{
    const struct {
        QList<int> given;
        QList<int> cleaned;
    } cases[] = {
        {{3, 0, 3, -1, 1}, {1, 3}},
        {{}, {}},
        {{0, -4}, {}},
        {{7, 2, 7, 2, 5}, {2, 5, 7}},
    };
    // The streamed size tells which case failed.
    for (const auto& c : cases) EXPECT_EQ(cleanSegmentIndices(c.given), c.cleaned) << c.given.size();
}

TEST_F(SegmentStatisticsTest, CountsTheSmallLabelmapOnThePoolAndDeliversOnTheGuiThread)
{
    addSmallLabelmap(QStringLiteral("seg"));
    // The requested {3, 0, 4, 1, 3} is cleaned to {1, 3, 4}. Index 4 is kept although no voxel
    // holds it, and 2 is left out although voxels hold it.
    const auto input = createGetStatisticsInput(QStringLiteral("seg"), {3, 0, 4, 1, 3}, StatisticsMode::Volume);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->segmentationId, QStringLiteral("seg"));
    EXPECT_EQ(input->segmentIndices, (QList<int>{1, 3, 4}));
    EXPECT_EQ(input->dimensions, (std::array<int, 3>{2, 2, 2}));
    EXPECT_EQ(input->spacing, (std::array<double, 3>{0.5, 0.5, 2.0}));
    EXPECT_EQ(input->scalarData, kLabels);

    QThread* computedOn = nullptr;
    QThread* deliveredOn = nullptr;
    GetStatisticsResult result;
    // Context object of the second continuation; it lives on the test's thread, so that
    // continuation is run there.
    QObject receiver;
    QFuture<void> delivered;
    {
        // With every pool thread busy the count waits in the pool's queue.
        convtest::BlockedGlobalPool pool;
        // The count cannot start while the pool is blocked, so both continuations are attached
        // before the future finishes. A continuation without a context then runs on the thread
        // that finishes the future, which is a pool thread.
        QFuture<GetStatisticsResult> future = getStatisticsAsync(*input);
        QFuture<GetStatisticsResult> observed = future.then([&](const GetStatisticsResult& r) {
            computedOn = QThread::currentThread();
            return r;
        });
        delivered = observed.then(&receiver, [&](const GetStatisticsResult& r) {
            deliveredOn = QThread::currentThread();
            result = r;
        });
        EXPECT_FALSE(future.isFinished());
    }
    // delivered finishes only after both continuations have run, so the captured threads and the
    // result are set once it returns true.
    ASSERT_TRUE(testsupport::waitForFuture(delivered));
    EXPECT_NE(computedOn, nullptr);
    EXPECT_NE(computedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());

    ASSERT_TRUE(result.computed);
    // One key per requested index, including 4, which has no voxels.
    EXPECT_EQ(result.segments.keys().size(), 3);
    EXPECT_FALSE(result.segments.contains(2)) << "value 2 was not requested";
    const struct {
        int index;
        int voxels;
        double volume;
    } expected[] = {{1, 2, 1.0}, {3, 3, 1.5}, {4, 0, 0.0}};
    for (const auto& e : expected) {
        const SegmentStatistics s = result.segments.value(e.index);
        EXPECT_EQ(s.segmentIndex, e.index);
        EXPECT_EQ(s.voxelCount, e.voxels) << e.index;
        EXPECT_DOUBLE_EQ(s.volume.value, e.volume) << e.index;
        EXPECT_EQ(s.volume.name, QStringLiteral("volume"));
        EXPECT_EQ(s.volume.label, QStringLiteral("Volume"));
        EXPECT_EQ(s.volume.unit, QStringLiteral("mm³"));
    }
}

TEST_F(SegmentStatisticsTest, SnapshotIsNotChangedByLaterEdits)
{
    addSmallLabelmap(QStringLiteral("seg"));
    const auto input = createGetStatisticsInput(QStringLiteral("seg"), {1}, StatisticsMode::Volume);
    ASSERT_TRUE(input);
    // A brush stroke after the snapshot.
    QList<int>& live = *manager().mutableVolumeLabelmapScalarData(QStringLiteral("seg"));
    // Voxels 0 and 7 held 0, so the live data now has four voxels of value 1 while the snapshot
    // keeps the original two.
    live[0] = 1;
    live[7] = 1;
    EXPECT_EQ(getStatistics(*input).segments.value(1).voxelCount, 2);
    EXPECT_EQ(live.count(1), 4);
}

TEST_F(SegmentStatisticsTest, SnapshotRefusals)
{
    addSmallLabelmap(QStringLiteral("seg"));
    // A segmentation with no volume labelmap data.
    addLabelmap(QStringLiteral("no-labels"));
    // Three slices deep, so it does not match the 2 x 2 x 2 labelmap that references it.
    cacheVolume(QStringLiteral("volume:other"), {2, 2, 3});
    // No reference volume id at all.
    addVolumeLabelmap(QStringLiteral("unreferenced"), QString(), {2, 2, 2});
    // References a volume that is never cached.
    addVolumeLabelmap(QStringLiteral("uncached"), QStringLiteral("volume:gone"), {2, 2, 2});
    addVolumeLabelmap(QStringLiteral("other-size"), QStringLiteral("volume:other"), {2, 2, 2});
    addVolumeLabelmap(QStringLiteral("short"), kVolume, {2, 2, 2});
    // Leaves seven labels for eight voxels.
    manager().mutableVolumeLabelmapScalarData(QStringLiteral("short"))->removeLast();

    const struct {
        QString id;
        QList<int> indices;
        bool logged; // the reference-volume message
    } cases[] = {
        {QString(), {1}, false},
        {QStringLiteral("seg"), {0, -1}, false},
        {QStringLiteral("missing"), {1}, false},
        {QStringLiteral("no-labels"), {1}, false},
        {QStringLiteral("unreferenced"), {1}, false},
        {QStringLiteral("short"), {1}, false},
        {QStringLiteral("uncached"), {1}, true},
        {QStringLiteral("other-size"), {1}, true},
    };
    for (const auto& c : cases) {
        // A fresh capture per case, so each case counts only its own lines.
        LogCapture log;
        EXPECT_FALSE(createGetStatisticsInput(c.id, c.indices, StatisticsMode::Volume)) << c.id.toStdString();
        const QStringList lines = log.matching(QStringLiteral("分割统计跳过：reference volume 未命中或维度不一致"));
        EXPECT_EQ(lines.size(), c.logged ? 1 : 0) << c.id.toStdString();
        if (c.logged) {
            EXPECT_TRUE(lines.value(0).contains(QLatin1Char('"') + c.id + QLatin1Char('"')));
        }
    }
    // The well-formed segmentation is still accepted among all the broken ones.
    EXPECT_TRUE(createGetStatisticsInput(QStringLiteral("seg"), {1}, StatisticsMode::Volume));
}

TEST(SegmentStatisticsCount, RefusedInputIsNotComputed)
{
    // A hand-built input with no spacing set. The baseline below shows it is counted, so each copy
    // that follows is refused for its one change only.
    GetStatisticsInput input;
    input.segmentationId = QStringLiteral("seg");
    input.segmentIndices = {1};
    input.dimensions = {2, 2, 2};
    input.scalarData = kLabels;
    EXPECT_TRUE(getStatistics(input).computed);

    // Each copy breaks one field: seven labels for eight voxels, only the background index, an
    // empty id, and a zero dimension.
    GetStatisticsInput shortLabels = input;
    shortLabels.scalarData.removeLast();
    GetStatisticsInput noIndices = input;
    noIndices.segmentIndices = {0};
    GetStatisticsInput noId = input;
    noId.segmentationId.clear();
    GetStatisticsInput flat = input;
    flat.dimensions = {2, 0, 2};
    for (const GetStatisticsInput& refused : {shortLabels, noIndices, noId, flat}) {
        const GetStatisticsResult result = getStatistics(refused);
        EXPECT_FALSE(result.computed);
        // A refused input yields computed false and no segment entries.
        EXPECT_TRUE(result.segments.isEmpty());
    }
}

TEST(SegmentStatisticsCount, LogsTheFinishedCount)
{
    GetStatisticsInput input;
    input.segmentationId = QStringLiteral("seg");
    input.segmentIndices = {1, 3};
    input.dimensions = {2, 2, 2};
    input.scalarData = kLabels;
    LogCapture log;
    // The finished count logs the quoted id and the number of requested segments, here 2.
    getStatistics(input);
    EXPECT_EQ(log.matching(QStringLiteral("分割体积统计完成:")),
              QStringList{QStringLiteral("分割体积统计完成: segmentationId= \"seg\" segments= 2")});
}
