// The run record `.ringflow-run`: what a run that may be stopped or killed
// leaves in its folder, so that a rerun of the same job list resumes it.
//
// It names the fingerprints of joblist.csv and klist.csv, and for each job
// its state: done (with its network file's fingerprint and the identity,
// size and fingerprint of its result file as the job left it) or not done.
// It is written after validation, replaced in one step as each job ends,
// and removed when the whole run ends. A rerun that finds a record whose
// list fingerprints match takes the jobs done at its start as done, as
// long as their network files and result files are as the record says;
// the first job that is not becomes the job the rerun resumes at, and its
// checkpoint (checkpoint.h) supplies the rows it had finished. A rerun that
// finds no record, or one of another job list, runs as any run does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network/network.h"
#include "platform/platform.h"

namespace ringflow {

struct RunState;

inline constexpr const char* RUNRECORDNAME = ".ringflow-run";

// What tells a result file as a finished job left it: its identity (a new
// file each time it is replaced), its size and the CRC-32 of its last
// mebibyte.
struct ResultFileState {
    FileIdentity identity;
    std::int64_t size = -1;
    std::uint32_t tailcrc = 0;
    bool operator==(const ResultFileState&) const = default;
};

// The state of the regular file a name leads to; nothing when there is none.
std::optional<ResultFileState> resultfilestate(const std::string& name);

struct RecordedJob {
    bool done = false;
    FileFingerprint network;  // done jobs: of their network file's bytes
    ResultFileState file;     // done jobs: their result file as it is now
};

struct RunRecord {
    FileFingerprint joblist, klist;  // size and CRC-32 of each file's bytes
    std::vector<RecordedJob> jobs;
};

// Size and CRC-32 of a control file's bytes (size -1 when unreadable).
FileFingerprint controlfileprint(const std::string& name);

// Looks for the record of the run before in the current folder once the
// job count is known: with one that matches, `previous` holds it and
// `resumefrom` counts the jobs it has done at its start; with one that
// does not, a one-line warning says that every job runs afresh.
void findrunrecord(RunState& rs);

// Starts this run's record after validation: the jobs before `resumefrom`
// done as the run before left them, every other job not done. False (after
// a one-line warning) when it cannot be written: the run then keeps no
// record and no checkpoints.
bool startrunrecord(RunState& rs);

// Records job `currentjob` as done, its result file as it now is (and so
// every earlier job that shares the file).
void recordjobdone(RunState& rs);

// Removes the record: the whole run has ended.
void removerunrecord(RunState& rs);

}  // namespace ringflow
