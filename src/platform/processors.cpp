// The processors that the process may run on. On Linux they are the CPUs of
// its affinity mask (sched_getaffinity), which taskset, cgroups and batch
// schedulers narrow; on Windows those of the process affinity mask within
// its processor group (GetProcessAffinityMask). Elsewhere, and when the
// query fails, the number of hardware threads that the C++ library knows.
#include <algorithm>
#include <cstddef>
#include <thread>

#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>

#include <cerrno>
#endif

namespace ringflow {

namespace {

std::int32_t hardwarethreads() {
    return static_cast<std::int32_t>(std::min<unsigned>(std::thread::hardware_concurrency(), 1u << 20));
}

#if defined(_WIN32)

std::int32_t affinitycount() {
    DWORD_PTR processmask = 0, systemmask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processmask, &systemmask)) return 0;
    std::int32_t count = 0;
    for (; processmask != 0; processmask &= processmask - 1) ++count;
    return count;
}

#elif defined(__linux__)

// The mask is sized for more CPUs until the kernel's fits.
std::int32_t affinitycount() {
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        const int got = sched_getaffinity(0, size, set);
        const int error = errno;
        const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (got == 0) return count;
        if (error != EINVAL) return 0;
    }
    return 0;
}

#else

std::int32_t affinitycount() { return 0; }

#endif

}  // namespace

std::int32_t usableprocessors() {
    std::int32_t count = affinitycount();
    if (count < 1) count = hardwarethreads();
    return std::max<std::int32_t>(count, 1);
}

int filethreads() { return std::min<std::int32_t>(usableprocessors(), 8); }

}  // namespace ringflow
