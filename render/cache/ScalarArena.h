#pragma once

// The memory behind large scalar arrays (see ScalarBuffers.h): mappings advised for transparent
// huge pages, either 2 MiB blocks that several arrays are carved from or a mapping of their own
// for one large array or slab. A mapping no array uses any more is kept, still mapped and
// faulted in, for the next array of its size, as long as the kept mappings stay within the keep
// limit; beyond it, and when told to, they go back to the system. Reused memory is not cleared:
// every user fills its arrays completely. Safe from any thread.

#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>

namespace render::cache {

class ScalarArena {
public:
    static ScalarArena& instance();

    // Memory for one array of `bytes`, 64-byte aligned; null when nothing could be mapped.
    void* allocate(std::size_t bytes);
    // A mapping of its own of at least `bytes`, held by the caller (releaseReservation) but by
    // no array yet: arrays are later placed in it with retain().
    char* reserve(std::size_t bytes);
    void releaseReservation(char* base);
    // One more user of the `bytes` at `pointer`; false when no mapping holds them.
    bool retain(const void* pointer, std::size_t bytes);
    void release(const void* pointer);

    // Bytes mapped, kept mappings included; bytes of kept mappings alone.
    qint64 mappedBytes() const { return mapped_.load(); }
    qint64 keptBytes() const { return kept_.load(); }
    // Kept mappings may hold at most `bytes` (0 or less: none); the excess is unmapped now.
    void setKeepLimit(qint64 bytes);
    // Unmaps every kept mapping.
    void releaseKept();
    // Unmaps kept mappings, the oldest first, until at least `bytes` went back or none is kept;
    // returns the bytes unmapped.
    qint64 giveBackKept(qint64 bytes);

private:
    ScalarArena() = default;

    // A mapping that arrays are carved from.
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
    struct Kept {
        char* base = nullptr;
        std::size_t length = 0;
    };

    std::map<char*, Region>::iterator regionOf(const void* pointer);
    // A mapping of `length` bytes from the kept ones, else a new one; registered with one user.
    char* mapLocked(std::size_t length, std::size_t used, bool open, bool dedicated);
    Kept takeKeptLocked(std::size_t length);
    void dropRangeLocked(char* base, Region& region, std::size_t offset);
    // The region has no user left: kept when the limit allows, else unmapped.
    void retireLocked(char* base);
    void trimKeptLocked(qint64 limit);
    void unmapKept(const Kept& kept);

    std::mutex mutex_;
    std::map<char*, Region> regions_;
    char* open_ = nullptr;
    std::deque<Kept> keptRegions_; // oldest first
    qint64 keepLimit_ = 0;
    std::atomic<qint64> mapped_{0};
    std::atomic<qint64> kept_{0};
};

} // namespace render::cache
