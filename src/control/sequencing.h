// Job sequencing: the load of a job's tables and their release, the start of
// a job, and the run of the whole job list.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ringflow {

struct RunState;
struct Graph;
struct KeptTree;
struct TreeExchange;

// The worker threads of job `currentjob`: the run's worker count, but no
// more than the job has rows, since a worker without a row would only hold
// search state of its own.
std::int32_t jobworkers(const RunState& rs);

// Loads job `currentjob` into the workers' share: reads its matrix file anew
// and klist.csv, builds the network tables, finds the clusters, allocates the
// result store and the row buffers, and prepares the flow engine. Returns
// false after its message when the matrix file has changed since it was
// checked, klist.csv no longer exists or memory is short; what it allocated
// is then released.
bool loadjob(RunState& rs);

// The two steps of loadjob, for a caller that handles a shortage of memory
// itself; both may throw std::bad_alloc. readjobinputs reads the network
// file into `graph` (an edge list's labels into the share) and klist.csv into
// the share's K values, and returns false
// after its message when either has changed or gone. buildjob takes the
// graph into the share and builds the clusters, engine state and row buffers
// from it, and with
// `withstore` the result store and the row claims as well (which only the
// process that writes the result file needs).
// `exchange` shares the flow tree's cuts with the other processes of a run.
bool readjobinputs(RunState& rs, Graph& graph);
void buildjob(RunState& rs, Graph&& graph, bool withstore, const TreeExchange* exchange = nullptr);

// Per job the first job of the list that reads the same network file with
// the same bytes (treecache.cpp).
std::vector<std::int32_t> jobnetworks(const RunState& rs);

// The flow tree that the current job reads and extends, kept for the later
// jobs of its network; none when no later job reads it.
KeptTree* kepttree(RunState& rs);

// Frees each kept tree once no job after the current one reads its network.
void releasekepttrees(RunState& rs);

// Releases the current job's tables, result store and engine state.
void freejob(RunState& rs);

// Announces job `currentjob`, loads it, marks the rows outside its range as
// claimed and starts its workers. Returns false (after its message) when the
// job cannot be run; no worker is then running.
bool startjob(RunState& rs);

// The steps of startjob and of the end of a job. announcejob prints the
// job's banner and what its K list warrants (false after its message when
// memory is short for that); startworkers marks the job's
// range in the loaded job's row claims and starts its workers, returning
// false after its message when they cannot all be started (none is then
// running); finishjob joins them and writes the result file, or reports why
// the job is not written (`outofmemory`: some process could not get memory
// for its rows), returning false in that case.
bool announcejob(RunState& rs);
bool startworkers(RunState& rs);
bool finishjob(RunState& rs, bool outofmemory);

// The job loop of every run: each job of a validated job list in turn,
// `runjob` running job `currentjob` (false when its result file was not
// written), the job released before the next. Returns the exit status: 0
// when every job's result file was written, else 1.
int runjoblist(RunState& rs, const std::function<bool()>& runjob);

// The job loop of one process: starts a job, joins its workers, then writes
// its result file. With a run record, each job's finished rows go to its
// checkpoint as they come, a job that the run before finished is kept
// rather than run, and SIGINT or SIGTERM stop the run (status 3) once the
// finished rows are saved.
int runjobs(RunState& rs);

// The checkpoint of job `currentjob` (checkpointing.cpp). opencheckpoint
// takes up the run before's checkpoint when the job is the one the run
// resumes at (its rows then go into the store, marked stored), else starts
// a new one, once the job is loaded. savefinishedrows appends the rows
// stored since the last batch. watchworkers waits for the job's workers,
// saving their rows as they go; false when a signal asks the run to stop,
// which stopjob then does: it calls the job off, saves the finished rows,
// says so and joins the workers (or, if they do not end soon, ends the
// process with status 3). keepdonejob stands for a job that the run before
// finished.
void opencheckpoint(RunState& rs);
// The time between two batches of a checkpoint: 5 s.
std::chrono::milliseconds checkpointinterval();
void savefinishedrows(RunState& rs);
bool watchworkers(RunState& rs);
void stopjob(RunState& rs);
void keepdonejob(RunState& rs);

// The console lines of a run that resumes or is stopped (resumemessages.cpp):
//   "Job 3 resumes with 41,200 of 100,000 rows done."
//   "Job 2 out of 8 was finished by the run before; r2.csv is kept as it is."
//   "Stopped; rerun to resume." (on standard error)
// and numbers with their thousands grouped by commas.
std::string groupeddigits(std::int64_t value);
void announceresume(int jobnumber, std::int64_t rowsdone, std::int64_t rows);
void announcekeptjob(int jobnumber, int numjobs, const std::string& resultfile);
void announcestop();
// A warning line of a run that keeps checkpoints, on standard error after
// what standard output holds so far.
void warnline(const std::string& text);

}  // namespace ringflow
