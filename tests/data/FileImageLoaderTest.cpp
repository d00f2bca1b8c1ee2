/*
 * Tests the loader for local-file image ids, which turns an id and frame number into one frame's
 * stored bytes through the shared data-set cache. Frames are checked byte for byte against pydicom
 * decoding in a system Python process. The tests cover frame ranges, pins returned to the cache,
 * failure messages, Number of Frames values the pixel data cannot hold, files replaced on disk,
 * and loading through the registry into the in-memory frame cache.
 */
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
using testsupport::failureOf;
using testsupport::waitForFuture;

namespace {

// Runs one load and waits for its future. The failure text is empty on success, and on failure a
// default frame is returned.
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
    // pixel_array of a multi-frame file is indexed by a zero-based frame. A single frame is
    // written whole. If Python fails, stdout is empty and the byte comparison fails.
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
    // Image ids count frames from 1 and pydicom from 0, hence frame - 1. Each rtdose frame is
    // 10*10*4 = 400 bytes.
    for (int frame : {1, 7, 15}) {
        QString failure;
        const QString id = buildFileImageId(path, frame);
        const ImageFrame result = loadFrame(id, &failure);
        ASSERT_EQ(failure, "") << frame;
        EXPECT_EQ(result.imageId, id);
        // The frame as stored: this file is implicit little endian.
        EXPECT_EQ(result.transferSyntaxUid, "1.2.840.10008.1.2");
        EXPECT_EQ(result.pixelData.size(), 10 * 10 * 4);
        EXPECT_EQ(result.pixelData, pydicomFrameBytes(path, frame - 1)) << "frame " << frame;
    }
}

TEST(FileImageLoader, FrameOutOfRangeKeepsTheMetadata)
{
    const QString path = testsupport::pydicomFile("rtdose.dcm");
    const QString id = buildFileImageId(path, 16);
    // Removing the metadata first proves that this failing load registered it.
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
        // All 15 frames load concurrently, each pinning the shared file entry while it cuts its
        // frame.
        futures.append(loader(buildFileImageId(path, frame), intentFromInt(0))->future);
    }
    for (const auto& future : futures) {
        ASSERT_TRUE(waitForFuture(future));
        EXPECT_EQ(failureOf(future), "");
    }
    const QString fileUrl = data::dicom::wadouri::parseImageId(buildFileImageId(path, 1)).fileUrl;
    auto& files = data::dicom::wadouri::DataSetCacheManager::instance();
    ASSERT_TRUE(files.isLoaded(fileUrl));
    // purge keeps pinned entries, so the entry disappearing shows every load released its pin.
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
    // Pairs each id with the exact failure message expected for it.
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
        // A file cut off inside its pixel data declares more bytes than it has.
        {buildFileImageId(testsupport::pydicomFile("MR_truncated.dcm"), 1),
         "DICOM 文件结构无效: " + testsupport::pydicomFile("MR_truncated.dcm") +
             " (元素 (7FE0,0010) 声明长度 8192 超出剩余的 8130 字节)"},
        {buildFileImageId(testsupport::pydicomFile("rtplan.dcm"), 1),
         "DICOM 图像像素为空: " + testsupport::pydicomFile("rtplan.dcm")},
    };
    for (const auto& c : cases) {
        QString failure;
        loadFrame(c.id, &failure);
        EXPECT_EQ(failure, c.message) << c.id.toStdString();
    }
}

// Number of Frames 0, negative or not a whole number counts as one frame; a count the pixel data
// cannot hold is refused with the sizes.
TEST(FileImageLoader, FrameCountsAreBoundedByThePixelData)
{
    QTemporaryDir dir;
    QProcess python;
    // The script writes four copies with Number of Frames as a DS value, plus short.dcm whose
    // Pixel Data is cut to 20000 bytes.
    python.start(testsupport::systemPython(),
                 {"-c",
                  "import sys, pydicom\n"
                  "from pydicom.dataelem import DataElement\n"
                  "ds = pydicom.dcmread(sys.argv[1])\n"
                  "for name, value in (('zero', '0'), ('fraction', '1.5'), ('negative', '-3'), ('huge', '2147483647')):\n"
                  "    ds[0x00280008] = DataElement(0x00280008, 'DS', value)\n"
                  "    ds.save_as(sys.argv[2] + '/' + name + '.dcm', write_like_original=True)\n"
                  "ds = pydicom.dcmread(sys.argv[1])\n"
                  "ds.PixelData = ds.PixelData[:20000]\n"
                  "ds.save_as(sys.argv[2] + '/short.dcm', write_like_original=True)\n",
                  testsupport::pydicomFile("CT_small.dcm"), dir.path()});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // A count of 0, 1.5 or -3 is read as one frame, so frame 1 is the full 32768 bytes.
    for (const char* name : {"zero", "fraction", "negative"}) {
        QString failure;
        const ImageFrame frame = loadFrame(buildFileImageId(dir.filePath(QString("%1.dcm").arg(name)), 1), &failure);
        EXPECT_EQ(failure, "") << name;
        EXPECT_EQ(frame.pixelData.size(), 128 * 128 * 2) << name;
    }
    const QString huge = dir.filePath("huge.dcm");
    QString failure;
    loadFrame(buildFileImageId(huge, 1), &failure);
    // 2147483647 frames of 32768 bytes need 70368744144896 bytes, which the message states
    // exactly, so the product does not overflow.
    EXPECT_EQ(failure, "DICOM 像素数据无效: " + huge +
                           " (像素数据长度 32768 字节，少于 2147483647 帧所需的 70368744144896 字节)");
    // Pixel data shorter than one frame, with lengths that fit the file.
    const QString shortened = dir.filePath("short.dcm");
    loadFrame(buildFileImageId(shortened, 1), &failure);
    // 20000 bytes is less than one 32768-byte frame, while the declared length still fits the
    // file, so this is the frame-size refusal, not the structural one.
    EXPECT_EQ(failure, "DICOM 像素数据无效: " + shortened + " (像素数据长度 20000 字节，少于 1 帧所需的 32768 字节)");
}

// A file imported again (replaced on disk) after it was cached is read afresh for its frames.
TEST(FileImageLoader, AReplacedFileIsReadAfresh)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("stored.dcm");
    ASSERT_TRUE(QFile::copy(testsupport::pydicomFile("CT_small.dcm"), path));
    QString failure;
    EXPECT_EQ(loadFrame(buildFileImageId(path, 1), &failure).pixelData.size(), 128 * 128 * 2);
    ASSERT_TRUE(QFile::remove(path));
    // The same path now holds a different file. The next load must read it afresh, and the cached
    // entry must report the new 64*64*2 length.
    ASSERT_TRUE(QFile::copy(testsupport::pydicomFile("MR_small.dcm"), path));
    const ImageFrame replaced = loadFrame(buildFileImageId(path, 1), &failure);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(replaced.pixelData, pydicomFrameBytes(path, 0));
    const QString fileUrl = data::dicom::wadouri::parseImageId(buildFileImageId(path, 1)).fileUrl;
    EXPECT_EQ(data::dicom::wadouri::DataSetCacheManager::instance().get(fileUrl)->pixels.length, 64u * 64u * 2u);
}

TEST(FileImageLoader, ThroughTheRegistry)
{
    const QString id = buildFileImageId(testsupport::pydicomFile("rtdose.dcm"), 2);
    // Purging before and after ensures the frame found afterwards was stored by this call and
    // leaves the cache empty for later tests.
    data::dicom::cache::Cache::instance()->purgeCache();
    auto future = data::dicom::loaders::loadAndCacheImage(id, intentFromInt(3));
    ASSERT_TRUE(waitForFuture(future));
    ASSERT_EQ(failureOf(future), "");
    EXPECT_EQ(future.result().pixelData.size(), 400);
    EXPECT_TRUE(data::dicom::cache::Cache::instance()->getImage(id));
    data::dicom::cache::Cache::instance()->purgeCache();
}

} // namespace
