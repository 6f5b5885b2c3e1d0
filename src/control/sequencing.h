// Job sequencing: the start of a job, the end-of-job hand-over, and the run
// of the whole job list.
#pragma once

namespace ringflow {

struct RunState;

// Announces job `currentjob`, loads its network, assigns clusters, marks
// the rows outside its range as claimed and starts its workers. Returns false
// (after its message) when the job cannot be run; no worker is then running.
bool startjob(RunState& rs);

// Run by every worker as its last step: the worker that ends the job writes
// its result file and advances `currentjob`.
void finishworker(RunState& rs);

// Runs every job of a validated job list, one after another. Returns the
// exit status: 0 when every job's result file was written, else 1.
int runjobs(RunState& rs);

}  // namespace ringflow
