// The processors that the process may run on. On Linux they are the CPUs of
// its affinity mask (sched_getaffinity), which taskset, cgroups and batch
// schedulers narrow; on Windows those of the process affinity mask within
// its processor group (GetProcessAffinityMask). Elsewhere, and when the
// query fails, the number of hardware threads that the C++ library knows.
// The processes of an MPI run on one machine share out their processors
// (processorshares).
#include <algorithm>
#include <cstddef>
#include <map>
#include <thread>
#include <vector>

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

std::int32_t affinitycount(std::vector<std::int32_t>* list = nullptr) {
    DWORD_PTR processmask = 0, systemmask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processmask, &systemmask)) return 0;
    std::int32_t count = 0;
    for (std::int32_t bit = 0; processmask != 0; ++bit, processmask >>= 1)
        if ((processmask & 1) != 0) {
            ++count;
            if (list != nullptr) list->push_back(bit);
        }
    return count;
}

#elif defined(__linux__)

// The mask is sized for more CPUs until the kernel's fits; `list` (when
// given) gets the CPUs' numbers.
std::int32_t affinitycount(std::vector<std::int32_t>* list = nullptr) {
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        const int got = sched_getaffinity(0, size, set);
        const int error = errno;
        const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
        if (got == 0 && list != nullptr)
            for (int c = 0; c < cpus; ++c)
                if (CPU_ISSET_S(static_cast<std::size_t>(c), size, set)) list->push_back(c);
        CPU_FREE(set);
        if (got == 0) return count;
        if (error != EINVAL) return 0;
    }
    return 0;
}

#else

std::int32_t affinitycount(std::vector<std::int32_t>* = nullptr) { return 0; }

#endif

}  // namespace

std::int32_t usableprocessors() {
    std::int32_t count = affinitycount();
    if (count < 1) count = hardwarethreads();
    return std::max<std::int32_t>(count, 1);
}

std::vector<std::int32_t> usableprocessorlist() {
    std::vector<std::int32_t> list;
    if (affinitycount(&list) < 1) list.clear();
    return list;
}

std::vector<std::int32_t> processorshares(const std::vector<std::vector<std::int32_t>>& lists,
                                          std::int32_t fallback) {
    const std::size_t processes = lists.size();
    std::vector<std::int32_t> shares(processes, 0);
    const bool known = std::none_of(lists.begin(), lists.end(), [](const auto& l) { return l.empty(); });
    if (!known) {
        for (std::size_t p = 0; p < processes; ++p)
            shares[p] = fallback / static_cast<std::int32_t>(processes) +
                        (static_cast<std::int32_t>(p) < fallback % static_cast<std::int32_t>(processes) ? 1 : 0);
    } else {
        // The processors that fewer processes may use go first, so that a
        // process bound to its own keeps them.
        std::map<std::int32_t, std::vector<std::size_t>> users;
        for (std::size_t p = 0; p < processes; ++p)
            for (std::int32_t c : lists[p]) users[c].push_back(p);
        std::vector<const std::vector<std::size_t>*> order;
        for (const auto& entry : users) order.push_back(&entry.second);
        std::stable_sort(order.begin(), order.end(), [](const auto* x, const auto* y) { return x->size() < y->size(); });
        for (const std::vector<std::size_t>* candidates : order) {
            std::size_t taker = candidates->front();
            for (std::size_t p : *candidates)
                if (shares[p] < shares[taker]) taker = p;
            ++shares[taker];
        }
    }
    for (std::int32_t& share : shares) share = std::max<std::int32_t>(share, 1);
    return shares;
}

int filethreads() { return std::min<std::int32_t>(usableprocessors(), 8); }

}  // namespace ringflow
