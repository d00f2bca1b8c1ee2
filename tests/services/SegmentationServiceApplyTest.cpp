// Applying segmentations to viewports: bound, stored and new labelmaps, volume mismatches and
// the activate flag.
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "services/segmentation/LabelmapSaveTask.h"
#include "tests/services/SegmentationSeriesTestSupport.h"

#include <QThreadPool>

namespace segservicetest {
namespace {

// Used both as the series of every apply input and as the owner series of the stored rows.
constexpr char kSeries[] = "1.2.826.0.1.3680043.8.498.303.1";

class SegmentationApplyTest : public SegmentationServiceTest {
protected:
    // Builds an apply request on kSeries from the cached volume's id and image ids; by default it
    // targets the single viewport "vp-1".
    static SegmentationService::ApplySegmentationInput applyInput(const QString& id,
                                                                  const render::cache::IImageVolume& volume,
                                                                  const QStringList& viewports = {
                                                                      QStringLiteral("vp-1")})
    {
        SegmentationService::ApplySegmentationInput input;
        input.segmentationId = id;
        input.seriesId = QString::fromLatin1(kSeries);
        input.volumeId = volume.volumeId;
        input.imageIds = volume.imageIds;
        input.viewportIds = viewports;
        return input;
    }

    // A stored row of id whose labelmap file holds value(x, y, z) over dimensions, and the
    // segmentation as a shell without voxels, as after a restart.
    static void storeAndForget(const QString& id, const std::array<int, 3>& dimensions, const VoxelValue& value)
    {
        // Paints the voxels with value and makes kSeries the owner series.
        addPainted(id, dimensions, value, QString::fromLatin1(kSeries));
        // Writes the metadata row first, so that the labelmap save below has a row to put its file
        // path into.
        service().saveSegmentationMetadata(id, QString());
        // Waits for the labelmap file to be written; the assertion after it checks that the row
        // now records a path.
        services::persistCurrentLabelmapAsync(id, QStringLiteral("test")).waitForFinished();
        ASSERT_FALSE(dbtest::sqliteValue(
                         QStringLiteral("SELECT labelmap_path FROM standalone_segmentations WHERE segmentation_id='%1'")
                             .arg(id))
                         .isEmpty());
        // Clearing the manager drops the voxels and all viewport state, and the shell added back
        // keeps only the id and the owner series, as after a restart.
        manager().resetState();
        addShell(id, QString::fromLatin1(kSeries));
    }
};

// A segmentation already bound to volume-a applies at once, with the future already finished,
// while a request on volume-b is refused with a log line and puts nothing on vp-2.
TEST_F(SegmentationApplyTest, ABoundLabelmapAttachesAtOnceAndRefusesAnotherVolume)
{
    const render::cache::IImageVolume volume = cacheVolume(QStringLiteral("volume-a"), {4, 3, 2});
    const render::cache::IImageVolume other = cacheVolume(QStringLiteral("volume-b"), {4, 3, 2});
    addPainted(QStringLiteral("seg"), {4, 3, 2}, [](int, int, int) { return 0; });
    // This binding to volume-a is what the request on volume-b is later checked against.
    ASSERT_TRUE(manager().ensureVolumeLabelmap(QStringLiteral("seg"), QStringLiteral("seg"), volume.volumeId, {4, 3, 2}));

    const QFuture<bool> same = service().applySegmentationToViewports(applyInput(QStringLiteral("seg"), volume), true);
    ASSERT_TRUE(same.isFinished());
    EXPECT_TRUE(same.result());
    EXPECT_EQ(manager().getActiveSegmentation(QStringLiteral("vp-1"))->segmentationId, QStringLiteral("seg"));

    testsupport::MessageCapture log;
    const QFuture<bool> refused =
        service().applySegmentationToViewports(applyInput(QStringLiteral("seg"), other, {QStringLiteral("vp-2")}), true);
    ASSERT_TRUE(refused.isFinished());
    EXPECT_FALSE(refused.result());
    EXPECT_EQ(log.lines(QtInfoMsg, QStringLiteral("应用分割失败：分割参考 volume 与当前视图不一致")).size(), 1);
    EXPECT_FALSE(manager().getActiveSegmentation(QStringLiteral("vp-2")).has_value());

    // Refused at once without a segmentation, viewports or a volume to load.
    EXPECT_FALSE(service().applySegmentationToViewports(applyInput(QStringLiteral("missing"), volume), true).result());
    // An empty viewport list is refused even though the segmentation and the volume exist.
    EXPECT_FALSE(service().applySegmentationToViewports(applyInput(QStringLiteral("seg"), volume, {}), true).result());
    // The shell has no labelmap, and with its image ids cleared there is no volume to load one
    // for.
    addShell(QStringLiteral("shell"));
    SegmentationService::ApplySegmentationInput noVolume = applyInput(QStringLiteral("shell"), volume);
    noVolume.imageIds.clear();
    EXPECT_FALSE(service().applySegmentationToViewports(noVolume, true).result());
}

TEST_F(SegmentationApplyTest, AStoredLabelmapIsReadBoundAndWrittenAgainOnlyOnItsOwnDimensions)
{
    const render::cache::IImageVolume volume = cacheVolume(QStringLiteral("volume-stored"), {5, 4, 3});
    // A 5 x 4 x 3 pattern of values 0, 1 and 2, for example 1 at (0, 0, 1) and 0 at (1, 1, 1).
    const VoxelValue painted = [](int x, int y, int z) { return (x + y + z) % 3; };
    storeAndForget(QStringLiteral("seg"), {5, 4, 3}, painted);
    const QString path = service().segmentationLabelmapFilePath(QStringLiteral("seg"));
    // The file's time before the apply, for checking that the save after binding rewrites it.
    const QDateTime written = QFileInfo(path).lastModified();

    testsupport::MessageCapture log;
    // Unlike a bound labelmap, this one is read from the file, so the future is awaited.
    ASSERT_TRUE(valueOf(service().applySegmentationToViewports(applyInput(QStringLiteral("seg"), volume), true)));
    const seg::VolumeLabelmapData* labelmap = manager().volumeLabelmapData(QStringLiteral("seg"));
    ASSERT_NE(labelmap, nullptr);
    EXPECT_EQ(labelmap->referencedVolumeId, volume.volumeId);
    EXPECT_EQ(labelmap->scalarData, voxels({5, 4, 3}, painted));
    // One label image per slice of the three-slice volume.
    EXPECT_EQ(manager().getLabelmapImageIds(QStringLiteral("seg")).size(), 3);
    EXPECT_EQ(services::segmentationOwnerSeries().value(QStringLiteral("seg")), QString::fromLatin1(kSeries));
    // The save after binding runs in the background, so this waits up to 30 seconds for its single
    // completion line; the time check that follows allows an equal timestamp.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return log.count(QStringLiteral("导入分割绑定后持久化保存完成")) == 1; }, 30000));
    EXPECT_GE(QFileInfo(path).lastModified(), written);

    // The same file on a volume of other dimensions: refused with both sizes, nothing bound.
    storeAndForget(QStringLiteral("other"), {5, 4, 3}, painted);
    const render::cache::IImageVolume taller = cacheVolume(QStringLiteral("volume-taller"), {5, 4, 4});
    log.clear();
    EXPECT_FALSE(valueOf(service().applySegmentationToViewports(applyInput(QStringLiteral("other"), taller), true)));
    const QStringList lines = log.lines(QtInfoMsg, QStringLiteral("应用 NIfTI 分割失败：labelmap 维度与当前 volume 不一致"));
    ASSERT_EQ(lines.size(), 1);
    // The log gives the labelmap's size first and then the volume's.
    EXPECT_TRUE(lines.first().contains(QStringLiteral("labelmap= 5 4 3 volume= 5 4 4"))) << lines.first().toStdString();
    // The labelmap data is there but refers to no volume, and vp-1 is still empty after the reset,
    // so the refused apply attached nothing.
    EXPECT_TRUE(manager().volumeLabelmapData(QStringLiteral("other"))->referencedVolumeId.isEmpty());
    EXPECT_FALSE(manager().getActiveSegmentation(QStringLiteral("vp-1")).has_value());

    // A file that declares more voxels than the volume has is not read at all, and no new
    // labelmap takes its place: the file stays as it is.
    storeAndForget(QStringLiteral("larger"), {5, 4, 3}, painted);
    const QString largerPath = service().segmentationLabelmapFilePath(QStringLiteral("larger"));
    // The file's bytes before either refused call, to show afterwards that nothing rewrote it.
    const QByteArray largerFile = importtest::readAll(largerPath);
    const render::cache::IImageVolume smaller = cacheVolume(QStringLiteral("volume-smaller"), {5, 4, 2});
    log.clear();
    EXPECT_FALSE(valueOf(service().applySegmentationToViewports(applyInput(QStringLiteral("larger"), smaller), true)));
    EXPECT_EQ(log.lines(QtWarningMsg, QStringLiteral("文件保留未读")).size(), 1);
    EXPECT_EQ(manager().volumeLabelmapData(QStringLiteral("larger")), nullptr);
    // Preparing the volume data directly is refused in the same way and still leaves no labelmap.
    EXPECT_FALSE(valueOf(service().prepareSegmentationVolumeData(
        {QStringLiteral("larger"), QString::fromLatin1(kSeries), smaller.volumeId, smaller.imageIds})));
    EXPECT_EQ(manager().volumeLabelmapData(QStringLiteral("larger")), nullptr);
    // Posted events and pool tasks are flushed first, so any save they had queued would have
    // changed the bytes before the comparison.
    QCoreApplication::sendPostedEvents();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(importtest::readAll(largerPath), largerFile);
}

// The stored path points at a file that does not exist, so the apply logs a skip and binds a
// labelmap of zeros, 3 x 3 x 2 = 18 voxels.
TEST_F(SegmentationApplyTest, WithoutAStoredFileAZeroLabelmapIsBound)
{
    const render::cache::IImageVolume volume = cacheVolume(QStringLiteral("volume-new"), {3, 3, 2});
    addShell(QStringLiteral("seg"), QString::fromLatin1(kSeries));
    service().saveSegmentationMetadata(QStringLiteral("seg"), QString());
    // Needs the metadata row written just above.
    ASSERT_TRUE(dbtest::db().updateSegmentationLabelmapPath(QStringLiteral("seg"), QStringLiteral("/nowhere/seg.nii.gz"),
                                                            QDateTime::currentDateTime()));
    testsupport::MessageCapture log;
    ASSERT_TRUE(valueOf(service().applySegmentationToViewports(applyInput(QStringLiteral("seg"), volume), true)));
    EXPECT_EQ(log.lines(QtInfoMsg, QStringLiteral("分割持久化体素懒加载跳过：文件不存在")).size(), 1);
    const seg::VolumeLabelmapData* labelmap = manager().volumeLabelmapData(QStringLiteral("seg"));
    ASSERT_NE(labelmap, nullptr);
    EXPECT_EQ(labelmap->referencedVolumeId, volume.volumeId);
    EXPECT_EQ(labelmap->scalarData, QList<int>(18, 0));
}

// Both shells are bound to the same volume before they are applied, so both futures finish at once
// and .result() needs no wait.
TEST_F(SegmentationApplyTest, WithoutActivateTheViewportKeepsItsActiveSegmentation)
{
    const render::cache::IImageVolume volume = cacheVolume(QStringLiteral("volume-active"), {3, 3, 2});
    for (const QString& id : {QStringLiteral("first"), QStringLiteral("second")}) {
        addShell(id);
        ASSERT_TRUE(manager().ensureVolumeLabelmap(id, id, volume.volumeId, {3, 3, 2}));
    }
    ASSERT_TRUE(service().applySegmentationToViewports(applyInput(QStringLiteral("first"), volume), true).result());
    // With activate false, "second" gets a labelmap representation on vp-1, but "first" stays the
    // active segmentation.
    ASSERT_TRUE(service().applySegmentationToViewports(applyInput(QStringLiteral("second"), volume), false).result());
    EXPECT_EQ(manager().getActiveSegmentation(QStringLiteral("vp-1"))->segmentationId, QStringLiteral("first"));
    EXPECT_TRUE(manager()
                    .getSegmentationRepresentation(QStringLiteral("vp-1"), QStringLiteral("second"),
                                                   seg::SegmentationRepresentationType::Labelmap)
                    .has_value());
    // Adding representations works for a known segmentation on a new viewport and fails for an
    // unknown id.
    EXPECT_TRUE(service().addSegmentationRepresentationsToViewports(QStringLiteral("second"), {QStringLiteral("vp-9")},
                                                                    true));
    EXPECT_FALSE(service().addSegmentationRepresentationsToViewports(QStringLiteral("missing"),
                                                                     {QStringLiteral("vp-9")}, true));
}

} // namespace
} // namespace segservicetest
