#include "render/cache/ScalarBuffers.h"

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>

namespace render::cache {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kSmallPage = 4096;
constexpr std::size_t kSmallArray = std::size_t(256) << 10;
constexpr std::size_t kAlignment = 64;

constexpr std::size_t roundUp(std::size_t value, std::size_t step)
{
    return (value + step - 1) / step * step;
}

// A mapping that arrays are carved from. It is unmapped once no array uses it and no further
// array will be carved from it.
struct Region {
    std::size_t length = 0; // mapped bytes
    std::size_t used = 0;   // carved so far
    long users = 0;         // arrays, views and reservations in it
    bool open = false;      // the block new small arrays are carved from
    bool dedicated = false; // mapped for one large array or a slab
    // Live arrays of a dedicated region: start offset -> byte length. Pages no live array
    // covers any more go back to the system while other arrays keep the region.
    std::multimap<std::size_t, std::size_t> ranges;
};

// `length` bytes (a multiple of the small page) starting on a huge-page boundary, advised for
// huge pages; the kernel backs every whole 2 MiB extent with one page. Null when mapping failed.
// The kernel places mappings of whole huge pages on a huge-page boundary itself; only when it did
// not is a larger mapping trimmed (each unmap interrupts every core running this process).
char* mapHugePageAligned(std::size_t length)
{
    if (length % kHugePage == 0) {
        void* raw = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return nullptr;
        if (reinterpret_cast<std::uintptr_t>(raw) % kHugePage == 0) {
            madvise(raw, length, MADV_HUGEPAGE);
            return static_cast<char*>(raw);
        }
        munmap(raw, length);
    }
    const std::size_t reserve = length + kHugePage;
    void* raw = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto rawStart = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = roundUp(rawStart, kHugePage);
    if (start > rawStart) munmap(raw, start - rawStart);
    const std::uintptr_t end = start + length;
    if (rawStart + reserve > end) munmap(reinterpret_cast<void*>(end), rawStart + reserve - end);
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(start);
}

class Arena {
public:
    void* allocate(std::size_t bytes)
    {
        bytes = roundUp(bytes, kAlignment);
        std::lock_guard<std::mutex> guard(mutex_);
        if (bytes > kHugePage) {
            char* base = mapDedicatedLocked(bytes);
            if (base) regions_.at(base).ranges.emplace(0, bytes);
            return base;
        }
        if (open_) {
            Region& region = regions_.at(open_);
            if (region.length - region.used >= bytes) {
                char* block = open_ + region.used;
                region.used += bytes;
                ++region.users;
                return block;
            }
            region.open = false;
            if (region.users == 0) unmapLocked(open_);
            open_ = nullptr;
        }
        char* base = mapHugePageAligned(kHugePage);
        if (!base) return nullptr;
        regions_[base] = Region{kHugePage, bytes, 1, true, false, {}};
        mapped_ += qint64(kHugePage);
        open_ = base;
        return base;
    }

    // A region of its own of at least `bytes`, held by the caller (releaseReservation) but by
    // no array yet: untouched memory that arrays are later placed in with retain().
    char* reserve(std::size_t bytes)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return mapDedicatedLocked(roundUp(std::max<std::size_t>(bytes, 1), kAlignment));
    }

    void releaseReservation(char* base)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = regions_.find(base);
        if (it == regions_.end()) return;
        if (--it->second.users <= 0) unmapLocked(base);
    }

    // One more user of the region holding `pointer`; false when no region holds it.
    bool retain(const void* pointer, std::size_t bytes)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = regionOf(pointer);
        if (it == regions_.end()) return false;
        const std::size_t offset = std::size_t(static_cast<const char*>(pointer) - it->first);
        if (bytes > it->second.used || offset > it->second.used - bytes) return false;
        ++it->second.users;
        if (it->second.dedicated) it->second.ranges.emplace(offset, bytes);
        return true;
    }

    void release(const void* pointer)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = regionOf(pointer);
        if (it == regions_.end()) return;
        Region& region = it->second;
        if (--region.users <= 0 && !region.open) {
            unmapLocked(it->first);
            return;
        }
        if (region.dedicated) dropRangeLocked(it->first, region, std::size_t(static_cast<const char*>(pointer) - it->first));
    }

    qint64 mappedBytes() const { return mapped_.load(); }

private:
    std::map<char*, Region>::iterator regionOf(const void* pointer)
    {
        const auto* p = static_cast<const char*>(pointer);
        auto it = regions_.upper_bound(const_cast<char*>(p));
        if (it == regions_.begin()) return regions_.end();
        --it;
        return p < it->first + it->second.length ? it : regions_.end();
    }

    char* mapDedicatedLocked(std::size_t bytes)
    {
        const std::size_t length = roundUp(bytes, kSmallPage);
        char* base = mapHugePageAligned(length);
        if (!base) return nullptr;
        regions_[base] = Region{length, bytes, 1, false, true, {}};
        mapped_ += qint64(length);
        return base;
    }

    // Forgets one array starting at `offset` and gives back the whole pages of it that no other
    // live array covers. Arrays starting at one offset are told apart by nothing but their
    // length; the shortest is forgotten, so the pages kept always cover what is still in use.
    void dropRangeLocked(char* base, Region& region, std::size_t offset)
    {
        auto [first, last] = region.ranges.equal_range(offset);
        if (first == last) return;
        auto shortest = first;
        for (auto it = first; it != last; ++it) {
            if (it->second < shortest->second) shortest = it;
        }
        const std::size_t end = offset + shortest->second;
        region.ranges.erase(shortest);
        // Gaps in [offset, end) between the arrays that remain.
        std::size_t cursor = offset;
        const auto giveBack = [&](std::size_t from, std::size_t to) {
            const std::size_t start = roundUp(from, kSmallPage);
            const std::size_t stop = to / kSmallPage * kSmallPage;
            if (stop > start) madvise(base + start, stop - start, MADV_DONTNEED);
        };
        for (const auto& [start, length] : region.ranges) {
            if (start >= end) break;
            const std::size_t stop = start + length;
            if (stop <= cursor) continue;
            if (start > cursor) giveBack(cursor, start);
            cursor = std::max(cursor, stop);
            if (cursor >= end) break;
        }
        if (cursor < end) giveBack(cursor, end);
    }

    void unmapLocked(char* base)
    {
        const auto it = regions_.find(base);
        if (it == regions_.end()) return;
        munmap(base, it->second.length);
        mapped_ -= qint64(it->second.length);
        regions_.erase(it);
    }

    std::mutex mutex_;
    std::map<char*, Region> regions_;
    char* open_ = nullptr;
    std::atomic<qint64> mapped_{0};
};

// Never destroyed: arrays in static caches are freed after every function-local static.
Arena& arena()
{
    static Arena* instance = new Arena;
    return *instance;
}

void releaseScalars(void* pointer)
{
    arena().release(pointer);
}

// The array of `vtkType` with `components` components over `values` values at `memory`, which
// the arena frees.
vtkSmartPointer<vtkDataArray> arrayOver(int vtkType, int components, void* memory, vtkIdType values)
{
    auto array = vtkSmartPointer<vtkDataArray>::Take(vtkDataArray::CreateDataArray(vtkType));
    if (!array) {
        arena().release(memory);
        return nullptr;
    }
    array->SetNumberOfComponents(components);
    array->SetVoidArray(memory, values, 0, vtkAbstractArray::VTK_DATA_ARRAY_USER_DEFINED);
    array->SetArrayFreeFunction(&releaseScalars);
    return array;
}

} // namespace

vtkSmartPointer<vtkDataArray> newScalarArray(int vtkType, int components, vtkIdType tuples)
{
    if (components < 1 || tuples < 0) return nullptr;
    auto probe = vtkSmartPointer<vtkDataArray>::Take(vtkDataArray::CreateDataArray(vtkType));
    if (!probe) return nullptr;
    const std::size_t valueSize = std::size_t(probe->GetDataTypeSize());
    const auto values = std::size_t(tuples) * std::size_t(components);
    if (valueSize == 0 || values > std::numeric_limits<std::size_t>::max() / valueSize) return nullptr;
    const std::size_t bytes = values * valueSize;
    if (bytes >= kSmallArray) {
        if (void* memory = arena().allocate(bytes)) return arrayOver(vtkType, components, memory, vtkIdType(values));
    }
    probe->SetNumberOfComponents(components);
    probe->SetNumberOfTuples(tuples);
    if (values > 0 && !probe->GetVoidPointer(0)) return nullptr;
    return probe;
}

bool allocateImageScalars(vtkImageData* image, int vtkType, int components)
{
    int dims[3] = {0, 0, 0};
    image->GetDimensions(dims);
    const vtkIdType tuples = vtkIdType(dims[0]) * dims[1] * dims[2];
    vtkSmartPointer<vtkDataArray> scalars = newScalarArray(vtkType, components, tuples);
    if (!scalars) return false;
    image->GetPointData()->SetScalars(scalars);
    return true;
}

ScalarSlab::ScalarSlab(int slices) : slices_(std::max(slices, 0)) {}

ScalarSlab::~ScalarSlab()
{
    if (base_) arena().releaseReservation(base_);
}

bool ScalarSlab::setLayout(int vtkType, int components, vtkIdType tuples)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (base_) return vtkType == type_ && components == components_ && tuples == tuples_;
    if (failed_ || slices_ < 1 || components < 1 || tuples < 1) return false;
    auto probe = vtkSmartPointer<vtkDataArray>::Take(vtkDataArray::CreateDataArray(vtkType));
    const std::size_t valueSize = probe ? std::size_t(probe->GetDataTypeSize()) : 0;
    const std::size_t values = std::size_t(tuples) * std::size_t(components);
    if (valueSize == 0 || values > std::numeric_limits<std::size_t>::max() / valueSize / std::size_t(slices_)) {
        failed_ = true;
        return false;
    }
    base_ = arena().reserve(values * valueSize * std::size_t(slices_));
    if (!base_) {
        failed_ = true;
        return false;
    }
    type_ = vtkType;
    components_ = components;
    tuples_ = tuples;
    sliceBytes_ = values * valueSize;
    return true;
}

vtkSmartPointer<vtkDataArray> ScalarSlab::arrayAt(int firstSlice, int slices)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (!base_ || firstSlice < 0 || slices < 1 || firstSlice > slices_ - slices) return nullptr;
    char* start = base_ + std::size_t(firstSlice) * sliceBytes_;
    if (!arena().retain(start, std::size_t(slices) * sliceBytes_)) return nullptr;
    return arrayOver(type_, components_, start, tuples_ * components_ * slices);
}

vtkSmartPointer<vtkDataArray> ScalarSlab::sliceArray(int index)
{
    return arrayAt(index, 1);
}

vtkSmartPointer<vtkDataArray> ScalarSlab::wholeArray()
{
    return arrayAt(0, slices_);
}

const void* ScalarSlab::sliceStart(int index) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (!base_ || index < 0 || index >= slices_) return nullptr;
    return base_ + std::size_t(index) * sliceBytes_;
}

qint64 mappedScalarBytes()
{
    return arena().mappedBytes();
}

} // namespace render::cache
