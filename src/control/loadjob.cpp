// Loading a job when it starts, and its release.
//
// The network file is read anew, through the same reading as its check, and
// must hold the very bytes that the check read: a file rewritten since is
// reported and the job skipped, whatever it holds now (its fingerprint,
// taken in both readings, tells). klist.csv is read anew too, so each job
// uses the K values that the file holds when the job starts. All of a job's memory is allocated here, before its workers
// start, and released by freejob; a job that cannot get it is reported and
// skipped.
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

bool readjobinputs(RunState& rs, MatrixLinks& links) {
    const JobRecord& job = rs.jobs[rs.currentjob];
    // The file must hold the bytes that validation checked: the range, and a
    // length of -1 resolved against its agent count, belong to those.
    const std::int32_t n = readnetwork(job.inputfile, links, rs.numworkers);
    if (n < 0 || links.fingerprint != job.matrixprint || job.startagent + static_cast<std::int64_t>(job.length) > n) {
        std::printf("Input filename %s for job %d has changed since it was checked.\n", job.inputfile.c_str(),
                    rs.currentjob + 1);
        return false;
    }
    if (!readklist("klist.csv", rs.share.kvalues)) {
        std::printf("klist.csv does not exist.\n");
        return false;
    }
    return true;
}

void buildjob(RunState& rs, MatrixLinks&& links, bool withstore) {
    JobShare& share = rs.share;
    buildtables(links, share.tables, jobworkers(rs));
    AgentLabels labels = std::move(links.labels);
    links = MatrixLinks{};  // the tables hold the links from here on
    const std::int32_t n = share.tables.network.numagents;
    const auto numks = static_cast<std::int32_t>(share.kvalues.size());
    findclusters(share.tables);
    if (withstore) {
        allocatestore(share.resultlines, n, numks, rs.averagemode);
        share.resultlines.clusterid.resize(static_cast<std::size_t>(n));
        share.resultlines.clustersize.resize(static_cast<std::size_t>(n));
        for (std::int32_t a = 0; a < n; ++a) {
            share.resultlines.clusterid[a] = share.tables.agenttable[0].agents[a].clusterid;
            share.resultlines.clustersize[a] = share.tables.agenttable[0].agents[a].clustersize;
        }
        share.rowclaimed.assign(static_cast<std::size_t>(n), 1);
        storelabels(share.resultlines, labels);
    }
    // The fast engine computes the rows whenever it can be prepared; the
    // reference search needs its capacities and thresholds otherwise.
    if (rs.engine == FlowEngine::fast) preparefast(share.fast, share.tables, share.kvalues);
    if (!share.fast.enabled) preparereference(share.tables);
    const auto workers = static_cast<std::size_t>(jobworkers(rs));
    share.workerflows.assign(workers, std::vector<std::int32_t>(static_cast<std::size_t>(numks) *
                                                                static_cast<std::size_t>(n)));
    share.workerdistances.assign(workers, std::vector<std::int32_t>(static_cast<std::size_t>(n)));
}

bool loadjob(RunState& rs) {
    bool loaded = false;
    try {
        MatrixLinks links;
        if (readjobinputs(rs, links)) {
            buildjob(rs, std::move(links), true);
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
    share.tables = NetworkTables{};
    share.kvalues = std::vector<std::int32_t>{};
    share.fast = FastTables{};
    share.resultlines = ResultStore{};
    share.rowclaimed = std::vector<std::int32_t>{};
    share.workerflows = std::vector<std::vector<std::int32_t>>{};
    share.workerdistances = std::vector<std::vector<std::int32_t>>{};
}

}  // namespace ringflow
