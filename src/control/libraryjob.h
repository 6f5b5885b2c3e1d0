// One job run for a program that links the library (the Python module): the
// network as a graph built by buildgraph or graphfromlinks, the K values, the
// range of source agents and the worker count come from the caller, and the
// workers and flow engine of a job-list run fill the same result store.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "network/network.h"
#include "workers/results.h"

namespace ringflow {

struct LibraryJob {
    std::int32_t first = 0;      // the first source agent
    std::int32_t count = 0;      // source agents first .. first + count - 1, at least 1
    bool averagemode = true;
    std::int32_t numworkers = 1;  // worker threads, as RINGFLOW_THREADS gives them
};

enum class LibraryJobEnd { done, calledoff, outofmemory };

// Runs the job on `graph` and moves its result store into `store` and the
// clusters that the store's lines name into `clusters` (which the store
// points to: keep both together). While the
// workers run, `watch` is called on the calling thread about every 50 ms with
// the number of the job's rows started so far; when it returns false the job
// is called off: the workers start no further row, are joined, and the end
// is `calledoff` (the store then holds no complete result). `outofmemory`
// when the job's tables, its store or a worker's search could not get
// memory. No worker runs any more when it returns or throws (std::system_error
// when the worker threads cannot be started; whatever `watch` throws).
LibraryJobEnd runlibraryjob(Graph&& graph, std::vector<std::int32_t> kvalues, const LibraryJob& job,
                            const std::function<bool(std::int32_t)>& watch, ResultStore& store,
                            Clusters& clusters);

}  // namespace ringflow
