// Flow measures on a job's graph: clusters, hop distances and link
// thresholds from a source, the links open at a K value, the rings around a
// source and around many sources at once, and the maximum flow between two
// agents by the reference search, alone and for a whole row, on one
// worker's state of that search.
#pragma once

#include <cstdint>
#include <vector>

#include "network/graph.h"

namespace ringflow {

// Each K step of this size opens the next ring of links around the source.
constexpr std::int32_t THRESHOLDFACTOR = 5;

// The clusters of a graph, numbered in the order of their lowest agent:
// per agent its cluster's number and that cluster's number of agents.
struct Clusters {
    std::int32_t count = 0;
    std::vector<std::int32_t> clusterof, clustersize;
};

Clusters findclusters(const Graph& graph);

// One agent in one worker's state of the reference search.
struct AgentRecord {
    std::int32_t distance = -1;     // hop distance from the current source; -1: not reached
    std::int32_t active = 0;        // 1 when some arc of the agent is open at the current K
    std::int32_t parentslot = 0;    // own place of the arc back toward the agent the flow search came from
    std::int32_t visited = 0;       // 1 while the current flow search has reached the agent
};

// One worker's state of the reference search: its agent records, per arc
// (indexed like Graph::head) the residual capacity and the threshold, and
// the scratch arrays of its searches.
struct ReferenceWorker {
    std::vector<AgentRecord> agents;
    std::vector<std::int32_t> capacities;
    std::vector<std::int32_t> thresholds;
    std::vector<std::int32_t> flowvisited, flowfrontier, flownext;
    std::vector<std::int32_t> distfrontier, distnext;
    // Restore log of one flow call: it grows during a call as needed, so
    // memory stays proportional to the network.
    std::vector<std::int32_t> logagents, logslots;
};

// One state of the reference search for each of `numworkers` workers, no
// agent reached and no arc open.
std::vector<ReferenceWorker> preparereference(const Graph& graph, std::int32_t numworkers);

// Hop distances from `source` over all links (-1: not reached) and every
// arc's threshold: 5 x (distance of one end + distance of the other), or -1
// when an end is not reached.
void hopdistances(const Graph& graph, ReferenceWorker& rw, std::int32_t source);

// The rings around a source from one breadth-first search: every agent's
// hop distance (-1: not reached), and the agents reached, ring by ring:
// those at distance d are order[levelstart[d] .. levelstart[d + 1]).
struct RingLevels {
    std::vector<std::int32_t> distance, order, levelstart;
    void resize(std::int32_t numagents);
};

// The rings around `source` over the graph. `members` are the agents of
// the source's cluster, `clusterarcs` the number of their arcs. Grows each
// ring from the one before it (top-down) while that ring is small, and
// otherwise looks, for every agent not yet reached, for one neighbour in
// the ring before (bottom-up), whichever looks at fewer arcs; the agents of
// one ring are listed in the order in which they were found.
void searchrings(const Graph& graph, const std::int32_t* members, std::int32_t size, std::int64_t clusterarcs,
                 std::int32_t source, RingLevels& rings);

// The rings around up to MANYSOURCES sources of one cluster from one
// bit-parallel breadth-first search (multisourcerings.cpp): per agent one
// word whose bit s stands for source s, for the sources that have reached
// it (`seen`); the level at which bit s of an agent was first set, its
// distance from source s, kept in bit planes (`levelbits[p]`: bit p of
// every agent's distance from each source), so that the batch needs
// 8 x (1 + planes) bytes per agent, planes being the bits of the largest
// distance, and the agents of a level short enough to be grown top-down
// (`levelagents`, at most an eighth of the cluster).
constexpr std::int32_t MANYSOURCES = 64;

struct ManySourceRings {
    std::vector<std::int32_t> sources;  // bit s: sources[s]
    std::vector<std::uint64_t> seen;
    std::vector<std::vector<std::uint64_t>> levelbits;
    std::vector<std::int32_t> levelagents;
    std::int32_t planes = 0;      // bit planes of the last search
    std::int32_t lastlevel = 0;   // the largest distance of the last search
    std::vector<std::int32_t> ringsizes;  // [d * MANYSOURCES + s]: the agents at distance d from source s
    std::vector<std::int32_t> ringcount;  // scratch of ringsof
    void resize(std::int32_t numagents);
};

// The rings around each of `count` (1 .. MANYSOURCES) distinct sources, all
// of the cluster whose `size` agents are `members` (in ascending order).
// Grows the rings of all of them at once, level by level: top-down from
// the agents of the last level while their arcs are few, else bottom-up,
// each agent not yet reached from every source gathering its neighbours'
// seen words.
void searchmanyrings(const Graph& graph, const std::int32_t* members, std::int32_t size, const std::int32_t* sources,
                     std::int32_t count, ManySourceRings& many);

// Source s of the last searchmanyrings as searchrings leaves it (hop
// distances of the whole network, -1 outside the cluster, and rings), but
// with the agents of each ring in ascending order. Returns the sum of the
// source's distances.
std::int64_t ringsof(ManySourceRings& many, const std::int32_t* members, std::int32_t size, std::int32_t s,
                     RingLevels& rings);

// Opens the arcs whose threshold is at most k (capacity 1, others 0) and
// sets each agent's `active`. Must follow hopdistances on the state.
void setcapacities(const Graph& graph, ReferenceWorker& rw, std::int32_t k);

// The maximum flow from source to sink (source != sink) over the arcs open
// in the state: the number of link-disjoint paths. Shortest augmenting
// paths, each one the sink's first discoverer chain. Leaves every capacity
// and mark of the state as it found them, so one setcapacities serves every
// sink.
std::int32_t maxflow(const Graph& graph, ReferenceWorker& rw, std::int32_t source, std::int32_t sink);

// The flows of row q with the reference search: rowflows[r * N + l] is the
// flow from q to l at kvalues[r] (the entry for l = q is 0). Leaves q's hop
// distances in the state's agent records.
void referencerow(const Graph& graph, ReferenceWorker& rw, const std::vector<std::int32_t>& kvalues,
                  std::int32_t q, std::int32_t* rowflows);

}  // namespace ringflow
