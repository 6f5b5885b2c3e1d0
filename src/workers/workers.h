// The worker threads of a job and the computation of one row.
#pragma once

#include <cstdint>
#include <vector>

#include "network/network.h"

namespace ringflow {

struct RunState;

// Body of worker w: claims and computes rows until it has passed the last
// one, then runs the end-of-job hand-over.
void workerthread(RunState& rs, int w);

// Computes row q on copy w with the run's flow engine and stores its results.
void computerow(RunState& rs, std::int32_t q, int w, std::vector<std::int32_t>& rowflows,
                std::vector<std::int32_t>& distance);

// The flows of row q with the reference search: rowflows[r * N + l] is the
// flow from q to l at kvalues[r]. Leaves q's hop distances in copy w.
void referencerow(NetworkTables& tables, const std::vector<std::int32_t>& kvalues, std::int32_t q,
                  int w, std::int32_t* rowflows);

}  // namespace ringflow
