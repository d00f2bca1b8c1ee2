// Volume data for the 3D view, statistics, contour conversion and surfaces.
#include "render/polymorphicSegmentation/SurfaceData.h"
#include "services/segmentation/LabelmapSaveTask.h"
#include "tests/services/SegmentationSeriesTestSupport.h"

#include <QTemporaryDir>

namespace segservicetest {
namespace {

// The owner series that prepareInput passes with every preparation.
constexpr char kSeries[] = "1.2.826.0.1.3680043.8.498.606.1";

class SegmentationVolumeDataTest : public SegmentationServiceTest {
protected:
    // Builds the preparation input in field order: segmentation id, kSeries, the volume's id and
    // its image ids.
    static SegmentationService::PrepareSegmentationVolumeInput prepareInput(const QString& id,
                                                                            const render::cache::IImageVolume& volume)
    {
        return {id, QString::fromLatin1(kSeries), volume.volumeId, volume.imageIds};
    }
};

TEST_F(SegmentationVolumeDataTest, PreparationBindsOnceAndRefusesAnotherVolume)
{
    const render::cache::IImageVolume volume = cacheVolume(QStringLiteral("volume-prepare"), {4, 4, 3});
    const render::cache::IImageVolume other = cacheVolume(QStringLiteral("volume-other"), {4, 4, 3});
    addShell(QStringLiteral("seg"));
    // The first preparation binds seg's labelmap to this volume and records kSeries as its owner
    // series.
    EXPECT_TRUE(valueOf(service().prepareSegmentationVolumeData(prepareInput(QStringLiteral("seg"), volume))));
    const seg::VolumeLabelmapData* labelmap = manager().volumeLabelmapData(QStringLiteral("seg"));
    ASSERT_NE(labelmap, nullptr);
    EXPECT_EQ(labelmap->referencedVolumeId, volume.volumeId);
    EXPECT_EQ(services::segmentationOwnerSeries().value(QStringLiteral("seg")), QString::fromLatin1(kSeries));

    // Preparing again with the same volume returns a future that has already finished and holds
    // true.
    const QFuture<bool> again = service().prepareSegmentationVolumeData(prepareInput(QStringLiteral("seg"), volume));
    ASSERT_TRUE(again.isFinished());
    EXPECT_TRUE(again.result());
    testsupport::MessageCapture log;
    // Another volume is refused at once, through a future that has already finished, and writes
    // exactly one info line.
    const QFuture<bool> refused = service().prepareSegmentationVolumeData(prepareInput(QStringLiteral("seg"), other));
    ASSERT_TRUE(refused.isFinished());
    EXPECT_FALSE(refused.result());
    EXPECT_EQ(log.lines(QtInfoMsg, QStringLiteral("准备分割体数据失败：分割参考 volume 与目标序列不一致")).size(), 1);
    // An unknown segmentation id is refused.
    EXPECT_FALSE(service().prepareSegmentationVolumeData(prepareInput(QStringLiteral("missing"), volume)).result());
}

TEST_F(SegmentationVolumeDataTest, StatisticsAreVoxelCountTimesVoxelVolumeOfARealSeries)
{
    importtest::resetLibrary();
    QTemporaryDir folder;
    // A 16x12x5 series imported into a temporary folder after the library is reset, so the
    // statistics come from its real voxel spacing.
    const LibrarySeries series = importGeneratedSeries(folder.filePath(QStringLiteral("ct")),
                                                       QStringLiteral("1.2.826.0.1.3680043.8.498.607"),
                                                       QStringLiteral("1.2.826.0.1.3680043.8.498.607.1"), 16, 12, 5);
    addShell(QStringLiteral("seg"));
    addSegment(QStringLiteral("seg"), 2, QStringLiteral("Second"));
    EXPECT_FALSE(valueOf(service().updateStatistics(QStringLiteral("seg")))); // not bound yet
    ASSERT_TRUE(valueOf(service().prepareSegmentationVolumeData(
        {QStringLiteral("seg"), series.seriesUid, series.volumeId, series.imageIds})));
    // Segment 1 fills x 0 to 4 and y 0 to 2 on slice 2, which is 15 voxels, and segment 2 fills x
    // 7 across all 12 rows of slice 4, which is 12 voxels; at 0.9375 mm³ per voxel that gives
    // 14.0625 and 11.25.
    const QList<int> painted = voxels({16, 12, 5}, [](int x, int y, int z) {
        if (z == 2 && x < 5 && y < 3) return 1;
        if (z == 4 && x == 7) return 2;
        return 0;
    });
    *manager().mutableVolumeLabelmapScalarData(QStringLiteral("seg")) = painted;
    ASSERT_TRUE(valueOf(service().updateStatistics(QStringLiteral("seg"))));

    // numpy's count of each label times the voxel volume (0.75 x 0.5 x 2.5 mm).
    QString script = QStringLiteral("import numpy as np; a = np.array([%1]); v = 0.75 * 0.5 * 2.5; "
                                    "print(repr(float((a == 1).sum() * v)), repr(float((a == 2).sum() * v)))");
    QStringList values;
    for (const int value : painted) values << QString::number(value);
    // Runs the system Python with the painted values joined by commas; a non-zero exit code fails
    // with numpy's stderr.
    const importtest::ProcessOutput numpy =
        importtest::runTool(testsupport::systemPython(), {QStringLiteral("-c"), script.arg(values.join(u','))});
    ASSERT_EQ(numpy.exitCode, 0) << numpy.err.toStdString();
    const QList<QByteArray> expected = numpy.out.trimmed().split(' ');
    ASSERT_EQ(expected.size(), 2);
    QHash<int, services::models::SegmentListItem> listed;
    const QList<services::models::SegmentationListItem> all = service().segmentations();
    ASSERT_EQ(all.size(), 1);
    // Keyed by segment index so the volumes can be read by index.
    for (const auto& item : all.first().segments) listed.insert(item.segmentIndex, item);
    ASSERT_TRUE(listed.value(1).volume.has_value());
    EXPECT_DOUBLE_EQ(listed.value(1).volume->value, expected[0].toDouble());
    EXPECT_DOUBLE_EQ(listed.value(2).volume->value, expected[1].toDouble());
    EXPECT_EQ(listed.value(2).volume->unit, QStringLiteral("mm³"));
    const seg::Segmentation stored = *manager().getSegmentation(QStringLiteral("seg"));
    EXPECT_EQ(stored.segments[1].cachedStats.value(QStringLiteral("volumeUnit")).toString(), QStringLiteral("mm³"));

    // Only the background: nothing to compute.
    addShell(QStringLiteral("empty"));
    seg::Segmentation onlyBackground = *manager().getSegmentation(QStringLiteral("empty"));
    // Removing segment 1 leaves only background segment 0, because addShell creates segments 0 and
    // 1.
    onlyBackground.segments.remove(1);
    manager().updateSegmentation(onlyBackground, true);
    testsupport::MessageCapture log;
    // With no segment to measure, updateStatistics returns false and writes one info line.
    EXPECT_FALSE(valueOf(service().updateStatistics(QStringLiteral("empty"))));
    EXPECT_EQ(log.lines(QtInfoMsg, QStringLiteral("分割统计未创建计算输入:")).size(), 1);
}

TEST_F(SegmentationVolumeDataTest, ConversionAndSurfacesNeedTheirInput)
{
    const render::cache::IImageVolume volume = cacheVolume(QStringLiteral("volume-convert"), {4, 4, 3});
    addShell(QStringLiteral("seg"));
    // An empty series id is accepted for the binding.
    ASSERT_TRUE(valueOf(service().prepareSegmentationVolumeData({QStringLiteral("seg"), QString(), volume.volumeId,
                                                                 volume.imageIds})));
    testsupport::MessageCapture log;
    // Without contour input the conversion returns false and leaves the labelmap untouched: all 4
    // x 4 x 3 = 48 voxels are still 0.
    EXPECT_FALSE(valueOf(service().convertContourToLabelmap(QStringLiteral("seg"))));
    EXPECT_EQ(log.lines(QtInfoMsg, QStringLiteral("轮廓转 Labelmap 未创建计算输入:")).size(), 1);
    EXPECT_EQ(manager().volumeLabelmapScalarData(QStringLiteral("seg"))->count(0), 48);
    EXPECT_FALSE(valueOf(service().convertContourToLabelmap(QStringLiteral("missing"))));
    // An unknown id yields a future that has already finished, with an empty surface list.
    const auto surfaces = service().computeSurfaceData(QStringLiteral("missing"));
    ASSERT_TRUE(surfaces.isFinished());
    EXPECT_TRUE(surfaces.result().isEmpty());
}

} // namespace
} // namespace segservicetest
