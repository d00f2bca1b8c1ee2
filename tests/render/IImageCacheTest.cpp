/*
 * Exercises the two process-wide caches, one for single images and one for image volumes, through
 * their singleton instances. Each fixture empties its cache and restores the default budget before
 * and after every test, because the instances outlive a test and would otherwise carry state into
 * the next one. The image tests cover replacement under one id, size accounting, admission against
 * the budget, least-recently-used eviction and removal. The volume tests repeat the budget and
 * eviction checks and add the separate map of pending load futures, which removal and purging
 * clear but eviction leaves alone.
 */
#include "render/cache/IImageCache.h"
#include "render/cache/IImageVolumeCache.h"

#include <gtest/gtest.h>

#include <QPromise>

#include <vtkImageData.h>

using namespace render::cache;

namespace {

// Wraps a fresh, empty vtkImageData; the cache accounts the entry at the given size, not at the
// size of its samples.
IImage imageOf(const QString& id, qint64 size)
{
    IImage image;
    image.imageId = id;
    image.imageData = vtkSmartPointer<vtkImageData>::New();
    image.sizeInBytes = size;
    return image;
}

IImageVolume volumeOf(const QString& id, qint64 size)
{
    IImageVolume volume;
    volume.volumeId = id;
    volume.imageData = vtkSmartPointer<vtkImageData>::New();
    volume.sizeInBytes = size;
    return volume;
}

class ImageCache : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        IImageCache::instance()->purgeCache();
        IImageCache::instance()->setMaxCacheSize(IImageCache::kDefaultMaxCacheSize);
    }
    static IImageCache* cache() { return IImageCache::instance(); }
};

// Storing under an existing id replaces the entry and its accounted size: 100 bytes then 40 leaves
// a total of 40, and the newer window width reads back.
TEST_F(ImageCache, ReplacesAndAccounts)
{
    cache()->putImage(imageOf("a", 100));
    IImage second = imageOf("a", 40);
    second.windowWidth = 7;
    cache()->putImage(second);
    EXPECT_EQ(cache()->getCacheSize(), 40);
    ASSERT_TRUE(cache()->getImage("a"));
    EXPECT_EQ(cache()->getImage("a")->windowWidth, 7);
    // Copies share the image data.
    EXPECT_EQ(cache()->getImage("a")->imageData.Get(), second.imageData.Get());

    // An entry with no id, or with no image data, is dropped, so neither "b" nor the empty id can
    // be read back.
    cache()->putImage(IImage{});                  // no id
    IImage noData = imageOf("b", 1);
    noData.imageData = nullptr;
    cache()->putImage(noData);
    EXPECT_FALSE(cache()->getImage("b"));
    EXPECT_FALSE(cache()->getImage(""));
}

TEST_F(ImageCache, AdmissionByBudget)
{
    // One byte over the default budget is refused outright, while a zero-byte entry is stored and
    // adds nothing to the total.
    cache()->putImage(imageOf("huge", 10737418241LL));
    EXPECT_FALSE(cache()->getImage("huge"));
    cache()->putImage(imageOf("free", 0));
    EXPECT_TRUE(cache()->getImage("free"));
    EXPECT_EQ(cache()->getCacheSize(), 0);

    // Neither a negative nor a zero budget takes effect, so the default stays; a negative size
    // still passes the admission check, and one byte over the budget fails it.
    cache()->setMaxCacheSize(-1);
    cache()->setMaxCacheSize(0);
    EXPECT_EQ(cache()->getMaxCacheSize(), 10737418240LL);
    EXPECT_TRUE(cache()->isCacheable(-5));
    EXPECT_FALSE(cache()->isCacheable(10737418241LL));
}

TEST_F(ImageCache, EvictsLeastRecentlyUsed)
{
    // With a budget of 10, A and B fill 8 bytes; reading A makes B the oldest, so adding C (12 in
    // total) evicts B and leaves 8.
    cache()->setMaxCacheSize(10);
    cache()->putImage(imageOf("A", 4));
    cache()->putImage(imageOf("B", 4));
    cache()->getImage("A");
    cache()->putImage(imageOf("C", 4));
    EXPECT_TRUE(cache()->getImage("A"));
    EXPECT_FALSE(cache()->getImage("B"));
    EXPECT_TRUE(cache()->getImage("C"));
    EXPECT_EQ(cache()->getCacheSize(), 8);

    // Shrinking the budget evicts at once, oldest first: A goes and C's 4 bytes still fit.
    cache()->setMaxCacheSize(4); // C was read last
    EXPECT_FALSE(cache()->getImage("A"));
    EXPECT_TRUE(cache()->getImage("C"));
}

TEST_F(ImageCache, Removal)
{
    cache()->putImage(imageOf("a", 3));
    cache()->putImage(imageOf("b", 5));
    // Unknown ids and an empty list change nothing; a mixed list removes only the stored id, and a
    // second removeImage of the same id is harmless.
    cache()->removeImages({"x", "y"});
    cache()->removeImages({});
    EXPECT_EQ(cache()->getCacheSize(), 8);
    cache()->removeImages({"a", "x"});
    EXPECT_FALSE(cache()->getImage("a"));
    EXPECT_EQ(cache()->getCacheSize(), 5);
    cache()->removeImage("b");
    cache()->removeImage("b");
    EXPECT_EQ(cache()->getCacheSize(), 0);
    cache()->putImage(imageOf("c", 1));
    cache()->purgeCache();
    EXPECT_FALSE(cache()->getImage("c"));
    EXPECT_EQ(cache()->getCacheSize(), 0);
}

class VolumeCache : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        IImageVolumeCache::instance()->purgeCache();
        IImageVolumeCache::instance()->setMaxCacheSize(IImageVolumeCache::kDefaultMaxCacheSize);
    }
    static IImageVolumeCache* cache() { return IImageVolumeCache::instance(); }

    // Returns an already finished future whose volume id is the marker, so a lookup shows which
    // stored load object it found.
    static QFuture<IImageVolume> futureOf(const QString& marker)
    {
        QPromise<IImageVolume> promise;
        promise.start();
        promise.addResult(volumeOf(marker, 0));
        promise.finish();
        return promise.future();
    }
};

TEST_F(VolumeCache, LruAndBudget)
{
    // Storing A again at 2 bytes replaces its 4, giving 2 + 4 for C = 6; an 11-byte volume exceeds
    // the budget of 10 and is refused.
    cache()->setMaxCacheSize(10);
    cache()->putVolume(volumeOf("A", 4));
    cache()->putVolume(volumeOf("B", 4));
    cache()->getVolume("A");
    cache()->putVolume(volumeOf("C", 4));
    EXPECT_TRUE(cache()->getVolume("A"));
    EXPECT_FALSE(cache()->getVolume("B"));
    cache()->putVolume(volumeOf("A", 2));
    EXPECT_EQ(cache()->getCacheSize(), 6);
    cache()->putVolume(volumeOf("too-big", 11));
    EXPECT_FALSE(cache()->getVolume("too-big"));
}

TEST_F(VolumeCache, LoadObjects)
{
    const auto first = futureOf("first");
    const auto second = futureOf("second");
    // A second load object under one id replaces the first, and one under the empty id is ignored.
    cache()->putVolumeLoadObject("v", first);
    cache()->putVolumeLoadObject("v", second);
    cache()->putVolumeLoadObject("", first);
    ASSERT_TRUE(cache()->getVolumeLoadObject("v"));
    EXPECT_EQ(cache()->getVolumeLoadObject("v")->result().volumeId, "second");
    EXPECT_FALSE(cache()->getVolumeLoadObject(""));

    // Removing a volume that is not stored still forgets its load object.
    cache()->removeVolume("v");
    EXPECT_FALSE(cache()->getVolumeLoadObject("v"));

    cache()->putVolumeLoadObject("w", first);
    cache()->putVolume(volumeOf("w", 1));
    cache()->removeVolumes({"w"});
    EXPECT_FALSE(cache()->getVolume("w"));
    EXPECT_FALSE(cache()->getVolumeLoadObject("w"));

    cache()->putVolumeLoadObject("x", first);
    cache()->putVolume(volumeOf("y", 1));
    cache()->purgeCache();
    EXPECT_FALSE(cache()->getVolumeLoadObject("x"));
    EXPECT_FALSE(cache()->getVolume("y"));

    // Eviction leaves load objects alone.
    cache()->setMaxCacheSize(1);
    cache()->putVolumeLoadObject("z", first);
    cache()->putVolume(volumeOf("z", 1));
    cache()->putVolume(volumeOf("q", 1));
    EXPECT_FALSE(cache()->getVolume("z"));
    EXPECT_TRUE(cache()->getVolumeLoadObject("z"));
    cache()->removeVolumeLoadObject("z");
    EXPECT_FALSE(cache()->getVolumeLoadObject("z"));
}

} // namespace
