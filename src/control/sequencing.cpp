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

#include "control/runrecord.h"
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
    // Rows that a checkpoint supplied are not computed again.
    for (std::int32_t q = job.startagent; q < job.startagent + job.length; ++q)
        share.rowclaimed[q] = share.rowinstore[q].load() != 0 ? 1 : 0;
    share.progressrow = 0;
    share.calledoff.store(false);
    share.workersended.store(0);
    share.terminal = rs.ownconsole ? consoleisterminal() : rs.relayedterminal;
    // Rows done count from the rows that a checkpoint supplied.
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
        if (rs.stopped) break;
        // The last job's tables are released with the run state.
        if (rs.currentjob + 1 < rs.numjobs) freejob(rs);
    }
    std::fflush(stdout);
    if (rs.stopped) return STOPPEDSTATUS;
    // The whole run has ended: nothing is left to resume.
    setinterruptmode(InterruptMode::endatonce);
    removerunrecord(rs);
    return rs.failed ? 1 : 0;
}

namespace {

// One job of a single process: computed with its checkpoint, or, when the
// run before finished it, kept.
bool runonejob(RunState& rs) {
    if (rs.currentjob < rs.resumefrom) {
        keepdonejob(rs);
        return true;
    }
    if (!announcejob(rs) || !loadjob(rs)) return false;
    opencheckpoint(rs);
    if (!startworkers(rs)) {
        removecheckpoint(rs.checkpoint);
        return false;
    }
    if (rs.keepsrecord) setinterruptmode(InterruptMode::saverows);
    if (!watchworkers(rs)) {
        stopjob(rs);
        return false;
    }
    // The rows since the last batch are not saved now: a job shorter than
    // the save interval would pay for a whole copy of its rows, and a stop
    // or kill while the result file is written loses less than a batch.
    if (rs.keepsrecord) setinterruptmode(InterruptMode::resumable);
    // A signal that came after the watch ended and before the line above.
    if (stoprequested()) {
        stopjob(rs);
        return false;
    }
    const bool written = finishjob(rs, false);
    if (written) recordjobdone(rs);
    removecheckpoint(rs.checkpoint);
    return written;
}

}  // namespace

int runjobs(RunState& rs) {
    rs.jobnetwork = jobnetworks(rs);
    if (startrunrecord(rs)) setinterruptmode(InterruptMode::resumable);
    return runjoblist(rs, [&rs] { return runonejob(rs); });
}

}  // namespace ringflow
