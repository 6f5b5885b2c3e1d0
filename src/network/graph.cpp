// Building the job's graph (graph.h) from a reader's lists of neighbours.
//
// Back slots: since the links are symmetric and every list ascending, the
// agents that list agent j, met in ascending order, are j's neighbours in
// the order j lists them: the k-th of them to list j is at j's place k. On
// one thread (or for a small graph) a counter per agent follows that
// directly. On several, each arc a -> j at place p of a's list sends p to
// j, so that j's k-th message is the back slot of its k-th arc: the agents
// are cut into ranges of
// 2^shift, each thread's messages go to the range of their j in the order
// of the agents it owns (a block of consecutive agents a thread), and then
// each range turns its own messages into back slots with its counters in
// its caches. A message is j's place in its range (shift bits) and p (the
// other 32 - shift); it is written where the back slots of j's range will
// lie, so that it needs no room of its own. When some degree is too large
// for that, each arc's back slot is found by a binary search of j's list.
// A list of no self-loop (the reader's usual case) is kept as it is,
// checked in parallel.
#include "network/graph.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <exception>
#include <mutex>
#include <thread>

#include "network/rangework.h"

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

// The back slots of a graph whose lists are ascending and symmetric, by
// the messages described above; false, with nothing written, when some
// degree is too large to share a 32-bit message with a place in a range.
bool exchangebackslots(Graph& g, int numthreads) {
    const std::int32_t n = g.numagents;
    std::int64_t maxdegree = 0;
    for (std::int32_t a = 0; a < n; ++a) maxdegree = std::max(maxdegree, g.start[a + 1] - g.start[a]);
    const int placebits = std::max(1, static_cast<int>(std::bit_width(static_cast<std::uint64_t>(maxdegree))));
    const int shift = std::min(16, 32 - placebits);
    if (shift < 8) return false;
    const std::int64_t span = std::int64_t{1} << shift;
    const auto numranges = static_cast<std::size_t>((n + span - 1) / span);
    const int t = std::max(1, numthreads);
    // Thread i owns the agents [owned[i], owned[i + 1]), about equal in arcs.
    std::vector<std::int32_t> owned(static_cast<std::size_t>(t) + 1, n);
    owned[0] = 0;
    for (int i = 1; i < t; ++i) {
        const std::int64_t want = g.numarcs() * i / t;
        owned[static_cast<std::size_t>(i)] =
            static_cast<std::int32_t>(std::lower_bound(g.start.begin(), g.start.end() - 1, want) - g.start.begin());
    }
    const std::int64_t* const start = g.start.data();
    const std::int32_t* const head = g.head.data();
    auto* const slot = reinterpret_cast<std::uint32_t*>(g.backslot.data());
    // at[i * numranges + r]: where thread i writes its next message to range r.
    std::vector<std::int64_t> at(static_cast<std::size_t>(t) * numranges, 0);
    inthreads(t, [&](int i) {
        std::int64_t* const count = at.data() + static_cast<std::size_t>(i) * numranges;
        for (std::int64_t e = start[owned[i]]; e < start[owned[i + 1]]; ++e) ++count[head[e] >> shift];
    });
    // Symmetric lists send each range as many messages as it has arcs.
    const std::vector<std::int64_t> rangestart = rangeplaces(at, t, numranges);
    if (rangestart[numranges] != g.numarcs()) return false;
    for (std::size_t r = 0; r < numranges; ++r)
        if (rangestart[r] != start[static_cast<std::int64_t>(r) << shift]) return false;
    inthreads(t, [&](int i) {
        std::int64_t* const next = at.data() + static_cast<std::size_t>(i) * numranges;
        const auto placemask = static_cast<std::uint32_t>(span - 1);
        for (std::int32_t a = owned[i]; a < owned[i + 1]; ++a)
            for (std::int64_t e = start[a]; e < start[a + 1]; ++e) {
                const auto j = static_cast<std::uint32_t>(head[e]);
                slot[next[j >> shift]++] = static_cast<std::uint32_t>(e - start[a]) << shift | (j & placemask);
            }
    });
    std::atomic<std::size_t> nextrange{0};
    inthreads(t, [&](int) {
        std::vector<std::uint32_t> messages;
        std::vector<std::int64_t> filled(static_cast<std::size_t>(span));
        for (std::size_t r; (r = nextrange++) < numranges;) {
            const std::int64_t lo = static_cast<std::int64_t>(r) << shift;
            const std::int64_t hi = std::min<std::int64_t>(n, lo + span);
            messages.assign(slot + start[lo], slot + start[hi]);
            for (std::int64_t j = lo; j < hi; ++j) filled[static_cast<std::size_t>(j - lo)] = start[j];
            for (const std::uint32_t m : messages) slot[filled[m & (span - 1)]++] = m >> shift;
        }
    });
    return true;
}

}  // namespace

Graph buildgraph(std::int32_t numagents, std::vector<std::int64_t> firststart, std::vector<std::int32_t> neighbours,
                 int numthreads, std::vector<std::int32_t> room) {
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
    g.backslot = std::move(room);
    g.backslot.resize(g.head.size());
    if (numthreads <= 1 || g.numarcs() < (1 << 16)) {
        // On one thread, or for a small graph, a counter per agent: the
        // agents that list agent j are met in ascending order, and the k-th
        // of them to be met is the one at j's place k.
        std::vector<std::int32_t> listedsofar(static_cast<std::size_t>(numagents), 0);
        for (std::int32_t a = 0; a < numagents; ++a)
            for (std::int64_t e = g.start[a]; e < g.start[a + 1]; ++e) g.backslot[e] = listedsofar[g.head[e]]++;
        return g;
    }
    if (exchangebackslots(g, numthreads)) return g;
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
