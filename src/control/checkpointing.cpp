// The checkpoint of a running job, from job control's side: which
// checkpoint a job starts with, the saving of finished rows while its
// workers run, the stop that a signal asks for, and the jobs a resumed run
// keeps as the run before finished them.
//
// The main thread does the saving: while the workers run it looks every
// WATCHPAUSE for the end of the job or a stop, and every save interval it
// appends the rows stored since the last batch (those whose `rowinstore`
// mark is set) to the checkpoint. The workers never wait for it. A stop
// calls the job off, saves what is finished, says so, and gives the
// workers a moment to end the rows they are in; rows not finished by then
// are not kept anyway, and the process ends without them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "control/runrecord.h"
#include "control/runstate.h"
#include "control/sequencing.h"
#include "platform/platform.h"
#include "workers/checkpoint.h"

namespace ringflow {

namespace {

constexpr auto WATCHPAUSE = std::chrono::milliseconds(50);
constexpr auto SAVEINTERVAL = std::chrono::milliseconds(5000);
constexpr auto STOPGRACE = std::chrono::milliseconds(2000);

CheckpointHeader checkpointheader(const RunState& rs) {
    const JobRecord& job = rs.jobs[rs.currentjob];
    CheckpointHeader header;
    header.jobnumber = rs.currentjob + 1;
    header.averagemode = rs.averagemode != 0 ? 1 : 0;
    header.startagent = job.startagent;
    header.length = job.length;
    header.numagents = rs.share.graph.numagents;
    header.kvalues = rs.share.kvalues;
    header.networksize = job.matrixprint.size;
    header.networkhash = job.matrixprint.hash;
    if (const auto identity = fileidentity(job.inputfile)) header.networkfile = *identity;
    return header;
}

}  // namespace

// Tests shorten the interval through the test hook
// RINGFLOW_TEST_CHECKPOINT_MS, so that a kill can find batches in a short
// job; a run has no other use for it.
std::chrono::milliseconds checkpointinterval() {
    if (const char* hook = std::getenv("RINGFLOW_TEST_CHECKPOINT_MS")) {
        const long value = std::strtol(hook, nullptr, 10);
        if (value > 0) return std::chrono::milliseconds(value);
    }
    return SAVEINTERVAL;
}

void opencheckpoint(RunState& rs) {
    rs.checkpoint = CheckpointFile{};
    if (!rs.keepsrecord) return;
    const JobRecord& job = rs.jobs[rs.currentjob];
    const ResultFile& file = rs.resultfiles[job.resultfile];
    if (file.device) return;
    const std::string name = checkpointname(file.target);
    const CheckpointHeader header = checkpointheader(rs);
    if (rs.previous && rs.currentjob == rs.resumefrom) {
        const CheckpointTaken taken = takecheckpoint(rs.checkpoint, name, header, rs.share.resultlines);
        if (taken == CheckpointTaken::taken) {
            for (std::size_t q = 0; q < rs.checkpoint.saved.size(); ++q)
                if (rs.checkpoint.saved[q] != 0) rs.share.rowinstore[q].store(1);
            announceresume(rs.currentjob + 1, rs.checkpoint.rowssaved, job.length);
            return;
        }
        if (taken == CheckpointTaken::foreign) {
            // Told by the result file's name as the job list gives it.
            const std::string told = checkpointname(job.outputfile);
            const std::string aside = setasidecheckpoint(name);
            warnline("Warning: " + told + " is not a checkpoint of job " + std::to_string(rs.currentjob + 1) +
                     (aside.empty() ? "; it is removed" : "; it is set aside as " + told + ".set-aside") +
                     " and the job starts afresh.");
        }
    }
    startcheckpoint(rs.checkpoint, name, header);
}

void savefinishedrows(RunState& rs) {
    CheckpointFile& checkpoint = rs.checkpoint;
    if (checkpoint.name.empty() || checkpoint.broken) return;
    const JobRecord& job = rs.jobs[rs.currentjob];
    std::vector<std::int32_t> rows;
    for (std::int32_t q = job.startagent; q < job.startagent + job.length; ++q)
        if (checkpoint.saved[q] == 0 && rs.share.rowinstore[q].load(std::memory_order_acquire) != 0) rows.push_back(q);
    const bool made = checkpoint.held.isopen();
    if (rows.empty() || saverows(checkpoint, rs.share.resultlines, rows)) return;
    // A checkpoint that cannot be made beside the result file goes untold:
    // the result file is replaced through a file made there as well, so
    // the job's end reports the folder. One that the disk refused (a torn
    // batch, which a rerun drops) is told, and the job goes on without.
    checkpoint.held.close();
    if (!made) return;
    warnline("Warning: " + checkpointname(job.outputfile) + " cannot be written any further; job " +
             std::to_string(rs.currentjob + 1) + " goes on without saving its rows.");
}

bool watchworkers(RunState& rs) {
    const auto interval = checkpointinterval();
    auto lastsave = std::chrono::steady_clock::now();
    const auto workers = static_cast<std::int64_t>(rs.workers.size());
    WaitableValue& ended = rs.share.workersended;
    // Woken as each worker ends; a signal's flag, which no handler may
    // wake a thread for, is looked at every WATCHPAUSE.
    for (;;) {
        ended.waitfor(WATCHPAUSE, [&] { return ended.load() >= workers || stoprequested(); });
        if (stoprequested()) return false;
        if (ended.load() >= workers) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastsave >= interval) {
            savefinishedrows(rs);
            lastsave = std::chrono::steady_clock::now();
        }
    }
}

void stopjob(RunState& rs) {
    JobShare& share = rs.share;
    share.calledoff.store(true);
    savefinishedrows(rs);
    announcestop();
    const auto workers = static_cast<std::int32_t>(rs.workers.size());
    const auto giveup = std::chrono::steady_clock::now() + STOPGRACE;
    while (share.workersended.load() < workers) {
        if (std::chrono::steady_clock::now() > giveup) endprocessnow(STOPPEDSTATUS);
        std::this_thread::sleep_for(WATCHPAUSE);
    }
    for (std::thread& t : rs.workers) t.join();
    rs.workers.clear();
    rs.checkpoint.held.close();
    rs.stopped = true;
}

void keepdonejob(RunState& rs) {
    const JobRecord& job = rs.jobs[rs.currentjob];
    const ResultFile& file = rs.resultfiles[job.resultfile];
    announcekeptjob(rs.currentjob + 1, rs.numjobs, job.outputfile);
    // A checkpoint of this job that the run before had no time to remove.
    const std::string name = checkpointname(file.target);
    if (checkpointjob(name) == rs.currentjob + 1) removefile(name);
}

}  // namespace ringflow
