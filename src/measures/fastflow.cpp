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

// Step 4 for the agents of the open rings alone: their flows from q over
// the whole cluster, and the tree's flow to an agent that is not above q is
// the lesser of its edge up and its parent's flow. So q's path up is walked
// first, then each open agent's path up to the first agent already known,
// and the flows are set on the way back down: no agent is visited twice,
// and only those on the tree paths from q to the open rings are visited.
void opentreeflows(const FastTables& fast, FastWorker& fw, std::int32_t q, std::int32_t ringsize) {
    const std::int32_t* order = fw.rings.order.data();
    std::int32_t* flow = fw.treeflow.data();
    flow[q] = std::numeric_limits<std::int32_t>::max();
    if (fast.clustertree[fast.clusters->clusterof[q]] == 0) {
        for (std::int32_t i = 1; i < ringsize; ++i) flow[order[i]] = fast.graph->degree(order[i]);
        return;
    }
    if (++fw.treerow == std::numeric_limits<std::int32_t>::max()) {
        std::fill(fw.treemark.begin(), fw.treemark.end(), 0);
        fw.treerow = 1;
    }
    const std::int32_t row = fw.treerow;
    std::int32_t* mark = fw.treemark.data();
    const std::int32_t* up = fast.treeup.data();
    const std::int32_t* upweight = fast.treeupweight.data();
    mark[q] = row;
    for (std::int32_t v = q; up[v] >= 0; v = up[v]) {
        flow[up[v]] = std::min(flow[v], upweight[v]);
        mark[up[v]] = row;
    }
    std::int32_t* path = fw.treequeue.data();
    for (std::int32_t i = 1; i < ringsize; ++i) {
        std::int32_t length = 0;
        for (std::int32_t v = order[i]; mark[v] != row; v = up[v]) path[length++] = v;
        while (length > 0) {
            const std::int32_t v = path[--length];
            flow[v] = std::min(upweight[v], flow[up[v]]);
            mark[v] = row;
        }
    }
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

// Step 2: the row's arc order for the agents of the open rings, the first
// `ringsize` agents of the search's order: each lists its inward arcs, then
// those within its ring, then the outward ones. An outward arc of the last
// open ring never opens, so it may lead to an agent whose arcs keep the
// order of an earlier row. Until the opposite arcs are found, rowhead holds
// each arc's place in its agent's list (its slot) by the graph's arc, and
// `reverse` the opposite arc by the graph's arc; then each agent's arcs move
// to their places through `rowarcs`, so that no array of the whole
// network's arcs is needed beyond the two.
template <class Arc>
void orderarcs(const FastTables& fast, FastWorker& fw, std::int32_t ringsize, Arc* reverse) {
    const Graph& graph = *fast.graph;
    const std::int64_t* start = graph.start.data();
    const std::int32_t* head = graph.head.data();
    const std::int32_t* distance = fw.rings.distance.data();
    const std::int32_t* order = fw.rings.order.data();
    std::int32_t* slot = fw.rowhead.data();
    std::int32_t maxdegree = 0;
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
            slot[e] = db < d ? nextinward++ : (db == d ? nextwithin++ : nextoutward++);
        }
        maxdegree = std::max(maxdegree, graph.degree(a));
    }
    // The agents past the open rings have no slots of this row; their arcs
    // are never read.
    const std::int32_t lastring = ringsize > 0 ? distance[order[ringsize - 1]] : -1;
    for (std::int32_t i = 0; i < ringsize; ++i) {
        const std::int32_t a = order[i];
        for (std::int64_t e = start[a]; e < start[a + 1]; ++e) {
            const std::int32_t b = head[e];
            const bool open = distance[b] >= 0 && distance[b] <= lastring;
            reverse[e] = static_cast<Arc>(start[b] + (open ? slot[graph.reversearc(e)] : 0));
        }
    }
    if (fw.rowarcs.size() < static_cast<std::size_t>(maxdegree)) fw.rowarcs.resize(static_cast<std::size_t>(maxdegree));
    for (std::int32_t i = 0; i < ringsize; ++i) {
        const std::int32_t a = order[i];
        const std::int64_t first = start[a];
        const std::int32_t degree = graph.degree(a);
        for (std::int32_t j = 0; j < degree; ++j)
            fw.rowarcs[static_cast<std::size_t>(j)] = {slot[first + j], head[first + j], static_cast<std::int64_t>(reverse[first + j])};
        for (std::int32_t j = 0; j < degree; ++j) {
            const RowArc& arc = fw.rowarcs[static_cast<std::size_t>(j)];
            fw.rowhead[first + arc.slot] = arc.head;
            reverse[first + arc.slot] = static_cast<Arc>(arc.reverse);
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
// Expects the source arcs of q and of the hub marked.
template <class G>
void partnerflows(const FastTables& fast, FastWorker& fw, const G& g, std::int32_t q, std::int32_t hub,
                  std::int32_t l, OpeningKs ks, std::int32_t* rowflows) {
    const std::int32_t n = fast.numagents;
    FlowScratch& sc = fw.scratch;
    FlowScratch& knownsc = fw.knownscratch;
    const std::int32_t wholeflow = fw.treeflow[l];
    std::int32_t flow = 0;  // the flow pushed in sc, from q to l
    std::int32_t last = 0;  // l's flow at the last K value: flows only grow with K
    // l has no open arcs, and a flow of 0, below the K value that opens its
    // inward arcs.
    const std::int32_t opensat = RINGSTEP * fw.rings.distance[l] - THRESHOLDFACTOR;
    const std::size_t firstopen = static_cast<std::size_t>(
        std::lower_bound(fast.sortedk.begin() + static_cast<std::ptrdiff_t>(ks.firstk),
                         fast.sortedk.begin() + static_cast<std::ptrdiff_t>(ks.fullk), opensat) -
        fast.sortedk.begin());
    for (std::size_t sortedpos = firstopen; sortedpos < ks.fullk; ++sortedpos) {
        const std::int64_t* openend = fw.openend.data() + sortedpos * static_cast<std::size_t>(n);
        std::int32_t* krow = rowflows + static_cast<std::size_t>(fast.kindices[fast.kindexstart[sortedpos]]) * n;
        std::int32_t bound = std::min({opencount(g, openend, q), opencount(g, openend, l), wholeflow});
        if (std::max(flow, last) < bound) bound = withcutbound(krow[l], bound);
        std::int32_t value = std::max(flow, last);
        const KnownAgents known{krow, q, l, hub, fw.hubflow[sortedpos], bound};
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
            if (flow < bound) recordcut(sc, result, flow, l, krow);
        }
        clearflow(knownsc, g);
        last = value;
        if (value == 0) continue;  // no open arcs, so no cut bound in the entry either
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
        fw.inwardcount.assign(static_cast<std::size_t>(n), 0);
        fw.withincount.assign(static_cast<std::size_t>(n), 0);
        fw.openend.assign(fast.sortedk.size() * static_cast<std::size_t>(n), 0);
        fw.treeflow.assign(static_cast<std::size_t>(n), 0);
        fw.treequeue.assign(static_cast<std::size_t>(n), 0);
        fw.treeparent.assign(static_cast<std::size_t>(n), -1);
        fw.treemark.assign(static_cast<std::size_t>(n), 0);
        fw.rings.resize(n);
        fw.rowcounts.assign(kvalues.size(), SourceCounts{});
        fw.many.resize(n);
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
        roottree(fast);
        mergetree(fast);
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
    roottree(fast);
    mergetree(fast);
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

// Steps 2, 3, 5 and 6: the flows at the K values that open part of the
// cluster, into rows whose entries for the open rings start at 0. Expects
// the tree's flows from q (step 4).
void openflows(FastTables& fast, FastWorker& fw, std::int32_t q, const RowPlan& plan, std::int32_t* rowflows) {
    const Graph& graph = *fast.graph;
    const std::int32_t n = fast.numagents;
    const bool narrow = !fast.widearcs;
    if (narrow) orderarcs(fast, fw, plan.ringsize, fw.rowreverse.data());
    else orderarcs(fast, fw, plan.ringsize, fw.widerowreverse.data());
    openends(fast, fw, plan.ringsize, plan.ks);
    const std::int32_t* hubs = fast.clusterhubs.data() + 2 * static_cast<std::size_t>(plan.cluster);
    std::int32_t hub = hubs[0] != q ? hubs[0] : hubs[1];
    if (fw.rings.distance[hub] > plan.ks.lastring) hub = -1;
    if (narrow)
        partnerrows(fast, fw, FlowGraph{n, graph.start.data(), fw.rowhead.data(), fw.rowreverse.data()}, q, hub,
                    plan.ringsize, plan.ks, rowflows);
    else
        partnerrows(fast, fw, WideFlowGraph{n, graph.start.data(), fw.rowhead.data(), fw.widerowreverse.data()}, q,
                    hub, plan.ringsize, plan.ks, rowflows);
}

// The counts of one row at a K value that opens part of the cluster: its
// flows to the agents of the open rings, the only ones that can be positive.
SourceCounts opencounts(const std::int32_t* row, const std::int32_t* order, std::int32_t ringsize) {
    SourceCounts counts;
    for (std::int32_t i = 1; i < ringsize; ++i) {
        const std::int32_t flow = row[order[i]];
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
    FastWorker& fw = fast.workers[w];
    const RowPlan plan = planrow(fast, fw, kvalues, q);
    if (plan.empty) {
        std::fill(rowflows, rowflows + kvalues.size() * static_cast<std::size_t>(fast.numagents), 0);
        return;
    }
    treeflows(fast, fw, q, plan.members, plan.size);
    treerows(fast, fw, q, plan.members, plan.size, plan.ks, rowflows);
    if (plan.ks.fullk > plan.ks.firstk) openflows(fast, fw, q, plan, rowflows);
}

void fastcounts(FastTables& fast, const std::vector<std::int32_t>& kvalues, std::int32_t q, int w,
                std::int32_t* rowflows, SourceCounts* counts) {
    const std::size_t n = static_cast<std::size_t>(fast.numagents);
    FastWorker& fw = fast.workers[w];
    std::fill(counts, counts + kvalues.size(), SourceCounts{});
    const RowPlan plan = planrow(fast, fw, kvalues, q);
    if (plan.empty) return;
    const OpeningKs ks = plan.ks;
    const std::int32_t* order = fw.rings.order.data();
    if (ks.fullk > ks.firstk) {
        for (std::size_t sortedpos = ks.firstk; sortedpos < ks.fullk; ++sortedpos)
            for (std::int32_t j = fast.kindexstart[sortedpos]; j < fast.kindexstart[sortedpos + 1]; ++j) {
                std::int32_t* row = rowflows + static_cast<std::size_t>(fast.kindices[j]) * n;
                for (std::int32_t i = 0; i < plan.ringsize; ++i) row[order[i]] = 0;
            }
        opentreeflows(fast, fw, q, plan.ringsize);
        openflows(fast, fw, q, plan, rowflows);
    }
    for (std::size_t sortedpos = ks.firstk; sortedpos < fast.sortedk.size(); ++sortedpos) {
        const std::int32_t first = fast.kindices[fast.kindexstart[sortedpos]];
        const SourceCounts found = sortedpos < ks.fullk
                                       ? opencounts(rowflows + static_cast<std::size_t>(first) * n, order, plan.ringsize)
                                       : treecounts(fast, q);
        for (std::int32_t j = fast.kindexstart[sortedpos]; j < fast.kindexstart[sortedpos + 1]; ++j)
            counts[fast.kindices[j]] = found;
    }
}

}  // namespace ringflow
