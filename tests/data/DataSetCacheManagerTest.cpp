/*
 * Tests the cache of parsed DICOM data sets that is shared by the whole process and keyed by fully
 * encoded file URLs. Each load pins an entry, and each unload releases one pin. get returns the
 * entry and refreshes its access time without pinning it. Entries without pins are evicted oldest
 * first once the byte budget is exceeded, and purge drops them all. A friend accessor reads pin
 * counts and injects synthetic entries under the manager's mutex. The fixture empties the
 * singleton before each test and releases tracked pins afterwards, because state carries over
 * between tests.
 */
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

// Has friend access to the manager's private mutex and entry table, so the tests can observe pin
// counts and set access times directly.
class DataSetCacheManagerTestAccess {
public:
    // Reads under the manager's mutex. For a key that has no entry, QHash::value returns a
    // default-constructed entry, so the pin count it reports is that entry's default.
    static int pins(const QString& key)
    {
        auto& m = DataSetCacheManager::instance();
        QMutexLocker locker(&m.mutex);
        return m.entries.value(key).pins;
    }
    // Inserts an entry whose only cost is pixelBytes of zeroed memory on top of the fixed
    // allowance. The access time is then overwritten with touchedMs, so the tests choose the LRU
    // order.
    static void put(const QString& key, qsizetype pixelBytes, std::int64_t touchedMs)
    {
        auto loaded = std::make_shared<LoadedDataSet>();
        loaded->uri = key;
        loaded->pixels.memory = QByteArray(pixelBytes, '\0');
        auto& m = DataSetCacheManager::instance();
        QMutexLocker locker(&m.mutex);
        // Called while the locker holds the mutex, which the Locked suffix of the method asks for.
        m.putLoadedDataSetLocked(loaded);
        m.entries[key].lastAccessMs = touchedMs;
    }
};

} // namespace data::dicom::wadouri

using namespace data::dicom::wadouri;
using Access = DataSetCacheManagerTestAccess;

namespace {

// Builds keys in the same fully encoded file-URL form as the fileUrl that parseImageId yields for
// a file image id.
QString fileKey(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// Turns a thrown std::exception into its message. A call that does not throw yields a marker
// string, so an expected-message check fails visibly instead of passing.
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
    // The manager is a process-wide singleton, so every test starts from an empty table. purge
    // leaves pinned entries, which is why TearDown unpins first.
    void SetUp() override { cache().purge(); }
    void TearDown() override
    {
        // Unloads until the count reaches zero, so that purge can drop the entry. Each test must
        // track every key it loads.
        for (const QString& key : pinned_)
            while (Access::pins(key) > 0) cache().unload(key);
        // Resets the budget to 536870912 bytes (512 MiB), since some tests shrink it to force
        // eviction.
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
        // With a value, the element is overwritten or, if the file lacks the tag, created with VR
        // IS. A null value removes the tag instead.
        if (value) {
            gdcm::DataElement de = ds.GetDataElement(tag);
            // GetDataElement returns an element with a different tag when the tag is absent, and
            // that mismatch is how absence is detected here.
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
    // The pixel data is located, not read: the data set keeps the tags only.
    EXPECT_TRUE(loaded->pixels.present);
    EXPECT_FALSE(loaded->pixels.encapsulated);
    EXPECT_EQ(loaded->pixels.length, 128u * 128u * 2u);
    EXPECT_FALSE(loaded->dataSet->FindDataElement(gdcm::Tag(0x7FE0, 0x0010)));
    EXPECT_EQ(loaded->sizeInBytes(), 0x40000);
    EXPECT_EQ(loaded->transferSyntaxUid, "1.2.840.10008.1.2.1");
    EXPECT_EQ(data::dicom::tagRead::readTagRawString(*loaded->dataSet, "00083002"), "1.2.840.10008.1.2.1");
    EXPECT_TRUE(cache().isLoaded(key));
    EXPECT_EQ(cache().getInfo().totalBytes, loaded->sizeInBytes());
    EXPECT_EQ(cache().getInfo().entryCount, 1);

    // The same shared_ptr comes back, so nothing is read again.
    EXPECT_EQ(cache().get(key), loaded);
    EXPECT_EQ(Access::pins(key), 1); // get does not pin
    EXPECT_EQ(cache().load(key), loaded);
    EXPECT_EQ(Access::pins(key), 2);
    // Three unloads against two pins leave the count at zero rather than negative. The entry
    // stays, because the budget is large.
    cache().unload(key);
    cache().unload(key);
    cache().unload(key);
    EXPECT_EQ(Access::pins(key), 0);
    // Unloading an unknown key neither throws nor creates an entry.
    cache().unload(fileKey("/nowhere/else.dcm"));
    EXPECT_EQ(cache().getInfo().entryCount, 1);
    // An empty key yields nullptr instead of throwing.
    EXPECT_EQ(cache().load(QString()), nullptr);
    EXPECT_EQ(cache().get(QString()), nullptr);
    EXPECT_FALSE(cache().isLoaded(QString()));
}

// The latch releases all eight threads at once, so the loads overlap. Every thread must get the
// same pointer, and each load still adds its own pin.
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

// A missing file makes the loader and every thread waiting on the same key throw the same message.
// The failure is not cached, because once the file exists the next load succeeds.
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

    // A non-file URL and a string that is not a URL are both refused with the invalid-resource
    // message.
    for (const QString& bad : {QStringLiteral("http://host/x.dcm"), QStringLiteral("not a url at all")})
        EXPECT_EQ(messageOf([&] { cache().load(bad); }), ("无效的 WADO-URI file resource: " + bad).toStdString());

    const QString text = dir.filePath("notes.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not dicom at all");
    f.close();
    // A readable file that GDCM cannot parse gives the read-failure message, naming the file path.
    EXPECT_EQ(messageOf([&] { cache().load(fileKey(text)); }), ("GDCM 读取 WADO-URI DataSet 失败: " + text).toStdString());
}

// Loading reads the tags only: damaged or absurd pixel headers do not keep the metadata from
// being read (frame loading refuses them), while lengths beyond the file refuse the file at once.
TEST_F(DataSetCacheManagerTest, LoadingReadsTagsOnlyAndRefusesLengthsBeyondTheFile)
{
    const QString source = testsupport::pydicomFile("CT_small.dcm");
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString cut = dir_.filePath("cut.dcm");
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Dropping the last 1000 bytes leaves Pixel Data declaring 32768 bytes (128*128*2) with fewer
    // than that left in the file.
    out.write(bytes.left(bytes.size() - 1000));
    out.close();

    // Number of Frames set to 2147483647 is absurd, yet loading still succeeds, and the cost stays
    // at the fixed allowance because no pixels are read.
    const QByteArray huge("2147483647 ");
    for (const QString& file : {writeVariant("frames-huge.dcm", gdcm::Tag(0x0028, 0x0008), &huge)}) {
        track(fileKey(file));
        const auto loaded = cache().load(fileKey(file));
        ASSERT_TRUE(loaded) << file.toStdString();
        EXPECT_TRUE(loaded->pixels.present);
        EXPECT_EQ(loaded->sizeInBytes(), LoadedDataSet::kFixedAllowance);
    }
    // The cut file's Pixel Data declares more bytes than are left in the file.
    const std::string message = messageOf([&] { cache().load(fileKey(cut)); });
    // rfind(prefix, 0) == 0 is a starts-with test. The rest of the message, which gives the
    // remaining byte count, is not checked.
    EXPECT_EQ(message.rfind(("DICOM 文件结构无效: " + cut + " (元素 (7FE0,0010) 声明长度 32768 超出剩余的").toStdString(), 0),
              0u)
        << message;
    EXPECT_FALSE(cache().isLoaded(fileKey(cut)));
}

TEST_F(DataSetCacheManagerTest, BudgetEvictsUnpinnedLeastRecentlyUsed)
{
    const QString a = fileKey(testsupport::pydicomFile("CT_small.dcm"));
    const QString b = fileKey(testsupport::pydicomFile("MR_small.dcm"));
    track(a);
    track(b);
    // Zero and negative budgets are ignored, so the budget stays at 1 byte, below any entry's
    // cost.
    cache().setMaxCacheSize(1);
    cache().setMaxCacheSize(0);
    cache().setMaxCacheSize(-5);
    EXPECT_EQ(cache().maxCacheSize(), 1);
    ASSERT_TRUE(cache().load(a));
    // A pinned entry survives even far over budget. Once unloaded it is evicted at once.
    EXPECT_TRUE(cache().isLoaded(a)); // pinned, over budget
    cache().unload(a);
    EXPECT_FALSE(cache().isLoaded(a));
    ASSERT_TRUE(cache().load(b));
    EXPECT_TRUE(cache().isLoaded(b));
    // A pinned entry may push the total past the budget. It is evicted on its last unload, leaving
    // the count and bytes at zero.
    EXPECT_GT(cache().getInfo().totalBytes, cache().getInfo().maxBytes);
    cache().unload(b);
    EXPECT_EQ(cache().getInfo().entryCount, 0);
    EXPECT_EQ(cache().getInfo().totalBytes, 0);

    cache().setMaxCacheSize(536870912);
    Access::put("k10", 10, 10);
    Access::put("k20", 10, 20);
    Access::put("k30", 10, 30);
    // Each synthetic entry costs its 10 pixel bytes plus the fixed allowance. The budget of 2*one
    // holds two of the three entries, so k10 (access time 10) goes first, and a budget of one then
    // leaves only k30.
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
    // get moves "old" from time 5 to the present without pinning it, so k30, now the oldest, is
    // evicted when the budget shrinks.
    cache().get("old");
    EXPECT_EQ(Access::pins("old"), 0);
    cache().setMaxCacheSize(one);
    EXPECT_TRUE(cache().isLoaded("old"));
    EXPECT_FALSE(cache().isLoaded("k30"));
}

// Purge drops the two unpinned synthetic entries and keeps the pinned file, so the totals equal
// that one entry.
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

// Sound files load with their pixel data located, native or as fragments; only a deflated
// file keeps its (inflated) pixel value in memory.
TEST_F(DataSetCacheManagerTest, SoundFilesAreLocatedNotDecoded)
{
    // Each case gives the file, whether its pixels are fragments, the native byte length (for
    // example 10*10*4*15 for the 15-frame dose) or the fragment count.
    struct Case { const char* file; bool encapsulated; quint64 nativeBytes; int fragments; };
    const Case cases[] = {
        {"CT_small.dcm", false, 128 * 128 * 2, 0},         {"MR_small_implicit.dcm", false, 64 * 64 * 2, 0},
        {"MR_small_bigendian.dcm", false, 64 * 64 * 2, 0}, {"MR_small_RLE.dcm", true, 0, 1},
        {"MR_small_jpeg_ls_lossless.dcm", true, 0, 1},     {"rtdose.dcm", false, 10 * 10 * 4 * 15, 0},
        {"rtdose_rle.dcm", true, 0, 15},                   {"SC_rgb_rle_2frame.dcm", true, 0, 2},
        {"liver_1frame.dcm", false, 512 * 512 / 8, 0},     {"image_dfl.dcm", false, 512 * 512, 0},
        {"SC_ybr_full_422_uncompressed.dcm", false, 100 * 100 * 2, 0},
        // Announced explicit, written implicit: followed as it is.
        {"SC_rgb_jpeg.dcm", true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString key = fileKey(testsupport::pydicomFile(c.file));
        track(key);
        std::shared_ptr<const LoadedDataSet> loaded;
        EXPECT_NO_THROW(loaded = cache().load(key));
        // A load that threw was already reported by EXPECT_NO_THROW, so the remaining checks for
        // that file are skipped.
        if (!loaded) continue;
        EXPECT_TRUE(loaded->pixels.present);
        EXPECT_EQ(loaded->pixels.encapsulated, c.encapsulated);
        if (c.encapsulated) {
            EXPECT_EQ(loaded->pixels.fragments.size(), c.fragments);
        } else {
            EXPECT_EQ(loaded->pixels.length, c.nativeBytes);
        }
        const bool deflated = QString::fromLatin1(c.file) == QLatin1String("image_dfl.dcm");
        // Only image_dfl.dcm holds pixels in memory, adding its 512*512 inflated bytes to the
        // allowance. Every other file costs the allowance alone.
        EXPECT_EQ(loaded->sizeInBytes(), LoadedDataSet::kFixedAllowance + (deflated ? 512 * 512 : 0));
    }
}
