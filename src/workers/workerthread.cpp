// The worker threads of a job.
//
// The workers walk the rows (source agents) of the network in order and
// claim each free row under `rowlock`; rows outside the job's range are
// claimed from the start. For a claimed row a worker rewrites the progress
// line, computes the flows from the row's agent to every partner at every K
// value with its own engine state (computerows, the one row loop of every
// worker), and stores them at the row's fixed places in the result store.
// A worker ends once it has passed the last row; job control writes the
// result file after it has joined them all.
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

void announcerow(JobShare& share, std::int32_t q) {
    std::lock_guard<std::mutex> lock(share.consolelock);
    if (q > share.progressrow) {
        share.progressrow = q;
        if (!share.printprogress) return;
        if (share.terminal) cursortolineabove();
        std::printf("%4.2f percent of job done\n", (share.progressrow + 1) * 100.0 / share.graph.numagents);
        std::fflush(stdout);
    }
}

namespace {

// The rows of the job's row claims, each claimed under `rowlock` and
// announced on the progress line as it is taken, and stored in the result
// store.
struct ClaimedRows {
    JobShare& share;
    std::int32_t nextfree = 0;

    bool nextrow(std::int32_t& q) {
        for (; nextfree < share.graph.numagents; ++nextfree) {
            {
                std::lock_guard<std::mutex> lock(share.rowlock);
                if (share.rowclaimed[nextfree] != 0) continue;
                share.rowclaimed[nextfree] = 1;
            }
            q = nextfree++;
            announcerow(share, q);
            return true;
        }
        return false;
    }
    void keeprow(std::int32_t q, const std::int32_t* rowflows, const std::int32_t* distance) {
        storerow(share.resultlines, q, rowflows, distance);
        share.rowstored[q].store(1, std::memory_order_release);
    }
};

}  // namespace

void workerthread(JobShare& share, int w) {
    // Wait until every worker of the job exists; a job whose workers could
    // not all be started is called off.
    if (share.startgate.pass()) {
        ClaimedRows rows{share};
        computerows(share, w, rows);
    }
    share.workersended.add(1);
}

}  // namespace ringflow
