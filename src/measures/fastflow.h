// The fast flow engine: the same flows as the reference search, found with
// far less work.
//
//  - The arcs of each agent are ordered per source by threshold, so the
//    links open at a K value are a prefix of each agent's list.
//  - For a partner, the K values are taken in ascending order and the flow
//    found at a smaller K is kept and augmented further (links only open as
//    K grows, so flows only grow).
//  - The flow never exceeds the open links of either end, nor the flow over
//    the whole cluster; augmenting stops once that bound is reached.
//  - One flow-equivalent tree per cluster (Gusfield's method) gives every
//    flow at K values that open the whole cluster around the source.
//  - Paths down the rings (partner, level above, ..., source) and paths of
//    one to three links are taken without a search; so is a partner whose
//    flow from the cluster's hub reaches the bound over such paths, since
//    flow(q, l) >= min(flow(q, hub), flow(hub, l)).
//  - The rest comes from bidirectional searches, each followed by a
//    blocking flow over its levels (unitflow.h).
#pragma once

#include <cstdint>
#include <vector>

#include "measures/unitflow.h"
#include "network/network.h"

namespace ringflow {

// One worker's state of the fast engine.
struct FastWorker {
    FlowScratch scratch;
    FlowScratch hubscratch;                 // flows from the row's hub agent
    std::vector<std::int32_t> hubflow;      // per K value worked on: flow from the row's agent to the hub
    std::vector<std::int32_t> nbr, rev;     // the row's arc order
    std::vector<std::int32_t> newpos;       // shared arc -> its place in the row's order
    std::vector<std::int32_t> lowercount, samecount;  // per agent: arcs to the level above, within its level
    std::vector<std::int32_t> openend;      // per K value worked on: per agent, end of its open arcs
    std::vector<std::int32_t> treeflow;     // per agent: flow from the row's agent over the whole cluster
    std::vector<std::int32_t> treequeue;
};

// Prepared once per job, read-only for the workers (but for `workers[w]`,
// which belongs to worker w).
struct FastTables {
    bool enabled = false;
    std::int32_t numagents = 0;
    std::vector<std::int32_t> start, nbr, rev;  // the links without self-loops
    std::vector<std::int32_t> clusterof, clusterstart, clustermembers;
    // Distinct K values ascending; kindexstart/kindices: the K list's
    // indices of each.
    std::vector<std::int32_t> sortedk, kindexstart, kindices;
    // The flow-equivalent tree: undirected edges with the flow they carry.
    std::vector<std::int32_t> treestart, treenbr, treeweight;
    std::vector<FastWorker> workers;
};

// Prepares the fast engine for a job whose tables, clusters and K values
// are loaded. Runs before the job's workers start.
void preparefast(FastTables& fast, NetworkTables& tables, const std::vector<std::int32_t>& kvalues);

// The flows of row q on copy w: rowflows[r * N + l] is the flow from q to l
// at kvalues[r] (the entry for l = q is 0). Leaves q's hop distances in copy w.
void fastrow(FastTables& fast, NetworkTables& tables, const std::vector<std::int32_t>& kvalues,
             std::int32_t q, int w, std::int32_t* rowflows);

// The flow-equivalent tree of every cluster: parent[i] (-1 for the lowest
// agent of each cluster) and weight[i], the flow between i and parent[i];
// the flow between two agents of a cluster is the least weight on the tree
// path between them.
void flowtree(const FastTables& fast, FlowScratch& sc, std::vector<std::int32_t>& parent,
              std::vector<std::int32_t>& weight);

}  // namespace ringflow
