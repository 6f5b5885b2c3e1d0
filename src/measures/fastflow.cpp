// The fast flow engine: one row's steps, then its drivers, `fastrow` for
// every flow of a row and `fastcounts` for their counts (the method and its
// encodings: fastflow.h).
#include "measures/fastflow.h"

#include <algorithm>
#include <limits>

#include "measures/cutbounds.h"
#include "measures/knownneighbours.h"
#include "measures/measures.h"

namespace ringflow {

namespace {

// The arcs of an agent in ring d open at 10d - 5 (inward), 10d (within the
// ring) and 10d + 5 (outward).
constexpr std::int32_t RINGSTEP = 2 * THRESHOLDFACTOR;

// Arcs a guided search toward the known agents may scan before it leaves
// the rest of a flow to the phases of augmentto: enough for the paths of a
// dense network's rings, little against a phase's cost where the search
// would wander.
constexpr std::int64_t GUIDEDBUDGET = 1000;

// Arcs the one walk to the known agents may scan (flowtoknown): about a
// hundred guided searches.
constexpr std::int64_t KNOWNWALKBUDGET = 100 * GUIDEDBUDGET;

// How many of its arcs an agent in ring d has open at k, in the row's order.
std::int32_t openarcs(std::int32_t k, std::int32_t d, std::int32_t degree, std::int32_t inward,
                      std::int32_t within) {
    if (k >= RINGSTEP * d + THRESHOLDFACTOR) return degree;
    if (k >= RINGSTEP * d) return inward + within;
    if (k >= RINGSTEP * d - THRESHOLDFACTOR) return inward;
    return 0;
}

// The open arcs of agent a, as a flow bound.
template <class G>
std::int32_t opencount(const G& g, const std::int64_t* openend, std::int32_t a) {
    return static_cast<std::int32_t>(openend[a] - g.start[a]);
}

void buildclusters(FastTables& fast, const Clusters& clusters) {
    const std::int32_t n = fast.numagents;
    const std::int32_t numclusters = clusters.count;
    fast.clusterstart.assign(static_cast<std::size_t>(numclusters) + 1, 0);
    for (std::int32_t a = 0; a < n; ++a) ++fast.clusterstart[clusters.clusterof[a] + 1];
    for (std::int32_t c = 0; c < numclusters; ++c) fast.clusterstart[c + 1] += fast.clusterstart[c];
    fast.clustermembers.resize(static_cast<std::size_t>(n));
    std::vector<std::int32_t> fill(fast.clusterstart.begin(), fast.clusterstart.end() - 1);
    for (std::int32_t a = 0; a < n; ++a) fast.clustermembers[fill[clusters.clusterof[a]]++] = a;
    // Per cluster its arcs and its two agents with the most links, the
    // lower agent first among equals.
    auto degree = [&](std::int32_t a) { return fast.graph->degree(a); };
    fast.clusterarcs.assign(static_cast<std::size_t>(numclusters), 0);
    fast.clusterhubs.assign(2 * static_cast<std::size_t>(numclusters), -1);
    for (std::int32_t c = 0; c < numclusters; ++c) {
        std::int32_t& first = fast.clusterhubs[2 * static_cast<std::size_t>(c)];
        std::int32_t& second = fast.clusterhubs[2 * static_cast<std::size_t>(c) + 1];
        for (std::int32_t i = fast.clusterstart[c]; i < fast.clusterstart[c + 1]; ++i) {
            const std::int32_t a = fast.clustermembers[i];
            fast.clusterarcs[c] += degree(a);
            if (first < 0 || degree(a) > degree(first)) {
                second = first;
                first = a;
            } else if (second < 0 || degree(a) > degree(second)) {
                second = a;
            }
        }
    }
}

void buildkorder(FastTables& fast, const std::vector<std::int32_t>& kvalues) {
    std::vector<std::int32_t> order(kvalues.size());
    for (std::size_t r = 0; r < order.size(); ++r) order[r] = static_cast<std::int32_t>(r);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::int32_t x, std::int32_t y) { return kvalues[x] < kvalues[y]; });
    fast.sortedk.clear();
    fast.kindexstart.assign(1, 0);
    fast.kindices = order;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && kvalues[order[i]] == kvalues[order[i - 1]]) {
            ++fast.kindexstart.back();
            continue;
        }
        fast.sortedk.push_back(kvalues[order[i]]);
        fast.kindexstart.push_back(fast.kindexstart.back() + 1);
    }
}

void buildtree(FastTables& fast, const std::vector<std::int32_t>& parent, const std::vector<std::int32_t>& weight) {
    const std::int32_t n = fast.numagents;
    fast.treestart.assign(static_cast<std::size_t>(n) + 1, 0);
    for (std::int32_t a = 0; a < n; ++a)
        if (parent[a] >= 0) {
            ++fast.treestart[a + 1];
            ++fast.treestart[parent[a] + 1];
        }
    for (std::int32_t a = 0; a < n; ++a) fast.treestart[a + 1] += fast.treestart[a];
    fast.treenbr.resize(static_cast<std::size_t>(fast.treestart[n]));
    fast.treeweight.resize(static_cast<std::size_t>(fast.treestart[n]));
    std::vector<std::int32_t> fill(fast.treestart.begin(), fast.treestart.end() - 1);
    for (std::int32_t a = 0; a < n; ++a) {
        if (parent[a] < 0) continue;
        const std::int32_t p = parent[a];
        fast.treenbr[fill[a]] = p;
        fast.treeweight[fill[a]++] = weight[a];
        fast.treenbr[fill[p]] = a;
        fast.treeweight[fill[p]++] = weight[a];
    }
}

// Flows from q over the whole cluster: the least weight on each tree path.
// A tree has no cycles, so the walk needs no marks: only the agent it came
// from is to be skipped. In a cluster without a tree, each agent's degree.
void treeflows(const FastTables& fast, FastWorker& fw, std::int32_t q, const std::int32_t* members,
               std::int32_t size) {
    if (fast.clustertree[fast.clusters->clusterof[q]] == 0) {
        for (std::int32_t i = 0; i < size; ++i) fw.treeflow[members[i]] = fast.graph->degree(members[i]);
        fw.treeflow[q] = std::numeric_limits<std::int32_t>::max();
        return;
    }
    std::int32_t* queue = fw.treequeue.data();
    std::int32_t* from = fw.treeparent.data();
    std::int32_t head = 0, tail = 0;
    queue[tail++] = q;
    fw.treeflow[q] = std::numeric_limits<std::int32_t>::max();
    from[q] = -1;
    while (head < tail) {
        const std::int32_t a = queue[head++];
        for (std::int32_t e = fast.treestart[a]; e < fast.treestart[a + 1]; ++e) {
            const std::int32_t b = fast.treenbr[e];
            if (b == from[a]) continue;
            from[b] = a;
            fw.treeflow[b] = std::min(fw.treeflow[a], fast.treeweight[e]);
            queue[tail++] = b;
        }
    }
}

// An entry of FastWorker::treeflow between rows: no flow known.
constexpr std::int32_t UNKNOWNFLOW = -1;

// Step 4 for the agents of the open rings alone: their flows from q over
// the whole cluster, into the row graph's treeflow (its first ringsize
// agents), and the tree's flow to an agent that is not above q is
// the lesser of its edge up and its parent's flow. So q's path up is walked
// first, then each open agent's path up to the first agent already known,
// and the flows are set on the way back down: no agent is visited twice,
// and only those on the tree paths from q to the open rings are visited.
// The flows are held per agent of the network in fw.treeflow while the
// walk goes on, and set back to UNKNOWNFLOW after it, by the list of the
// agents it visited, so that no mark per agent is needed.
void opentreeflows(const FastTables& fast, FastWorker& fw, std::int32_t q, std::int32_t ringsize) {
    const std::int32_t* order = fw.rings.order.data();
    if (fw.row.treeflow.size() < static_cast<std::size_t>(ringsize))
        fw.row.treeflow.resize(static_cast<std::size_t>(ringsize));
    std::int32_t* rowflow = fw.row.treeflow.data();
    rowflow[0] = std::numeric_limits<std::int32_t>::max();
    if (fast.clustertree[fast.clusters->clusterof[q]] == 0) {
        for (std::int32_t i = 1; i < ringsize; ++i) rowflow[i] = fast.graph->degree(order[i]);
        return;
    }
    std::int32_t* flow = fw.treeflow.data();
    const std::int32_t* up = fast.treeup.data();
    const std::int32_t* upweight = fast.treeupweight.data();
    std::vector<std::int32_t>& visited = fw.treequeue;
    visited.assign(1, q);
    flow[q] = std::numeric_limits<std::int32_t>::max();
    for (std::int32_t v = q; up[v] >= 0; v = up[v]) {
        flow[up[v]] = std::min(flow[v], upweight[v]);
        visited.push_back(up[v]);
    }
    for (std::int32_t i = 1; i < ringsize; ++i) {
        // The agents up from order[i] to the first one known, then their
        // flows from the top down.
        const std::size_t first = visited.size();
        for (std::int32_t v = order[i]; flow[v] == UNKNOWNFLOW; v = up[v]) visited.push_back(v);
        for (std::size_t j = visited.size(); j > first; --j) {
            const std::int32_t v = visited[j - 1];
            flow[v] = std::min(upweight[v], flow[up[v]]);
        }
        rowflow[i] = flow[order[i]];
    }
    for (const std::int32_t v : visited) flow[v] = UNKNOWNFLOW;
}

// The tree hung from the lowest agent of each cluster (fast.treeup and
// treeupweight), from its edges.
void roottree(FastTables& fast) {
    const std::int32_t n = fast.numagents;
    fast.treeup.assign(static_cast<std::size_t>(n), -1);
    fast.treeupweight.assign(static_cast<std::size_t>(n), 0);
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(n), 0);
    std::vector<std::int32_t> queue;
    for (std::int32_t top = 0; top < n; ++top) {
        if (seen[top] != 0 || fast.treestart[top] == fast.treestart[top + 1]) continue;
        seen[top] = 1;
        queue.assign(1, top);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::int32_t a = queue[head];
            for (std::int32_t e = fast.treestart[a]; e < fast.treestart[a + 1]; ++e) {
                const std::int32_t b = fast.treenbr[e];
                if (seen[b] != 0) continue;
                seen[b] = 1;
                fast.treeup[b] = a;
                fast.treeupweight[b] = fast.treeweight[e];
                queue.push_back(b);
            }
        }
    }
}

// The largest threshold of the cluster's links: that of the links within
// the last ring when there are any, else that of its inward links.
std::int32_t maxthreshold(const FastTables& fast, const RingLevels& rings) {
    const std::int32_t last = static_cast<std::int32_t>(rings.levelstart.size()) - 2;
    for (std::int32_t i = rings.levelstart[last]; i < rings.levelstart[last + 1]; ++i) {
        const std::int32_t a = rings.order[i];
        for (std::int64_t e = fast.graph->start[a]; e < fast.graph->start[a + 1]; ++e)
            if (rings.distance[fast.graph->head[e]] == last) return RINGSTEP * last;
    }
    return RINGSTEP * last - THRESHOLDFACTOR;
}

// The K values of a row that open part of q's cluster: the distinct K
// values in [firstk, fullk) are at least 5 and below the cluster's largest
// threshold; from fullk on every link of the cluster is open. Only the
// agents of rings 0 .. lastring have open arcs at them.
struct OpeningKs {
    std::size_t firstk = 0, fullk = 0;
    std::int32_t lastring = 0;
};

OpeningKs openingks(const FastTables& fast, const RingLevels& rings) {
    OpeningKs ks;
    const std::int32_t top = maxthreshold(fast, rings);
    while (ks.firstk < fast.sortedk.size() && fast.sortedk[ks.firstk] < THRESHOLDFACTOR) ++ks.firstk;
    ks.fullk = ks.firstk;
    while (ks.fullk < fast.sortedk.size() && fast.sortedk[ks.fullk] < top) ++ks.fullk;
    if (ks.fullk > ks.firstk) {
        // A ring d has open arcs from K = 10d - 5 on.
        const std::int32_t last = static_cast<std::int32_t>(rings.levelstart.size()) - 2;
        const std::int64_t k = fast.sortedk[ks.fullk - 1];
        ks.lastring = static_cast<std::int32_t>(std::min<std::int64_t>(last, (k + THRESHOLDFACTOR) / RINGSTEP));
    }
    return ks;
}

// Step 3: the end of the open arcs of each agent of the row graph at each
// K value that opens part of the cluster.
void openends(const FastTables& fast, FastWorker& fw, OpeningKs ks) {
    RowGraph& row = fw.row;
    const std::size_t m = static_cast<std::size_t>(row.numagents);
    const std::int32_t* order = fw.rings.order.data();
    for (std::size_t sortedpos = ks.firstk; sortedpos < ks.fullk; ++sortedpos) {
        std::int64_t* openend = row.openend.data() + sortedpos * m;
        const std::int32_t k = fast.sortedk[sortedpos];
        for (std::size_t i = 0; i < m; ++i)
            openend[i] = row.start[i] + openarcs(k, fw.rings.distance[order[i]],
                                                 static_cast<std::int32_t>(row.start[i + 1] - row.start[i]),
                                                 row.inwardcount[i], row.withincount[i]);
    }
}

// Step 5: the flow from q to the hub at each K value that opens part of the
// cluster (0 without a hub). Expects the source arcs of q marked in the
// worker's scratch.
template <class G>
void hubflows(FastWorker& fw, const G& g, std::int32_t q, std::int32_t hub,
              OpeningKs ks) {
    FlowScratch& sc = fw.scratch;
    for (std::size_t sortedpos = ks.firstk; sortedpos < ks.fullk; ++sortedpos) {
        fw.hubflow[sortedpos] = 0;
        if (hub < 0) continue;
        const std::int64_t* openend = fw.row.openend.data() + sortedpos * static_cast<std::size_t>(g.numagents);
        const std::int32_t bound = std::min({opencount(g, openend, q), opencount(g, openend, hub), fw.row.treeflow[hub]});
        SearchResult result;
        fw.hubflow[sortedpos] = augmentto(sc, g, openend, q, hub, 0, bound, result);
        clearflow(sc, g);
    }
}

// The known agents of partner l at one K value, for a flow of `bound`: q,
// and every other agent whose flow from q at this K value is known to reach
// `bound` (`kflows`, the row at that K value, where a partner not done holds
// 0 or a cut bound -c of cutbounds.h, never known; the hub's flow from step
// 5).
// A cut of fewer than `bound` links between q and l cannot separate q from
// any of them, so such a cut also separates l from all of them; hence
//   flow(q, l) >= min(bound, flow from l to the known agents),
// and when that flow is below `bound` and proven a maximum, its cut
// separates q from l too, and the two flows are equal.
struct KnownAgents {
    const std::int32_t* kflows;
    std::int32_t q, l, hub, hubflow, bound;
    bool operator()(std::int32_t u) const {
        return u != l && (u == q || kflows[u] >= bound || (u == hub && hubflow >= bound));
    }
};

// The flow from l to the known agents, in a scratch whose flows it leaves
// cleared: one walk of paths that share no agent, then guided searches.
// Sets `value` to q's flow to l and returns true when that flow reaches
// `bound` or a search proves it a maximum; false when the searches gave up
// over budget.
template <class G>
bool flowtoknown(FlowScratch& sc, const G& g, const std::int64_t* openend, const KnownAgents& known,
                 std::int32_t& value) {
    std::int32_t flow = disjointwalk(sc, g, openend, known.l, known, 0, known.bound, KNOWNWALKBUDGET);
    bool proven = false;
    flow = guidedsearches(sc, g, openend, known.l, known, flow, known.bound, GUIDEDBUDGET, proven);
    clearflow(sc, g);
    if (flow < known.bound && !proven) return false;
    value = flow;
    return true;
}

// Step 6: the flows from q to partner l, an agent of the open rings, at the
// K values that open part of the cluster, in ascending order, into the row.
// All on the row graph `g`, into its flows. Expects the source arcs of q
// and of the hub marked.
template <class G>
void partnerflows(FastWorker& fw, const G& g, std::int32_t q, std::int32_t hub, std::int32_t l, OpeningKs ks) {
    const std::size_t m = static_cast<std::size_t>(g.numagents);
    FlowScratch& sc = fw.scratch;
    FlowScratch& knownsc = fw.knownscratch;
    const std::int32_t wholeflow = fw.row.treeflow[l];
    std::int32_t flow = 0;  // the flow pushed in sc, from q to l
    std::int32_t last = 0;  // l's flow at the last K value: flows only grow with K
    // l has no open arcs, and a flow of 0, below the K value that opens its
    // inward arcs.
    std::size_t firstopen = ks.firstk;
    while (firstopen < ks.fullk && opencount(g, fw.row.openend.data() + firstopen * m, l) == 0) ++firstopen;
    for (std::size_t sortedpos = firstopen; sortedpos < ks.fullk; ++sortedpos) {
        const std::int64_t* openend = fw.row.openend.data() + sortedpos * m;
        std::int32_t* kflows = fw.row.flows.data() + sortedpos * m;
        std::int32_t bound = std::min({opencount(g, openend, q), opencount(g, openend, l), wholeflow});
        if (std::max(flow, last) < bound) bound = withcutbound(kflows[l], bound);
        std::int32_t value = std::max(flow, last);
        const KnownAgents known{kflows, q, l, hub, fw.hubflow[sortedpos], bound};
        if (value >= bound) {
            // The flow of the last K value already reaches the bound.
            value = bound;
        } else if (twolinkstoknown(g, openend, l, bound, known)) {
            value = bound;
        } else if (flowtoknown(knownsc, g, openend, known, value)) {
            // The known agents settled it.
        } else {
            SearchResult result;
            flow = augmentto(sc, g, openend, q, l, flow, bound, result);
            value = flow;
            if (flow < bound) recordcut(sc, result, flow, l, kflows);
        }
        clearflow(knownsc, g);
        last = value;
        kflows[l] = value;
    }
    clearflow(sc, g);
}

// The rows of the K values that open the whole cluster: the tree's flows.
// Every other row starts at 0.
void treerows(const FastTables& fast, const FastWorker& fw, std::int32_t q, const std::int32_t* members,
              std::int32_t size, OpeningKs ks, std::int32_t* rowflows) {
    const std::size_t n = static_cast<std::size_t>(fast.numagents);
    const std::int32_t* fullrow = nullptr;
    for (std::size_t sortedpos = 0; sortedpos < fast.sortedk.size(); ++sortedpos) {
        for (std::int32_t j = fast.kindexstart[sortedpos]; j < fast.kindexstart[sortedpos + 1]; ++j) {
            std::int32_t* row = rowflows + static_cast<std::size_t>(fast.kindices[j]) * n;
            if (sortedpos < ks.fullk) {
                std::fill(row, row + n, 0);
            } else if (fullrow != nullptr) {
                std::copy(fullrow, fullrow + n, row);
            } else {
                std::fill(row, row + n, 0);
                for (std::int32_t i = 0; i < size; ++i) row[members[i]] = fw.treeflow[members[i]];
                row[q] = 0;
                fullrow = row;
            }
        }
    }
}

// Steps 5 and 6 over the row graph `g`, whose agent 0 is q.
template <class G>
void partnerrows(FastWorker& fw, const G& g, std::int32_t hub, OpeningKs ks) {
    const std::int32_t q = 0;
    const std::int64_t* fullend = g.start + 1;
    marksourcearcs(fw.scratch, g, fullend, q);
    hubflows(fw, g, q, hub, ks);
    for (std::int32_t l = 1; l < g.numagents; ++l) partnerflows(fw, g, q, hub, l, ks);
    clearsourcearcs(fw.scratch, g, q);
}

// Clusters of fewer agents are searched one source at a time: the planes
// and words of a batch would cost more than the few searches they save.
constexpr std::int32_t MINBATCHAGENTS = 64;

// Step 1 from the worker's batch: true when q is one of the planned
// sources and its rings came from a batch's search. The first planned
// source of each cluster (of at least MINBATCHAGENTS agents) runs one search
// over the planned sources of that cluster, which replaces the batch before
// it: with the rows in order, a cluster's planned rows come one after
// another, and the search of a cluster runs once for a plan whatever the
// order.
bool batchrings(const FastTables& fast, FastWorker& fw, std::int32_t q, const std::int32_t* members,
                std::int32_t size) {
    if (size < MINBATCHAGENTS) return false;
    if (std::find(fw.planned.begin(), fw.planned.end(), q) == fw.planned.end()) return false;
    auto slot = std::find(fw.many.sources.begin(), fw.many.sources.end(), q);
    const std::int32_t cluster = fast.clusters->clusterof[q];
    if (slot == fw.many.sources.end()) {
        if (std::find(fw.searchedclusters.begin(), fw.searchedclusters.end(), cluster) != fw.searchedclusters.end())
            return false;
        fw.searchedclusters.push_back(cluster);
        std::vector<std::int32_t> sources;
        for (std::int32_t p : fw.planned)
            if (fast.clusters->clusterof[p] == cluster) sources.push_back(p);
        if (sources.size() < 2) return false;
        searchmanyrings(*fast.graph, members, size, sources.data(), static_cast<std::int32_t>(sources.size()),
                        fw.many);
        slot = std::find(fw.many.sources.begin(), fw.many.sources.end(), q);
    }
    ringsof(fw.many, members, size, static_cast<std::int32_t>(slot - fw.many.sources.begin()), fw.rings);
    return true;
}

}  // namespace

void planfastrows(FastTables& fast, int w, const std::int32_t* rows, std::int32_t count) {
    FastWorker& fw = fast.workers[w];
    fw.planned.assign(rows, rows + std::min(count, MANYSOURCES));
    fw.searchedclusters.clear();
    fw.many.sources.clear();
}

namespace {

// The flow tree of the clusters marked in fast.clustertree, on one scratch
// of the whole graph per worker, which lives only while the tree is built
// (and is left empty when no cluster is marked).
void treeoverwholegraph(const FastTables& fast, std::int32_t numworkers, std::vector<std::int32_t>& parent,
                        std::vector<std::int32_t>& weight, const TreeExchange* exchange) {
    const bool any = std::any_of(fast.clustertree.begin(), fast.clustertree.end(), [](std::uint8_t c) { return c != 0; });
    std::vector<FlowScratch> scratch(static_cast<std::size_t>(std::max(numworkers, 1)));
    std::vector<FlowScratch*> scratches;
    for (FlowScratch& sc : scratch) {
        if (any) sc.resize(fast.numagents, fast.graph->numarcs());
        scratches.push_back(&sc);
    }
    flowtree(fast, scratches, parent, weight, exchange);
}

// One state per worker, made once the tree is built, so that the tree's
// scratch is gone when the workers' states take its place. Per agent of the
// network a worker holds only its rings, its batch's words, the local
// numbers of the row graph and the tree's flows of opentreeflows; the rest
// grows with the open parts of its rows.
void prepareworkers(FastTables& fast, const std::vector<std::int32_t>& kvalues, std::int32_t numworkers) {
    const std::int32_t n = fast.numagents;
    fast.workers.resize(static_cast<std::size_t>(numworkers));
    for (FastWorker& fw : fast.workers) {
        fw.hubflow.assign(fast.sortedk.size(), 0);
        fw.treeflow.assign(static_cast<std::size_t>(n), UNKNOWNFLOW);
        fw.rings.resize(n);
        fw.rowcounts.assign(kvalues.size(), SourceCounts{});
        fw.many.resize(n);
    }
}

}  // namespace

void preparefast(FastTables& fast, const Graph& graph, const Clusters& clusters,
                 const std::vector<std::int32_t>& kvalues, std::int32_t numworkers, bool widearcs,
                 std::int32_t firstsource, std::int32_t numsources, const TreePlan& plan) {
    fast = FastTables{};
    fast.enabled = true;
    fast.graph = &graph;
    fast.clusters = &clusters;
    fast.widearcs = widearcs || !narrowarcs(graph.numarcs());
    fast.numagents = graph.numagents;
    const std::int32_t n = graph.numagents;
    buildclusters(fast, clusters);
    buildkorder(fast, kvalues);
    if (numsources < 0) numsources = n - firstsource;
    fast.clustertree = treeclusters(fast, firstsource, numsources);
    std::vector<std::int32_t> parent, weight;
    KeptTree* kept = plan.kept;
    if (kept == nullptr) {
        treeoverwholegraph(fast, numworkers, parent, weight, plan.exchange);
        buildtree(fast, parent, weight);
        roottree(fast);
        mergetree(fast);
        prepareworkers(fast, kvalues, numworkers);
        return;
    }
    // Only the clusters that the kept tree lacks are built, then taken into it.
    if (kept->clusters.size() != fast.clustertree.size()) {
        KeptTree empty;
        empty.clusters.assign(fast.clustertree.size(), 0);
        empty.parent.assign(static_cast<std::size_t>(n), -1);
        empty.weight.assign(static_cast<std::size_t>(n), 0);
        empty.builds = kept->builds;
        *kept = std::move(empty);
    }
    const std::vector<std::uint8_t> need = fast.clustertree;
    bool missing = false;
    for (std::size_t c = 0; c < need.size(); ++c) {
        fast.clustertree[c] = need[c] != 0 && kept->clusters[c] == 0 ? 1 : 0;
        missing = missing || fast.clustertree[c] != 0;
    }
    if (missing) {
        treeoverwholegraph(fast, numworkers, parent, weight, plan.exchange);
        for (std::int32_t a = 0; a < n; ++a)
            if (fast.clustertree[clusters.clusterof[a]] != 0) {
                kept->parent[a] = parent[a];
                kept->weight[a] = weight[a];
            }
        for (std::size_t c = 0; c < need.size(); ++c) kept->clusters[c] |= fast.clustertree[c];
        ++kept->builds;
    }
    // Every cluster of the kept tree serves the rows, needed or not: a tree
    // only ever spares searches.
    fast.clustertree = kept->clusters;
    buildtree(fast, kept->parent, kept->weight);
    roottree(fast);
    mergetree(fast);
    prepareworkers(fast, kvalues, numworkers);
}

namespace {

// What the first steps of row q leave for its K values: the rings (in the
// worker's state), the K values that open part of q's cluster and the size
// of their open rings. `empty`: every flow of the row is 0.
struct RowPlan {
    bool empty = true;
    std::int32_t cluster = 0, size = 0, ringsize = 0;
    const std::int32_t* members = nullptr;
    OpeningKs ks;
};

// Step 1 and the K values of the row.
RowPlan planrow(FastTables& fast, FastWorker& fw, const std::vector<std::int32_t>& kvalues, std::int32_t q) {
    RowPlan plan;
    plan.cluster = fast.clusters->clusterof[q];
    plan.members = fast.clustermembers.data() + fast.clusterstart[plan.cluster];
    plan.size = fast.clusterstart[plan.cluster + 1] - fast.clusterstart[plan.cluster];
    if (!batchrings(fast, fw, q, plan.members, plan.size))
        searchrings(*fast.graph, plan.members, plan.size, fast.clusterarcs[plan.cluster], q, fw.rings);
    if (plan.size <= 1 || kvalues.empty() || fast.sortedk.back() < THRESHOLDFACTOR) return plan;
    plan.empty = false;
    plan.ks = openingks(fast, fw.rings);
    if (fast.clustertree[plan.cluster] == 0 && plan.ks.fullk < fast.sortedk.size()) {
        // No tree where K values open the whole cluster: every flow by search.
        plan.ks.fullk = fast.sortedk.size();
        plan.ks.lastring = static_cast<std::int32_t>(fw.rings.levelstart.size()) - 2;
    }
    plan.ringsize = fw.rings.levelstart[plan.ks.lastring + 1];
    return plan;
}

// Steps 2, 3, 5 and 6 on the row graph: the flows at the K values that
// open part of the cluster, into the row graph's flows. Expects the tree's
// flows from q to the open rings (step 4) in the row graph's treeflow.
void openflows(FastTables& fast, FastWorker& fw, std::int32_t q, const RowPlan& plan) {
    RowGraph& row = fw.row;
    const bool narrow = !fast.widearcs;
    buildrowgraph(*fast.graph, fw.rings, plan.ringsize, plan.ks.lastring, !narrow, fast.sortedk.size(), row);
    openends(fast, fw, plan.ks);
    fw.scratch.fit(row.numagents, row.numarcs);
    fw.knownscratch.fit(row.numagents, row.numarcs);
    const std::int32_t* hubs = fast.clusterhubs.data() + 2 * static_cast<std::size_t>(plan.cluster);
    const std::int32_t hub = hubs[0] != q ? hubs[0] : hubs[1];
    const std::int32_t localhub = fw.rings.distance[hub] > plan.ks.lastring ? -1 : row.localof[hub];
    if (narrow)
        partnerrows(fw, FlowGraph{row.numagents, row.start.data(), row.head.data(), row.reverse.data()},
                    localhub, plan.ks);
    else
        partnerrows(fw, WideFlowGraph{row.numagents, row.start.data(), row.head.data(), row.widereverse.data()},
                    localhub, plan.ks);
}

// The counts of one row at a K value that opens part of the cluster: its
// flows to the agents of the open rings (the row graph's agents 1 .. m - 1),
// the only ones that can be positive.
SourceCounts opencounts(const std::int32_t* flows, std::int32_t m) {
    SourceCounts counts;
    for (std::int32_t i = 1; i < m; ++i) {
        const std::int32_t flow = flows[i];
        if (flow > 0) {
            ++counts.posflow;
            if (flow <= COUNTEDFLOWS) ++counts.numflows[flow - 1];
        }
        counts.flowsum += flow;
    }
    return counts;
}

}  // namespace

void fastrow(FastTables& fast, const std::vector<std::int32_t>& kvalues, std::int32_t q, int w,
             std::int32_t* rowflows) {
    const std::size_t n = static_cast<std::size_t>(fast.numagents);
    FastWorker& fw = fast.workers[w];
    const RowPlan plan = planrow(fast, fw, kvalues, q);
    if (plan.empty) {
        std::fill(rowflows, rowflows + kvalues.size() * n, 0);
        return;
    }
    // A full row walks the tree over the whole cluster; the flows of the
    // open rings go to the row graph, and the worker's treeflow is left as
    // opentreeflows expects it.
    if (fw.treequeue.size() < n) fw.treequeue.resize(n);
    if (fw.treeparent.size() < n) fw.treeparent.resize(n);
    treeflows(fast, fw, q, plan.members, plan.size);
    treerows(fast, fw, q, plan.members, plan.size, plan.ks, rowflows);
    const std::int32_t* order = fw.rings.order.data();
    if (fw.row.treeflow.size() < static_cast<std::size_t>(plan.ringsize))
        fw.row.treeflow.resize(static_cast<std::size_t>(plan.ringsize));
    for (std::int32_t i = 0; i < plan.ringsize; ++i) fw.row.treeflow[i] = fw.treeflow[order[i]];
    for (std::int32_t i = 0; i < plan.size; ++i) fw.treeflow[plan.members[i]] = UNKNOWNFLOW;
    if (plan.ks.fullk == plan.ks.firstk) return;
    openflows(fast, fw, q, plan);
    const std::size_t m = static_cast<std::size_t>(fw.row.numagents);
    for (std::size_t sortedpos = plan.ks.firstk; sortedpos < plan.ks.fullk; ++sortedpos) {
        const std::int32_t* flows = fw.row.flows.data() + sortedpos * m;
        for (std::int32_t j = fast.kindexstart[sortedpos]; j < fast.kindexstart[sortedpos + 1]; ++j) {
            std::int32_t* row = rowflows + static_cast<std::size_t>(fast.kindices[j]) * n;
            for (std::size_t i = 1; i < m; ++i) row[order[i]] = flows[i];
        }
    }
}

void fastcounts(FastTables& fast, const std::vector<std::int32_t>& kvalues, std::int32_t q, int w,
                SourceCounts* counts) {
    FastWorker& fw = fast.workers[w];
    std::fill(counts, counts + kvalues.size(), SourceCounts{});
    const RowPlan plan = planrow(fast, fw, kvalues, q);
    if (plan.empty) return;
    const OpeningKs ks = plan.ks;
    if (ks.fullk > ks.firstk) {
        opentreeflows(fast, fw, q, plan.ringsize);
        openflows(fast, fw, q, plan);
    }
    for (std::size_t sortedpos = ks.firstk; sortedpos < fast.sortedk.size(); ++sortedpos) {
        const SourceCounts found =
            sortedpos < ks.fullk
                ? opencounts(fw.row.flows.data() + sortedpos * static_cast<std::size_t>(fw.row.numagents),
                             fw.row.numagents)
                : treecounts(fast, q);
        for (std::int32_t j = fast.kindexstart[sortedpos]; j < fast.kindexstart[sortedpos + 1]; ++j)
            counts[fast.kindices[j]] = found;
    }
}

}  // namespace ringflow
