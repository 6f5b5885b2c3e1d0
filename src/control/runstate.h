// The run state: the job list and the sequencing of its jobs, and what the
// current job's workers share.
//
// What the job list holds is fixed before the first job starts. Everything
// else is written by the main thread only while no worker runs: before a
// job's workers are started and after they are joined. What the workers
// share while they run, and its locks, is described with JobShare.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "control/joblist.h"
#include "control/runrecord.h"
#include "measures/fastflow.h"
#include "platform/platform.h"
#include "workers/checkpoint.h"
#include "workers/results.h"
#include "workers/workers.h"

namespace ringflow {

// Which flow search the workers use: the fast engine, or the reference
// search against which it is tested.
enum class FlowEngine { fast, reference };

struct RunState {
    // The job list, fixed before the first job starts.
    std::int32_t numjobs = 0;
    std::int32_t averagemode = 0;
    std::vector<JobRecord> jobs;

    // Worker threads of every job, each with its own search state:
    // set once, before the job list is read, from RINGFLOW_THREADS or the
    // processors that the process may run on.
    std::int32_t numworkers = 1;

    // Held from validation to the end of the run, locked against other runs:
    // joblist.csv, and each result file once (jobs that name one file share
    // it).
    HeldFile joblistlock;
    std::vector<ResultFile> resultfiles;
    // Inputs that the run will still read, held with a shared lock, which
    // another run's exclusive lock on a result file meets: klist.csv to the
    // end of the run, each matrix file (once, however many jobs read it)
    // until the last job that reads it has read it.
    HeldFile klistlock;
    std::vector<HeldFile> matrixlocks;

    std::int32_t currentjob = 0;
    bool failed = false;  // some job could not be computed or written: exit status 1
    FlowEngine engine = FlowEngine::fast;
    // False when a launcher relays standard output (mpirun gives each
    // process a terminal of its own even when its own output goes to a
    // file): the progress lines then follow one another.
    bool ownconsole = true;
    // Without a console of its own: true when the user says that the
    // launcher's output is a terminal, which the program cannot tell.
    bool relayedterminal = false;

    // Per job the first job of the list that reads the same network (the
    // same file, with the same bytes), and by that number the flow trees
    // kept for the later jobs of a network (treecache.cpp); the jobs'
    // preparations that computed cuts of a tree, kept or not.
    std::vector<std::int32_t> jobnetwork;
    std::map<std::int32_t, KeptTree> keptrees;
    std::int32_t treebuilds = 0;

    // Resuming (see runrecord.h): the record of the run before when it
    // matches this job list, the jobs it had done that are not run again
    // (those before `resumefrom`), and per result file whether it is kept
    // as that run left it rather than created anew. This run's own record,
    // when it keeps one (and then checkpoints of its jobs), and whether a
    // signal stopped it.
    std::optional<RunRecord> previous;
    std::int32_t resumefrom = 0;
    std::vector<std::uint8_t> keptfiles;
    bool keepsrecord = false;
    RunRecord record;
    HeldFile recordfile;
    CheckpointFile checkpoint;
    bool stopped = false;

    // The current job: its tables and result store, and its worker threads.
    JobShare share;
    std::vector<std::thread> workers;
};

}  // namespace ringflow
