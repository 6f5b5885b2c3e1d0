// The worker threads of a job.
//
// The workers walk the rows (source agents) of the network in order and
// claim the free rows under `rowlock`, a batch of consecutive free rows at
// a time, whose rings the fast engine then finds in one search; rows
// outside the job's range are claimed from the start. For each row it
// takes from its batch a worker rewrites the progress line (on a terminal
// also as the row is stored: progress.cpp), computes the flows from the
// row's agent to every partner at every K value with its own engine state
// (computerows, the one row loop of every worker), and stores them at the
// row's fixed places in the result store.
// A worker ends once it has passed the last row; job control writes the
// result file after it has joined them all.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>

#include "measures/fastflow.h"
#include "measures/measures.h"
#include "platform/platform.h"
#include "workers/workers.h"

namespace ringflow {

const std::int32_t* computeflows(JobShare& share, std::int32_t q, int w, std::vector<std::int32_t>& rowflows) {
    if (share.fast.enabled) {
        FastWorker& fw = share.fast.workers[w];
        if (share.averagemode) fastcounts(share.fast, share.kvalues, q, w, fw.rowcounts.data());
        else fastrow(share.fast, share.kvalues, q, w, rowflows.data());
        return fw.rings.distance.data();
    }
    ReferenceWorker& rw = share.reference[w];
    referencerow(share.graph, rw, share.kvalues, q, rowflows.data());
    std::vector<std::int32_t>& distance = share.workerdistances[w];
    for (std::int32_t l = 0; l < share.graph.numagents; ++l) distance[l] = rw.agents[l].distance;
    return distance.data();
}

static_assert(NUMFLOWS == COUNTEDFLOWS, "the lines count the flows that the engine counts one by one");

std::vector<AverageLine> rowlines(const JobShare& share, std::int32_t q, int w, const std::int32_t* rowflows,
                                  const std::int32_t* distance) {
    const auto numks = static_cast<std::int32_t>(share.kvalues.size());
    if (!share.fast.enabled || !share.averagemode)
        return averagelines(share.graph.numagents, numks, q, rowflows, distance);
    // The distances of q's cluster, ring by ring; no other agent is reached.
    const FastWorker& fw = share.fast.workers[w];
    const std::vector<std::int32_t>& levelstart = fw.rings.levelstart;
    std::int64_t distsum = 0;
    for (std::size_t d = 1; d + 1 < levelstart.size(); ++d)
        distsum += static_cast<std::int64_t>(d) * (levelstart[d + 1] - levelstart[d]);
    std::vector<AverageLine> lines(static_cast<std::size_t>(numks));
    for (std::int32_t r = 0; r < numks; ++r) {
        const SourceCounts& counts = fw.rowcounts[r];
        lines[r].distsum = distsum;
        lines[r].flowsum = counts.flowsum;
        lines[r].posflow = counts.posflow;
        std::copy(std::begin(counts.numflows), std::end(counts.numflows), lines[r].numflows);
    }
    return lines;
}

void planrows(JobShare& share, int w, const std::int32_t* rows, std::int32_t count) {
    if (share.fast.enabled) planfastrows(share.fast, w, rows, count);
}

std::int32_t rowbatchsize(std::int64_t remaining, std::int64_t workers) {
    const std::int64_t share = remaining / (2 * std::max<std::int64_t>(workers, 1));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(share, 1, MANYSOURCES));
}

void announcerow(JobShare& share, std::int32_t q) {
    // The rows of a stopped job are passed over, not computed: they would
    // show the job near its end.
    if (share.calledoff.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(share.consolelock);
    if (q > share.progressrow) {
        share.progressrow = q;
        if (!share.printprogress) return;
        if (share.terminal) {
            showprogress(share, false);
            return;
        }
        std::printf("%4.2f percent of job done\n", (share.progressrow + 1) * 100.0 / share.graph.numagents);
        std::fflush(stdout);
    }
}

namespace {

// The rows of the job's row claims, claimed a batch at a time under
// `rowlock`, each announced on the progress line as it is taken, and stored
// in the result store. The batch shrinks with the free rows that are left
// (counted up to the last free row, found once). The time from a row's
// taking to its store is its cost, from which the terminal's line
// estimates the time left.
struct ClaimedRows {
    JobShare& share;
    int w;
    std::int32_t nextfree = 0;
    std::int32_t endfree = -1;  // one past the last free row, once found
    std::vector<std::int32_t> batch;
    std::size_t taken = 0;
    ProgressClock::time_point claimed;

    void claimbatch() {
        batch.clear();
        taken = 0;
        std::lock_guard<std::mutex> lock(share.rowlock);
        if (endfree < 0) {
            endfree = share.graph.numagents;
            while (endfree > nextfree && share.rowclaimed[endfree - 1] != 0) --endfree;
        }
        const std::size_t size = static_cast<std::size_t>(
            rowbatchsize(endfree - nextfree, static_cast<std::int64_t>(share.workerflows.size())));
        for (; nextfree < endfree && batch.size() < size; ++nextfree) {
            if (share.rowclaimed[nextfree] != 0) continue;
            share.rowclaimed[nextfree] = 1;
            batch.push_back(nextfree);
        }
    }

    bool nextrow(std::int32_t& q) {
        if (taken == batch.size()) {
            claimbatch();
            if (batch.empty()) return false;
            planrows(share, w, batch.data(), static_cast<std::int32_t>(batch.size()));
        }
        q = batch[taken++];
        claimed = ProgressClock::now();
        announcerow(share, q);
        return true;
    }
    void keeprow(std::int32_t q, const std::int32_t* rowflows, const std::int32_t* distance) {
        if (share.averagemode) storeaverages(share.resultlines, q, rowlines(share, q, w, rowflows, distance).data());
        else storerow(share.resultlines, q, rowflows, distance);
        share.rowinstore[q].store(1, std::memory_order_release);
        rowstored(share, q, std::chrono::duration<double>(ProgressClock::now() - claimed).count());
    }
};

}  // namespace

void workerthread(JobShare& share, int w) {
    // Wait until every worker of the job exists; a job whose workers could
    // not all be started is called off.
    if (share.startgate.pass()) {
        ClaimedRows rows{share, w, 0, -1, {}, 0, {}};
        computerows(share, w, rows);
    }
    share.workersended.add(1);
}

}  // namespace ringflow
