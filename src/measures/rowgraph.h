// A row's open part as a small graph of its own (rowgraph.cpp): the agents
// of the rings around the row's source that its K values below the whole
// cluster open, numbered 0 .. m - 1 in the order of the rings (the source
// is 0), with their arcs in the row's order. The flows of those K values
// are searched on it, so every per-worker array of those searches is sized
// by the open part and not by the network.
#pragma once

#include <cstdint>
#include <vector>

#include "measures/measures.h"
#include "network/graph.h"

namespace ringflow {

// Local agent i is rings.order[i]. Each local agent lists its inward arcs,
// then those within its ring, then the outward ones, so the arcs open at
// any K are a prefix of its list: [start[i], start[i + 1]) in local arc
// numbers, head[e] a local agent, reverse[e] (or widereverse[e] once the
// job's arcs number 2^31 or more) the opposite local arc. An outward arc of
// the last open ring never opens and is left out.
// The arrays grow with the largest open part a worker has seen and are
// kept between rows; only their first m (or the local arcs') entries hold
// the current row.
struct RowGraph {
    std::int32_t numagents = 0;  // m
    std::int64_t numarcs = 0;
    std::vector<std::int64_t> start;
    std::vector<std::int32_t> head;
    std::vector<std::int32_t> reverse;
    std::vector<std::int64_t> widereverse;
    std::vector<std::int32_t> inwardcount, withincount;  // per local agent: inward arcs, arcs within its ring
    // Per agent of the network: its local number, valid for the agents of
    // the current open part only.
    std::vector<std::int32_t> localof;
    // Per local agent, where its arcs in the network's order start in
    // `pending` (or `widepending`), and there, per such arc to an agent
    // placed before it, the local number of the opposite arc, left by that
    // agent while the row graph is built: the opposite arcs are found
    // through it. `kinds`: the kept arcs of the agent being placed, each
    // its place in the agent's arcs times four plus its kind.
    std::vector<std::int64_t> slotstart;
    std::vector<std::int32_t> pending;
    std::vector<std::int64_t> widepending;
    std::vector<std::int64_t> kinds;
    // Per distinct K value (FastTables::sortedk), m entries each, written
    // for the K values that open part of the cluster: the end of each local
    // agent's open arcs, and the flow from the source to each local agent
    // (0 for the source itself).
    std::vector<std::int64_t> openend;
    std::vector<std::int32_t> flows;
    std::vector<std::int32_t> treeflow;  // per local agent: flow from the source over the whole cluster
};

// Builds the row graph of the first `ringsize` agents of `rings` (its
// rings 0 .. lastring, searched over `graph`), their arc lists in the
// row's order, with 64-bit opposite arcs when `wide`. Sizes openend and
// flows for `numks` distinct K values, each flow 0; treeflow is the
// caller's.
void buildrowgraph(const Graph& graph, const RingLevels& rings, std::int32_t ringsize, std::int32_t lastring,
                   bool wide, std::size_t numks, RowGraph& row);

}  // namespace ringflow
