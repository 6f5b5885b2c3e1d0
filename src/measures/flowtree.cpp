// The flow-equivalent tree of each cluster, by Gusfield's method: N - 1
// minimum cuts, each between an agent s and its current tree parent t; the
// later agents of t that lie on s's side of the cut are moved under s.
// (D. Gusfield, Very simple methods for all pairs network flow analysis,
// SIAM J. Comput. 19, 1990.)
//
// Any minimum cut will do. When the flow reaches the smaller degree of the
// two ends, that end's own links are a minimum cut and no further search is
// needed; otherwise the side of the bidirectional search that ran dry is one
// side of a minimum cut.
#include <algorithm>

#include "measures/fastflow.h"

namespace ringflow {

void flowtree(const FastTables& fast, FlowScratch& sc, std::vector<std::int32_t>& parent,
              std::vector<std::int32_t>& weight) {
    const std::int32_t n = fast.numagents;
    const FlowGraph g{n, fast.start.data(), fast.head.data(), fast.reverse.data()};
    const std::int32_t* fullend = fast.start.data() + 1;
    parent.assign(static_cast<std::size_t>(n), -1);
    weight.assign(static_cast<std::size_t>(n), 0);
    const std::size_t numclusters = fast.clusterstart.size() - 1;
    for (std::size_t c = 0; c < numclusters; ++c) {
        const std::int32_t* members = fast.clustermembers.data() + fast.clusterstart[c];
        const std::int32_t size = fast.clusterstart[c + 1] - fast.clusterstart[c];
        for (std::int32_t i = 1; i < size; ++i) parent[members[i]] = members[0];
        for (std::int32_t i = 1; i < size; ++i) {
            const std::int32_t s = members[i], t = parent[s];
            const std::int32_t sourcedegree = fast.start[s + 1] - fast.start[s];
            const std::int32_t sinkdegree = fast.start[t + 1] - fast.start[t];
            const std::int32_t bound = std::min(sourcedegree, sinkdegree);
            marksourcearcs(sc, g, fullend, s);
            SearchResult result;
            const std::int32_t flow = augmentto(sc, g, fullend, s, t, 0, bound, result);
            clearsourcearcs(sc, g, s);
            weight[s] = flow;
            // Move the later children of t that lie on s's side under s.
            if (flow < bound) {
                const std::int32_t stamp = sc.stamp;
                for (std::int32_t j = i + 1; j < size; ++j) {
                    const std::int32_t x = members[j];
                    if (parent[x] != t) continue;
                    const bool sourceside = (result == SearchResult::forwardcut) ? sc.forwardmark[x] == stamp
                                                                                : sc.backwardmark[x] != stamp;
                    if (sourceside) parent[x] = s;
                }
            } else if (sinkdegree < sourcedegree) {
                // t's own links are the cut: every other agent is on s's side.
                for (std::int32_t j = i + 1; j < size; ++j)
                    if (parent[members[j]] == t) parent[members[j]] = s;
            }
            clearflow(sc, g);
        }
    }
}

}  // namespace ringflow
