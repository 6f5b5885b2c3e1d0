// Flow measures on one worker's copy of a job's network: hop distances and
// link thresholds from a source, the links open at a K value, clusters, and
// the maximum flow between two agents by the reference search, alone and for
// a whole row.
#pragma once

#include <cstdint>
#include <vector>

#include "network/network.h"

namespace ringflow {

// Each K step of this size opens the next ring of links around the source.
constexpr std::int32_t THRESHOLDFACTOR = 5;

// Gives every copy its per-slot capacities and thresholds, which only the
// reference search reads (the fast engine keeps its own state). Must precede
// hopdistances, setcapacities, maxflow and referencerow on the tables.
void preparereference(NetworkTables& tables);

// Hop distances from `source` over all links (-1: not reached) and every
// slot's threshold: 5 x (distance of one end + distance of the other), or -1
// when an end is not reached. Copy w only.
void hopdistances(NetworkTables& tables, std::int32_t source, int w);

// The hop distances alone, without the thresholds.
void leveldistances(NetworkTables& tables, std::int32_t source, int w);

// The rings around a source from one breadth-first search: every agent's
// hop distance (-1: not reached), and the agents reached, ring by ring:
// those at distance d are order[levelstart[d] .. levelstart[d + 1]).
struct RingLevels {
    std::vector<std::int32_t> distance, order, levelstart;
    std::vector<std::int32_t> unreached;  // scratch of the bottom-up steps
    void resize(std::int32_t numagents);
};

// The rings around `source` over a graph of arcs: agent a's arcs are
// [start[a], start[a + 1]), leading to head[e]. `members` are the agents of
// the source's cluster, `clusterarcs` the number of their arcs. Grows each
// ring from the one before it (top-down) while that ring is small, and
// otherwise looks, for every agent not yet reached, for one neighbour in
// the ring before (bottom-up), whichever looks at fewer arcs; the agents of
// one ring are listed in the order in which they were found.
void searchrings(const std::int32_t* start, const std::int32_t* head, const std::int32_t* members,
                 std::int32_t size, std::int64_t clusterarcs, std::int32_t source, RingLevels& rings);

// Opens the slots of copy w whose threshold is at most k (capacity 1, others
// 0) and sets each agent's `active`. Must follow hopdistances on the copy.
void setcapacities(NetworkTables& tables, std::int32_t k, int w);

// Numbers the clusters in the order of their lowest agent and writes each
// agent's cluster number and size into every copy. Uses the distances of
// copy 0 for its searches. Returns the number of clusters.
std::int32_t findclusters(NetworkTables& tables);

// The maximum flow from source to sink (source != sink) over the slots open
// in copy w: the number of link-disjoint paths. Shortest augmenting paths,
// each one the sink's first discoverer chain. Leaves every capacity and mark
// of the copy as it found them, so one setcapacities serves every sink.
std::int32_t maxflow(NetworkTables& tables, std::int32_t source, std::int32_t sink, int w);

// The flows of row q with the reference search: rowflows[r * N + l] is the
// flow from q to l at kvalues[r] (the entry for l = q is 0). Leaves q's hop
// distances in copy w.
void referencerow(NetworkTables& tables, const std::vector<std::int32_t>& kvalues, std::int32_t q,
                  int w, std::int32_t* rowflows);

}  // namespace ringflow
