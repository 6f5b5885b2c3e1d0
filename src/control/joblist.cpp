// The job list and its validation.
//
// joblist.csv: line 1 the number of jobs, line 2 the mode (0 bilateral, any
// other number average), then one line per job: matrix file, result file,
// first agent, number of agents (-1: up to the last agent). Jobs are checked
// one after another and each job's result file is created with its header
// line; the first fault ends the validation with its message.
//
// No input is ever destroyed: the matrix file names of all job lines are
// read before any result file is created, and a result file that is the same
// file as joblist.csv, klist.csv or any job's matrix file (by identity, not
// spelling) is refused instead of opened.
//
// Two runs never work on one job list: joblist.csv is locked before anything
// else is done, and held to the end of the run; a run that finds it locked
// stops at once. A result file is locked from its creation on, so that a run
// in another folder that names it stops its validation there, before it has
// emptied it.
//
// Memory may run short on a huge line or matrix file; that is reported for
// the job it stops, not taken for the end of a file.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "control/joblist.h"
#include "control/runstate.h"
#include "network/network.h"
#include "network/textfields.h"
#include "platform/platform.h"
#include "workers/results.h"

namespace ringflow {

namespace {

// The first `count` fields of a line (fewer when the line has fewer).
std::vector<std::string_view> firstfields(std::string_view line, std::size_t count) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    std::string_view field;
    while (fields.size() < count && nextfield(line, pos, field)) fields.push_back(field);
    return fields;
}

// The result file that an earlier job of this run already holds under the
// identity of `name`, or -1.
std::int32_t heldresultfile(const RunState& rs, const std::string& name) {
    const auto identity = fileidentity(name);
    if (!identity) return -1;
    for (std::size_t f = 0; f < rs.resultfiles.size(); ++f)
        if (fileidentity(rs.resultfiles[f].held) == identity) return static_cast<std::int32_t>(f);
    return -1;
}

// The validation; `memoryjob` names the job being looked at (0 before the
// first), for a memory failure.
int validate(RunState& rs, std::int32_t& memoryjob) {
    // A joblist.csv that cannot be opened is not locked; the checks below
    // report it.
    if (holdinput("joblist.csv", rs.joblistlock) == HoldOutcome::inuse) {
        std::printf("joblist.csv is in use by another run.\n");
        return 1;
    }
    if (!canreadfile("klist.csv")) {
        std::printf("klist.csv does not exist.\n");
        return 1;
    }
    if (!canreadfile("joblist.csv")) {
        std::printf("joblist.csv does not exist.\n");
        return 1;
    }
    std::ifstream in;
    openinput(in, "joblist.csv");
    std::string line;
    std::int32_t numjobs = 0;
    if (readline(in, line)) {
        auto fields = firstfields(line, 1);
        if (!fields.empty()) numjobs = readinteger(fields[0]);
    }
    std::printf("Number of jobs: %d\n", numjobs);
    if (numjobs < 1) {
        std::printf("invalid number of jobs\n");
        return 1;
    }
    if (numjobs > MAXJOBS) {
        std::printf("too many jobs (max. number is %d)\n", MAXJOBS);
        return 1;
    }
    rs.numjobs = numjobs;
    rs.jobs.assign(static_cast<std::size_t>(numjobs), JobRecord{});

    rs.averagemode = 0;  // a missing mode line, or one without a field: bilateral
    if (readline(in, line)) {
        auto fields = firstfields(line, 1);
        if (!fields.empty()) rs.averagemode = readinteger(fields[0]);
    }
    std::printf(rs.averagemode == 0 ? "Bilateral flow is being calculated.\n"
                                    : "Average flow is being calculated.\n");

    // Every job line, read ahead so that no result file can be created over
    // the matrix file of a later job.
    std::vector<std::string> joblines;
    while (joblines.size() < static_cast<std::size_t>(numjobs)) {
        memoryjob = static_cast<std::int32_t>(joblines.size()) + 1;
        if (!readline(in, line)) break;
        joblines.push_back(line);
    }
    in.close();
    std::set<FileIdentity> inputs;
    std::vector<std::string> inputnames = {"joblist.csv", "klist.csv"};
    for (const std::string& jobline : joblines) {
        auto fields = firstfields(jobline, 1);
        if (!fields.empty()) inputnames.emplace_back(fields[0]);
    }
    for (const std::string& name : inputnames)
        if (auto identity = fileidentity(name)) inputs.insert(*identity);

    for (std::int32_t i = 1; i <= numjobs; ++i) {
        memoryjob = i;
        JobRecord& job = rs.jobs[i - 1];
        std::vector<std::string_view> fields;
        if (static_cast<std::size_t>(i) <= joblines.size()) fields = firstfields(joblines[i - 1], 4);
        if (fields.empty()) {
            std::printf("Job %d does not exist in joblist.csv\n", i);
            return 1;
        }
        job.inputfile = std::string(fields[0]);
        if (fields.size() < 2) {
            std::printf("Job %d has no output file listed in row %d of joblist.csv\n", i, i);
            return 1;
        }
        job.outputfile = std::string(fields[1]);
        if (fields.size() < 3) {
            std::printf("Job %d doesn't know where to start ...\n", i);
            return 1;
        }
        job.startagent = readinteger(fields[2]);
        if (fields.size() < 4) {
            std::printf("Job %d doesn't know where to end ...\n", i);
            return 1;
        }
        job.length = readinteger(fields[3]);
        if (!canreadfile(job.inputfile)) {
            std::printf("Input filename %s for job %d does not exist.\n", job.inputfile.c_str(), i);
            return 1;
        }
        // The network file is read on as many threads as the jobs get workers.
        const std::int32_t n = checknetwork(job.inputfile, &job.matrixprint, rs.numworkers);
        if (n < 0) {
            std::printf("Job %d has input file with incorrect format (%s required)\n", i,
                        isedgelistname(job.inputfile) ? "edge list" : "square matrix");
            return 1;
        }
        const auto outputidentity = fileidentity(job.outputfile);
        if (outputidentity && inputs.count(*outputidentity) > 0) {
            std::printf("Output filename %s for job %d would overwrite an input file.\n", job.outputfile.c_str(), i);
            return 1;
        }
        // A file that an earlier job holds is emptied again; any other is
        // created, or emptied once it is locked.
        job.resultfile = heldresultfile(rs, job.outputfile);
        ResultFileStart start = ResultFileStart::created;
        if (job.resultfile >= 0) {
            if (!writeheader(rs.resultfiles[job.resultfile], rs.averagemode)) start = ResultFileStart::unwritable;
        } else {
            ResultFile file;
            start = createresultfile(job.outputfile, rs.averagemode, file);
            if (start == ResultFileStart::created) {
                job.resultfile = static_cast<std::int32_t>(rs.resultfiles.size());
                rs.resultfiles.push_back(std::move(file));
            }
        }
        if (start == ResultFileStart::inuse) {
            std::printf("Output filename %s for job %d is in use by another run.\n", job.outputfile.c_str(), i);
            return 1;
        }
        if (start == ResultFileStart::unwritable) {
            std::printf("Output filename %s for job %d cannot be written.\n", job.outputfile.c_str(), i);
            return 1;
        }
        if (job.startagent < 0) {
            std::printf("Job %d has to start with 0 or a positive agent ID ...\n", i);
            return 1;
        }
        if (job.startagent >= n) {
            std::printf("Job %d has to start with agent ID less than %d ...\n", i, n);
            return 1;
        }
        if (job.length == -1) job.length = n - job.startagent;
        if (job.length < 1) {
            std::printf("Job %d has to have at least length 1 ...\n", i);
            return 1;
        }
        if (static_cast<std::int64_t>(job.startagent) + job.length > n) {
            std::printf("Job %d's length exceeds size of network (%d)...\n", i, n);
            return 1;
        }
        std::printf("Definition of job %d is OK!\n", i);
    }
    return 0;
}

}  // namespace

int readjoblist(RunState& rs) {
    std::int32_t memoryjob = 0;
    int result = 1;
    try {
        result = validate(rs, memoryjob);
    } catch (const std::bad_alloc&) {
        if (memoryjob > 0) std::printf("Not enough memory for job %d.\n", memoryjob);
        else std::printf("Not enough memory to read joblist.csv.\n");
    }
    std::fflush(stdout);
    return result;
}

}  // namespace ringflow
