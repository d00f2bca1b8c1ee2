#include "render/cache/ScalarArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace render::cache {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kSmallPage = 4096;
constexpr std::size_t kAlignment = 64;

constexpr std::size_t roundUp(std::size_t value, std::size_t step)
{
    return (value + step - 1) / step * step;
}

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

// Whether a free mapping of `kept` bytes serves a request of `wanted`: the same size, or a
// dedicated mapping at most an eighth larger.
bool keptFits(std::size_t kept, std::size_t wanted)
{
    return kept >= wanted && kept - wanted <= wanted / 8;
}

} // namespace

// Never destroyed: arrays in static caches are freed after every function-local static.
ScalarArena& ScalarArena::instance()
{
    static ScalarArena* arena = new ScalarArena;
    return *arena;
}

void* ScalarArena::allocate(std::size_t bytes)
{
    bytes = roundUp(bytes, kAlignment);
    std::lock_guard<std::mutex> guard(mutex_);
    if (bytes > kHugePage) {
        char* base = mapLocked(roundUp(bytes, kSmallPage), bytes, false, true);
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
        char* full = open_;
        open_ = nullptr;
        if (region.users == 0) retireLocked(full);
    }
    open_ = mapLocked(kHugePage, bytes, true, false);
    return open_;
}

char* ScalarArena::reserve(std::size_t bytes)
{
    bytes = roundUp(std::max<std::size_t>(bytes, 1), kAlignment);
    std::lock_guard<std::mutex> guard(mutex_);
    return mapLocked(roundUp(bytes, kSmallPage), bytes, false, true);
}

void ScalarArena::releaseReservation(char* base)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = regions_.find(base);
    if (it == regions_.end()) return;
    if (--it->second.users <= 0) retireLocked(base);
}

bool ScalarArena::retain(const void* pointer, std::size_t bytes)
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

void ScalarArena::release(const void* pointer)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = regionOf(pointer);
    if (it == regions_.end()) return;
    Region& region = it->second;
    if (--region.users <= 0 && !region.open) {
        retireLocked(it->first);
        return;
    }
    if (region.dedicated) dropRangeLocked(it->first, region, std::size_t(static_cast<const char*>(pointer) - it->first));
}

void ScalarArena::setKeepLimit(qint64 bytes)
{
    std::lock_guard<std::mutex> guard(mutex_);
    keepLimit_ = std::max<qint64>(bytes, 0);
    trimKeptLocked(keepLimit_);
}

void ScalarArena::releaseKept()
{
    std::lock_guard<std::mutex> guard(mutex_);
    trimKeptLocked(0);
}

qint64 ScalarArena::giveBackKept(qint64 bytes)
{
    if (bytes <= 0) return 0;
    std::lock_guard<std::mutex> guard(mutex_);
    const qint64 before = kept_.load();
    trimKeptLocked(std::max<qint64>(before - bytes, 0));
    return before - kept_.load();
}

std::map<char*, ScalarArena::Region>::iterator ScalarArena::regionOf(const void* pointer)
{
    const auto* p = static_cast<const char*>(pointer);
    auto it = regions_.upper_bound(const_cast<char*>(p));
    if (it == regions_.begin()) return regions_.end();
    --it;
    return p < it->first + it->second.length ? it : regions_.end();
}

char* ScalarArena::mapLocked(std::size_t length, std::size_t used, bool open, bool dedicated)
{
    Kept taken = takeKeptLocked(length);
    if (!taken.base) {
        // Kept mappings that cannot serve this one go back first, as much as it maps: kept memory
        // never stays resident beside new memory that took its place (a volume mapped while the
        // freed blocks of its slices' last decode wait would hold twice the memory).
        trimKeptLocked(std::max<qint64>(kept_.load() - qint64(length), 0));
        taken = Kept{mapHugePageAligned(length), length};
        if (!taken.base) return nullptr;
        mapped_ += qint64(length);
    }
    // A larger kept mapping keeps its own length.
    regions_[taken.base] = Region{taken.length, used, 1, open, dedicated, {}};
    return taken.base;
}

// The newest kept mapping that serves `length` bytes, taken out of the kept ones; none when no
// kept mapping fits.
ScalarArena::Kept ScalarArena::takeKeptLocked(std::size_t length)
{
    for (auto it = keptRegions_.rbegin(); it != keptRegions_.rend(); ++it) {
        if (!keptFits(it->length, length)) continue;
        const Kept taken = *it;
        kept_ -= qint64(taken.length);
        keptRegions_.erase(std::next(it).base());
        return taken;
    }
    return {};
}

// Forgets one array starting at `offset` and gives back the whole pages of it that no other live
// array covers. Arrays starting at one offset are told apart by nothing but their length; the
// shortest is forgotten, so the pages kept always cover what is still in use.
void ScalarArena::dropRangeLocked(char* base, Region& region, std::size_t offset)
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

void ScalarArena::retireLocked(char* base)
{
    const auto it = regions_.find(base);
    if (it == regions_.end()) return;
    const Kept kept{base, it->second.length};
    regions_.erase(it);
    // Mappings smaller than a huge page are cheap to map again and not worth keeping.
    if (kept.length < kHugePage || kept_.load() + qint64(kept.length) > keepLimit_) {
        unmapKept(kept);
        return;
    }
    keptRegions_.push_back(kept);
    kept_ += qint64(kept.length);
}

void ScalarArena::trimKeptLocked(qint64 limit)
{
    while (!keptRegions_.empty() && kept_.load() > limit) {
        const Kept oldest = keptRegions_.front();
        keptRegions_.pop_front();
        kept_ -= qint64(oldest.length);
        unmapKept(oldest);
    }
}

void ScalarArena::unmapKept(const Kept& kept)
{
    munmap(kept.base, kept.length);
    mapped_ -= qint64(kept.length);
}

} // namespace render::cache
