/*
 * Drives the process-wide image request queue through a test-only "queue:" loader whose loads
 * finish only when the test delivers or fails them, so the order in which loads start can be
 * observed exactly. SetUp registers that loader; it records each start and keeps its promise in a
 * ManualLoads object reached through a file-level pointer. The tests request images with various
 * intents and complete loads one at a time, checking the limit of six concurrent loads, ordering
 * by priority and call age, joining and raising of waiting requests, sharing of running loads,
 * hits in the image cache and the handling of failures. TearDown completes every open load so the
 * shared queue is idle for the next test.
 */
#include "render/cache/IImageRequestQueue.h"

#include "data/dicom/MetaDataManager.h"
#include "data/dicom/cache/Cache.h"
#include "data/dicom/loaders/ImageLoaders.h"
#include "render/cache/IImageCache.h"
#include "tests/support/FutureWait.h"
#include "tests/render/DicomTestDataSets.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QMap>
#include <QPromise>
#include <QTest>

#include <vtkImageData.h>

using namespace render::cache;
using data::dicom::cache::ImageFrame;
using data::dicom::cache::ImageLoadObject;
using data::dicom::loaders::ImageRequestIntent;
using data::dicom::loaders::intentFromInt;
using testsupport::failureOf;
using testsupport::waitForFuture;

namespace {

// Loads of the "queue:" scheme are completed by the test; each id decodes to a
// 2 x 1 image whose first sample is given at delivery.
struct ManualLoads {
    QList<QString> started;
    QMap<QString, std::shared_ptr<QPromise<ImageFrame>>> promises;

    // Taking the promise out of the map makes a second delivery, or one for an id never started,
    // fail the assertion; the frame holds two 16-bit samples, the given value then 0.
    void deliver(const QString& id, int value)
    {
        auto promise = promises.take(id);
        ASSERT_TRUE(promise) << id.toStdString();
        promise->addResult(ImageFrame{id, testdata::samples16({value, 0}), "1.2.840.10008.1.2.1"});
        promise->finish();
    }
    void fail(const QString& id, const char* message)
    {
        auto promise = promises.take(id);
        ASSERT_TRUE(promise) << id.toStdString();
        promise->setException(std::make_exception_ptr(std::runtime_error(message)));
        promise->finish();
    }
};

// The loader registered in SetUp captures nothing and reaches the current test's ManualLoads
// through this pointer, which SetUp sets and TearDown clears.
ManualLoads* loads = nullptr;

class ImageRequestQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        data::dicom::loaders::loadAndCacheImage("", intentFromInt(0)); // registers the default loaders first
        manual_ = std::make_unique<ManualLoads>();
        loads = manual_.get();
        data::dicom::loaders::registerImageLoader("queue", [](const QString& id, ImageRequestIntent) {
            // Decoding needs metadata for the id, so the loader adds it before returning a load
            // object whose future stays open until the test completes the promise.
            data::dicom::MetaDataManager::instance().add(id, testdata::imageDataSet(1, 2, 16, 0));
            auto promise = std::make_shared<QPromise<ImageFrame>>();
            promise->start();
            loads->started.append(id);
            loads->promises.insert(id, promise);
            auto object = std::make_shared<ImageLoadObject>();
            object->future = promise->future();
            return object;
        });
        IImageCache::instance()->purgeCache();
        data::dicom::cache::Cache::instance()->purgeCache();
    }

    void TearDown() override
    {
        // Finish everything so the process-wide queue is idle for the next test.
        for (int guard = 0; guard < 100 && !loads->promises.isEmpty(); ++guard) {
            const QString id = loads->promises.firstKey();
            loads->deliver(id, 0);
            testsupport::drainEvents();
            for (int i = 0; i < 50 && loads->promises.isEmpty() && !pending_.isEmpty(); ++i) {
                waitForFuture(pending_.takeFirst(), 5000);
            }
        }
        for (const auto& future : pending_) waitForFuture(future, 5000);
        loads = nullptr;
        IImageCache::instance()->purgeCache();
        data::dicom::cache::Cache::instance()->purgeCache();
    }

    // Each future is kept in pending_ so TearDown can wait for it even when the test does not.
    QList<QFuture<IImage>> request(const QList<QString>& ids, int intent)
    {
        auto futures = loadAndCacheIImages(ids, intentFromInt(intent));
        pending_.append(futures);
        return futures;
    }

    // Six running requests that hold every slot.
    QList<QString> fillSlots(const QString& prefix)
    {
        QList<QString> ids;
        for (int i = 0; i < 6; ++i) ids.append(QString("queue:%1-run-%2").arg(prefix).arg(i));
        running_ = request(ids, 0);
        EXPECT_EQ(loads->started, ids);
        return ids;
    }

    // Completes one running load and waits until the slot it held is given away.
    void finishRunning(const QString& id, const QFuture<IImage>& future, int value = 0)
    {
        loads->deliver(id, value);
        ASSERT_TRUE(waitForFuture(future));
        // Draining events lets the queue hand the freed slot to the next waiting request before
        // the test inspects started.
        testsupport::drainEvents();
    }

    std::unique_ptr<ManualLoads> manual_;
    QList<QFuture<IImage>> pending_;
    QList<QFuture<IImage>> running_;
};

TEST_F(ImageRequestQueue, AtMostSixRunAtOnce)
{
    QList<QString> ids;
    for (int i = 0; i < 7; ++i) ids.append(QString("queue:seven-%1").arg(i));
    // Of seven ids in one call only six start; delivering the first, with first sample 42, lets
    // the seventh start.
    const auto futures = request(ids, 0);
    EXPECT_EQ(loads->started, ids.mid(0, 6));
    finishRunning(ids[0], futures[0], 42);
    EXPECT_EQ(loads->started, ids);

    const IImage image = futures[0].result();
    EXPECT_EQ(image.imageId, ids[0]);
    EXPECT_EQ(image.imageData->GetScalarComponentAsDouble(0, 0, 0, 0), 42);
    // The decoded image is in the image cache by the time the caller sees it.
    EXPECT_TRUE(IImageCache::instance()->getImage(ids[0]));
}

TEST_F(ImageRequestQueue, HigherPriorityAndNewerCallsStartFirst)
{
    // As the slots free, waiting requests start by priority, highest first, with the newer call
    // first among equal priorities and a call's ids in list order: on-screen (4), thumb (3),
    // preload (2), prefetch-like (1), then the newer intent-0 call, then the older one.
    const auto running = fillSlots("order");
    request({"queue:old-0", "queue:old-1"}, 0);
    request({"queue:new-0", "queue:new-1"}, 0);
    request({"queue:prefetch-like"}, 7);  // priority 1 like a prefetch, newest call
    const auto thumb = request({"queue:thumb"}, 1);          // priority 3
    const auto onScreen = request({"queue:on-screen"}, 3);   // priority 4
    request({"queue:preload"}, 2);        // priority 2
    for (int i = 0; i < 6; ++i) finishRunning(running[i], running_[i]);
    EXPECT_EQ(loads->started.mid(6), (QList<QString>{"queue:on-screen", "queue:thumb", "queue:preload",
                                                      "queue:prefetch-like", "queue:new-0", "queue:new-1"}));
    finishRunning("queue:on-screen", onScreen[0]);
    finishRunning("queue:thumb", thumb[0]);
    EXPECT_EQ(loads->started.mid(12), (QList<QString>{"queue:old-0", "queue:old-1"}));
}

TEST_F(ImageRequestQueue, WaitingRequestsAreJoinedAndRaised)
{
    const auto running = fillSlots("join");
    const auto low = request({"queue:x"}, 0);
    request({"queue:y"}, 0);
    // With four slots freed, the newest priority-4 batches start first, q then p then x, and y
    // follows at its lower priority.
    const auto high = request({"queue:x"}, 3);  // raises x to priority 4 in the newest batch
    request({"queue:p"}, 3);
    request({"queue:q"}, 3);
    request({"queue:p"}, 0);                    // lower: p keeps priority 4 and its older batch
    for (int i = 0; i < 4; ++i) finishRunning(running[i], running_[i]);
    EXPECT_EQ(loads->started.mid(6), (QList<QString>{"queue:q", "queue:p", "queue:x", "queue:y"}));

    // Both requests for x share one load, so they resolve to the same image data and x starts only
    // once.
    loads->deliver("queue:x", 9);
    ASSERT_TRUE(waitForFuture(low[0]));
    ASSERT_TRUE(waitForFuture(high[0]));
    EXPECT_EQ(low[0].result().imageData.Get(), high[0].result().imageData.Get());
    EXPECT_EQ(loads->started.count("queue:x"), 1);
}

TEST_F(ImageRequestQueue, RepeatedIdsInOneListAndEmptyIds)
{
    const auto running = fillSlots("list");
    // The empty id's future fails at once with a fixed message, both in a list and in a single
    // call.
    const auto futures = request({"queue:a", "", "queue:b", "queue:a"}, 0);
    ASSERT_EQ(futures.size(), 4);
    ASSERT_TRUE(futures[1].isFinished());
    EXPECT_EQ(failureOf(futures[1]), "loadAndCacheIImage: imageId 不能为空");
    EXPECT_EQ(failureOf(loadAndCacheIImage("", intentFromInt(3))), "loadAndCacheIImage: imageId 不能为空");
    // One row for "queue:a" at index 3, so "queue:b" (index 2) starts first.
    finishRunning(running[0], running_[0]);
    finishRunning(running[1], running_[1]);
    EXPECT_EQ(loads->started.mid(6), (QList<QString>{"queue:b", "queue:a"}));
    loads->deliver("queue:a", 5);
    ASSERT_TRUE(waitForFuture(futures[0]));
    ASSERT_TRUE(waitForFuture(futures[3]));
    EXPECT_EQ(futures[0].result().imageId, "queue:a");
    EXPECT_EQ(futures[3].result().imageId, "queue:a");
}

TEST_F(ImageRequestQueue, AnIdRaisedOutOfALongWaitingListStartsNextAndTheRestKeepTheirOrder)
{
    const auto running = fillSlots("long");
    QList<QString> prefetch;
    for (int i = 0; i < 300; ++i) prefetch.append(QString("queue:long-%1").arg(i));
    const auto waiting = request(prefetch, 0);
    // Raising two of 300 waiting ids starts them first, in the raising call's order, ahead of the
    // head of the list.
    request({"queue:long-250", "queue:long-7"}, 3);
    finishRunning(running[0], running_[0]);
    finishRunning(running[1], running_[1]);
    finishRunning(running[2], running_[2]);
    EXPECT_EQ(loads->started.mid(6), (QList<QString>{"queue:long-250", "queue:long-7", "queue:long-0"}));

    // Everything else starts once, in the list's order.
    QList<QString> expected = prefetch;
    expected.removeOne("queue:long-250");
    expected.removeOne("queue:long-7");
    const auto allFinished = [&] {
        return std::all_of(waiting.begin(), waiting.end(), [](const QFuture<IImage>& f) { return f.isFinished(); });
    };
    // Delivers whatever load is open, waiting up to ten seconds each time for the queue to start
    // one, until all 300 futures finish. From index 8 on, started must then be the list minus the
    // two raised ids.
    while (!allFinished()) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !loads->promises.isEmpty() || allFinished(); }, 10000));
        if (!loads->promises.isEmpty()) loads->deliver(loads->promises.firstKey(), 0);
    }
    EXPECT_EQ(loads->started.mid(8), expected);
}

TEST_F(ImageRequestQueue, RunningLoadsAreSharedAndCachedImagesNeedNoLoad)
{
    const auto first = request({"queue:shared"}, 3);
    ASSERT_EQ(loads->started, QList<QString>{"queue:shared"});
    // A request for an id whose load is already running joins that load instead of starting
    // another, whatever its intent.
    const auto second = request({"queue:shared"}, 0);
    EXPECT_EQ(loads->started.size(), 1);
    loads->deliver("queue:shared", 3);
    ASSERT_TRUE(waitForFuture(first[0]));
    ASSERT_TRUE(waitForFuture(second[0]));
    EXPECT_EQ(second[0].result().imageData->GetScalarComponentAsDouble(0, 0, 0, 0), 3);

    // An image put into the cache under a new id is served from the cache with no load started and
    // shares the stored image data.
    IImage cached = first[0].result();
    cached.imageId = "queue:cached";
    IImageCache::instance()->putImage(cached);
    const auto fromCache = request({"queue:cached"}, 3);
    ASSERT_TRUE(waitForFuture(fromCache[0]));
    EXPECT_EQ(fromCache[0].result().imageData.Get(), cached.imageData.Get());
    EXPECT_EQ(loads->started.size(), 1);
}

TEST_F(ImageRequestQueue, FailureReachesEveryCallerAndIsNotRemembered)
{
    const auto first = request({"queue:bad"}, 3);
    const auto second = request({"queue:bad"}, 2);
    // One failed load rejects every caller that joined it, with the loader's message unchanged.
    loads->fail("queue:bad", "读取失败: queue:bad");
    ASSERT_TRUE(waitForFuture(first[0]));
    ASSERT_TRUE(waitForFuture(second[0]));
    EXPECT_EQ(failureOf(first[0]), "读取失败: queue:bad");
    EXPECT_EQ(failureOf(second[0]), "读取失败: queue:bad");

    // The failure is not cached: a new request starts a second load, and its success leaves
    // failureOf empty.
    const auto again = request({"queue:bad"}, 3);
    EXPECT_EQ(loads->started.count("queue:bad"), 2);
    loads->deliver("queue:bad", 1);
    ASSERT_TRUE(waitForFuture(again[0]));
    EXPECT_EQ(failureOf(again[0]), "");
}

TEST_F(ImageRequestQueue, DecodingFailureKeepsItsReason)
{
    const auto future = request({"queue:undecodable"}, 3);
    // Removing the metadata after the load has started makes decoding fail on delivery, and the
    // caller sees that decoding error, which names the id.
    data::dicom::MetaDataManager::instance().remove("queue:undecodable");
    loads->deliver("queue:undecodable", 1);
    ASSERT_TRUE(waitForFuture(future[0]));
    EXPECT_EQ(failureOf(future[0]), "未找到元数据: queue:undecodable");
}

} // namespace
