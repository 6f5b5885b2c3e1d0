// The fast flow engine: the flows of the reference search (maxflow), found
// with far less work. A maximum flow has one value however it is found, so
// the two agree flow for flow.
//
// The picture: the source q sits at the centre and ring d holds the agents
// at hop distance d. An arc of an agent in ring d leads inward (to ring
// d - 1), within its ring, or outward (to ring d + 1), and opens at
// K = 10d - 5, 10d and 10d + 5 respectively. So K opens the rings from the
// centre out, and from the K of the cluster's last ring on, every link of
// the cluster is open.
//
// One row (source q), in the order it runs:
//   1. The rings around q: hop distances by one breadth-first search over
//      q's cluster (searchrings); or, when q is one of the sources a worker
//      was told it takes next (planfastrows), from one bit-parallel search
//      of up to 64 of them in q's cluster, run at the first of them
//      (searchmanyrings, multisourcerings.cpp). The two list the agents of
//      a ring in different orders; the flows do not depend on it.
//   2. The row graph: the agents of the open rings renumbered from 0 (q)
//      in the search's order, each listing its inward arcs, then those
//      within its ring, then the outward ones, so the arcs open at any K
//      are a prefix of its list (buildrowgraph, rowgraph.cpp).
//   3. For every K value that opens part of the cluster, the end of each
//      agent's open prefix (openends).
//   4. From the flow-equivalent tree, every flow from q over the whole
//      cluster (treeflows): the answer at every larger K, and an upper bound
//      at every smaller one. The tree is built only for the clusters where a
//      K value may open the whole cluster, or opens a large part of it,
//      from a source of the job's range (treeneed.cpp); in the others each agent's degree is the bound, and
//      a row that finds no tree where its last K values open the whole
//      cluster searches those flows as it does the others'.
//   5. The cluster's hub (its agent with the most links): the flow from q
//      to it at each K (hubflows), one more known agent for step 6b.
//   6. Each partner l, its K values ascending from the one that opens its
//      ring (partnerflows). The bound is the least of q's open arcs, l's
//      open arcs, the tree's flow and a cut of step 6c proven for another
//      partner with l on its far side (cutbounds.h). Links only open as K
//      grows, so l's flow at one K is a floor at the next, and the flow
//      pushed at one K is kept and augmented further at the next; at each
//      K, until the bound is reached:
//      a. nothing more, when the floor already reaches the bound;
//      b. the known agents: q, and the partners (and the hub) whose flow
//         from q at this K is already known to reach the bound. A cut of
//         fewer links than the bound leaves them all on q's side, so
//         flow(q, l) >= min(bound, flow from l to them); when that many
//         of l's open links lead to them or to agents one open link from
//         them (counted without a flow: twolinkstoknown,
//         knownneighbours.h), or a walk and guided searches from l find
//         that many paths to them, the flow is the bound, and when a
//         guided search proves l's flow to them a maximum below the bound,
//         its cut separates q from l too and the flow is that maximum
//         (flowtoknown). Without this step whole runs took
//         2.1 x the CPU time on a preferential-attachment network, 2.9 x
//         on a dense one and 9.9 x on wormnet (1.0 x on a sparse random
//         one; bench/README.md);
//      c. paths of one to three links from q to l, then bidirectional
//         searches, each followed by a blocking flow over its levels, until
//         the bound or a proven cut (augmentto). A cut proven from l's side
//         bounds every partner of that side not done yet (recordcut): in a
//         dense pocket behind a few open links, the first partner's search
//         makes the others' flows a matter of step 6b.
//
// A row of average mode needs only the counts of its flows at each K value
// (fastcounts), and its work follows what each K value opens:
//   - from the K value that opens q's whole cluster on, the counts are the
//     tree's, from a merge tree prepared once per job for every agent at
//     once (treecounts.cpp);
//   - below it, only the agents of the open rings can have a positive flow:
//     step 4 finds the tree's flows to them alone, along the tree paths up
//     from them (opentreeflows), and step 6 and the counts go over them
//     alone. Only step 1 still looks at the whole cluster.
// Before, the walk of step 4 over the whole cluster, the rows' fill and the
// sums over all N partners took about a quarter of a whole run's CPU time
// on a random network of 20,000 agents of degree 6, and now about 2%
// (bench/README.md).
//
// Encodings:
//   - Arcs: the job's graph (graph.h), shared by every worker, read-only,
//     for steps 1 and 4; the flow tree searches the graph's own order.
//     Steps 2, 3, 5 and 6 run on the row graph (rowgraph.h,
//     FastWorker::row): the agents of the open rings renumbered 0 .. m - 1
//     in the search's order, their arcs in the row's order of step 2, so
//     that the flows' scratch, the open ends and the row's flows are sized
//     by the open part, grown on demand and kept between rows, not by the
//     network.
//   - row.openend[i * m + a]: the end of local agent a's open arcs at the
//     i-th of the distinct K values ascending (FastTables::sortedk),
//     written for the K values of step 3; row.flows likewise the flows.
//   - Search stamps (FlowScratch): an agent is marked by the current search
//     when its mark equals the scratch's stamp, so a new search clears every
//     mark by taking the next stamp.
//
// References: D. Gusfield, Very simple methods for all pairs network flow
// analysis, SIAM J. Comput. 19 (1990) for the tree; S. Even and R. E.
// Tarjan, Network flow and testing graph connectivity, SIAM J. Comput. 4
// (1975) for blocking flows on unit capacities.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "measures/measures.h"
#include "measures/rowgraph.h"
#include "measures/unitflow.h"
#include "network/graph.h"

namespace ringflow {

// Flows 1 .. COUNTEDFLOWS are counted value by value (the result lines'
// histogram); larger ones only in the sum and the positive count.
constexpr std::int32_t COUNTEDFLOWS = 50;

// The counts of one source's flows at one K value: their sum, the partners
// with a positive flow, and element f - 1 of numflows the partners with
// flow exactly f.
struct SourceCounts {
    std::int64_t flowsum = 0;
    std::int32_t posflow = 0;
    std::int32_t numflows[COUNTEDFLOWS] = {};
};

// One worker's state of the fast engine.
struct FastWorker {
    FlowScratch scratch;                    // flows from the row's agent
    FlowScratch knownscratch;               // flows from a partner to its known agents
    std::vector<std::int32_t> hubflow;      // per K value worked on: flow from the row's agent to the hub
    RowGraph row;                           // the row's open part (steps 2, 3, 5 and 6)
    std::vector<std::int32_t> treeflow;     // per agent: flow from the row's agent over the whole cluster, -1 between rows
    std::vector<std::int32_t> treequeue, treeparent;  // the walk over the tree (treeflows: per agent; opentreeflows: its agents)
    RingLevels rings;                       // the row's search from its agent
    std::vector<SourceCounts> rowcounts;    // per K index: the counts of the row (fastcounts)

    // The sources this worker takes next (planfastrows), the clusters
    // whose planned sources have been searched together, and the last such
    // search (`many`).
    std::vector<std::int32_t> planned, searchedclusters;
    ManySourceRings many;
};

// Prepared once per job, read-only for the workers (but for `workers[w]`,
// which belongs to worker w).
struct FastTables {
    bool enabled = false;
    const Graph* graph = nullptr;        // the job's graph and clusters, which outlive these tables
    const Clusters* clusters = nullptr;
    bool widearcs = false;               // opposite arcs held in 64 bits (WideFlowGraph)
    std::int32_t numagents = 0;
    std::vector<std::int32_t> clusterstart, clustermembers;  // per cluster its agents
    std::vector<std::int64_t> clusterarcs;  // per cluster: the arcs of its agents
    std::vector<std::int32_t> clusterhubs;  // per cluster: its two agents with the most links
    // Distinct K values ascending; kindexstart/kindices: the K list's
    // indices of each.
    std::vector<std::int32_t> sortedk, kindexstart, kindices;
    // The flow-equivalent tree: undirected edges with the flow they carry,
    // over the clusters marked in `clustertree`.
    std::vector<std::uint8_t> clustertree;
    std::vector<std::int32_t> treestart, treenbr, treeweight;
    // The same tree hung from the lowest agent of each cluster: per agent
    // its parent (-1 at the top) and the weight of the edge to it.
    std::vector<std::int32_t> treeup, treeupweight;
    // The tree's merge tree (treecounts.cpp): nodes 0 .. N - 1 are the
    // agents, then one node per component that a weight level formed; per
    // node its parent (-1 at the top), the weight of the level that formed
    // it (0 for an agent) and its number of agents.
    std::vector<std::int32_t> mergeup, mergeweight, mergesize;
    std::vector<FastWorker> workers;
};

// How the processes of a run share the flow tree's cuts (flowtree.cpp):
// this process is `rank` of `ranks`, which have `allthreads` threads for
// the tree together, and each round ends with `gatherall`, which hands every
// process the packed cuts of every process, in rank order (an all-gather).
// Every process must call flowtree with the same graph, clusters, marks
// and `allthreads`.
struct TreeExchange {
    std::int32_t rank = 0, ranks = 1;
    std::int32_t allthreads = 1;
    std::function<std::vector<std::int32_t>(const std::vector<std::int32_t>&)> gatherall;
};

// A flow tree kept from one job to the next of the same network: the
// clusters it covers (per cluster 1 or 0) and flowtree's parent and weight
// of their agents. A cluster's tree depends on the cluster alone, so the
// trees of clusters built by different jobs fit together. `builds` counts
// the preparations that had to compute cuts.
struct KeptTree {
    std::vector<std::uint8_t> clusters;
    std::vector<std::int32_t> parent, weight;
    std::int32_t builds = 0;
};

// Where a job's tree comes from: cuts shared with other processes
// (`exchange`), and a tree kept from earlier jobs of the network (`kept`),
// which the preparation reads and extends by the clusters it lacks.
struct TreePlan {
    const TreeExchange* exchange = nullptr;
    KeptTree* kept = nullptr;
};

// Prepares the fast engine for a job's graph, clusters and K values, with
// one worker state for each of `numworkers` workers, for the rows of the
// sources firstsource .. firstsource + numsources - 1 (every agent when
// numsources is -1). Runs before the job's workers start.
// The opposite arcs are held in 32 bits while the graph has fewer than
// 2^31 arcs, else in 64; `widearcs` asks for 64 bits whatever the count, so
// that the tests run both.
void preparefast(FastTables& fast, const Graph& graph, const Clusters& clusters,
                 const std::vector<std::int32_t>& kvalues, std::int32_t numworkers, bool widearcs = false,
                 std::int32_t firstsource = 0, std::int32_t numsources = -1, const TreePlan& plan = {});

// The flows of row q on worker w's state: rowflows[r * N + l] is the flow
// from q to l at kvalues[r] (the entry for l = q is 0). Leaves q's hop
// distances in the worker's rings (fast.workers[w].rings.distance).
void fastrow(FastTables& fast, const std::vector<std::int32_t>& kvalues, std::int32_t q, int w,
             std::int32_t* rowflows);

// The counts of the flows of row q on worker w's state, per K index:
// counts[r] for kvalues[r]. The same flows as fastrow's, but a K value that
// opens q's whole cluster takes its counts from the tree
// (treecounts) and one that opens part of it counts only the agents of the
// open rings, whose flows it finds on the row graph:
// the row's work and memory follow the open part, not the network's size.
// Leaves q's hop distances in the worker's rings, as fastrow.
void fastcounts(FastTables& fast, const std::vector<std::int32_t>& kvalues, std::int32_t q, int w,
                SourceCounts* counts);

// Builds the merge tree (fast.mergeup, mergeweight, mergesize) from the flow
// tree (fast.treestart, treenbr, treeweight).
void mergetree(FastTables& fast);

// The counts of q's flows to every other agent of its cluster at a K value
// that opens the whole cluster, from the merge tree (zero counts where the
// cluster has no tree).
SourceCounts treecounts(const FastTables& fast, std::int32_t q);

// Tells worker w's state that the rows it computes next are those of
// `rows` (up to MANYSOURCES of them), so that their rings come from one
// search. The rows may come in any order, and rows not named here are
// computed as ever.
void planfastrows(FastTables& fast, int w, const std::int32_t* rows, std::int32_t count);

// The clusters that the flow tree must cover for the rows of the sources
// firstsource .. firstsource + numsources - 1: per cluster 1 or 0. Expects
// the clusters and K values of `fast` prepared.
std::vector<std::uint8_t> treeclusters(const FastTables& fast, std::int32_t firstsource, std::int32_t numsources);

// The flow-equivalent tree of every cluster marked in fast.clustertree
// (the others' agents get parent -1 and weight 0): parent[i] (-1 for the lowest
// agent of each cluster) and weight[i], the flow between i and parent[i];
// the flow between two agents of a cluster is the least weight on the tree
// path between them. Runs on one thread per scratch (the calling thread
// with the first), and with `exchange` (of two or more ranks) shares the
// cuts with the other processes; the tree depends on neither.
void flowtree(const FastTables& fast, const std::vector<FlowScratch*>& scratches, std::vector<std::int32_t>& parent,
              std::vector<std::int32_t>& weight, const TreeExchange* exchange = nullptr);

}  // namespace ringflow
