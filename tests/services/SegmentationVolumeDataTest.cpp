// Volume data for the 3D view, statistics, contour conversion and surfaces.
#include "render/polymorphicSegmentation/SurfaceData.h"
#include "services/segmentation/LabelmapSaveTask.h"
#include "tests/services/SegmentationSeriesTestSupport.h"

#include <QTemporaryDir>

namespace segservicetest {
namespace {

constexpr char kSeries[] = "1.2.826.0.1.3680043.8.498.606.1";

class SegmentationVolumeDataTest : public SegmentationServiceTest {
protected:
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
    EXPECT_TRUE(valueOf(service().prepareSegmentationVolumeData(prepareInput(QStringLiteral("seg"), volume))));
    const seg::VolumeLabelmapData* labelmap = manager().volumeLabelmapData(QStringLiteral("seg"));
    ASSERT_NE(labelmap, nullptr);
    EXPECT_EQ(labelmap->referencedVolumeId, volume.volumeId);
    EXPECT_EQ(services::segmentationOwnerSeries().value(QStringLiteral("seg")), QString::fromLatin1(kSeries));

    const QFuture<bool> again = service().prepareSegmentationVolumeData(prepareInput(QStringLiteral("seg"), volume));
    ASSERT_TRUE(again.isFinished());
    EXPECT_TRUE(again.result());
    testsupport::MessageCapture log;
    const QFuture<bool> refused = service().prepareSegmentationVolumeData(prepareInput(QStringLiteral("seg"), other));
    ASSERT_TRUE(refused.isFinished());
    EXPECT_FALSE(refused.result());
    EXPECT_EQ(log.lines(QtInfoMsg, QStringLiteral("准备分割体数据失败：分割参考 volume 与目标序列不一致")).size(), 1);
    EXPECT_FALSE(service().prepareSegmentationVolumeData(prepareInput(QStringLiteral("missing"), volume)).result());
}

TEST_F(SegmentationVolumeDataTest, ConversionAndSurfacesNeedTheirInput)
{
    const render::cache::IImageVolume volume = cacheVolume(QStringLiteral("volume-convert"), {4, 4, 3});
    addShell(QStringLiteral("seg"));
    ASSERT_TRUE(valueOf(service().prepareSegmentationVolumeData({QStringLiteral("seg"), QString(), volume.volumeId,
                                                                 volume.imageIds})));
    testsupport::MessageCapture log;
    EXPECT_FALSE(valueOf(service().convertContourToLabelmap(QStringLiteral("seg"))));
    EXPECT_EQ(log.lines(QtInfoMsg, QStringLiteral("轮廓转 Labelmap 未创建计算输入:")).size(), 1);
    EXPECT_EQ(manager().volumeLabelmapScalarData(QStringLiteral("seg"))->count(0), 48);
    EXPECT_FALSE(valueOf(service().convertContourToLabelmap(QStringLiteral("missing"))));
    const auto surfaces = service().computeSurfaceData(QStringLiteral("missing"));
    ASSERT_TRUE(surfaces.isFinished());
    EXPECT_TRUE(surfaces.result().isEmpty());
}

} // namespace
} // namespace segservicetest
