/*
 * Exercises the image loader registry, which picks a loader by the id's scheme. loadAndCacheImage
 * lets later callers join a running load and answers repeat calls from the memory cache, while
 * loadImage runs the loader without reading or filling that cache. A loader the test completes by
 * hand decides when and how each load ends, so joins, failures, cancellation and disk writes of
 * wadors frames can be checked step by step. TearDown empties both caches so no frame carries into
 * the next test.
 */
#include "data/dicom/loaders/ImageLoaders.h"

#include "data/dicom/cache/Cache.h"
#include "data/dicom/cache/DiskCache.h"
#include "data/dicom/loaders/ImageRequestIntent.h"
#include "data/dicom/loaders/WadorsImageLoader.h"
#include "tests/support/FutureWait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>

using namespace data::dicom::loaders;
using data::dicom::cache::Cache;
using data::dicom::cache::DiskCache;
using data::dicom::cache::ImageFrame;
using data::dicom::cache::ImageLoadObject;
using testsupport::failureOf;
using testsupport::waitForFuture;

namespace {

// A loader for a private scheme whose loads the test completes by hand.
struct ManualLoader {
    // Counts loader invocations; a value above the number of expected loads shows the join or the
    // cache was bypassed.
    int calls = 0;
    // One promise per invocation, kept here so the test can later finish, fail or drop each load.
    std::vector<std::shared_ptr<QPromise<ImageFrame>>> promises;

    ImageLoader loader()
    {
        return [this](const QString&, ImageRequestIntent) {
            ++calls;
            auto promise = std::make_shared<QPromise<ImageFrame>>();
            // Started at once, so the future reports a running load until the test ends it.
            promise->start();
            promises.push_back(promise);
            auto object = std::make_shared<ImageLoadObject>();
            object->future = promise->future();
            return object;
        };
    }
    void deliver(const QString& id, const QByteArray& bytes)
    {
        // Completes only the most recent load; any earlier promise stays running.
        promises.back()->addResult(ImageFrame{id, bytes, "1.2.840.10008.1.2.1"});
        promises.back()->finish();
    }
};

class ImageLoaderRegistry : public ::testing::Test {
protected:
    void SetUp() override { Cache::instance()->purgeCache(); }
    void TearDown() override
    {
        // Pending events run first so continuations queued by the test finish before the caches
        // are emptied.
        testsupport::drainEvents();
        Cache::instance()->purgeCache();
        DiskCache::instance()->purge();
    }
};

TEST(ImageLoadingContract, PriorityOfIntent)
{
    // Intents 1, 2 and 3 map to priorities 3, 2 and 4; every other value, including 0, 4, -1 and
    // 7, falls back to 1.
    const std::pair<int, int> cases[] = {{1, 3}, {2, 2}, {3, 4}, {0, 1}, {4, 1}, {-1, 1}, {7, 1}};
    for (const auto& [intent, priority] : cases) {
        EXPECT_EQ(imageRequestPriority(intentFromInt(intent)), priority) << "intent " << intent;
    }
}

TEST_F(ImageLoaderRegistry, EmptyIdFails)
{
    auto future = loadAndCacheImage("", intentFromInt(3));
    // An empty id fails before any loader runs, so the future is already finished.
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(failureOf(future), "loadAndCacheImage: imageId 不能为空");
    EXPECT_EQ(failureOf(loadImage("", intentFromInt(3))), "loadImage: imageId 不能为空");
}

TEST_F(ImageLoaderRegistry, JoinsRunningLoadThenAnswersFromCache)
{
    ManualLoader manual;
    // A load is made before registering, so whatever the first call sets up is done before the
    // manual loader takes the scheme.
    loadAndCacheImage("warmup-defaults", intentFromInt(0));
    registerImageLoader("manual", manual.loader());

    auto first = loadAndCacheImage("manual:1", intentFromInt(3));
    auto second = loadAndCacheImage("manual:1", intentFromInt(0));
    auto viaLoadImage = loadImage("manual:1", intentFromInt(0));
    // All three requests, the one from loadImage included, join the single running load, so the
    // loader runs once.
    EXPECT_EQ(manual.calls, 1);
    manual.deliver("manual:1", "abc");
    ASSERT_TRUE(waitForFuture(first));
    ASSERT_TRUE(waitForFuture(second));
    ASSERT_TRUE(waitForFuture(viaLoadImage));
    EXPECT_EQ(first.result().pixelData, "abc");
    EXPECT_EQ(second.result().pixelData, "abc");
    EXPECT_EQ(viaLoadImage.result().pixelData, "abc");

    auto third = loadAndCacheImage("manual:1", intentFromInt(3));
    // Once cached, the frame comes back as an already finished future with no further loader call.
    EXPECT_TRUE(third.isFinished());
    EXPECT_EQ(third.result().pixelData, "abc");
    EXPECT_EQ(manual.calls, 1);

    // loadImage neither uses nor fills the cache.
    auto uncached = loadImage("manual:1", intentFromInt(3));
    EXPECT_EQ(manual.calls, 2);
    manual.deliver("manual:1", "new");
    ASSERT_TRUE(waitForFuture(uncached));
    EXPECT_EQ(uncached.result().pixelData, "new");
    // The cache still holds "abc" from the first load, not the "new" bytes that loadImage
    // received.
    EXPECT_EQ(Cache::instance()->getImage("manual:1")->pixelData, "abc");

    auto onlyLoadImage = loadImage("manual:2", intentFromInt(3));
    manual.deliver("manual:2", "x");
    ASSERT_TRUE(waitForFuture(onlyLoadImage));
    EXPECT_FALSE(Cache::instance()->getImage("manual:2"));
}

TEST_F(ImageLoaderRegistry, FailedLoadPassesItsReasonAndLeavesNothing)
{
    ManualLoader manual;
    loadAndCacheImage("warmup-defaults", intentFromInt(0));
    registerImageLoader("manual", manual.loader());
    auto future = loadAndCacheImage("manual:f", intentFromInt(3));
    // The exception text reaches the caller as is, with no function-name prefix.
    manual.promises.back()->setException(std::make_exception_ptr(std::runtime_error("读取失败: x")));
    manual.promises.back()->finish();
    ASSERT_TRUE(waitForFuture(future));
    EXPECT_EQ(failureOf(future), "读取失败: x");
    // The failed entry is removed from the cache, so the next request calls the loader again and
    // the count reaches two.
    EXPECT_EQ(Cache::instance()->getImageLoadObject("manual:f"), nullptr);
    loadAndCacheImage("manual:f", intentFromInt(3));
    EXPECT_EQ(manual.calls, 2);
}

TEST_F(ImageLoaderRegistry, CanceledLoadCancelsEveryCaller)
{
    ManualLoader manual;
    loadAndCacheImage("warmup-defaults", intentFromInt(0));
    registerImageLoader("manual", manual.loader());
    auto future = loadAndCacheImage("manual:c", intentFromInt(3));
    // Destroying a started QPromise without finishing it cancels its future; every waiting caller
    // then sees a canceled future with no result and no failure text.
    manual.promises.clear(); // the only promise is dropped unfinished
    ASSERT_TRUE(waitForFuture(future));
    EXPECT_TRUE(future.isCanceled());
    EXPECT_EQ(future.resultCount(), 0);
    EXPECT_EQ(failureOf(future), "");
}

TEST_F(ImageLoaderRegistry, NullLoadObject)
{
    loadAndCacheImage("warmup-defaults", intentFromInt(0));
    registerImageLoader("null", [](const QString&, ImageRequestIntent) { return std::shared_ptr<ImageLoadObject>(); });
    // A null load object and a thrown exception both become failures prefixed with the calling
    // function's name.
    EXPECT_EQ(failureOf(loadAndCacheImage("null:1", intentFromInt(3))), "loadAndCacheImage: 创建加载对象失败");
    EXPECT_EQ(failureOf(loadImage("null:1", intentFromInt(3))), "loadImage: 创建加载对象失败");
    registerImageLoader("throws", [](const QString&, ImageRequestIntent) -> std::shared_ptr<ImageLoadObject> {
        throw std::runtime_error("坏了");
    });
    EXPECT_EQ(failureOf(loadAndCacheImage("throws:1", intentFromInt(3))), "loadAndCacheImage: 坏了");
    EXPECT_EQ(failureOf(loadImage("throws:1", intentFromInt(3))), "loadImage: 坏了");
}

TEST_F(ImageLoaderRegistry, UnknownSchemesGoToTheFallback)
{
    // An uppercase scheme, an id with no colon and an empty scheme all miss the registry and reach
    // the fallback, which by default fails with a fixed message.
    for (const QString& id : {QStringLiteral("foo:bar"), QStringLiteral("WADOURI:file:///x.dcm?frame=1"),
                             QStringLiteral("no-colon"), QStringLiteral(":empty-scheme")}) {
        auto future = loadAndCacheImage(id, intentFromInt(3));
        ASSERT_TRUE(waitForFuture(future)) << id.toStdString();
        EXPECT_EQ(failureOf(future), "不支持的 imageId 前缀") << id.toStdString();
    }
    // An empty unknown loader keeps the previous one.
    auto calls = std::make_shared<int>(0);
    registerUnknownImageLoader([calls](const QString&, ImageRequestIntent) {
        ++*calls;
        return std::shared_ptr<ImageLoadObject>();
    });
    // Registering an empty loader is ignored, so the counting fallback stays in place and runs
    // once for "zzz:1".
    registerUnknownImageLoader(ImageLoader());
    loadAndCacheImage("zzz:1", intentFromInt(0));
    EXPECT_EQ(*calls, 1);
}

TEST_F(ImageLoaderRegistry, LocalFileLoader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("raw.bin");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("file-bytes");
    }
    auto future = loadAndCacheImage("local:" + path, intentFromInt(3));
    ASSERT_TRUE(waitForFuture(future));
    ASSERT_EQ(failureOf(future), "");
    EXPECT_EQ(future.result().pixelData, "file-bytes");
    // The local loader returns the raw file bytes with no transfer syntax and keeps the requested
    // id.
    EXPECT_TRUE(future.result().transferSyntaxUid.isEmpty());
    EXPECT_EQ(future.result().imageId, "local:" + path);

    auto missing = loadAndCacheImage("local:", intentFromInt(3));
    ASSERT_TRUE(waitForFuture(missing));
    // With an empty path the message ends in that empty path.
    EXPECT_EQ(failureOf(missing), "读取本地文件失败: ");
    auto absent = loadImage("local:" + dir.filePath("absent"), intentFromInt(3));
    ASSERT_TRUE(waitForFuture(absent));
    EXPECT_EQ(failureOf(absent), "读取本地文件失败: " + dir.filePath("absent"));
}

TEST_F(ImageLoaderRegistry, WadorsFrameFromDiskCache)
{
    const QString id = "wadors:http://127.0.0.1:9/studies/1/series/2/instances/3/frames/1";
    ASSERT_TRUE(DiskCache::instance()->putImage(ImageFrame{id, "pixels", "1.2.840.10008.1.2.1"}));
    auto future = loadAndCacheImage(id, intentFromInt(3));
    // A frame already on disk is served at once and also copied into the memory cache with its
    // transfer syntax.
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result().pixelData, "pixels");
    ASSERT_TRUE(Cache::instance()->getImage(id));
    EXPECT_EQ(Cache::instance()->getImage(id)->transferSyntaxUid, "1.2.840.10008.1.2.1");
}

TEST_F(ImageLoaderRegistry, FailedWadorsLoadLeavesNothingOnDisk)
{
    // Nothing listens on the discard port of the loopback interface.
    const QString id = "wadors:http://127.0.0.1:9/frames/1";
    auto future = loadAndCacheImage(id, intentFromInt(3));
    ASSERT_TRUE(waitForFuture(future));
    // The failed load must leave neither a memory entry nor a file at the id's disk cache path.
    EXPECT_FALSE(failureOf(future).isEmpty());
    EXPECT_FALSE(Cache::instance()->getImage(id));
    EXPECT_FALSE(QFile::exists(DiskCache::instance()->cacheFilePath(id)));
    promoteImageRequestPriority(id, intentFromInt(3)); // nothing waits: no effect, no crash
}

TEST_F(ImageLoaderRegistry, WadorsFrameIsWrittenToDisk)
{
    ManualLoader manual;
    loadAndCacheImage("warmup-defaults", intentFromInt(0));
    // The manual loader takes over the "wadors" scheme so the disk write after a successful load
    // can be checked without a server.
    registerImageLoader("wadors", manual.loader());
    const QString id = "wadors:http://127.0.0.1:9/frames/7";
    auto future = loadAndCacheImage(id, intentFromInt(2));
    manual.deliver(id, "remote-bytes");
    ASSERT_TRUE(waitForFuture(future));
    const auto onDisk = DiskCache::instance()->getImage(id);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->pixelData, "remote-bytes");

    // A frame whose own id is not "wadors:" is not written.
    const QString other = "wadors:http://127.0.0.1:9/frames/8";
    auto second = loadAndCacheImage(other, intentFromInt(2));
    // The delivered frame carries a "local:" id; the disk write is decided by that id, not the
    // requested one, so nothing is stored for "other".
    manual.deliver("local:elsewhere", "bytes");
    ASSERT_TRUE(waitForFuture(second));
    EXPECT_FALSE(DiskCache::instance()->getImage(other));
    // Restores the real wadors loader for later tests in the same process.
    registerImageLoader("wadors", &createWadorsImageLoadObject);
}

} // namespace
