// The peak memory of the process, for the benchmark driver's report, and
// freed memory given back to the system.
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#endif

namespace ringflow {

#ifdef _WIN32

std::uint64_t peakmemorybytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

// Windows' heap gives large freed blocks back at once.
void releasefreememory() {}

#else

std::uint64_t peakmemorybytes() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    // ru_maxrss counts kilobytes on Linux (bytes on macOS).
#ifdef __APPLE__
    return static_cast<std::uint64_t>(usage.ru_maxrss);
#else
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
#endif
}

void releasefreememory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

#endif

}  // namespace ringflow
