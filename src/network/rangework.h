// Work shared out among threads by ranges of agents, for the readers that
// build a graph: a run of work on several threads, the places that counts
// per thread and range turn into, and large arrays of zeros made on
// several threads.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace ringflow {

// Runs work(i) for i in [0, numthreads), on as many threads, the calling
// one among them; rethrows a thread's exception once all have ended.
template <typename Work>
void inthreads(int numthreads, Work work) {
    std::exception_ptr failure;
    std::mutex failuremutex;
    auto run = [&](int i) {
        try {
            work(i);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failuremutex);
            failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < numthreads; ++i) threads.emplace_back(run, i);
    run(0);
    for (std::thread& th : threads) th.join();
    if (failure) std::rethrow_exception(failure);
}

// counts[i * numranges + r] is what thread i puts in range r. Turns each
// into the place where thread i puts its first into range r, range after
// range, each range's threads in order, from `first`; returns where each
// range starts, and the end after the last.
inline std::vector<std::int64_t> rangeplaces(std::vector<std::int64_t>& counts, int numthreads, std::size_t numranges,
                                             std::int64_t first = 0) {
    std::vector<std::int64_t> rangestart(numranges + 1, 0);
    std::int64_t next = first;
    for (std::size_t r = 0; r < numranges; ++r) {
        rangestart[r] = next;
        for (int i = 0; i < numthreads; ++i) {
            std::int64_t& c = counts[static_cast<std::size_t>(i) * numranges + r];
            const std::int64_t here = c;
            c = next;
            next += here;
        }
    }
    rangestart[numranges] = next;
    return rangestart;
}

// `size` zeros whose pages are first written on `numthreads` threads, a
// stretch each: the page faults of an array of many megabytes, taken on
// one thread, last about as long as a pass over it on all of them.
template <typename T>
std::vector<T> zerosonthreads(std::size_t size, int numthreads) {
    static_assert(std::is_trivial_v<T>);
    constexpr std::size_t PAGE = 4096;
    std::vector<T> made;
    made.reserve(size);
    const std::size_t bytes = size * sizeof(T);
    if (numthreads > 1 && bytes >= 256 * PAGE) {
        auto* const storage = reinterpret_cast<unsigned char*>(made.data());
        const auto threads = static_cast<std::size_t>(numthreads);
        inthreads(numthreads, [&](int i) {
            const auto k = static_cast<std::size_t>(i);
            for (std::size_t b = bytes * k / threads / PAGE * PAGE; b < bytes * (k + 1) / threads / PAGE * PAGE; b += PAGE)
                storage[b] = 0;
        });
    }
    made.resize(size);
    return made;
}

}  // namespace ringflow
