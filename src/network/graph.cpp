// Building the job's graph (graph.h) from a reader's lists of neighbours.
//
// Back slots: since the links are symmetric and every list ascending, the
// arc a -> j has its opposite at the place where j lists a, found by a
// binary search of j's list. Each arc's search stands alone, so the agents
// are shared out among threads in blocks; a list of no self-loop (the
// reader's usual case) is kept as it is, checked in parallel.
#include "network/graph.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace ringflow {

namespace {

// Removes every self-loop from the lists, keeping the order of the rest.
void dropselfloops(std::int32_t numagents, std::vector<std::int64_t>& start, std::vector<std::int32_t>& head) {
    std::int64_t kept = 0, from = 0;
    for (std::int32_t a = 0; a < numagents; ++a) {
        const std::int64_t end = start[a + 1];
        start[a] = kept;
        for (; from < end; ++from)
            if (head[from] != a) head[kept++] = head[from];
    }
    start[numagents] = kept;
    head.resize(static_cast<std::size_t>(kept));
    head.shrink_to_fit();
}

inline void prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Runs work(begin, end) over blocks of agents [0, numagents) on
// `numthreads` threads, the calling one among them.
template <typename Work>
void eachagentblock(std::int32_t numagents, int numthreads, Work work) {
    constexpr std::int32_t BLOCK = 8192;
    std::atomic<std::int32_t> next{0};
    std::exception_ptr failure;
    std::mutex failuremutex;
    auto run = [&] {
        try {
            for (std::int32_t begin; (begin = next.fetch_add(BLOCK)) < numagents;)
                work(begin, std::min(numagents, begin + std::min(BLOCK, numagents - begin)));
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failuremutex);
            failure = std::current_exception();
        }
    };
    const int extra = std::max(0, std::min(numthreads, numagents / BLOCK + 1) - 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < extra; ++t) threads.emplace_back(run);
    run();
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

Graph buildgraph(std::int32_t numagents, std::vector<std::int64_t> firststart, std::vector<std::int32_t> neighbours,
                 int numthreads) {
    Graph g;
    g.numagents = numagents;
    g.start = std::move(firststart);
    g.head = std::move(neighbours);
    if (g.start.empty()) g.start.assign(static_cast<std::size_t>(numagents) + 1, 0);
    std::atomic<bool> selfloops{false};
    eachagentblock(numagents, numthreads, [&](std::int32_t begin, std::int32_t end) {
        for (std::int32_t a = begin; a < end && !selfloops.load(std::memory_order_relaxed); ++a)
            for (std::int64_t e = g.start[a]; e < g.start[a + 1]; ++e)
                if (g.head[e] == a) selfloops = true;
    });
    if (selfloops) dropselfloops(numagents, g.start, g.head);
    g.backslot.resize(g.head.size());
    if (numthreads <= 1) {
        // On one thread a counter per agent is quicker than a search: the
        // agents that list agent j are met in ascending order, and the k-th
        // of them to be met is the one at j's place k.
        std::vector<std::int32_t> listedsofar(static_cast<std::size_t>(numagents), 0);
        for (std::int32_t a = 0; a < numagents; ++a)
            for (std::int64_t e = g.start[a]; e < g.start[a + 1]; ++e) g.backslot[e] = listedsofar[g.head[e]]++;
        return g;
    }
    const std::int32_t* const head = g.head.data();
    const std::int64_t* const start = g.start.data();
    std::int32_t* const backslot = g.backslot.data();
    eachagentblock(numagents, numthreads, [&](std::int32_t begin, std::int32_t end) {
        // The lists searched are met in random order: their offsets are
        // asked for 2 * AHEAD arcs ahead, the lists themselves AHEAD ahead.
        constexpr std::int64_t AHEAD = 16;
        const std::int64_t blockend = start[end];
        for (std::int32_t a = begin; a < end; ++a)
            for (std::int64_t e = start[a]; e < start[a + 1]; ++e) {
                if (e + 2 * AHEAD < blockend) {
                    prefetch(start + head[e + 2 * AHEAD]);
                    prefetch(head + start[head[e + AHEAD]]);
                }
                const std::int32_t* const list = head + start[head[e]];
                const std::int32_t* const listend = head + start[head[e] + 1];
                backslot[e] = static_cast<std::int32_t>(std::lower_bound(list, listend, a) - list);
            }
    });
    return g;
}

Graph graphfromlinks(std::int32_t numagents, const std::vector<std::pair<std::int32_t, std::int32_t>>& links) {
    std::vector<std::pair<std::int32_t, std::int32_t>> arcs;
    arcs.reserve(2 * links.size());
    for (const auto& [a, b] : links) {
        if (a == b) continue;
        arcs.emplace_back(a, b);
        arcs.emplace_back(b, a);
    }
    std::sort(arcs.begin(), arcs.end());
    arcs.erase(std::unique(arcs.begin(), arcs.end()), arcs.end());
    std::vector<std::int64_t> start(static_cast<std::size_t>(numagents) + 1, 0);
    std::vector<std::int32_t> head(arcs.size());
    for (std::size_t i = 0; i < arcs.size(); ++i) {
        ++start[static_cast<std::size_t>(arcs[i].first) + 1];
        head[i] = arcs[i].second;
    }
    for (std::int32_t a = 0; a < numagents; ++a) start[a + 1] += start[a];
    return buildgraph(numagents, std::move(start), std::move(head));
}

}  // namespace ringflow
