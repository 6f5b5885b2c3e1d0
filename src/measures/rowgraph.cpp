// The row graph: a row's open part renumbered into a graph of its own, its
// arcs in the row's order (step 2 of a row, fastflow.h).
//
// Local agent i is the i-th agent of the search's order, so the rings stay
// contiguous and the source is 0. Each local agent lists its inward arcs,
// then those within its ring, then the outward ones, each kind in the
// network's order. The opposite of a local arc is found through the
// network's opposite arc: an agent leaves the local number of each of its
// arcs to an agent placed later at that arc's opposite, among the later
// agent's arcs in the network's order (`pending`). Every array but
// `localof` is sized by the open part and its arcs, so a row costs memory
// and page touches by what it opens, not by the network's size.
#include "measures/rowgraph.h"

#include <algorithm>

namespace ringflow {

namespace {

// Grows v to at least `size` entries, keeping what it holds.
template <class T>
void atleast(std::vector<T>& v, std::size_t size) {
    if (v.size() < size) v.resize(size);
}

// The kind of an arc from an agent at distance d to one at distance db: 0
// inward, 1 within the ring, 2 outward, 3 beyond the last open ring (left
// out). Every neighbour of a ring up to lastring is at most one ring further.
inline std::int32_t arckind(std::int32_t d, std::int32_t db, std::int32_t lastring) {
    return static_cast<std::int32_t>(db >= d) + static_cast<std::int32_t>(db > d) +
           static_cast<std::int32_t>(db > lastring);
}

// The local arcs, their heads and their opposite arcs (held as Arc), in one
// sweep over the local agents. Per agent, a first look at its arcs counts
// their kinds and lists the kept ones, a second turns those kinds into
// places in its local list and writes the heads. A link to a local agent
// placed later leaves this arc's number where that agent's look at the
// link will find it, at its place in the network's order (`pending`); a
// link to one placed before finds the opposite arc there, and both arcs
// get their opposite. So the random
// accesses of the sweep are writes, which do not stall it, and every read
// of it is in order. Every choice is made without a branch (the kinds come
// in no order a predictor could learn): what is not to be written goes to
// a spare entry past the local arcs. Against three passes over the arcs
// (count, place, opposites) this took about 0.9 x the CPU time of a whole
// run on a random network of 5,000 agents of degree 20 (bench/README.md).
template <class Arc>
void placearcs(const Graph& graph, const RingLevels& rings, std::int32_t lastring, RowGraph& row,
               std::vector<Arc>& reverse, std::vector<Arc>& pendingarcs) {
    const std::int64_t* gstart = graph.start.data();
    const std::int32_t* ghead = graph.head.data();
    const std::int32_t* backslot = graph.backslot.data();
    const std::int32_t* distance = rings.distance.data();
    const std::int32_t* order = rings.order.data();
    const std::int32_t* localof = row.localof.data();
    const std::int32_t m = row.numagents;
    std::int64_t* start = row.start.data();
    std::int64_t* slotstart = row.slotstart.data();
    std::int32_t* inwardcount = row.inwardcount.data();
    std::int32_t* withincount = row.withincount.data();
    start[0] = 0;
    slotstart[0] = 0;
    std::int64_t maxdegree = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int64_t degree = gstart[order[i] + 1] - gstart[order[i]];
        slotstart[i + 1] = slotstart[i] + degree;
        maxdegree = std::max(maxdegree, degree);
    }
    // No agent has more local arcs than arcs, so slotstart[m] is past them all.
    const std::int64_t spare = slotstart[m];
    atleast(row.kinds, static_cast<std::size_t>(maxdegree));
    atleast(row.head, static_cast<std::size_t>(spare) + 1);
    atleast(reverse, static_cast<std::size_t>(spare) + 1);
    atleast(pendingarcs, static_cast<std::size_t>(spare) + 1);
    std::int64_t* kinds = row.kinds.data();
    std::int32_t* localheads = row.head.data();
    Arc* opposite = reverse.data();
    Arc* pending = pendingarcs.data();
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t a = order[i];
        const std::int32_t d = distance[a];
        const std::int64_t first = gstart[a], degree = gstart[a + 1] - first;
        const std::int32_t* heads = ghead + first;
        const std::int32_t* backs = backslot + first;
        const Arc* waiting = pending + slotstart[i];
        // The kept arcs, compacted: each as its place in the network's order
        // times four plus its kind.
        std::int32_t inward = 0, within = 0, numkept = 0;
        for (std::int64_t j = 0; j < degree; ++j) {
            const std::int32_t kind = arckind(d, distance[heads[j]], lastring);
            kinds[numkept] = j * 4 + kind;
            numkept += kind != 3;
            inward += kind == 0;
            within += kind == 1;
        }
        inwardcount[i] = inward;
        withincount[i] = within;
        const std::int64_t here0 = start[i];
        start[i + 1] = here0 + numkept;
        std::int32_t nextinward = 0, nextwithin = inward, nextoutward = inward + within;
        for (std::int32_t k = 0; k < numkept; ++k) {
            const std::int64_t j = kinds[k] >> 2;
            const std::int32_t kind = static_cast<std::int32_t>(kinds[k] & 3);
            const std::int32_t is0 = kind == 0, is1 = kind == 1, is2 = kind == 2;
            const std::int32_t slot = (-is0 & nextinward) | (-is1 & nextwithin) | (-is2 & nextoutward);
            nextinward += is0;
            nextwithin += is1;
            nextoutward += is2;
            const std::int32_t lb = localof[heads[j]];
            const std::int64_t here = here0 + slot;
            localheads[here] = lb;
            const bool before = lb < i;
            const std::int64_t there = before ? static_cast<std::int64_t>(waiting[j]) : spare;
            opposite[before ? here : spare] = static_cast<Arc>(there);
            opposite[there] = static_cast<Arc>(here);
            pending[before ? spare : slotstart[lb] + backs[j]] = static_cast<Arc>(here);
        }
    }
    row.numarcs = start[m];
}

}  // namespace

void buildrowgraph(const Graph& graph, const RingLevels& rings, std::int32_t ringsize, std::int32_t lastring,
                   bool wide, std::size_t numks, RowGraph& row) {
    const std::int32_t* order = rings.order.data();
    const std::int32_t m = ringsize;
    row.numagents = m;
    atleast(row.localof, static_cast<std::size_t>(graph.numagents));
    for (std::int32_t i = 0; i < m; ++i) row.localof[order[i]] = i;
    atleast(row.start, static_cast<std::size_t>(m) + 1);
    atleast(row.slotstart, static_cast<std::size_t>(m) + 1);
    atleast(row.inwardcount, static_cast<std::size_t>(m));
    atleast(row.withincount, static_cast<std::size_t>(m));
    if (wide) placearcs(graph, rings, lastring, row, row.widereverse, row.widepending);
    else placearcs(graph, rings, lastring, row, row.reverse, row.pending);
    const std::size_t entries = numks * static_cast<std::size_t>(m);
    atleast(row.openend, entries);
    atleast(row.flows, entries);
    std::fill(row.flows.begin(), row.flows.begin() + static_cast<std::ptrdiff_t>(entries), 0);
}

}  // namespace ringflow
