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
// (w(v), size(v) - size(child)) over its ancestors; one walk down the merge
// tree adds them up, a node's counts from its parent's. The merge tree has
// at most 2N nodes and at most as many levels as distinct flow values, and
// the walk keeps one count per level of its path.
//
// Relies on fast.treestart/treenbr/treeweight (the tree of every cluster
// marked in fast.clustertree, each edge listed at both its agents). Agents
// of the other clusters keep zero counts.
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

// The merge tree: per node its parent (-1 at the top of a cluster), its
// weight (the flow of the pairs it joins; 0 at leaves) and its size.
struct MergeTree {
    std::vector<std::int32_t> parent, weight, size;
};

MergeTree mergetree(const FastTables& fast, std::vector<TreeEdge>& edges) {
    const std::int32_t n = fast.numagents;
    MergeTree tree;
    tree.parent.assign(static_cast<std::size_t>(n), -1);
    tree.weight.assign(static_cast<std::size_t>(n), 0);
    tree.size.assign(static_cast<std::size_t>(n), 1);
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
            // node is the child of the node the level makes of its merger.
            for (std::int32_t r : {ra, rb})
                if (node[r] >= 0) {
                    touched.push_back(node[r]);
                    tree.parent[node[r]] = r;  // for now: a root the component had at this level
                    node[r] = -1;
                }
            if (compsize[ra] < compsize[rb]) std::swap(ra, rb);
            up[rb] = ra;
            compsize[ra] += compsize[rb];
        }
        for (std::int32_t child : touched) {
            const std::int32_t root = findroot(up, tree.parent[child]);
            if (node[root] < 0) {
                node[root] = static_cast<std::int32_t>(tree.parent.size());
                tree.parent.push_back(-1);
                tree.weight.push_back(w);
                tree.size.push_back(compsize[root]);
            }
            tree.parent[child] = node[root];
        }
        first = last;
    }
    return tree;
}

}  // namespace

void treecounts(FastTables& fast) {
    const std::int32_t n = fast.numagents;
    std::vector<TreeEdge> edges;
    for (std::int32_t a = 0; a < n; ++a)
        for (std::int32_t e = fast.treestart[a]; e < fast.treestart[a + 1]; ++e)
            if (a < fast.treenbr[e]) edges.push_back({fast.treeweight[e], a, fast.treenbr[e]});
    fast.treecounts.clear();
    if (edges.empty()) return;
    const MergeTree tree = mergetree(fast, edges);
    fast.treecounts.assign(static_cast<std::size_t>(n), SourceCounts{});

    // The walk down from each top node; along its path, counts[depth] holds
    // the counts of the node at that depth.
    const auto numnodes = static_cast<std::int32_t>(tree.parent.size());
    std::vector<std::int32_t> childstart(static_cast<std::size_t>(numnodes) + 1, 0), children;
    for (std::int32_t v = 0; v < numnodes; ++v)
        if (tree.parent[v] >= 0) ++childstart[tree.parent[v] + 1];
    for (std::int32_t v = 0; v < numnodes; ++v) childstart[v + 1] += childstart[v];
    children.resize(static_cast<std::size_t>(childstart[numnodes]));
    std::vector<std::int32_t> fill(childstart.begin(), childstart.end() - 1);
    for (std::int32_t v = 0; v < numnodes; ++v)
        if (tree.parent[v] >= 0) children[fill[tree.parent[v]]++] = v;
    std::vector<SourceCounts> pathcounts;
    std::vector<std::pair<std::int32_t, std::int32_t>> stack;  // node, depth
    for (std::int32_t top = n; top < numnodes; ++top) {
        if (tree.parent[top] >= 0) continue;
        stack.push_back({top, 0});
        while (!stack.empty()) {
            const auto [v, depth] = stack.back();
            stack.pop_back();
            if (pathcounts.size() <= static_cast<std::size_t>(depth)) pathcounts.resize(depth + 1);
            SourceCounts& counts = pathcounts[depth];
            if (depth == 0) {
                counts = SourceCounts{};
            } else {
                const std::int32_t p = tree.parent[v];
                counts = pathcounts[depth - 1];
                addflows(counts, tree.weight[p], tree.size[p] - tree.size[v]);
            }
            if (v < n) fast.treecounts[v] = counts;
            for (std::int32_t c = childstart[v]; c < childstart[v + 1]; ++c) stack.push_back({children[c], depth + 1});
        }
    }
}

}  // namespace ringflow
