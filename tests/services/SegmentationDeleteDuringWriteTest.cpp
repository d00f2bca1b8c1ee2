// Deleting a segmentation while a write of its labelmap file is running: the write finishes,
// then the file goes; no file, temporary file or row is left.
#include "services/segmentation/LabelmapSaveTask.h"
#include "tests/services/NiftiLabelmapTestSupport.h"
#include "tests/services/SegmentationSeriesTestSupport.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

namespace segservicetest {
namespace {

constexpr char kRaceSeries[] = "1.2.826.0.1.3680043.8.498.909.1";

// Holds every labelmap write at its start until released, and tells when one got there.
class HeldWrites {
public:
    HeldWrites()
    {
        services::setLabelmapWriteStartHook([this](const QString&) {
            arrived_.release();
            release_.acquire();
        });
    }
    ~HeldWrites()
    {
        services::setLabelmapWriteStartHook({});
        release_.release(1000);
    }

    // Waits, running the event loop, until a write is held.
    bool waitForHeldWrite() { return QTest::qWaitFor([this] { return arrived_.tryAcquire(); }, 30000); }
    void releaseOne() { release_.release(); }

private:
    QSemaphore arrived_;
    QSemaphore release_;
};

class SegmentationDeleteDuringWriteTest : public SegmentationServiceTest {
protected:
    // After the held write was let go and every task has ended: nothing of the segmentation
    // is left on disk or in the library.
    static void expectNothingLeft(const QString& id, const QString& path)
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_FALSE(dbtest::db().loadSegmentation(id).has_value());
        EXPECT_EQ(dbtest::sqliteValue(QStringLiteral("SELECT COUNT(*) FROM standalone_segmentations WHERE "
                                                     "labelmap_path = '%1'")
                                          .arg(path)),
                  QStringLiteral("0"));
    }
};

TEST_F(SegmentationDeleteDuringWriteTest, AWriteStartedByASegmentDeleteEndsBeforeTheFileIsRemoved)
{
    const QString id = QStringLiteral("SEG_RACE_SEGMENT");
    addPainted(id, {8, 6, 4}, [](int x, int, int z) { return z == 1 ? 2 : x % 2; }, QString::fromLatin1(kRaceSeries));
    addSegment(id, 2, QStringLiteral("Spleen"));
    service().saveSegmentationMetadata(id, QString());
    const QString path = service().segmentationLabelmapFilePath(id);

    HeldWrites held;
    testsupport::MessageCapture log;
    ASSERT_TRUE(service().deleteSegment(id, 2).deleted);
    ASSERT_TRUE(held.waitForHeldWrite());
    ASSERT_TRUE(service().deleteSegmentation(id));
    held.releaseOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("分割标签删除自动保存完成")) == 1; }, 30000));
    expectNothingLeft(id, path);
}

TEST_F(SegmentationDeleteDuringWriteTest, AWriteStartedByANiftiImportEndsBeforeTheFileIsRemoved)
{
    QTemporaryDir folder;
    const niftitest::NiftiLabelmapExportInput mask = niftitest::labelmap(
        folder.filePath(QStringLiteral("mask.nii.gz")), 8, 6, 4, [](int x, int y, int) { return x == y ? 1 : 0; });
    ASSERT_TRUE(services::segmentationExport::exportNiftiLabelmap(mask));

    HeldWrites held;
    testsupport::MessageCapture log;
    SegmentationService::ImportTotalSegmentatorLabelmapInput input;
    input.seriesId = QString::fromLatin1(kRaceSeries);
    input.path = mask.path;
    const SegmentationService::ImportTotalSegmentatorLabelmapResult imported =
        valueOf(service().addVolumeSegmentationFromTotalSegmentatorPath(input));
    ASSERT_TRUE(imported.success);
    ASSERT_TRUE(held.waitForHeldWrite());
    const QString path = service().segmentationLabelmapFilePath(imported.segmentationId);
    ASSERT_TRUE(service().deleteSegmentation(imported.segmentationId));
    held.releaseOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("导入分割持久化保存完成")) == 1; }, 30000));
    expectNothingLeft(imported.segmentationId, path);
}

// Without a write in flight the file goes at once; a write reserved after the delete (the same
// id used again) is not undone by it.
TEST_F(SegmentationDeleteDuringWriteTest, WithoutAWriteTheFileGoesAtOnce)
{
    const QString id = QStringLiteral("SEG_RACE_IDLE");
    addPainted(id, {4, 4, 2}, [](int x, int, int) { return x % 2; }, QString::fromLatin1(kRaceSeries));
    services::persistCurrentLabelmapAsync(id, QStringLiteral("R")).waitForFinished();
    const QString path = service().segmentationLabelmapFilePath(id);
    ASSERT_TRUE(QFileInfo::exists(path));
    ASSERT_TRUE(service().deleteSegmentation(id));
    EXPECT_FALSE(QFileInfo::exists(path));

    addPainted(id, {4, 4, 2}, [](int, int y, int) { return y % 2; }, QString::fromLatin1(kRaceSeries));
    services::persistCurrentLabelmapAsync(id, QStringLiteral("R")).waitForFinished();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QFileInfo::exists(path));
}

} // namespace
} // namespace segservicetest
