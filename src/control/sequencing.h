// Job sequencing: the load of a job's tables and their release, the start of
// a job, and the run of the whole job list.
#pragma once

#include <cstdint>

namespace ringflow {

struct RunState;

// The worker threads of job `currentjob`: the run's worker count, but no
// more than the job has rows, since a worker without a row would only hold
// a copy of the network.
std::int32_t jobworkers(const RunState& rs);

// Loads job `currentjob` into the workers' share: reads its matrix file anew
// and klist.csv, builds the network tables, finds the clusters, allocates the
// result store and the row buffers, and prepares the flow engine. Returns
// false after its message when the matrix file has changed since it was
// checked, klist.csv no longer exists or memory is short; what it allocated
// is then released.
bool loadjob(RunState& rs);

// Releases the current job's tables, result store and engine state.
void freejob(RunState& rs);

// Announces job `currentjob`, loads it, marks the rows outside its range as
// claimed and starts its workers. Returns false (after its message) when the
// job cannot be run; no worker is then running.
bool startjob(RunState& rs);

// Runs every job of a validated job list, one after another: starts a job,
// joins its workers, then writes its result file. Returns the exit status:
// 0 when every job's result file was written, else 1.
int runjobs(RunState& rs);

}  // namespace ringflow
