// Job sequencing.
//
// Jobs run strictly one after another in the order of the job list. The
// main thread starts each job's twelve workers and joins them; the last
// worker to count itself down writes the job's result file and advances to
// the next job, so the next banner appears only after that file is closed.
// The run ends as soon as the last result file is closed.
#include <cstdio>
#include <new>
#include <exception>

#include "control/runstate.h"
#include "control/sequencing.h"
#include "measures/measures.h"
#include "network/network.h"
#include "workers/workers.h"

namespace ringflow {

bool startjob(RunState& rs) {
    const JobRecord& job = rs.jobs[rs.currentjob];
    const int jobnumber = rs.currentjob + 1;
    // What the K list holds that is not a plain list of whole numbers is
    // told before the job's banner: the progress line is written over the
    // line above the cursor, which must be the banner's empty line.
    const std::vector<std::string> warnings = klistwarnings("klist.csv");
    if (!warnings.empty()) {
        std::fflush(stdout);
        for (const std::string& warning : warnings) std::fprintf(stderr, "%s\n", warning.c_str());
    }
    std::printf("\nCurrent job: %d out of %d\n\n", jobnumber, rs.numjobs);
    std::fflush(stdout);
    try {
        if (loadnetwork(rs, job.inputfile) != 0) return false;
        const std::int32_t n = rs.tables.network.numagents;
        if (job.startagent + static_cast<std::int64_t>(job.length) > n) {
            std::printf("Input filename %s for job %d has changed since it was checked.\n",
                        job.inputfile.c_str(), jobnumber);
            return false;
        }
        rs.numclusters = findclusters(rs.tables);
        rs.resultlines.clusterid.resize(static_cast<std::size_t>(n));
        rs.resultlines.clustersize.resize(static_cast<std::size_t>(n));
        for (std::int32_t a = 0; a < n; ++a) {
            rs.resultlines.clusterid[a] = rs.tables.agenttable[0].agents[a].clusterid;
            rs.resultlines.clustersize[a] = rs.tables.agenttable[0].agents[a].clustersize;
        }
        if (rs.engine == FlowEngine::fast) preparefast(rs.fast, rs.tables, rs.kvalues);
        rs.workerflows.assign(NUMWORKERS, std::vector<std::int32_t>(static_cast<std::size_t>(rs.numks) *
                                                                    static_cast<std::size_t>(n)));
        rs.workerdistances.assign(NUMWORKERS, std::vector<std::int32_t>(static_cast<std::size_t>(n)));
    } catch (const std::bad_alloc&) {
        std::printf("Not enough memory for job %d.\n", jobnumber);
        freenetwork(rs);
        return false;
    }
    rs.rowclaimed.assign(rs.rowclaimed.size(), 1);
    for (std::int32_t q = job.startagent; q < job.startagent + job.length; ++q) rs.rowclaimed[q] = 0;
    rs.runningworkers = NUMWORKERS;
    rs.progressrow = 0;
    rs.outofmemory.store(false);
    rs.startgate.store(0);
    rs.workers.clear();
    try {
        rs.workers.reserve(NUMWORKERS);
        for (int w = 0; w < NUMWORKERS; ++w) rs.workers.emplace_back(workerthread, std::ref(rs), w);
    } catch (const std::exception&) {  // std::system_error, or no memory for the thread
        rs.startgate.store(-1);
        rs.startgate.notify_all();
        for (std::thread& t : rs.workers) t.join();
        rs.workers.clear();
        std::printf("Worker threads for job %d could not be started.\n", jobnumber);
        return false;
    }
    rs.startgate.store(1);
    rs.startgate.notify_all();
    return true;
}

void finishworker(RunState& rs) {
    std::lock_guard<std::mutex> lock(rs.finishlock);
    if (--rs.runningworkers == 0) {
        if (rs.outofmemory.load()) {
            std::printf("Not enough memory for job %d.\n", rs.currentjob + 1);
            rs.failed = true;
        } else if (!writeresults(rs)) {
            rs.failed = true;
        }
        ++rs.currentjob;
    }
}

int runjobs(RunState& rs) {
    rs.currentjob = 0;
    while (rs.currentjob < rs.numjobs) {
        if (startjob(rs)) {
            for (std::thread& t : rs.workers) t.join();
            rs.workers.clear();
        } else {
            rs.failed = true;
            ++rs.currentjob;
        }
        // The last job's tables are released with the run state.
        if (rs.currentjob < rs.numjobs) freenetwork(rs);
    }
    std::fflush(stdout);
    return rs.failed ? 1 : 0;
}

}  // namespace ringflow
