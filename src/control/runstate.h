// The run state: what the job list, the jobs and the workers share, and the
// three locks over it.
//
//   consolelock  the progress line and `progressrow`
//   rowlock      the test-and-set of one `rowclaimed` entry
//   finishlock   the end-of-job count-down, the writing of the result file,
//                the advance of `currentjob`
//
// No thread ever holds two of them at once. What a job's workers read in
// common is written before they are started and does not change while they
// run.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "control/joblist.h"
#include "measures/fastflow.h"
#include "network/network.h"
#include "workers/results.h"

namespace ringflow {

// Which flow search the workers use: the fast engine, or the reference
// search against which it is tested.
enum class FlowEngine { fast, reference };

struct RunState {
    // The job list, fixed before the first job starts.
    std::int32_t numjobs = 0;
    std::int32_t averagemode = 0;
    std::vector<JobRecord> jobs;

    std::int32_t currentjob = 0;
    std::int32_t runningworkers = 0;
    std::int32_t progressrow = 0;
    std::int32_t numclusters = 0;
    bool failed = false;  // some job could not be computed or written: exit status 1

    // The current job's network and K values.
    NetworkTables tables;
    std::int32_t numks = 0;
    std::vector<std::int32_t> kvalues;
    std::vector<std::int32_t> rowclaimed;
    ResultStore resultlines;
    FlowEngine engine = FlowEngine::fast;
    FastTables fast;

    // Per worker: the flows of the row being computed (numks x N) and the
    // hop distances of its partners, allocated when the job starts.
    std::vector<std::vector<std::int32_t>> workerflows, workerdistances;
    std::atomic<bool> outofmemory{false};  // a worker could not get memory: the job is not written

    std::mutex consolelock, rowlock, finishlock;
    std::vector<std::thread> workers;
    std::atomic<int> startgate{0};  // 0: wait, 1: run, -1: the job was called off
};

}  // namespace ringflow
