#include "render/cache/ScalarBuffers.h"

#include <gtest/gtest.h>

#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkType.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

using render::cache::ScalarSlab;

namespace {

constexpr vtkIdType kTuples = 4096; // 16 KiB of floats per slice

// Whether every page of the slice at `at` is resident (`all`), or none is (`!all`).
bool resident(const void* at, bool all)
{
    const long page = sysconf(_SC_PAGESIZE);
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t last = (start + kTuples * sizeof(float)) / page * page;
    std::vector<unsigned char> pages((last - first) / page);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(first), last - first, pages.data()), 0);
    std::size_t residentPages = 0;
    for (unsigned char p : pages) residentPages += p & 1;
    return all ? residentPages == pages.size() : residentPages == 0;
}

void fill(vtkDataArray* slice, float value)
{
    auto* values = static_cast<float*>(slice->GetVoidPointer(0));
    for (vtkIdType i = 0; i < kTuples; ++i) values[i] = value + float(i);
}

} // namespace

TEST(ScalarSlab, LayoutIsFixedOnceAndSlicesLieInTheWholeArray)
{
    ScalarSlab slab(3);
    EXPECT_EQ(slab.sliceArray(0), nullptr);
    EXPECT_EQ(slab.wholeArray(), nullptr);
    ASSERT_TRUE(slab.setLayout(VTK_FLOAT, 1, kTuples));
    EXPECT_TRUE(slab.setLayout(VTK_FLOAT, 1, kTuples));
    EXPECT_FALSE(slab.setLayout(VTK_SHORT, 1, kTuples));
    EXPECT_FALSE(slab.setLayout(VTK_FLOAT, 3, kTuples));
    EXPECT_FALSE(slab.setLayout(VTK_FLOAT, 1, kTuples + 1));
    EXPECT_EQ(slab.sliceArray(3), nullptr);
    EXPECT_EQ(slab.sliceArray(-1), nullptr);
    EXPECT_FALSE(ScalarSlab(0).setLayout(VTK_FLOAT, 1, kTuples));

    auto second = slab.sliceArray(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetDataType(), VTK_FLOAT);
    EXPECT_EQ(second->GetNumberOfTuples(), kTuples);
    fill(second, 7.0f);
    auto whole = slab.wholeArray();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->GetNumberOfTuples(), 3 * kTuples);
    EXPECT_EQ(second->GetVoidPointer(0), slab.sliceStart(1));
    EXPECT_EQ(whole->GetComponent(kTuples + 5, 0), 12.0);
}

// Memory stays while any array over it lives; the pages of a slice go back to the system once
// neither the slice nor the whole array uses them, and the other slices keep their samples.
TEST(ScalarSlab, PagesNoArrayUsesGoBackWhileTheRestStays)
{
    const qint64 mappedBefore = render::cache::mappedScalarBytes();
    vtkSmartPointer<vtkDataArray> first;
    vtkSmartPointer<vtkDataArray> second;
    {
        ScalarSlab slab(3);
        ASSERT_TRUE(slab.setLayout(VTK_FLOAT, 1, kTuples));
        EXPECT_GT(render::cache::mappedScalarBytes(), mappedBefore);
        first = slab.sliceArray(0);
        second = slab.sliceArray(1);
        fill(first, 1.0f);
        fill(second, 2.0f);
        auto whole = slab.wholeArray();
        auto wholeAgain = slab.wholeArray();
        first = nullptr; // the whole arrays still cover slice 0
        first = slab.sliceArray(0);
        EXPECT_EQ(first->GetComponent(3, 0), 4.0);
        whole = nullptr;
        EXPECT_TRUE(resident(second->GetVoidPointer(0), true));
        first = nullptr; // one whole array is left
        first = slab.sliceArray(0);
        EXPECT_EQ(first->GetComponent(3, 0), 4.0);
    }
    // Only the two slice arrays are left; the slab object is gone.
    const void* firstStart = first->GetVoidPointer(0);
    EXPECT_TRUE(resident(firstStart, true));
    EXPECT_GT(render::cache::mappedScalarBytes(), mappedBefore);
    first = nullptr;
    EXPECT_TRUE(resident(firstStart, false));
    EXPECT_EQ(second->GetComponent(10, 0), 12.0);
    EXPECT_TRUE(resident(second->GetVoidPointer(0), true));
    second = nullptr;
    EXPECT_EQ(render::cache::mappedScalarBytes(), mappedBefore);
}
