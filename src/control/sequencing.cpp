// Job sequencing.
//
// Jobs run strictly one after another in the order of the job list. The
// main thread loads each job, starts its workers and joins them; then
// it writes the job's result file and releases the job, so the next banner
// appears only after that file is closed. The run ends as soon as the last
// result file is closed.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "control/runstate.h"
#include "control/sequencing.h"
#include "network/network.h"
#include "platform/platform.h"
#include "workers/results.h"
#include "workers/workers.h"

namespace ringflow {

std::int32_t jobworkers(const RunState& rs) {
    return std::min(rs.numworkers, rs.jobs[rs.currentjob].length);
}

bool announcejob(RunState& rs) {
    const int jobnumber = rs.currentjob + 1;
    // The banner ends in an empty line, over which the progress line is
    // written: what the network is, and what the K list that the job reads
    // holds besides plain whole numbers, are told on standard error above
    // that line, once the job is announced.
    std::printf("\nCurrent job: %d out of %d\n", jobnumber, rs.numjobs);
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", rs.jobs[rs.currentjob].networkline.c_str());
    try {
        for (const std::string& warning : klistwarnings("klist.csv")) std::fprintf(stderr, "%s\n", warning.c_str());
    } catch (const std::bad_alloc&) {  // a K list line too long to hold
        std::printf("\nNot enough memory for job %d.\n", jobnumber);
        return false;
    }
    std::printf("\n");
    std::fflush(stdout);
    return true;
}

bool startworkers(RunState& rs) {
    const JobRecord& job = rs.jobs[rs.currentjob];
    JobShare& share = rs.share;
    for (std::int32_t q = job.startagent; q < job.startagent + job.length; ++q) share.rowclaimed[q] = 0;
    share.progressrow = 0;
    share.terminal = rs.ownconsole ? consoleisterminal() : rs.relayedterminal;
    startprogress(share, job.startagent, job.length);
    share.outofmemory.store(false);
    share.startgate.close();
    const std::int32_t workers = jobworkers(rs);
    rs.workers = startthreads(workers, [&share](int w) { workerthread(share, w); });
    if (static_cast<std::int32_t>(rs.workers.size()) < workers) {
        share.startgate.open(-1);
        for (std::thread& t : rs.workers) t.join();
        rs.workers.clear();
        std::printf("Worker threads for job %d could not be started.\n", rs.currentjob + 1);
        return false;
    }
    share.startgate.open(1);
    return true;
}

bool startjob(RunState& rs) {
    return announcejob(rs) && loadjob(rs) && startworkers(rs);
}

bool finishjob(RunState& rs, bool outofmemory) {
    const JobRecord& job = rs.jobs[rs.currentjob];
    const int jobnumber = rs.currentjob + 1;
    for (std::thread& t : rs.workers) t.join();
    rs.workers.clear();
    if (outofmemory || rs.share.outofmemory.load()) {
        std::printf("Not enough memory for job %d.\n", jobnumber);
        return false;
    }
    ResultFile& file = rs.resultfiles[job.resultfile];
    // Compressing is bound by the processors rather than the disk: it takes
    // every worker thread the run has.
    const int writethreads =
        file.compression == Compression::none ? std::min(rs.numworkers, filethreads()) : rs.numworkers;
    if (!writeresults(file, jobnumber, rs.share.resultlines, rs.share.kvalues, job.startagent, job.length,
                      writethreads))
        return false;
    closeprogress(rs.share, jobnumber, job.outputfile);
    return true;
}

int runjoblist(RunState& rs, const std::function<bool()>& runjob) {
    for (rs.currentjob = 0; rs.currentjob < rs.numjobs; ++rs.currentjob) {
        rs.share.progress.jobstart = ProgressClock::now();
        if (!runjob()) rs.failed = true;
        // The last job's tables are released with the run state.
        if (rs.currentjob + 1 < rs.numjobs) freejob(rs);
    }
    std::fflush(stdout);
    return rs.failed ? 1 : 0;
}

int runjobs(RunState& rs) {
    rs.jobnetwork = jobnetworks(rs);
    return runjoblist(rs, [&rs] { return startjob(rs) && finishjob(rs, false); });
}

}  // namespace ringflow
