/*
 * Decodes a list of DICOM files with GDCM one after the other and supplies the clock readings the
 * peer reports. decodeFiles rewinds the process-wide FrameArena, then reads each file with
 * gdcm::ImageReader and takes a buffer, either from the arena (Fresh) or from one growing vector
 * (Reused). It decodes the frame into that buffer and counts read, allocation or decode failures
 * without stopping. The arena hands out 64-byte-aligned pieces from huge-page-advised anonymous
 * mappings that live for the whole process, so each pass refills the same mappings.
 */
#include "benchmarks/gdcmpeer/GdcmPeerLoop.h"

#include <gdcmImage.h>
#include <gdcmImageReader.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <ctime>

namespace gdcmpeer {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kAlignment = 64;

constexpr std::size_t roundUp(std::size_t value, std::size_t step)
{
    // Rounds up to a multiple of step. For example, roundUp(100, 64) is 128 and roundUp(128, 64)
    // stays 128.
    return (value + step - 1) / step * step;
}

// Frame memory carved in order from mappings of whole huge pages; rewound at the start of each
// pass, with every mapping kept for the next one.
class FrameArena {
public:
    static FrameArena& instance()
    {
        static FrameArena* arena = new FrameArena; // never unmapped: kept as the viewer keeps its own
        return *arena;
    }

    void rewind()
    {
        current_ = 0;
        used_ = 0;
    }

    char* allocate(std::size_t bytes)
    {
        bytes = roundUp(bytes, kAlignment);
        // Moves forward past kept blocks whose remaining space is too small. The tail of a skipped
        // block stays unused for the rest of the pass.
        while (current_ < blocks_.size() && blocks_[current_].length - used_ < bytes) {
            ++current_;
            used_ = 0;
        }
        if (current_ == blocks_.size()) {
            // A new block is sized in whole 2 MiB units, so a 525000-byte frame gets a 2 MiB
            // mapping. A frame larger than 2 MiB gets a mapping of its own, rounded up.
            const std::size_t length = roundUp(bytes, kHugePage);
            void* raw = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            // A failed mapping returns null, which decodeFiles counts as a failure for that file.
            if (raw == MAP_FAILED) return nullptr;
            madvise(raw, length, MADV_HUGEPAGE);
            blocks_.push_back({static_cast<char*>(raw), length});
            used_ = 0;
        }
        char* block = blocks_[current_].base + used_;
        used_ += bytes;
        return block;
    }

private:
    struct Block {
        char* base = nullptr;
        std::size_t length = 0;
    };
    std::vector<Block> blocks_;
    std::size_t current_ = 0;
    std::size_t used_ = 0;
};

double seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

double monotonicSeconds()
{
    return seconds(CLOCK_MONOTONIC);
}

double processCpuSeconds()
{
    return seconds(CLOCK_PROCESS_CPUTIME_ID);
}

int decodeFiles(const std::vector<std::string>& files, Buffers buffers, double* firstFrameDone)
{
    FrameArena& arena = FrameArena::instance();
    // Rewinding makes this pass reuse the mappings of the previous one instead of mapping new
    // memory.
    arena.rewind();
    std::vector<char> reused;
    int failures = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        gdcm::ImageReader reader;
        reader.SetFileName(files[i].c_str());
        if (!reader.Read()) {
            ++failures;
            continue;
        }
        const gdcm::Image& image = reader.GetImage();
        const std::size_t length = image.GetBufferLength();
        char* buffer = nullptr;
        if (buffers == Buffers::Fresh) {
            buffer = arena.allocate(length);
        } else {
            // The reused vector only grows, so it ends each pass at the size of the largest frame
            // seen.
            if (reused.size() < length) reused.resize(length);
            buffer = reused.data();
        }
        if (!buffer || !image.GetBuffer(buffer)) ++failures;
        if (i == 0 && firstFrameDone) *firstFrameDone = monotonicSeconds();
    }
    return failures;
}

} // namespace gdcmpeer
