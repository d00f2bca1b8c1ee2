// The GDCM peer as a small process of its own, for the first-load benchmark: it pays only its
// own start-up. Arguments: "fresh" or "reused", then the files. Prints, one per line, "ready",
// "first" and "series" (CLOCK_MONOTONIC seconds), "cpu" (process CPU seconds) and "failed".
#include "benchmarks/gdcmpeer/GdcmPeerLoop.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    std::printf("ready %.9f\n", gdcmpeer::monotonicSeconds());
    if (argc < 3) return 2;
    gdcmpeer::Buffers buffers;
    if (std::strcmp(argv[1], "fresh") == 0) {
        buffers = gdcmpeer::Buffers::Fresh;
    } else if (std::strcmp(argv[1], "reused") == 0) {
        buffers = gdcmpeer::Buffers::Reused;
    } else {
        return 2;
    }
    const std::vector<std::string> files(argv + 2, argv + argc);
    double first = -1;
    const int failures = gdcmpeer::decodeFiles(files, buffers, &first);
    const double done = gdcmpeer::monotonicSeconds();
    std::printf("first %.9f\nseries %.9f\ncpu %.9f\nfailed %d\n", first, done, gdcmpeer::processCpuSeconds(),
                failures);
    std::fflush(stdout);
    return 0;
}
