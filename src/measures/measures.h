// Flow measures on one worker's copy of a job's network: hop distances and
// link thresholds from a source, the links open at a K value, clusters, and
// the maximum flow between two agents.
#pragma once

#include <cstdint>
#include <vector>

#include "network/network.h"

namespace ringflow {

// Each K step of this size opens the next ring of links around the source.
constexpr std::int32_t THRESHOLDFACTOR = 5;

// Hop distances from `source` over all links (-1: not reached) and every
// slot's threshold: 5 x (distance of one end + distance of the other), or -1
// when an end is not reached. Copy w only.
void hopdistances(NetworkTables& tables, std::int32_t source, int w);

// The hop distances alone, without the thresholds.
void leveldistances(NetworkTables& tables, std::int32_t source, int w);

// Opens the slots of copy w whose threshold is at most k (capacity 1, others
// 0) and sets each agent's `active`. Must follow hopdistances on the copy.
void setcapacities(NetworkTables& tables, std::int32_t k, int w);

// Numbers the clusters in the order of their lowest agent and writes each
// agent's cluster number and size into every copy. Uses copy 0 for its
// searches. Returns the number of clusters.
std::int32_t findclusters(NetworkTables& tables);

// The maximum flow from source to sink (source != sink) over the slots open
// in copy w: the number of link-disjoint paths. Shortest augmenting paths,
// each one the sink's first discoverer chain. Leaves every capacity and mark
// of the copy as it found them, so one setcapacities serves every sink.
std::int32_t maxflow(NetworkTables& tables, std::int32_t source, std::int32_t sink, int w);

}  // namespace ringflow
