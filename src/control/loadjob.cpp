// Loading a job when it starts, and its release.
//
// The network file is read anew, through the same reading as its check, and
// must hold the very bytes that the check read: a file rewritten since is
// reported and the job skipped, whatever it holds now (its fingerprint,
// taken in both readings, tells). klist.csv is read anew too, so each job
// uses the K values that the file holds when the job starts. Once no later
// job reads the matrix file, its shared lock goes. All of a job's memory is allocated
// here, before its workers
// start, and released by freejob; a job that cannot get it is reported and
// skipped.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <utility>

#include "control/runstate.h"
#include "control/sequencing.h"
#include "measures/fastflow.h"
#include "measures/measures.h"
#include "network/network.h"
#include "workers/results.h"

namespace ringflow {

namespace {

// The shared lock on the current job's matrix file goes once no later job
// reads the file.
void releasematrixlock(RunState& rs) {
    const std::int32_t lock = rs.jobs[rs.currentjob].matrixlock;
    if (lock < 0) return;
    for (std::int32_t later = rs.currentjob + 1; later < rs.numjobs; ++later)
        if (rs.jobs[later].matrixlock == lock) return;
    rs.matrixlocks[lock].close();
}

}  // namespace

bool readjobinputs(RunState& rs, Graph& graph) {
    const JobRecord& job = rs.jobs[rs.currentjob];
    // The file must hold the bytes that validation checked: the range, and a
    // length of -1 resolved against its agent count, belong to those.
    FileFingerprint fingerprint;
    const std::int32_t n = readnetwork(job.inputfile, graph, rs.share.labels, fingerprint, rs.numworkers);
    if (n < 0 || fingerprint != job.matrixprint || job.startagent + static_cast<std::int64_t>(job.length) > n) {
        std::printf("Input filename %s for job %d has changed since it was checked.\n", job.inputfile.c_str(),
                    rs.currentjob + 1);
        return false;
    }
    if (!readklist("klist.csv", rs.share.kvalues)) {
        reportunreadable("klist.csv");
        return false;
    }
    releasematrixlock(rs);
    return true;
}

void buildjob(RunState& rs, Graph&& graph, bool withstore, const TreeExchange* exchange) {
    JobShare& share = rs.share;
    share.graph = std::move(graph);
    const std::int32_t n = share.graph.numagents;
    const auto numks = static_cast<std::int32_t>(share.kvalues.size());
    share.clusters = findclusters(share.graph);
    share.averagemode = rs.averagemode != 0;
    if (withstore) {
        allocatestore(share.resultlines, n, numks, rs.averagemode);
        share.resultlines.clusters = &share.clusters;
        share.rowclaimed.assign(static_cast<std::size_t>(n), 1);
        share.rowinstore = std::vector<std::atomic<std::uint8_t>>(static_cast<std::size_t>(n));
        storelabels(share.resultlines, share.labels);
        share.labels = AgentLabels{};
    }
    // The fast engine computes the rows whenever it can be prepared, else
    // the reference search.
    if (rs.engine == FlowEngine::fast) {
        KeptTree* kept = kepttree(rs);
        const std::int32_t keptbuilds = kept != nullptr ? kept->builds : 0;
        preparefast(share.fast, share.graph, share.clusters, share.kvalues, jobworkers(rs), false,
                    rs.jobs[rs.currentjob].startagent, rs.jobs[rs.currentjob].length, TreePlan{exchange, kept});
        const bool built = std::any_of(share.fast.clustertree.begin(), share.fast.clustertree.end(),
                                       [](std::uint8_t c) { return c != 0; });
        rs.treebuilds += kept != nullptr ? kept->builds - keptbuilds : (built ? 1 : 0);
    }
    if (!share.fast.enabled) share.reference = preparereference(share.graph, jobworkers(rs));
    const auto workers = static_cast<std::size_t>(jobworkers(rs));
    // The fast engine's average rows are counted on its own state: they need
    // no row of flows over the network.
    const bool countedrows = share.fast.enabled && share.averagemode;
    share.workerflows.assign(workers, std::vector<std::int32_t>(countedrows ? 0 : static_cast<std::size_t>(numks) *
                                                                                   static_cast<std::size_t>(n)));
    // The fast engine's distances are stored from where it leaves them;
    // the reference search's are gathered from its agent records.
    if (!share.fast.enabled)
        share.workerdistances.assign(workers, std::vector<std::int32_t>(static_cast<std::size_t>(n)));
}

bool loadjob(RunState& rs) {
    bool loaded = false;
    try {
        Graph graph;
        if (readjobinputs(rs, graph)) {
            buildjob(rs, std::move(graph), true);
            loaded = true;
        }
    } catch (const std::bad_alloc&) {
        std::printf("Not enough memory for job %d.\n", rs.currentjob + 1);
    }
    if (!loaded) freejob(rs);
    return loaded;
}

void freejob(RunState& rs) {
    JobShare& share = rs.share;
    share.graph = Graph{};
    share.labels = AgentLabels{};
    share.clusters = Clusters{};
    share.reference = std::vector<ReferenceWorker>{};
    share.kvalues = std::vector<std::int32_t>{};
    share.fast = FastTables{};
    share.resultlines = ResultStore{};
    share.rowclaimed = std::vector<std::int32_t>{};
    share.rowinstore = std::vector<std::atomic<std::uint8_t>>{};
    share.workerflows = std::vector<std::vector<std::int32_t>>{};
    share.workerdistances = std::vector<std::vector<std::int32_t>>{};
    releasekepttrees(rs);
}

}  // namespace ringflow
