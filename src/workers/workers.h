// The worker threads of a job, what they share, and the computation of one
// row.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "measures/fastflow.h"
#include "measures/measures.h"
#include "network/network.h"
#include "platform/waitablevalue.h"
#include "workers/progress.h"
#include "workers/results.h"

namespace ringflow {

// What the workers of one job share. Job control fills it before it starts
// the workers and empties it after it has joined them. While they run:
//
//   consolelock  guards the progress line, `progressrow` and `progress`
//   rowlock      guards the test-and-set of one `rowclaimed` entry
//
// and nothing else is guarded: the graph, the clusters, the K values and the
// fast engine's tables are only read, and worker w writes only its own
// engine state and row buffers, and the store entries of the rows it
// claimed. No thread ever holds both locks.
//
// The start gate holds a job's workers until every one of them exists, then
// lets them run or calls the job off (a waitable value: see waitablevalue.h).
class StartGate {
public:
    // Closed: workers that come wait.
    void close() { state_.store(0); }
    // 1: the workers run; -1: the job is called off.
    void open(int state) { state_.store(state); }
    // Waits until the gate is opened; true when the workers are to run.
    bool pass() {
        state_.waituntil([this] { return state_.load() != 0; });
        return state_.load() > 0;
    }

private:
    WaitableValue state_;
};

struct JobShare {
    Graph graph;
    AgentLabels labels;  // an edge list's agent labels as read, until the result store takes them
    Clusters clusters;
    std::vector<std::int32_t> kvalues;  // in the K list's order
    bool averagemode = false;           // the rows end as average lines (rowlines)
    FastTables fast;                    // when enabled, the fast engine computes the rows
    std::vector<ReferenceWorker> reference;  // per worker, when the reference search computes them
    ResultStore resultlines;
    std::vector<std::int32_t> rowclaimed;  // per row: 0 free, 1 claimed or outside the job's range
    // Per row: 1 once its results are in the store (set with release
    // order after storing, so a thread that reads it with acquire order
    // may read the row: the checkpoint's writer).
    std::vector<std::atomic<std::uint8_t>> rowinstore;
    WaitableValue workersended;  // workers of the job whose thread body has returned

    // Per worker: the flows of the row being computed (numks x N) and, for
    // the reference search, the hop distances of its partners.
    std::vector<std::vector<std::int32_t>> workerflows, workerdistances;

    std::int32_t progressrow = 0;
    JobProgress progress;  // rows done and times, for the terminal's line (progress.h)
    bool terminal = false;  // the progress line is rewritten in place on a terminal
    bool printprogress = true;  // false: `progressrow` is kept but no progress line printed
    std::atomic<bool> calledoff{false};  // the caller stopped the job: the remaining rows are passed over
    std::atomic<bool> outofmemory{false};  // a worker could not get memory: the job is not written
    StartGate startgate;
    std::mutex consolelock, rowlock;
};

// Body of worker w of the process that writes the result file: waits at
// the start gate, then claims and computes rows until it has passed the
// last one, storing each in the result store.
void workerthread(JobShare& share, int w);

// Computes the flows of row q on worker w's engine state into rowflows
// (numks x N, as storerow reads them) with the fast engine when it was
// prepared for the job, else with the reference search. Returns its
// partners' hop distances, valid until the worker's next row: the fast
// engine's own, or the reference search's gathered in workerdistances[w].
// In average mode (`averagemode`) the fast engine computes the row's counts
// instead, following what each K value opens (fastcounts), and leaves
// rowflows as it is (the job gives it no room then): the row's results are
// then its average lines, which rowlines gives.
const std::int32_t* computeflows(JobShare& share, std::int32_t q, int w, std::vector<std::int32_t>& rowflows);

// The average lines of row q, one per K index, from what computeflows left
// on worker w's state, its rowflows and the distances it returned.
std::vector<AverageLine> rowlines(const JobShare& share, std::int32_t q, int w, const std::int32_t* rowflows,
                                  const std::int32_t* distance);

// Tells worker w's engine state which rows it computes next, `count` of
// them (at most MANYSOURCES), so that the fast engine searches their rings
// at once; the reference search ignores it.
void planrows(JobShare& share, int w, const std::int32_t* rows, std::int32_t count);

// How many rows a worker takes at once when `remaining` rows are left for
// `workers` workers: up to MANYSOURCES, fewer toward the end of the job so
// that the workers finish together; at least one.
std::int32_t rowbatchsize(std::int64_t remaining, std::int64_t workers);

// Prints the progress line for row q under `consolelock`, when q lies beyond
// every row announced so far; on a terminal it overwrites the line above.
void announcerow(JobShare& share, std::int32_t q);

// Starts the workers of a job: `count` threads, thread w running body(w),
// as many of them as the system lets start (it may refuse a thread, or the
// memory for one); those started are returned, in the order of w.
template <class Body>
std::vector<std::thread> startthreads(std::int32_t count, Body body) {
    std::vector<std::thread> threads;
    try {
        threads.reserve(static_cast<std::size_t>(count));
        for (int w = 0; w < count; ++w) threads.emplace_back(body, w);
    } catch (const std::exception&) {  // std::system_error, or no memory for the thread
    }
    return threads;
}

// The rows of worker w, wherever they come from: the job's row claims (the
// workers of the process that writes the result file) or the chunks that
// another process was given (rowchunks.h). A row source is a type with
//
//   bool nextrow(std::int32_t& q)  the next row of this worker; false when
//                                  none is left
//   void keeprow(std::int32_t q, const std::int32_t* rowflows, const std::int32_t* distance)
//                                  takes the row's results, as storerow reads them
//
// Each row is computed on the worker's engine state and handed to keeprow.
// A row that cannot get memory (the searches' logs may grow) calls the job
// off through `outofmemory`: the job is not written, and the rows still to
// come are taken from the source but not computed; so are they once the
// caller has called the job off (`calledoff`).
template <class RowSource>
void computerows(JobShare& share, int w, RowSource& source) {
    std::vector<std::int32_t>& rowflows = share.workerflows[w];
    std::int32_t q = 0;
    while (source.nextrow(q)) {
        if (share.outofmemory.load(std::memory_order_relaxed)) continue;
        if (share.calledoff.load(std::memory_order_relaxed)) continue;
        try {
            const std::int32_t* distance = computeflows(share, q, w, rowflows);
            source.keeprow(q, rowflows.data(), distance);
        } catch (const std::bad_alloc&) {
            share.outofmemory.store(true);
        }
    }
}

}  // namespace ringflow
