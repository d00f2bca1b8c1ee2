/*
 * Tests for the process-wide decoded-frame cache. Frames enter either through a pending load
 * object, whose finished future stores the frame, or directly through putImageSync. The tests
 * check eviction in store order against a byte budget, the accounting of cache size, and purging.
 * Every test shares the one instance, so the fixture resets it around each test.
 */
#include "data/dicom/cache/Cache.h"

#include "tests/support/FutureWait.h"

#include <gtest/gtest.h>

#include <QPromise>

#include <stdexcept>

using data::dicom::cache::Cache;
using data::dicom::cache::ImageFrame;
using data::dicom::cache::ImageLoadObject;

namespace {

class RawFrameCache : public ::testing::Test {
protected:
    // SetUp purges and restores the default budget so that state left by one test cannot reach the
    // next.
    void SetUp() override
    {
        cache()->purgeCache();
        cache()->setMaxCacheSize(Cache::kDefaultMaxCacheSize);
    }
    void TearDown() override
    {
        // Pending events are drained before the purge, so a completion still queued from the test
        // cannot store a frame after the cleanup.
        testsupport::drainEvents();
        cache()->purgeCache();
        cache()->setMaxCacheSize(Cache::kDefaultMaxCacheSize);
    }
    static Cache* cache() { return Cache::instance(); }

    // The promise is started in the constructor so that the load object's future is running until
    // deliver or setException finishes it.
    struct Load {
        std::shared_ptr<QPromise<ImageFrame>> promise = std::make_shared<QPromise<ImageFrame>>();
        std::shared_ptr<ImageLoadObject> object = std::make_shared<ImageLoadObject>();
        Load()
        {
            promise->start();
            object->future = promise->future();
        }
        void deliver(const ImageFrame& frame)
        {
            promise->addResult(frame);
            promise->finish();
            // Waits on the future so that the checks after deliver see the frame the cache stored.
            testsupport::waitForFuture(object->future);
        }
    };

    static ImageFrame frameOf(const QString& id, int bytes)
    {
        // The byte count sets the frame's size in the cache's accounting.
        return ImageFrame{id, QByteArray(bytes, 'x'), QStringLiteral("1.2.840.10008.1.2.1")};
    }
};

TEST_F(RawFrameCache, InFlightThenLoaded)
{
    Load load;
    cache()->putImageLoadObject("a", load.object);
    EXPECT_FALSE(cache()->getImage("a"));
    EXPECT_EQ(cache()->getImageLoadObject("a"), load.object);

    // Stored under the id the load was put under, not the frame's own id.
    load.deliver(frameOf("other", 6));
    ASSERT_TRUE(cache()->getImage("a"));
    EXPECT_EQ(cache()->getImage("a")->pixelData.size(), 6);
    EXPECT_EQ(cache()->getImageLoadObject("a"), nullptr);
    EXPECT_EQ(cache()->getCacheSize(), 6);
    // An empty id finds neither a frame nor a load object.
    EXPECT_FALSE(cache()->getImage(""));
    EXPECT_EQ(cache()->getImageLoadObject(""), nullptr);
}

TEST_F(RawFrameCache, SecondLoadObjectIsIgnoredAndNotWatched)
{
    Load first;
    Load second;
    cache()->putImageLoadObject("a", first.object);
    // While the first load is pending, a second put for the same id is ignored, and its later
    // delivery stores nothing.
    cache()->putImageLoadObject("a", second.object);
    EXPECT_EQ(cache()->getImageLoadObject("a"), first.object);

    second.deliver(frameOf("a", 2));
    EXPECT_FALSE(cache()->getImage("a"));
    first.deliver(frameOf("a", 3));
    ASSERT_TRUE(cache()->getImage("a"));
    EXPECT_EQ(cache()->getImage("a")->pixelData.size(), 3);
}

TEST_F(RawFrameCache, FailedOrCanceledLoadLeavesNothing)
{
    Load failed;
    cache()->putImageLoadObject("f", failed.object);
    // A load that fails stores nothing and still removes its load object.
    failed.promise->setException(std::make_exception_ptr(std::runtime_error("boom")));
    failed.promise->finish();
    testsupport::waitForFuture(failed.object->future);
    EXPECT_FALSE(cache()->getImage("f"));
    EXPECT_EQ(cache()->getImageLoadObject("f"), nullptr);
    EXPECT_EQ(cache()->getCacheSize(), 0);

    auto dropped = std::make_shared<Load>();
    const auto object = dropped->object;
    cache()->putImageLoadObject("c", object);
    // Destroying an unfinished QPromise cancels its future, and the cache drops the load object
    // without storing a result.
    dropped.reset(); // the promise goes away unfinished: the future ends canceled
    testsupport::waitForFuture(object->future);
    EXPECT_TRUE(object->future.isCanceled());
    EXPECT_EQ(object->future.resultCount(), 0);
    EXPECT_EQ(cache()->getImageLoadObject("c"), nullptr);
}

TEST_F(RawFrameCache, EvictsInStoreOrder)
{
    cache()->setMaxCacheSize(10);
    cache()->putImageSync("1", frameOf("1", 4));
    cache()->putImageSync("2", frameOf("2", 4));
    // Three 4-byte frames make 12 bytes against a budget of 10, so the oldest frame, "1", is
    // evicted, leaving 8.
    cache()->putImageSync("3", frameOf("3", 4));
    EXPECT_FALSE(cache()->getImage("1"));
    EXPECT_TRUE(cache()->getImage("2"));
    EXPECT_EQ(cache()->getCacheSize(), 8);

    // Reading is no use; storing again moves an id to the back.
    cache()->getImage("2");
    // Storing "1" again makes 12 bytes once more. The earlier read of "2" did not refresh it, so
    // "2" is now the oldest and is evicted, leaving "3" and "1".
    cache()->putImageSync("1", frameOf("1", 4));
    EXPECT_FALSE(cache()->getImage("2"));
    EXPECT_TRUE(cache()->getImage("3"));
    EXPECT_TRUE(cache()->getImage("1"));
}

TEST_F(RawFrameCache, BudgetRules)
{
    cache()->setMaxCacheSize(0);
    cache()->setMaxCacheSize(-3);
    // Budgets of zero or below are not applied; the budget reads back as 10737418240 bytes.
    EXPECT_EQ(cache()->getMaxCacheSize(), 10737418240LL);
    // isCacheable accepts sizes up to the budget inclusive, zero and negative sizes included.
    EXPECT_TRUE(cache()->isCacheable(0));
    EXPECT_TRUE(cache()->isCacheable(-5));
    EXPECT_TRUE(cache()->isCacheable(10737418240LL));
    EXPECT_FALSE(cache()->isCacheable(10737418241LL));

    Load inFlight;
    cache()->putImageLoadObject("in-flight", inFlight.object);
    cache()->putImageSync("stored", frameOf("stored", 4));
    // Lowering the budget drops pending load objects as well as stored frames.
    cache()->setMaxCacheSize(1);
    EXPECT_EQ(cache()->getImageLoadObject("in-flight"), nullptr);
    EXPECT_FALSE(cache()->getImage("stored"));
    EXPECT_EQ(cache()->getCacheSize(), 0);

    // A frame larger than the budget is stored and dropped by the same call.
    cache()->putImageSync("big", frameOf("big", 2));
    EXPECT_FALSE(cache()->getImage("big"));
    EXPECT_EQ(cache()->getCacheSize(), 0);
}

TEST_F(RawFrameCache, PurgeDuringLoadStoresUnderNewEntry)
{
    Load load;
    cache()->putImageLoadObject("p", load.object);
    cache()->putImageSync("q", frameOf("q", 5));
    // A purge drops the pending load object, yet the delivery that follows still stores the frame,
    // counting 7 bytes.
    cache()->purgeCache();
    EXPECT_EQ(cache()->getImageLoadObject("p"), nullptr);
    EXPECT_EQ(cache()->getCacheSize(), 0);
    load.deliver(frameOf("p", 7));
    ASSERT_TRUE(cache()->getImage("p"));
    EXPECT_EQ(cache()->getCacheSize(), 7);
}

TEST_F(RawFrameCache, ReplacingAFrameKeepsTheAccountRight)
{
    cache()->putImageSync("r", frameOf("r", 5));
    // Replacing a frame subtracts the old size, so the total is 3 rather than 8.
    cache()->putImageSync("r", frameOf("r", 3));
    EXPECT_EQ(cache()->getCacheSize(), 3);
    // A frame with an empty id is not counted, so the size stays at 3.
    cache()->putImageSync("", frameOf("", 3));
    EXPECT_EQ(cache()->getCacheSize(), 3);
}

TEST_F(RawFrameCache, VolumeLoadObjects)
{
    auto first = std::make_shared<data::dicom::cache::VolumeLoadObject>();
    auto second = std::make_shared<data::dicom::cache::VolumeLoadObject>();
    cache()->putVolumeLoadObject("v", first);
    cache()->putVolumeLoadObject("v", second);
    // Volume load objects differ from image load objects: a second put replaces the first, while a
    // null put leaves the stored one in place.
    cache()->putVolumeLoadObject("v", nullptr);
    EXPECT_EQ(cache()->getVolumeLoadObject("v"), second);
    cache()->purgeCache();
    EXPECT_EQ(cache()->getVolumeLoadObject("v"), nullptr);
}

} // namespace
