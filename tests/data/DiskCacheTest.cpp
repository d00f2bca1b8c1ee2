/*
 * Tests the on-disk frame cache, which stores one file per image id in a folder under the platform
 * cache location, named by a hex digest of the id. Each file holds a big-endian version word, the
 * id and transfer syntax as length-prefixed UTF-16BE, then the pixel length and bytes. Reading
 * validates the version, the length and the stored id, so foreign, truncated or colliding files
 * count as misses. The fixture deletes the folder before and after each test, because the cache is
 * a singleton with a fixed path.
 */
#include "data/dicom/cache/DiskCache.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtEndian>

#include <sys/mman.h>

using data::dicom::cache::DiskCache;
using data::dicom::cache::ImageFrame;

namespace {

class DiskFrameCache : public ::testing::Test {
protected:
    void SetUp() override { QDir(disk()->rootDirPath()).removeRecursively(); }
    void TearDown() override { QDir(disk()->rootDirPath()).removeRecursively(); }
    static DiskCache* disk() { return DiskCache::instance(); }

    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void writeAll(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

TEST_F(DiskFrameCache, FolderAndFileNames)
{
    // The file name is the 40-hex-digit digest of the id plus ".bin". Ids differing only in case
    // map to different files.
    EXPECT_EQ(DiskCache::hashKey("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    const QString root = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    EXPECT_EQ(disk()->rootDirPath(), QDir(root).filePath("dicom_frame_cache"));
    EXPECT_EQ(disk()->cacheDirPath(), disk()->rootDirPath());
    EXPECT_EQ(disk()->cacheFilePath("abc"), disk()->rootDirPath() + "/a9993e364706816aba3e25717850c26c9cd0d89d.bin");
    EXPECT_NE(disk()->cacheFilePath("wadors:http://h/A"), disk()->cacheFilePath("wadors:http://h/a"));
}

TEST_F(DiskFrameCache, WritesTheDocumentedLayoutAndReadsItBack)
{
    const ImageFrame frame{"wadors:x", QByteArray("\x01\x02\x03", 3), "1.2"};
    ASSERT_TRUE(disk()->putImage(frame));
    const QByteArray bytes = readAll(disk()->cacheFilePath("wadors:x"));

    QByteArray expected;
    // Rebuilds the expected bytes independently: 32-bit big-endian words, and strings as a byte
    // count followed by UTF-16BE code units.
    auto be32 = [&expected](quint32 v) {
        char b[4];
        qToBigEndian(v, b);
        expected.append(b, 4);
    };
    auto utf16be = [&](const QString& text) {
        be32(quint32(text.size() * 2));
        for (QChar c : text) {
            expected.append(char(c.unicode() >> 8));
            expected.append(char(c.unicode() & 0xff));
        }
    };
    // Version 1, then the id, then the transfer syntax, then a 3-byte pixel length and the pixels.
    be32(1);
    utf16be("wadors:x");
    utf16be("1.2");
    be32(3);
    expected.append("\x01\x02\x03", 3);
    EXPECT_EQ(bytes.toHex(), expected.toHex());

    const auto back = disk()->getImage("wadors:x");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->imageId, frame.imageId);
    EXPECT_EQ(back->pixelData, frame.pixelData);
    EXPECT_EQ(back->transferSyntaxUid, frame.transferSyntaxUid);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(disk()->rootDirPath()).entryList(QDir::Files).size(), 1);
}

TEST_F(DiskFrameCache, NullTransferSyntaxComesBackNull)
{
    ASSERT_TRUE(disk()->putImage(ImageFrame{"id", QByteArray("p"), QString()}));
    const QByteArray bytes = readAll(disk()->cacheFilePath("id"));
    // The transfer-syntax length sits after the version (4), the id's length (4) and "id" in
    // UTF-16 (4). A null string is written as 0xFFFFFFFF and read back as null, not as empty.
    EXPECT_EQ(bytes.mid(4 + 4 + 4, 4).toHex(), "ffffffff");
    const auto back = disk()->getImage("id");
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->transferSyntaxUid.isNull());
}

TEST_F(DiskFrameCache, IgnoresForeignOrDamagedFiles)
{
    ASSERT_TRUE(disk()->putImage(ImageFrame{"id", QByteArray(100, 'p'), "ts"}));
    const QString path = disk()->cacheFilePath("id");
    const QByteArray good = readAll(path);

    QByteArray otherVersion = good;
    // Index 3 is the low byte of the big-endian version word, so the file now claims version 2.
    otherVersion[3] = 2;
    writeAll(path, otherVersion);
    EXPECT_FALSE(disk()->getImage("id"));

    writeAll(path, good.left(good.size() - 10));
    EXPECT_FALSE(disk()->getImage("id"));
    // A truncated file is a miss but is left on disk.
    EXPECT_TRUE(QFile::exists(path));

    // A file holding another id (a digest collision) is not taken either.
    ASSERT_TRUE(disk()->putImage(ImageFrame{"other", QByteArray(4, 'o'), "ts"}));
    // Copies the file written for "other" onto id's path. The stored id does not match, so the
    // read is refused.
    writeAll(path, readAll(disk()->cacheFilePath("other")));
    EXPECT_FALSE(disk()->getImage("id"));

    ASSERT_TRUE(disk()->putImage(ImageFrame{"id", QByteArray(100, 'p'), "ts"}));
    ASSERT_TRUE(disk()->getImage("id"));
    EXPECT_EQ(disk()->getImage("id")->pixelData.size(), 100);
    // An empty id and an id never written both miss.
    EXPECT_FALSE(disk()->getImage(""));
    EXPECT_FALSE(disk()->getImage("never-written"));
}

TEST_F(DiskFrameCache, RefusesEmptyFramesWithoutCreatingTheFolder)
{
    EXPECT_FALSE(disk()->putImage(ImageFrame{"id", QByteArray(), "ts"}));
    EXPECT_FALSE(disk()->putImage(ImageFrame{"", QByteArray("x"), "ts"}));
    // Refused writes never create the folder, so it appears only on the first successful put.
    EXPECT_FALSE(QDir(disk()->rootDirPath()).exists());
}

TEST_F(DiskFrameCache, RefusesFramesLongerThanTheLengthField)
{
    // A sparse mapping: the untouched pages cost no memory.
    const size_t size = size_t(0xFFFFFFFFu);
    // The frame is 0xFFFFFFFF bytes of read-only, unreserved anonymous memory wrapped without
    // copying. The write must be refused and must leave no file. The mapping is released only
    // after the QByteArray is no longer used.
    void* memory = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) GTEST_SKIP() << "no address space for a 4 GiB frame";
    const QByteArray pixels = QByteArray::fromRawData(static_cast<const char*>(memory), qsizetype(size));
    EXPECT_FALSE(disk()->putImage(ImageFrame{"huge", pixels, "ts"}));
    EXPECT_FALSE(QFile::exists(disk()->cacheFilePath("huge")));
    munmap(memory, size);
}

TEST_F(DiskFrameCache, PurgeAndRemove)
{
    // Purging when the folder is absent succeeds and does not create it.
    EXPECT_TRUE(disk()->purge());
    EXPECT_FALSE(QDir(disk()->rootDirPath()).exists());

    ASSERT_TRUE(disk()->putImage(ImageFrame{"a", QByteArray("1"), "ts"}));
    ASSERT_TRUE(disk()->putImage(ImageFrame{"b", QByteArray("2"), "ts"}));
    // Removing the same id twice is harmless and leaves other files alone.
    disk()->removeImage("a");
    disk()->removeImage("a");
    EXPECT_FALSE(disk()->getImage("a"));
    EXPECT_TRUE(disk()->getImage("b"));

    // Once the folder exists, purge empties it but keeps it, and later puts still work.
    EXPECT_TRUE(disk()->purge());
    EXPECT_TRUE(QDir(disk()->rootDirPath()).exists());
    EXPECT_TRUE(QDir(disk()->rootDirPath()).isEmpty());
    ASSERT_TRUE(disk()->putImage(ImageFrame{"c", QByteArray("3"), "ts"}));
    EXPECT_TRUE(disk()->getImage("c"));
}

} // namespace
