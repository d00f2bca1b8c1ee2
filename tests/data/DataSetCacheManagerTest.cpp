#include "data/dicom/DataSetCacheManager.h"

#include "data/dicom/ImageId.h"
#include "data/dicom/TagRead.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gdcmDataSet.h>
#include <gdcmReader.h>
#include <gdcmWriter.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace data::dicom::wadouri {

class DataSetCacheManagerTestAccess {
public:
    static int pins(const QString& key)
    {
        auto& m = DataSetCacheManager::instance();
        QMutexLocker locker(&m.mutex);
        return m.entries.value(key).pins;
    }
    static void put(const QString& key, qsizetype pixelBytes, std::int64_t touchedMs)
    {
        auto loaded = std::make_shared<LoadedDataSet>();
        loaded->uri = key;
        loaded->pixelData = QByteArray(pixelBytes, '\0');
        auto& m = DataSetCacheManager::instance();
        QMutexLocker locker(&m.mutex);
        m.putLoadedDataSetLocked(loaded);
        m.entries[key].lastAccessMs = touchedMs;
    }
};

} // namespace data::dicom::wadouri

using namespace data::dicom::wadouri;
using Access = DataSetCacheManagerTestAccess;

namespace {

QString fileKey(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

class DataSetCacheManagerTest : public ::testing::Test {
protected:
    void SetUp() override { cache().purge(); }
    void TearDown() override
    {
        for (const QString& key : pinned_)
            while (Access::pins(key) > 0) cache().unload(key);
        cache().setMaxCacheSize(536870912);
        cache().purge();
    }
    static DataSetCacheManager& cache() { return DataSetCacheManager::instance(); }
    void track(const QString& key) { pinned_.append(key); }

    // CT_small with one element replaced (or removed), written to a temporary file.
    QString writeVariant(const char* name, const gdcm::Tag& tag, const QByteArray* value)
    {
        gdcm::Reader reader;
        reader.SetFileName(testsupport::pydicomFile("CT_small.dcm").toUtf8().constData());
        EXPECT_TRUE(reader.Read());
        gdcm::DataSet& ds = reader.GetFile().GetDataSet();
        if (value) {
            gdcm::DataElement de = ds.GetDataElement(tag);
            if (de.GetTag() != tag) {
                de = gdcm::DataElement(tag);
                de.SetVR(gdcm::VR::IS);
            }
            de.SetByteValue(value->constData(), gdcm::VL(std::uint32_t(value->size())));
            ds.Replace(de);
        } else {
            ds.Remove(tag);
        }
        const QString path = dir_.filePath(QString::fromLatin1(name));
        gdcm::Writer writer;
        writer.SetFile(reader.GetFile());
        writer.SetFileName(path.toUtf8().constData());
        EXPECT_TRUE(writer.Write());
        return path;
    }

    QTemporaryDir dir_;
    QStringList pinned_;
};

} // namespace

TEST_F(DataSetCacheManagerTest, LoadsRealFileOnceWithTransferSyntax)
{
    const QString path = testsupport::pydicomFile("CT_small.dcm");
    const QString key = data::dicom::wadouri::parseImageId(data::dicom::wadouri::buildFileImageId(path, 1)).fileUrl;
    track(key);
    const auto loaded = cache().load(key);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->uri, key);
    EXPECT_EQ(loaded->filePath, path);
    EXPECT_EQ(loaded->pixelData.size(), 128 * 128 * 2);
    EXPECT_EQ(loaded->sizeInBytes(), 128 * 128 * 2 + 0x40000);
    EXPECT_EQ(loaded->transferSyntaxUid, "1.2.840.10008.1.2.1");
    EXPECT_EQ(data::dicom::tagRead::readTagRawString(*loaded->dataSet, "00083002"), "1.2.840.10008.1.2.1");
    EXPECT_TRUE(cache().isLoaded(key));
    EXPECT_EQ(cache().getInfo().totalBytes, loaded->sizeInBytes());
    EXPECT_EQ(cache().getInfo().entryCount, 1);

    EXPECT_EQ(cache().get(key), loaded);
    EXPECT_EQ(Access::pins(key), 1); // get does not pin
    EXPECT_EQ(cache().load(key), loaded);
    EXPECT_EQ(Access::pins(key), 2);
    cache().unload(key);
    cache().unload(key);
    cache().unload(key);
    EXPECT_EQ(Access::pins(key), 0);
    cache().unload(fileKey("/nowhere/else.dcm"));
    EXPECT_EQ(cache().getInfo().entryCount, 1);
    EXPECT_EQ(cache().load(QString()), nullptr);
    EXPECT_EQ(cache().get(QString()), nullptr);
    EXPECT_FALSE(cache().isLoaded(QString()));
}

TEST_F(DataSetCacheManagerTest, ConcurrentLoadsShareOneRead)
{
    const QString key = fileKey(testsupport::pydicomFile("rtdose.dcm"));
    track(key);
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<std::shared_ptr<const LoadedDataSet>> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = cache().load(key);
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r, results.front());
    }
    EXPECT_EQ(Access::pins(key), kThreads);
    EXPECT_EQ(cache().getInfo().entryCount, 1);
}

TEST_F(DataSetCacheManagerTest, FailuresReachLoaderAndWaitersAndAreNotRemembered)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("later.dcm");
    const QString key = fileKey(path);
    constexpr int kThreads = 4;
    std::latch start(kThreads);
    std::vector<std::string> messages(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            messages[i] = messageOf([&] { cache().load(key); });
        });
    for (auto& t : threads) t.join();
    for (const auto& m : messages) EXPECT_EQ(m, ("WADO-URI file resource 不存在: " + path).toStdString());
    EXPECT_FALSE(cache().isLoaded(key));

    ASSERT_TRUE(QFile::copy(testsupport::pydicomFile("CT_small.dcm"), path));
    track(key);
    EXPECT_TRUE(cache().load(key));

    for (const QString& bad : {QStringLiteral("http://host/x.dcm"), QStringLiteral("not a url at all")})
        EXPECT_EQ(messageOf([&] { cache().load(bad); }), ("无效的 WADO-URI file resource: " + bad).toStdString());

    const QString text = dir.filePath("notes.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not dicom at all");
    f.close();
    EXPECT_EQ(messageOf([&] { cache().load(fileKey(text)); }), ("GDCM 读取 WADO-URI DataSet 失败: " + text).toStdString());
}

// Pixel data shorter than Rows x Columns x frames promise, or absurd sizing values, fail the decode
// instead of giving a padded image or a huge allocation.
TEST_F(DataSetCacheManagerTest, DamagedOrAbsurdPixelHeadersFailTheDecode)
{
    const QString source = testsupport::pydicomFile("CT_small.dcm");
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString cut = dir_.filePath("cut.dcm");
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() - 1000));
    out.close();

    const QByteArray zero("0 "), negative("-1"), huge("2147483647 "), fraction("1.5 ");
    const QByteArray rowsZero("\0\0", 2);
    const QStringList files = {
        cut,
        testsupport::pydicomFile("MR_truncated.dcm"),
        writeVariant("frames-zero.dcm", gdcm::Tag(0x0028, 0x0008), &zero),
        writeVariant("frames-negative.dcm", gdcm::Tag(0x0028, 0x0008), &negative),
        writeVariant("frames-huge.dcm", gdcm::Tag(0x0028, 0x0008), &huge),
        writeVariant("frames-fraction.dcm", gdcm::Tag(0x0028, 0x0008), &fraction),
        writeVariant("rows-zero.dcm", gdcm::Tag(0x0028, 0x0010), &rowsZero),
        writeVariant("no-bits.dcm", gdcm::Tag(0x0028, 0x0100), nullptr),
    };
    for (const QString& file : files) {
        const std::string message = messageOf([&] { cache().load(fileKey(file)); });
        const bool expected = message == ("GDCM 解码 WADO-URI 像素失败: " + file).toStdString()
                              || message == ("GDCM 读取 WADO-URI DataSet 失败: " + file).toStdString();
        EXPECT_TRUE(expected) << file.toStdString() << ": " << message;
        EXPECT_FALSE(cache().isLoaded(fileKey(file)));
    }
    // A whole frame count of one is accepted.
    const QByteArray one("1 ");
    const QString single = writeVariant("frames-one.dcm", gdcm::Tag(0x0028, 0x0008), &one);
    track(fileKey(single));
    EXPECT_EQ(cache().load(fileKey(single))->pixelData.size(), 128 * 128 * 2);
}

TEST_F(DataSetCacheManagerTest, BudgetEvictsUnpinnedLeastRecentlyUsed)
{
    const QString a = fileKey(testsupport::pydicomFile("CT_small.dcm"));
    const QString b = fileKey(testsupport::pydicomFile("MR_small.dcm"));
    track(a);
    track(b);
    cache().setMaxCacheSize(1);
    cache().setMaxCacheSize(0);
    cache().setMaxCacheSize(-5);
    EXPECT_EQ(cache().maxCacheSize(), 1);
    ASSERT_TRUE(cache().load(a));
    EXPECT_TRUE(cache().isLoaded(a)); // pinned, over budget
    cache().unload(a);
    EXPECT_FALSE(cache().isLoaded(a));
    ASSERT_TRUE(cache().load(b));
    EXPECT_TRUE(cache().isLoaded(b));
    EXPECT_GT(cache().getInfo().totalBytes, cache().getInfo().maxBytes);
    cache().unload(b);
    EXPECT_EQ(cache().getInfo().entryCount, 0);
    EXPECT_EQ(cache().getInfo().totalBytes, 0);

    cache().setMaxCacheSize(536870912);
    Access::put("k10", 10, 10);
    Access::put("k20", 10, 20);
    Access::put("k30", 10, 30);
    const std::int64_t one = 10 + LoadedDataSet::kFixedAllowance;
    cache().setMaxCacheSize(2 * one);
    EXPECT_FALSE(cache().isLoaded("k10"));
    EXPECT_TRUE(cache().isLoaded("k20"));
    cache().setMaxCacheSize(one);
    EXPECT_FALSE(cache().isLoaded("k20"));
    EXPECT_TRUE(cache().isLoaded("k30"));
    EXPECT_EQ(cache().getInfo().totalBytes, one);

    // get refreshes the access time, so the other entry goes first.
    cache().setMaxCacheSize(536870912);
    Access::put("old", 10, 5);
    cache().get("old");
    EXPECT_EQ(Access::pins("old"), 0);
    cache().setMaxCacheSize(one);
    EXPECT_TRUE(cache().isLoaded("old"));
    EXPECT_FALSE(cache().isLoaded("k30"));
}

TEST_F(DataSetCacheManagerTest, PurgeKeepsPinnedEntries)
{
    const QString pinnedKey = fileKey(testsupport::pydicomFile("CT_small.dcm"));
    track(pinnedKey);
    const auto pinned = cache().load(pinnedKey);
    Access::put("u1", 100, 1);
    Access::put("u2", 100, 2);
    cache().purge();
    const auto info = cache().getInfo();
    EXPECT_EQ(info.entryCount, 1);
    EXPECT_EQ(info.totalBytes, pinned->sizeInBytes());
    EXPECT_TRUE(cache().isLoaded(pinnedKey));
}

// The size checks must not reject sound files: each decodes to exactly the size its header gives.
TEST_F(DataSetCacheManagerTest, SoundFilesDecodeToTheirHeaderSize)
{
    struct Case { const char* file; qsizetype bytes; };
    const Case cases[] = {
        {"CT_small.dcm", 128 * 128 * 2},          {"MR_small.dcm", 64 * 64 * 2},
        {"MR_small_implicit.dcm", 64 * 64 * 2},   {"MR_small_bigendian.dcm", 64 * 64 * 2},
        {"MR_small_RLE.dcm", 64 * 64 * 2},        {"MR_small_jpeg_ls_lossless.dcm", 64 * 64 * 2},
        {"MR_small_jp2klossless.dcm", 64 * 64 * 2}, {"rtdose.dcm", 10 * 10 * 4 * 15},
        {"rtdose_rle.dcm", 10 * 10 * 4 * 15},     {"SC_rgb_rle_2frame.dcm", 100 * 100 * 3 * 2},
        {"SC_rgb_small_odd.dcm", 3 * 3 * 3},      {"JPEG-lossy.dcm", 1024 * 256 * 2},
        {"liver_1frame.dcm", 512 * 512 / 8},      {"SC_rgb_jpeg_dcmtk.dcm", 100 * 100 * 3},
        {"image_dfl.dcm", 512 * 512},             {"MR_small_padded.dcm", 64 * 64 * 2},
        {"ExplVR_BigEnd.dcm", 60 * 80 * 3},
        // Stored with two samples' worth of bytes per pixel; the decoder gives three.
        {"SC_ybr_full_422_uncompressed.dcm", 100 * 100 * 3},
    };
    for (const Case& c : cases) {
        const QString key = fileKey(testsupport::pydicomFile(c.file));
        track(key);
        std::shared_ptr<const LoadedDataSet> loaded;
        EXPECT_NO_THROW(loaded = cache().load(key)) << c.file;
        if (loaded) {
            EXPECT_EQ(loaded->pixelData.size(), c.bytes) << c.file;
        }
    }
}
