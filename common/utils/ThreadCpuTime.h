#pragma once

#include <QtGlobal>

#include <ctime>

namespace common::utils {

// CPU time the calling thread has used, in nanoseconds.
inline qint64 threadCpuTimeNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace common::utils
