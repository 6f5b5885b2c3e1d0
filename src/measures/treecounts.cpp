// The counts of every source's flows at a K value that opens its whole
// cluster, for all sources at once, from the flow-equivalent tree: per
// agent, the sum of its flows to the other agents of its cluster, how many
// of them are positive (all of them: a cluster is connected) and how many
// equal each value 1 .. COUNTEDFLOWS.
//
// The method: the flow between two agents is the least weight on their
// tree path, so merging the tree's edges from heavy to light, every pair
// that a merge at weight w first joins has flow w. The merges are recorded
// as a merge tree: a leaf per agent and, per weight level, one node for
// each component the level's edges formed, over the components it joined.
// A leaf's partners with flow w(v) at an ancestor v are those of v outside
// the child on its path, so the counts of a leaf are the sum of
// (w(v), size(v) - size(child)) over its ancestors. The merge tree is built
// once per job: at most 2N nodes of three numbers each, with at most as many
// levels as distinct flow values, so that a source's counts are a walk up
// of that many steps, where its row would visit every partner.
//
// Relies on fast.treestart/treenbr/treeweight (the tree of every cluster
// marked in fast.clustertree, each edge listed at both its agents). Agents
// of the other clusters are leaves without a parent: zero counts.
#include <algorithm>
#include <numeric>

#include "measures/fastflow.h"

namespace ringflow {

namespace {

struct TreeEdge {
    std::int32_t weight, a, b;
};

std::int32_t findroot(std::vector<std::int32_t>& up, std::int32_t a) {
    while (up[a] != a) {
        up[a] = up[up[a]];
        a = up[a];
    }
    return a;
}

// Adds `count` partners of flow `weight`.
void addflows(SourceCounts& counts, std::int32_t weight, std::int32_t count) {
    counts.flowsum += static_cast<std::int64_t>(weight) * count;
    counts.posflow += count;
    if (weight <= COUNTEDFLOWS) counts.numflows[weight - 1] += count;
}

// The merge tree of the edges, heavy to light, level by level.
void buildmergetree(FastTables& fast, std::vector<TreeEdge>& edges) {
    const std::int32_t n = fast.numagents;
    std::vector<std::int32_t>& parent = fast.mergeup;
    std::vector<std::int32_t>& weight = fast.mergeweight;
    std::vector<std::int32_t>& size = fast.mergesize;
    parent.assign(static_cast<std::size_t>(n), -1);
    weight.assign(static_cast<std::size_t>(n), 0);
    size.assign(static_cast<std::size_t>(n), 1);
    std::vector<std::int32_t> up(static_cast<std::size_t>(n)), compsize(static_cast<std::size_t>(n), 1);
    std::iota(up.begin(), up.end(), 0);
    std::vector<std::int32_t> node(up);  // per component root: its merge-tree node
    std::vector<std::int32_t> touched;
    std::sort(edges.begin(), edges.end(), [](const TreeEdge& x, const TreeEdge& y) { return x.weight > y.weight; });
    for (std::size_t first = 0; first < edges.size();) {
        const std::int32_t w = edges[first].weight;
        std::size_t last = first;
        touched.clear();
        for (; last < edges.size() && edges[last].weight == w; ++last) {
            std::int32_t ra = findroot(up, edges[last].a), rb = findroot(up, edges[last].b);
            // The components as they were before this level: each one's
            // node becomes a child of the node the level makes of its merger.
            for (std::int32_t r : {ra, rb})
                if (node[r] >= 0) {
                    touched.push_back(node[r]);
                    parent[node[r]] = r;  // for now: the component's root when the level met it
                    node[r] = -1;
                }
            if (compsize[ra] < compsize[rb]) std::swap(ra, rb);
            up[rb] = ra;
            compsize[ra] += compsize[rb];
        }
        for (std::int32_t child : touched) {
            const std::int32_t root = findroot(up, parent[child]);
            if (node[root] < 0) {
                node[root] = static_cast<std::int32_t>(parent.size());
                parent.push_back(-1);
                weight.push_back(w);
                size.push_back(compsize[root]);
            }
            parent[child] = node[root];
        }
        first = last;
    }
}

}  // namespace

void mergetree(FastTables& fast) {
    const std::int32_t n = fast.numagents;
    std::vector<TreeEdge> edges;
    for (std::int32_t a = 0; a < n; ++a)
        for (std::int32_t e = fast.treestart[a]; e < fast.treestart[a + 1]; ++e)
            if (a < fast.treenbr[e]) edges.push_back({fast.treeweight[e], a, fast.treenbr[e]});
    buildmergetree(fast, edges);
}

SourceCounts treecounts(const FastTables& fast, std::int32_t q) {
    SourceCounts counts;
    for (std::int32_t v = q, p = fast.mergeup[q]; p >= 0; v = p, p = fast.mergeup[p])
        addflows(counts, fast.mergeweight[p], fast.mergesize[p] - fast.mergesize[v]);
    return counts;
}

}  // namespace ringflow
