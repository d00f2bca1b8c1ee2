#include "data/dicom/loaders/FileImageLoader.h"

#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/MetaDataManager.h"
#include "data/dicom/cache/Cache.h"
#include "data/dicom/loaders/ImageLoaders.h"
#include "data/dicom/loaders/ImageRequestIntent.h"
#include "tests/support/FutureWait.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <limits>

using data::dicom::cache::ImageFrame;
using data::dicom::loaders::intentFromInt;
using data::dicom::wadouri::buildFileImageId;
using data::dicom::wadouri::frameByteRange;
using testsupport::failureOf;
using testsupport::waitForFuture;

namespace {

ImageFrame loadFrame(const QString& imageId, QString* failure)
{
    auto loader = data::dicom::wadouri::createFileImageLoader();
    auto loadObject = loader(imageId, intentFromInt(3));
    EXPECT_TRUE(loadObject);
    EXPECT_TRUE(waitForFuture(loadObject->future));
    *failure = failureOf(loadObject->future);
    return failure->isEmpty() ? loadObject->future.result() : ImageFrame{};
}

// Frame bytes as pydicom decodes them, for an independent reference.
QByteArray pydicomFrameBytes(const QString& path, int frameIndex)
{
    QProcess python;
    python.start(testsupport::systemPython(),
                 {"-c",
                  "import sys, pydicom\n"
                  "ds = pydicom.dcmread(sys.argv[1])\n"
                  "a = ds.pixel_array\n"
                  "n = int(getattr(ds, 'NumberOfFrames', 1) or 1)\n"
                  "sys.stdout.buffer.write((a[int(sys.argv[2])] if n > 1 else a).tobytes())\n",
                  path, QString::number(frameIndex)});
    python.waitForFinished(60000);
    return python.readAllStandardOutput();
}

TEST(FileImageLoader, CutsFramesOfAMultiFrameFile)
{
    const QString path = testsupport::pydicomFile("rtdose.dcm");
    ASSERT_FALSE(path.isEmpty());
    for (int frame : {1, 7, 15}) {
        QString failure;
        const QString id = buildFileImageId(path, frame);
        const ImageFrame result = loadFrame(id, &failure);
        ASSERT_EQ(failure, "") << frame;
        EXPECT_EQ(result.imageId, id);
        EXPECT_EQ(result.transferSyntaxUid, "1.2.840.10008.1.2.1");
        EXPECT_EQ(result.pixelData.size(), 10 * 10 * 4);
        EXPECT_EQ(result.pixelData, pydicomFrameBytes(path, frame - 1)) << "frame " << frame;
    }
}

TEST(FileImageLoader, FrameOutOfRangeKeepsTheMetadata)
{
    const QString path = testsupport::pydicomFile("rtdose.dcm");
    const QString id = buildFileImageId(path, 16);
    data::dicom::MetaDataManager::instance().remove(id);
    QString failure;
    loadFrame(id, &failure);
    EXPECT_EQ(failure, "DICOM 帧号越界: frame=16 total=15");
    EXPECT_NE(data::dicom::MetaDataManager::instance().get(id), nullptr);
}

TEST(FileImageLoader, SingleFrameFileGivesTheWholeBuffer)
{
    const QString path = testsupport::pydicomFile("CT_small.dcm");
    QString failure;
    const ImageFrame result = loadFrame(buildFileImageId(path, 1), &failure);
    ASSERT_EQ(failure, "");
    EXPECT_EQ(result.pixelData.size(), 128 * 128 * 2);
    EXPECT_EQ(result.pixelData, pydicomFrameBytes(path, 0));
}

TEST(FileImageLoader, ReleasesEveryPin)
{
    const QString path = testsupport::pydicomFile("rtdose.dcm");
    auto loader = data::dicom::wadouri::createFileImageLoader();
    QList<QFuture<ImageFrame>> futures;
    for (int frame = 1; frame <= 15; ++frame) {
        futures.append(loader(buildFileImageId(path, frame), intentFromInt(0))->future);
    }
    for (const auto& future : futures) {
        ASSERT_TRUE(waitForFuture(future));
        EXPECT_EQ(failureOf(future), "");
    }
    const QString fileUrl = data::dicom::wadouri::parseImageId(buildFileImageId(path, 1)).fileUrl;
    auto& files = data::dicom::wadouri::DataSetCacheManager::instance();
    ASSERT_TRUE(files.isLoaded(fileUrl));
    files.purge(); // drops only unpinned entries
    EXPECT_FALSE(files.isLoaded(fileUrl));
}

TEST(FileImageLoader, Failures)
{
    QTemporaryDir dir;
    const QString notDicom = dir.filePath("plain.txt");
    {
        QFile file(notDicom);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a dicom file at all");
    }
    const QString missing = dir.filePath("gone.dcm");
    const QString wadors = "wadors:http://127.0.0.1/frames/1";
    const struct {
        QString id;
        QString message;
    } cases[] = {
        {wadors, "无效的本地 DICOM imageId: " + wadors},
        {"", "无效的本地 DICOM imageId: "},
        {"wadouri:http://host/x.dcm?frame=1", "无效的本地 DICOM imageId: wadouri:http://host/x.dcm?frame=1"},
        {buildFileImageId(missing, 1), "本地 DICOM 文件不存在: " + missing},
        {buildFileImageId(notDicom, 1), "GDCM 读取 WADO-URI DataSet 失败: " + notDicom},
        {buildFileImageId(testsupport::pydicomFile("CT_small.dcm"), 2), "DICOM 帧号越界: frame=2 total=1"},
        // 1-bit samples count a byte each here, while the decoded buffer packs eight to a byte.
        {buildFileImageId(testsupport::pydicomFile("liver_1frame.dcm"), 1),
         "DICOM 解码字节长度不足: " + testsupport::pydicomFile("liver_1frame.dcm")},
    };
    for (const auto& c : cases) {
        QString failure;
        loadFrame(c.id, &failure);
        EXPECT_EQ(failure, c.message) << c.id.toStdString();
    }
}

TEST(FileImageLoader, ThroughTheRegistry)
{
    const QString id = buildFileImageId(testsupport::pydicomFile("rtdose.dcm"), 2);
    data::dicom::cache::Cache::instance()->purgeCache();
    auto future = data::dicom::loaders::loadAndCacheImage(id, intentFromInt(3));
    ASSERT_TRUE(waitForFuture(future));
    ASSERT_EQ(failureOf(future), "");
    EXPECT_EQ(future.result().pixelData.size(), 400);
    EXPECT_TRUE(data::dicom::cache::Cache::instance()->getImage(id));
    data::dicom::cache::Cache::instance()->purgeCache();
}

TEST(FileImageLoader, FrameByteRangeIn64Bits)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    // 512 x 512 x 16 bits: frame 3 of ten starts at 1,048,576.
    auto range = frameByteRange(1, 512, 512, 16, 3, 10ull * 524288);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->start, 1048576u);
    EXPECT_EQ(range->length, 524288u);
    // 12 bits count as two bytes, 1 bit as one byte.
    EXPECT_EQ(frameByteRange(1, 2, 2, 12, 1, 8)->length, 8u);
    EXPECT_EQ(frameByteRange(1, 2, 2, 1, 1, 4)->length, 4u);
    // The last byte must be inside the buffer.
    EXPECT_TRUE(frameByteRange(3, 4, 4, 8, 2, 96));
    EXPECT_FALSE(frameByteRange(3, 4, 4, 8, 2, 95));
    // Sizes beyond 32 bits are computed exactly; beyond 64 bits they fail.
    range = frameByteRange(4, 65535, 65535, 32, 2, std::numeric_limits<quint64>::max());
    ASSERT_TRUE(range);
    EXPECT_EQ(range->length, 4ull * 65535 * 65535 * 4);
    EXPECT_EQ(range->start, range->length);
    EXPECT_FALSE(frameByteRange(kMax, kMax, kMax, kMax, kMax, std::numeric_limits<quint64>::max()));
    EXPECT_FALSE(frameByteRange(1, kMax, kMax, 32, kMax, std::numeric_limits<quint64>::max()));
}

} // namespace
