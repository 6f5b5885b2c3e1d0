// The fast flow engine: the same flows as the reference search, found with
// far less work.
#pragma once

#include <cstdint>
#include <vector>

#include "network/network.h"

namespace ringflow {

// What the fast engine prepares once per job, read-only for the workers,
// and the per-worker state of its searches.
struct FastTables {
    std::int32_t placeholder = 0;
};

// Prepares the fast engine for a job whose tables, clusters and K values
// are loaded. Runs before the job's workers start.
void preparefast(FastTables& fast, NetworkTables& tables, const std::vector<std::int32_t>& kvalues);

// The flows of row q on copy w: rowflows[r * N + l] is the flow from q to l
// at kvalues[r] (the entry for l = q is 0). Leaves q's hop distances in copy w.
void fastrow(FastTables& fast, NetworkTables& tables, const std::vector<std::int32_t>& kvalues,
             std::int32_t q, int w, std::int32_t* rowflows);

}  // namespace ringflow
