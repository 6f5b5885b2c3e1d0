// The worker threads of a job.
//
// The workers walk the rows (source agents) of the network in order and
// claim each free row under `rowlock`; rows outside the job's range are
// claimed from the start. For a claimed row a worker rewrites the progress
// line, computes the flows from the row's agent to every partner at every K
// value with its own engine state, and stores them at the row's fixed
// places in the result store. A worker ends once it has passed the last row;
// job control writes the result file after it has joined them all.
#include <algorithm>
#include <cstdio>
#include <new>

#include "measures/measures.h"
#include "platform/platform.h"
#include "workers/workers.h"

namespace ringflow {

const std::int32_t* computeflows(JobShare& share, std::int32_t q, int w, std::vector<std::int32_t>& rowflows) {
    if (share.fast.enabled) {
        fastrow(share.fast, share.kvalues, q, w, rowflows.data());
        return share.fast.workers[w].rings.distance.data();
    }
    ReferenceWorker& rw = share.reference[w];
    referencerow(share.graph, rw, share.kvalues, q, rowflows.data());
    std::vector<std::int32_t>& distance = share.workerdistances[w];
    for (std::int32_t l = 0; l < share.graph.numagents; ++l) distance[l] = rw.agents[l].distance;
    return distance.data();
}

void computerow(JobShare& share, std::int32_t q, int w, std::vector<std::int32_t>& rowflows) {
    storerow(share.resultlines, q, rowflows.data(), computeflows(share, q, w, rowflows));
}

void announcerow(JobShare& share, std::int32_t q) {
    std::lock_guard<std::mutex> lock(share.consolelock);
    if (q > share.progressrow) {
        share.progressrow = q;
        if (share.terminal) cursortolineabove();
        std::printf("%4.2f percent of job done\n", (share.progressrow + 1) * 100.0 / share.graph.numagents);
        std::fflush(stdout);
    }
}

namespace {

void computerows(JobShare& share, int w) {
    const std::int32_t n = share.graph.numagents;
    std::vector<std::int32_t>& rowflows = share.workerflows[w];
    for (std::int32_t q = 0; q < n; ++q) {
        bool mine = false;
        {
            std::lock_guard<std::mutex> lock(share.rowlock);
            if (share.rowclaimed[q] == 0) {
                share.rowclaimed[q] = 1;
                mine = true;
            }
        }
        if (!mine) continue;
        announcerow(share, q);
        // The searches' logs may grow; once a worker could not get memory
        // for them, the job is not written and its rows need no computing.
        if (share.outofmemory.load(std::memory_order_relaxed)) continue;
        computerow(share, q, w, rowflows);
    }
}

}  // namespace

void workerthread(JobShare& share, int w) {
    // Wait until every worker of the job exists; a job whose workers could
    // not all be started is called off.
    if (!share.startgate.pass()) return;

    // Nothing the workers do is expected to need memory beyond their row
    // buffers and the searches' logs; whatever does and cannot get it stops
    // the worker, and the job is reported instead of written.
    try {
        computerows(share, w);
    } catch (const std::bad_alloc&) {
        share.outofmemory.store(true);
    }
}

}  // namespace ringflow
