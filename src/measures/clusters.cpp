// Clusters: the sets of agents joined to one another by links.
//
// One breadth-first search from the lowest agent not yet assigned finds its
// cluster; clusters are thus numbered in the order of their lowest agent,
// and agent 0 is always in cluster 0.
#include "measures/measures.h"

namespace ringflow {

Clusters findclusters(const Graph& graph) {
    const std::int32_t n = graph.numagents;
    Clusters clusters;
    clusters.clusterof.assign(static_cast<std::size_t>(n), -1);
    clusters.clustersize.assign(static_cast<std::size_t>(n), 0);
    std::vector<std::int32_t> queue(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        if (clusters.clusterof[i] != -1) continue;
        const std::int32_t id = clusters.count++;
        std::int32_t head = 0, tail = 0;
        queue[tail++] = i;
        clusters.clusterof[i] = id;
        while (head < tail) {
            const std::int32_t a = queue[head++];
            for (std::int64_t e = graph.start[a]; e < graph.start[a + 1]; ++e) {
                const std::int32_t b = graph.head[e];
                if (clusters.clusterof[b] != -1) continue;
                clusters.clusterof[b] = id;
                queue[tail++] = b;
            }
        }
        for (std::int32_t j = 0; j < tail; ++j) clusters.clustersize[queue[j]] = tail;
    }
    return clusters;
}

}  // namespace ringflow
