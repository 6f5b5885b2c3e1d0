// Which clusters the job's flow tree must cover: those in which a source of
// the job's range lies and where some K value of the list may open the
// whole cluster from that source, or opens a large part of it. Elsewhere
// the rows would use the tree only as an upper bound on flows over a small
// open part, which the open arcs bound as well, so building it there is
// work that saves the rows little. Side by side with the tree built
// everywhere (8 threads, medians; bench/README.md): a one-source job with K
// 5,10 on a 3,000-agent network of degree 56 takes 0.14 of the wall time
// (0.25 of the CPU time), 2,000 sources of a 100,000-agent edge list of
// degree 6 with K 5,...,30 take 0.63 (0.54), 10,000 sources of a
// 1,000,000-agent one 0.60 (0.52, one run each); with K 1000 added, or
// wormnet whole, where every cluster gets its tree, about 1.
//
// From source q every link of the cluster is open at the threshold of its
// last ring, at least 10 e(q) - 5 where e(q) is q's eccentricity (the
// picture of fastflow.h). So a cluster needs no tree when every source q of
// the range in it has K_max < 10 e(q) - 5. The rule only needs a lower
// bound on e(q), which two breadth-first searches per cluster give: from
// the cluster's first source a of the range, and from an agent f farthest
// from a. For any landmark x, e(q) >= d(x, q) and e(q) >= e(x) - d(x, q).
// A bound too low only builds a tree that is not read; a row that finds
// its cluster without a tree still computes every flow by search
// (fastrow), so the rule decides speed, never results.
#include <algorithm>

#include "measures/fastflow.h"

namespace ringflow {

namespace {

// Hop distances from `source` over the cluster's agents into `distance`
// (whose entries for the cluster must be -1); returns the eccentricity and
// leaves in `farthest` an agent at that distance.
std::int32_t clusterdistances(const Graph& graph, std::int32_t source, std::int32_t size,
                              std::vector<std::int32_t>& distance, std::vector<std::int32_t>& queue,
                              std::int32_t& farthest) {
    std::int32_t head = 0, tail = 0;
    queue[tail++] = source;
    distance[source] = 0;
    while (head < tail && tail < size) {
        const std::int32_t a = queue[head++];
        for (std::int64_t e = graph.start[a]; e < graph.start[a + 1]; ++e) {
            const std::int32_t b = graph.head[e];
            if (distance[b] >= 0) continue;
            distance[b] = distance[a] + 1;
            queue[tail++] = b;
        }
    }
    farthest = queue[tail - 1];
    return distance[farthest];
}

// The tree is also built where the largest K value opens the rings of at
// least this share of the cluster around the range's first source in it,
// since there the tree's bound on the flows of the partly open cluster saves
// more than the tree costs: without it wormnet whole with K 5,...,30 took
// 2.4 x the wall time, and its first 61 sources 1.7 x.
constexpr std::int64_t OPENSHAREDIVISOR = 32;

// The agents of the rings that have open arcs at K = topk, by their hop
// distances from the source.
std::int64_t openshare(const std::vector<std::int32_t>& distance, const std::int32_t* members, std::int32_t size,
                       std::int64_t topk) {
    const std::int64_t lastring = (topk + THRESHOLDFACTOR) / (2 * THRESHOLDFACTOR);  // ring d opens at 10d - 5
    std::int64_t count = 0;
    for (std::int32_t i = 0; i < size; ++i) count += distance[members[i]] <= lastring ? 1 : 0;
    return count;
}

}  // namespace

std::vector<std::uint8_t> treeclusters(const FastTables& fast, std::int32_t firstsource, std::int32_t numsources) {
    const Graph& graph = *fast.graph;
    const std::vector<std::int32_t>& clusterof = fast.clusters->clusterof;
    const auto numclusters = static_cast<std::size_t>(fast.clusters->count);
    std::vector<std::uint8_t> need(numclusters, 0);
    if (fast.sortedk.empty() || fast.sortedk.back() < THRESHOLDFACTOR) return need;
    const std::int64_t topk = fast.sortedk.back();
    const std::int32_t end = firstsource + numsources;
    std::vector<std::uint8_t> decided(numclusters, 0);
    std::vector<std::int32_t> froma(static_cast<std::size_t>(fast.numagents), -1);
    std::vector<std::int32_t> fromf(static_cast<std::size_t>(fast.numagents), -1);
    std::vector<std::int32_t> queue(static_cast<std::size_t>(fast.numagents));
    // Whether K_max reaches 10 e - 5 for an eccentricity of at least `bound`.
    auto mayopen = [&](std::int64_t bound) { return topk >= 2 * THRESHOLDFACTOR * bound - THRESHOLDFACTOR; };
    for (std::int32_t q = firstsource; q < end; ++q) {
        const std::int32_t c = clusterof[q];
        if (decided[c] != 0) continue;
        decided[c] = 1;
        const std::int32_t* members = fast.clustermembers.data() + fast.clusterstart[c];
        const std::int32_t size = fast.clusterstart[c + 1] - fast.clusterstart[c];
        if (size <= 1) continue;  // a lone agent has no flows
        std::int32_t f = q, unused = q;
        const std::int32_t ea = clusterdistances(graph, q, size, froma, queue, f);
        if (mayopen(ea) || openshare(froma, members, size, topk) * OPENSHAREDIVISOR >= size) {
            need[c] = 1;
            continue;
        }
        const std::int32_t ef = clusterdistances(graph, f, size, fromf, queue, unused);
        for (std::int32_t i = 0; i < size && need[c] == 0; ++i) {
            const std::int32_t x = members[i];
            if (x < firstsource || x >= end) continue;
            const std::int32_t bound =
                std::max({froma[x], ea - froma[x], fromf[x], ef - fromf[x]});
            if (mayopen(bound)) need[c] = 1;
        }
    }
    return need;
}

}  // namespace ringflow
