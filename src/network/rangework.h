// Work shared out among threads by ranges of agents, for the readers that
// build a graph: a run of work on several threads, and the places that
// counts per thread and range turn into.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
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

}  // namespace ringflow
