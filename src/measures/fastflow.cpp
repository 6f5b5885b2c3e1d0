// The fast flow engine: one row's steps, then the driver `fastrow` (the
// method and its encodings: fastflow.h).
#include "measures/fastflow.h"

#include <algorithm>
#include <limits>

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

// Step 2: the row's arc order for the agents of the open rings, the first
// `ringsize` agents of the search's order: each lists its inward arcs, then
// those within its ring, then the outward ones. An outward arc of the last
// open ring never opens, so it may lead to an agent whose arcs keep the
// order of an earlier row.
template <class Arc>
void orderarcs(const FastTables& fast, FastWorker& fw, std::int32_t ringsize, Arc* reverse) {
    const Graph& graph = *fast.graph;
    const std::int64_t* start = graph.start.data();
    const std::int32_t* head = graph.head.data();
    const std::int32_t* distance = fw.rings.distance.data();
    const std::int32_t* order = fw.rings.order.data();
    std::int32_t* rowslot = fw.rowslot.data();
    for (std::int32_t i = 0; i < ringsize; ++i) {
        const std::int32_t a = order[i];
        const std::int32_t d = distance[a];
        std::int32_t inward = 0, within = 0;
        for (std::int64_t e = start[a]; e < start[a + 1]; ++e) {
            const std::int32_t db = distance[head[e]];
            inward += db < d ? 1 : 0;
            within += db == d ? 1 : 0;
        }
        fw.inwardcount[a] = inward;
        fw.withincount[a] = within;
        std::int32_t nextinward = 0, nextwithin = inward, nextoutward = inward + within;
        for (std::int64_t e = start[a]; e < start[a + 1]; ++e) {
            const std::int32_t db = distance[head[e]];
            rowslot[e] = db < d ? nextinward++ : (db == d ? nextwithin++ : nextoutward++);
        }
    }
    for (std::int32_t i = 0; i < ringsize; ++i) {
        const std::int32_t a = order[i];
        for (std::int64_t e = start[a]; e < start[a + 1]; ++e) {
            const std::int64_t to = start[a] + rowslot[e];
            const std::int32_t b = head[e];
            fw.rowhead[to] = b;
            reverse[to] = start[b] + rowslot[graph.reversearc(e)];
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

// Step 3: the end of the open arcs of each agent of the open rings at each
// K value that opens part of the cluster.
void openends(const FastTables& fast, FastWorker& fw, std::int32_t ringsize, OpeningKs ks) {
    const std::int64_t* start = fast.graph->start.data();
    const std::int32_t* order = fw.rings.order.data();
    for (std::size_t sortedpos = ks.firstk; sortedpos < ks.fullk; ++sortedpos) {
        std::int64_t* openend = fw.openend.data() + sortedpos * static_cast<std::size_t>(fast.numagents);
        const std::int32_t k = fast.sortedk[sortedpos];
        for (std::int32_t i = 0; i < ringsize; ++i) {
            const std::int32_t a = order[i];
            openend[a] = start[a] + openarcs(k, fw.rings.distance[a], fast.graph->degree(a), fw.inwardcount[a],
                                             fw.withincount[a]);
        }
    }
}

// Step 5: the flow from q to the hub at each K value that opens part of the
// cluster (0 without a hub). Expects the source arcs of q marked in the
// worker's scratch.
template <class G>
void hubflows(const FastTables& fast, FastWorker& fw, const G& g, std::int32_t q, std::int32_t hub,
              OpeningKs ks) {
    FlowScratch& sc = fw.scratch;
    for (std::size_t sortedpos = ks.firstk; sortedpos < ks.fullk; ++sortedpos) {
        fw.hubflow[sortedpos] = 0;
        if (hub < 0) continue;
        const std::int64_t* openend = fw.openend.data() + sortedpos * static_cast<std::size_t>(fast.numagents);
        const std::int32_t bound = std::min({opencount(g, openend, q), opencount(g, openend, hub), fw.treeflow[hub]});
        SearchResult result;
        fw.hubflow[sortedpos] = augmentto(sc, g, openend, q, hub, 0, bound, result);
        clearflow(sc, g);
    }
}

// The known agents of partner l at one K value, for a flow of `bound`: q,
// and every other agent whose flow from q at this K value is known to reach
// `bound` (`kflows`, the row at that K value; the hub's flow from step 5).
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

// Whether l has `bound` open links to known agents, which settles its flow
// at `bound` without a search.
template <class G>
bool linkedtoknown(const G& g, const std::int64_t* openend, const KnownAgents& known) {
    const std::int32_t l = known.l;
    std::int64_t spare = openend[l] - g.start[l] - known.bound;  // links that may lead elsewhere
    for (std::int64_t e = g.start[l], end = openend[l]; e < end; ++e)
        if (!known(g.head[e]) && --spare < 0) return false;
    return spare >= 0;
}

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
// Expects the source arcs of q and of the hub marked.
template <class G>
void partnerflows(const FastTables& fast, FastWorker& fw, const G& g, std::int32_t q, std::int32_t hub,
                  std::int32_t l, OpeningKs ks, std::int32_t* rowflows) {
    const std::int32_t n = fast.numagents;
    FlowScratch& sc = fw.scratch;
    FlowScratch& knownsc = fw.knownscratch;
    const std::int32_t wholeflow = fw.treeflow[l];
    std::int32_t flow = 0;
    for (std::size_t sortedpos = ks.firstk; sortedpos < ks.fullk; ++sortedpos) {
        const std::int64_t* openend = fw.openend.data() + sortedpos * static_cast<std::size_t>(n);
        const std::int32_t bound = std::min({opencount(g, openend, q), opencount(g, openend, l), wholeflow});
        std::int32_t value = flow;
        const KnownAgents known{rowflows + static_cast<std::size_t>(fast.kindices[fast.kindexstart[sortedpos]]) * n,
                                q, l, hub, fw.hubflow[sortedpos], bound};
        if (flow >= bound) {
            // The flow of the last K value already reaches the bound.
        } else if (linkedtoknown(g, openend, known)) {
            value = bound;
        } else if (flowtoknown(knownsc, g, openend, known, value)) {
            // The known agents settled it.
        } else {
            SearchResult result;
            flow = augmentto(sc, g, openend, q, l, flow, bound, result);
            value = flow;
        }
        clearflow(knownsc, g);
        if (value == 0) continue;
        for (std::int32_t j = fast.kindexstart[sortedpos]; j < fast.kindexstart[sortedpos + 1]; ++j)
            rowflows[static_cast<std::size_t>(fast.kindices[j]) * n + l] = value;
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

// Steps 5 and 6 over the row's arc order `g`.
template <class G>
void partnerrows(const FastTables& fast, FastWorker& fw, const G& g, std::int32_t q, std::int32_t hub,
                 std::int32_t ringsize, OpeningKs ks, std::int32_t* rowflows) {
    const std::int64_t* fullend = fast.graph->start.data() + 1;
    marksourcearcs(fw.scratch, g, fullend, q);
    hubflows(fast, fw, g, q, hub, ks);
    for (std::int32_t i = 1; i < ringsize; ++i) partnerflows(fast, fw, g, q, hub, fw.rings.order[i], ks, rowflows);
    clearsourcearcs(fw.scratch, g, q);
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
    const std::int64_t numarcs = graph.numarcs();
    fast.workers.resize(static_cast<std::size_t>(numworkers));
    for (FastWorker& fw : fast.workers) {
        fw.scratch.resize(n, numarcs);
        fw.knownscratch.resize(n, numarcs);
        fw.hubflow.assign(fast.sortedk.size(), 0);
        fw.rowhead.resize(static_cast<std::size_t>(numarcs));
        if (!fast.widearcs)
            fw.rowreverse.resize(static_cast<std::size_t>(numarcs));
        else
            fw.widerowreverse.resize(static_cast<std::size_t>(numarcs));
        fw.rowslot.resize(static_cast<std::size_t>(numarcs));
        fw.inwardcount.assign(static_cast<std::size_t>(n), 0);
        fw.withincount.assign(static_cast<std::size_t>(n), 0);
        fw.openend.assign(fast.sortedk.size() * static_cast<std::size_t>(n), 0);
        fw.treeflow.assign(static_cast<std::size_t>(n), 0);
        fw.treequeue.assign(static_cast<std::size_t>(n), 0);
        fw.treeparent.assign(static_cast<std::size_t>(n), -1);
        fw.rings.resize(n);
    }
    std::vector<FlowScratch*> scratches;
    for (FastWorker& fw : fast.workers) scratches.push_back(&fw.scratch);
    if (numsources < 0) numsources = n - firstsource;
    fast.clustertree = treeclusters(fast, firstsource, numsources);
    std::vector<std::int32_t> parent, weight;
    KeptTree* kept = plan.kept;
    if (kept == nullptr) {
        flowtree(fast, scratches, parent, weight, plan.exchange);
        buildtree(fast, parent, weight);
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
        flowtree(fast, scratches, parent, weight, plan.exchange);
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
}

void fastrow(FastTables& fast, const std::vector<std::int32_t>& kvalues, std::int32_t q, int w,
             std::int32_t* rowflows) {
    const Graph& graph = *fast.graph;
    const std::int32_t n = fast.numagents;
    FastWorker& fw = fast.workers[w];
    const std::int32_t cluster = fast.clusters->clusterof[q];
    const std::int32_t* members = fast.clustermembers.data() + fast.clusterstart[cluster];
    const std::int32_t size = fast.clusterstart[cluster + 1] - fast.clusterstart[cluster];
    searchrings(graph, members, size, fast.clusterarcs[cluster], q, fw.rings);
    if (size <= 1 || kvalues.empty() || fast.sortedk.back() < THRESHOLDFACTOR) {
        std::fill(rowflows, rowflows + kvalues.size() * static_cast<std::size_t>(n), 0);
        return;
    }

    OpeningKs ks = openingks(fast, fw.rings);
    if (fast.clustertree[cluster] == 0 && ks.fullk < fast.sortedk.size()) {
        // No tree where K values open the whole cluster: every flow by search.
        ks.fullk = fast.sortedk.size();
        ks.lastring = static_cast<std::int32_t>(fw.rings.levelstart.size()) - 2;
    }
    const std::int32_t ringsize = fw.rings.levelstart[ks.lastring + 1];
    treeflows(fast, fw, q, members, size);
    treerows(fast, fw, q, members, size, ks, rowflows);
    if (ks.fullk == ks.firstk) return;

    const bool narrow = !fast.widearcs;
    if (narrow) orderarcs(fast, fw, ringsize, fw.rowreverse.data());
    else orderarcs(fast, fw, ringsize, fw.widerowreverse.data());
    openends(fast, fw, ringsize, ks);
    const std::int32_t* hubs = fast.clusterhubs.data() + 2 * static_cast<std::size_t>(cluster);
    std::int32_t hub = hubs[0] != q ? hubs[0] : hubs[1];
    if (fw.rings.distance[hub] > ks.lastring) hub = -1;
    if (narrow)
        partnerrows(fast, fw, FlowGraph{n, graph.start.data(), fw.rowhead.data(), fw.rowreverse.data()}, q, hub, ringsize,
                    ks, rowflows);
    else
        partnerrows(fast, fw, WideFlowGraph{n, graph.start.data(), fw.rowhead.data(), fw.widerowreverse.data()}, q,
                    hub, ringsize, ks, rowflows);
}

}  // namespace ringflow
