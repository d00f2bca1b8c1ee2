// Freed image memory kept for reuse: the next arrays take it instead of fresh memory, and the
// image cache's budget bounds it together with the cached images.
#include "render/cache/IImageCache.h"
#include "render/cache/ScalarBuffers.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkType.h>

#include <set>
#include <vector>

namespace {

constexpr qint64 kMiB = qint64(1) << 20;
constexpr vtkIdType kBlockFloats = vtkIdType(2 * kMiB / sizeof(float)); // one 2 MiB block each

std::vector<vtkSmartPointer<vtkDataArray>> newBlocks(int count)
{
    std::vector<vtkSmartPointer<vtkDataArray>> arrays;
    for (int i = 0; i < count; ++i) {
        arrays.push_back(render::cache::newScalarArray(VTK_FLOAT, 1, kBlockFloats));
        EXPECT_TRUE(arrays.back());
        static_cast<float*>(arrays.back()->GetVoidPointer(0))[kBlockFloats - 1] = 1.0f;
    }
    return arrays;
}

std::set<const void*> startsOf(const std::vector<vtkSmartPointer<vtkDataArray>>& arrays)
{
    std::set<const void*> starts;
    for (const auto& array : arrays) starts.insert(array->GetVoidPointer(0));
    return starts;
}

// An image the cache accounts at `bytes`, whatever its own samples.
render::cache::IImage accountedImage(const QString& id, qint64 bytes)
{
    render::cache::IImage image;
    image.imageId = id;
    image.imageData = vtkSmartPointer<vtkImageData>::New();
    image.sizeInBytes = bytes;
    return image;
}

} // namespace

TEST(KeptScalarMemory, FreedBlocksServeTheNextArraysAndTheImageBudgetBoundsThem)
{
    auto* cache = render::cache::IImageCache::instance();
    const qint64 budget = cache->getMaxCacheSize();
    cache->purgeCache();
    const auto restore = qScopeGuard([&] {
        cache->purgeCache();
        cache->setMaxCacheSize(budget);
        render::cache::releaseKeptScalarMemory();
    });
    render::cache::releaseKeptScalarMemory();
    const qint64 mappedBefore = render::cache::mappedScalarBytes();

    newBlocks(4);
    // Nothing went back to the system: at least three blocks wait (the fourth may still be the
    // block new arrays are carved from), and the next arrays take them without a new mapping.
    const qint64 mapped = render::cache::mappedScalarBytes();
    EXPECT_GE(render::cache::keptScalarBytes(), 3 * 2 * kMiB);
    std::set<const void*> first;
    {
        const auto arrays = newBlocks(4);
        first = startsOf(arrays);
        EXPECT_EQ(render::cache::mappedScalarBytes(), mapped);
    }
    {
        const auto again = newBlocks(4);
        EXPECT_EQ(startsOf(again), first);
        EXPECT_EQ(render::cache::mappedScalarBytes(), mapped);
    }

    // Cached images and kept memory share the budget: what the images leave is all that stays.
    cache->setMaxCacheSize(20 * kMiB);
    cache->putImage(accountedImage(QStringLiteral("kept-a"), 15 * kMiB));
    EXPECT_LE(render::cache::keptScalarBytes(), 5 * kMiB);
    cache->setMaxCacheSize(15 * kMiB);
    EXPECT_EQ(render::cache::keptScalarBytes(), 0);
    EXPECT_LE(render::cache::mappedScalarBytes(), mappedBefore + 2 * kMiB);

    // Emptying the cache leaves room again; clearing gives everything back.
    cache->purgeCache();
    newBlocks(3);
    EXPECT_GT(render::cache::keptScalarBytes(), 0);
    render::cache::releaseKeptScalarMemory();
    EXPECT_EQ(render::cache::keptScalarBytes(), 0);
    EXPECT_LE(render::cache::mappedScalarBytes(), mappedBefore + 2 * kMiB);
}

// Kept blocks are no reserve beside new memory: a mapping that none of them serves (a volume's
// slab after its slices' blocks were freed) gives back kept memory of at least its size first,
// so the process does not hold both.
TEST(KeptScalarMemory, AMappingNoKeptOneServesGivesKeptMemoryBackFirst)
{
    auto* cache = render::cache::IImageCache::instance();
    cache->purgeCache();
    const auto restore = qScopeGuard([] { render::cache::releaseKeptScalarMemory(); });
    render::cache::releaseKeptScalarMemory();

    newBlocks(11);
    const qint64 kept = render::cache::keptScalarBytes();
    ASSERT_GE(kept, 10 * 2 * kMiB);
    const qint64 mapped = render::cache::mappedScalarBytes();

    // Smaller than what is kept: as much kept memory goes back as the new mapping takes.
    {
        render::cache::ScalarSlab slab(2);
        ASSERT_TRUE(slab.setLayout(VTK_FLOAT, 1, vtkIdType(3 * kMiB / sizeof(float)))); // 6 MiB
        EXPECT_LE(render::cache::keptScalarBytes(), kept - 6 * kMiB);
        EXPECT_LE(render::cache::mappedScalarBytes(), mapped);
    }
    // Larger than what is kept: all of it goes back, and only the new mapping is added.
    render::cache::releaseKeptScalarMemory();
    newBlocks(11);
    const qint64 keptAgain = render::cache::keptScalarBytes();
    const qint64 mappedAgain = render::cache::mappedScalarBytes();
    render::cache::ScalarSlab volume(4);
    const vtkIdType sliceFloats = vtkIdType(8 * kMiB / sizeof(float));
    ASSERT_TRUE(volume.setLayout(VTK_FLOAT, 1, sliceFloats)); // 32 MiB
    EXPECT_EQ(render::cache::keptScalarBytes(), 0);
    EXPECT_LE(render::cache::mappedScalarBytes(), mappedAgain - keptAgain + 32 * kMiB);
}
