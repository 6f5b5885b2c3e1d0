// The row graph: a row's open part renumbered into a graph of its own, its
// arcs in the row's order (step 2 of a row, fastflow.h).
//
// Local agent i is the i-th agent of the search's order, so the rings stay
// contiguous and the source is 0. Each local agent lists its inward arcs,
// then those within its ring, then the outward ones, each kind in the
// network's order. The opposite of a local arc is found through the
// network's opposite arc: per local agent, the place in its local list of
// each of its arcs in the network's order (`slotof`). Every array but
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

// The local arcs and their opposite arcs, with the opposite arcs held as Arc.
template <class Arc>
void placearcs(const Graph& graph, const RingLevels& rings, std::int32_t lastring, RowGraph& row,
               std::vector<Arc>& reverse) {
    const std::int64_t* gstart = graph.start.data();
    const std::int32_t* ghead = graph.head.data();
    const std::int32_t* distance = rings.distance.data();
    const std::int32_t* order = rings.order.data();
    const std::int32_t m = row.numagents;
    atleast(row.head, static_cast<std::size_t>(row.numarcs));
    atleast(reverse, static_cast<std::size_t>(row.numarcs));
    atleast(row.slotof, static_cast<std::size_t>(row.slotstart[m]));
    std::int32_t* slotof = row.slotof.data();
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t a = order[i];
        const std::int32_t d = distance[a];
        std::int32_t nextinward = 0, nextwithin = row.inwardcount[i];
        std::int32_t nextoutward = nextwithin + row.withincount[i];
        std::int32_t* slots = slotof + row.slotstart[i];
        for (std::int64_t e = gstart[a]; e < gstart[a + 1]; ++e) {
            const std::int32_t db = distance[ghead[e]];
            const std::int32_t slot =
                db < d ? nextinward++ : (db == d ? nextwithin++ : (db <= lastring ? nextoutward++ : -1));
            slots[e - gstart[a]] = slot;
            if (slot >= 0) row.head[row.start[i] + slot] = row.localof[ghead[e]];
        }
    }
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t a = order[i];
        const std::int32_t* slots = slotof + row.slotstart[i];
        for (std::int64_t e = gstart[a]; e < gstart[a + 1]; ++e) {
            const std::int32_t slot = slots[e - gstart[a]];
            if (slot < 0) continue;
            const std::int32_t b = ghead[e];
            const std::int32_t lb = row.localof[b];
            const std::int64_t back = graph.reversearc(e) - gstart[b];
            reverse[static_cast<std::size_t>(row.start[i] + slot)] =
                static_cast<Arc>(row.start[lb] + slotof[row.slotstart[lb] + back]);
        }
    }
}

}  // namespace

void buildrowgraph(const Graph& graph, const RingLevels& rings, std::int32_t ringsize, std::int32_t lastring,
                   bool wide, std::size_t numks, RowGraph& row) {
    const std::int64_t* gstart = graph.start.data();
    const std::int32_t* ghead = graph.head.data();
    const std::int32_t* distance = rings.distance.data();
    const std::int32_t* order = rings.order.data();
    const std::int32_t m = ringsize;
    row.numagents = m;
    atleast(row.localof, static_cast<std::size_t>(graph.numagents));
    for (std::int32_t i = 0; i < m; ++i) row.localof[order[i]] = i;
    atleast(row.start, static_cast<std::size_t>(m) + 1);
    atleast(row.slotstart, static_cast<std::size_t>(m) + 1);
    atleast(row.inwardcount, static_cast<std::size_t>(m));
    atleast(row.withincount, static_cast<std::size_t>(m));
    row.start[0] = 0;
    row.slotstart[0] = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t a = order[i];
        const std::int32_t d = distance[a];
        std::int32_t inward = 0, within = 0, outward = 0;
        for (std::int64_t e = gstart[a]; e < gstart[a + 1]; ++e) {
            const std::int32_t db = distance[ghead[e]];
            inward += db < d ? 1 : 0;
            within += db == d ? 1 : 0;
            outward += db > d && db <= lastring ? 1 : 0;
        }
        row.inwardcount[i] = inward;
        row.withincount[i] = within;
        row.start[i + 1] = row.start[i] + inward + within + outward;
        row.slotstart[i + 1] = row.slotstart[i] + (gstart[a + 1] - gstart[a]);
    }
    row.numarcs = row.start[m];
    if (wide) placearcs(graph, rings, lastring, row, row.widereverse);
    else placearcs(graph, rings, lastring, row, row.reverse);
    const std::size_t entries = numks * static_cast<std::size_t>(m);
    atleast(row.openend, entries);
    atleast(row.flows, entries);
    std::fill(row.flows.begin(), row.flows.begin() + static_cast<std::ptrdiff_t>(entries), 0);
}

}  // namespace ringflow
