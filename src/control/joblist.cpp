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
//
// What validation accepts but may not be what the user meant is told on
// standard error, leaving standard output as it is: number fields that are
// not whole numbers, a result file name with a space at either end, matrix
// entries other than 0 and 1 (once per matrix file), and lone carriage
// returns. A file that cannot be read is told apart from one that is not
// there, with the system's reason.
#include <algorithm>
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
#include "control/runrecord.h"
#include "control/runstate.h"
#include "measures/measures.h"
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

// A line on standard error, after what standard output holds so far.
void warn(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text.c_str());
}

// The warnings of a job line: its start and length fields when they are not
// whole numbers, and a result file name with white space at either end.
void warnjobline(std::int32_t i, const std::vector<std::string_view>& fields) {
    const std::string where = "Warning: joblist.csv, line " + std::to_string(i + 2);
    if (fields.size() >= 2) {
        const std::string_view name = fields[1];
        if (name.find_first_of(" \t") == 0 || name.find_last_of(" \t") == name.size() - 1)
            warn(where + ": the result file name " + quoted(name) +
                 " begins or ends with white space, which is part of the name.");
    }
    for (std::size_t f = 2; f < fields.size() && f < 4; ++f) {
        const std::string warning = numberwarning(fields[f]);
        if (!warning.empty()) warn(where + ", field " + std::to_string(f + 1) + ": " + warning);
    }
}

// Memory ran short while job `job` was being looked at.
struct ShortOfMemory {
    std::int32_t job;
};

// Runs one step of the validation of job `job`, a shortage of memory in it
// passed on as that job's.
template <class Step>
auto forjob(std::int32_t job, Step step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        throw ShortOfMemory{job};
    }
}

// Locks joblist.csv and tells that both input lists are there.
bool holdlists(RunState& rs) {
    // A joblist.csv that cannot be opened is not locked; the checks below
    // report it.
    if (holdinput("joblist.csv", rs.joblistlock) == HoldOutcome::inuse) {
        std::printf("joblist.csv is in use by another run.\n");
        return false;
    }
    if (!canreadfile("klist.csv")) {
        reportunreadable("klist.csv");
        if (!canreadfile("joblist.csv") && unreadablereason("joblist.csv").empty())
            warn("Hint: neither joblist.csv nor klist.csv is in " + currentfolder() +
                 ", the folder the run started in; ringflow reads both from the folder it is started in.");
        return false;
    }
    if (!canreadfile("joblist.csv")) {
        reportunreadable("joblist.csv");
        return false;
    }
    if (shareinput("klist.csv", rs.klistlock) == HoldOutcome::inuse) {
        std::printf("klist.csv is in use by another run.\n");
        return false;
    }
    return true;
}

// The first field of a line, as a number; 0 when there is none.
std::int32_t firstnumber(const std::string& line) {
    const auto fields = firstfields(line, 1);
    return fields.empty() ? 0 : readinteger(fields[0]);
}

// The first field of the next line, as a number; 0 when there is none.
std::int32_t nextnumber(std::ifstream& in) {
    const std::optional<std::string> line = readline(in);
    return line ? firstnumber(*line) : 0;
}

// Line 1, the number of jobs; false after its message when it is out of
// range. Lone carriage returns, which end no line here, are told.
bool readjobcount(std::ifstream& in, RunState& rs) {
    std::int32_t numjobs = 0;
    if (const std::optional<std::string> line = readline(in)) {
        if (line->find('\r') != std::string::npos) warn(std::string("Warning: joblist.csv: ") + LONECR);
        numjobs = firstnumber(*line);
    }
    std::printf("Number of jobs: %d\n", numjobs);
    if (numjobs < 1) {
        std::printf("invalid number of jobs\n");
        return false;
    }
    if (numjobs > MAXJOBS) {
        std::printf("too many jobs (max. number is %d)\n", MAXJOBS);
        return false;
    }
    rs.numjobs = numjobs;
    rs.jobs.assign(static_cast<std::size_t>(numjobs), JobRecord{});
    return true;
}

// Line 2, the mode: a missing mode line, or one without a field, is
// bilateral.
void readmode(std::ifstream& in, RunState& rs) {
    rs.averagemode = nextnumber(in);
    std::printf(rs.averagemode == 0 ? "Bilateral flow is being calculated.\n"
                                    : "Average flow is being calculated.\n");
}

// The job lines, up to one per job, read ahead so that no result file can
// be created over the matrix file of a later job.
std::vector<std::string> readjoblines(std::ifstream& in, std::int32_t numjobs) {
    std::vector<std::string> joblines;
    while (joblines.size() < static_cast<std::size_t>(numjobs)) {
        const auto job = static_cast<std::int32_t>(joblines.size()) + 1;
        std::optional<std::string> line = forjob(job, [&] { return readline(in); });
        if (!line) break;
        forjob(job, [&] { joblines.push_back(std::move(*line)); });
    }
    return joblines;
}

// The identities of every input: both lists and each job's matrix file.
std::set<FileIdentity> inputidentities(const std::vector<std::string>& joblines) {
    std::set<FileIdentity> inputs;
    std::vector<std::string> inputnames = {"joblist.csv", "klist.csv"};
    for (const std::string& jobline : joblines) {
        auto fields = firstfields(jobline, 1);
        if (!fields.empty()) inputnames.emplace_back(fields[0]);
    }
    for (const std::string& name : inputnames)
        if (auto identity = fileidentity(name)) inputs.insert(*identity);
    return inputs;
}

// The four fields of job i's line (empty when the list has no such line);
// false after its message when one is missing.
bool readjobfields(const std::vector<std::string>& joblines, std::int32_t i, JobRecord& job) {
    std::vector<std::string_view> fields;
    if (static_cast<std::size_t>(i) <= joblines.size()) fields = firstfields(joblines[i - 1], 4);
    if (fields.empty()) {
        std::printf("Job %d does not exist in joblist.csv\n", i);
        return false;
    }
    job.inputfile = std::string(fields[0]);
    if (fields.size() < 2) {
        std::printf("Job %d has no output file listed in row %d of joblist.csv\n", i, i);
        return false;
    }
    job.outputfile = std::string(fields[1]);
    if (fields.size() < 3) {
        std::printf("Job %d doesn't know where to start ...\n", i);
        return false;
    }
    job.startagent = readinteger(fields[2]);
    if (fields.size() < 4) {
        std::printf("Job %d doesn't know where to end ...\n", i);
        return false;
    }
    job.length = readinteger(fields[3]);
    warnjobline(i, fields);
    return true;
}

// The shared lock on a job's matrix file, taken once however many jobs
// name it: the index of the lock, or -1 after the job's message.
std::int32_t lockmatrix(RunState& rs, const JobRecord& job, std::int32_t i) {
    for (std::int32_t earlier = 0; earlier + 1 < i; ++earlier)
        if (rs.jobs[earlier].inputfile == job.inputfile) return rs.jobs[earlier].matrixlock;
    const auto identity = fileidentity(job.inputfile);
    for (std::size_t m = 0; identity && m < rs.matrixlocks.size(); ++m)
        if (fileidentity(rs.matrixlocks[m]) == identity) return static_cast<std::int32_t>(m);
    HeldFile lock;
    const HoldOutcome outcome = shareinput(job.inputfile, lock);
    if (outcome == HoldOutcome::inuse) {
        std::printf("Input filename %s for job %d is in use by another run.\n", job.inputfile.c_str(), i);
        return -1;
    }
    if (outcome != HoldOutcome::held) {
        std::printf("Input filename %s for job %d does not exist.\n", job.inputfile.c_str(), i);
        return -1;
    }
    rs.matrixlocks.push_back(std::move(lock));
    return static_cast<std::int32_t>(rs.matrixlocks.size() - 1);
}

// The line that says what a network file was read as: "karate.csv: 34
// agents, 78 links, 1 cluster". A link of an agent to itself is none (it
// carries no flow); an agent without links is a cluster of its own.
std::string networkline(const std::string& path, const Graph& graph) {
    const auto plural = [](std::int64_t count, const char* one, const char* many) {
        return std::to_string(count) + " " + (count == 1 ? one : many);
    };
    return path + ": " + plural(graph.numagents, "agent", "agents") + ", " +
           plural(graph.numarcs() / 2, "link", "links") + ", " +
           plural(findclusters(graph).count, "cluster", "clusters");
}

// Job i's network file, locked and checked: its agent count, or -1 after its
// messages. What the file holds besides 0s and 1s is told once per file
// (`told` holds the files told of).
std::int32_t checkjobmatrix(RunState& rs, std::int32_t i, JobRecord& job, std::set<FileIdentity>& told) {
    if (!canreadfile(job.inputfile)) {
        const std::string reason = unreadablereason(job.inputfile);
        if (reason.empty())
            std::printf("Input filename %s for job %d does not exist.\n", job.inputfile.c_str(), i);
        else
            std::printf("Input filename %s for job %d cannot be read: %s.\n", job.inputfile.c_str(), i,
                        reason.c_str());
        return -1;
    }
    job.matrixlock = lockmatrix(rs, job, i);
    if (job.matrixlock < 0) return -1;
    // The network file is read on as many threads as the jobs get workers.
    // What a plain matrix file holds besides 0s and 1s is looked at in its
    // own text; an edge list or a compressed matrix has none of that.
    Graph graph;
    AgentLabels labels;
    EntryNotes notes;
    const bool plainmatrix = !isedgelistname(job.inputfile) && !isgzipname(job.inputfile);
    const std::int32_t n = readnetwork(job.inputfile, graph, labels, job.matrixprint, rs.numworkers, &notes);
    if (n < 0) {
        std::printf("Job %d has input file with incorrect format (%s required)\n", i,
                    isedgelistname(job.inputfile) ? "edge list" : "square matrix");
        if (plainmatrix)
            for (const std::string& hint : matrixwarnings(job.inputfile, EntryNotes{})) warn(hint);
        return -1;
    }
    if (!plainmatrix) {
        job.networkline = networkline(job.inputfile, graph);
        return n;
    }
    const std::string binary = binarylook(job.inputfile, notes);
    if (!binary.empty()) {
        std::printf("Input filename %s for job %d is no matrix in text: it looks like %s.\n", job.inputfile.c_str(), i,
                    binary.c_str());
        return -1;
    }
    const auto identity = fileidentity(rs.matrixlocks[job.matrixlock]);
    if (notes.oddentries > 0 && identity && told.insert(*identity).second)
        for (const std::string& warning : matrixwarnings(job.inputfile, notes)) warn(warning);
    // The job's start reads the very bytes again (their fingerprint tells),
    // so this is what it reads.
    job.networkline = networkline(job.inputfile, graph);
    return n;
}

// Job i's result file, created with its header line and locked (or, when an
// earlier job holds it, emptied again); false after its message when it
// would overwrite an input, is in use or cannot be written.
bool startjobresultfile(RunState& rs, std::int32_t i, JobRecord& job, const std::set<FileIdentity>& inputs) {
    const auto outputidentity = fileidentity(job.outputfile);
    if (outputidentity && inputs.count(*outputidentity) > 0) {
        std::printf("Output filename %s for job %d would overwrite an input file.\n", job.outputfile.c_str(), i);
        return false;
    }
    const Compression compression = compressionfor(job.outputfile);
    if (!compressionavailable(compression)) {
        std::printf("Output filename %s for job %d names a zstandard file, which this build of ringflow cannot write.\n",
                    job.outputfile.c_str(), i);
        return false;
    }
    job.resultfile = heldresultfile(rs, job.outputfile);
    if (job.resultfile >= 0 && rs.resultfiles[job.resultfile].compression != compression) {
        std::printf("Output filename %s for job %d names the result file of an earlier job in another format.\n",
                    job.outputfile.c_str(), i);
        return false;
    }
    // A job that the run before finished keeps its result file when it is
    // still as that run left it; from the first job whose file is not, the
    // run resumes. A later job that shares a kept file keeps it too.
    if (i - 1 < rs.resumefrom && resultfilestate(job.outputfile) != rs.previous->jobs[i - 1].file)
        rs.resumefrom = i - 1;
    const bool keep = i - 1 < rs.resumefrom || (job.resultfile >= 0 && rs.keptfiles[job.resultfile] != 0);
    ResultFileStart start = ResultFileStart::created;
    std::string failure;
    if (job.resultfile >= 0) {
        if (!keep && !writeheader(rs.resultfiles[job.resultfile], rs.averagemode)) start = ResultFileStart::unwritable;
    } else {
        ResultFile file;
        start = keep ? keepresultfile(job.outputfile, file) : createresultfile(job.outputfile, rs.averagemode, file);
        failure = file.failure;
        if (start == ResultFileStart::created) {
            job.resultfile = static_cast<std::int32_t>(rs.resultfiles.size());
            rs.resultfiles.push_back(std::move(file));
            rs.keptfiles.push_back(keep ? 1 : 0);
        }
    }
    if (start == ResultFileStart::inuse) {
        std::printf("Output filename %s for job %d is in use by another run.\n", job.outputfile.c_str(), i);
        return false;
    }
    if (start == ResultFileStart::unwritable) {
        std::printf("Output filename %s for job %d cannot be written.\n", job.outputfile.c_str(), i);
        if (!failure.empty()) warn("Reason: " + failure + ".");
        return false;
    }
    return true;
}

// Job i's range within a network of n agents, a length of -1 resolved;
// false after its message when it does not fit.
bool checkjobrange(std::int32_t i, std::int32_t n, JobRecord& job) {
    if (job.startagent < 0) {
        std::printf("Job %d has to start with 0 or a positive agent ID ...\n", i);
        return false;
    }
    if (job.startagent >= n) {
        std::printf("Job %d has to start with agent ID less than %d ...\n", i, n);
        return false;
    }
    if (job.length == -1) job.length = n - job.startagent;
    if (job.length < 1) {
        std::printf("Job %d has to have at least length 1 ...\n", i);
        return false;
    }
    if (static_cast<std::int64_t>(job.startagent) + job.length > n) {
        std::printf("Job %d's length exceeds size of network (%d)...\n", i, n);
        return false;
    }
    return true;
}

// Job i, every check in turn.
bool validatejob(RunState& rs, std::int32_t i, const std::vector<std::string>& joblines,
                 const std::set<FileIdentity>& inputs, std::set<FileIdentity>& toldmatrices) {
    JobRecord& job = rs.jobs[i - 1];
    if (!readjobfields(joblines, i, job)) return false;
    const std::int32_t n = checkjobmatrix(rs, i, job, toldmatrices);
    // A network file that is no longer the one the run before read makes
    // the run resume at its job at the latest.
    if (n >= 0 && i - 1 < rs.resumefrom && job.matrixprint != rs.previous->jobs[i - 1].network) rs.resumefrom = i - 1;
    if (n < 0 || !startjobresultfile(rs, i, job, inputs) || !checkjobrange(i, n, job)) return false;
    std::printf("Definition of job %d is OK!\n", i);
    return true;
}

// The validation: 0 when every job is valid, else 1 after the first
// fault's message. Throws ShortOfMemory when memory runs short for a job,
// std::bad_alloc when it does before the first.
int validate(RunState& rs) {
    if (!holdlists(rs)) return 1;
    std::ifstream in;
    openinput(in, "joblist.csv");
    skipbyteordermark(in);
    if (!readjobcount(in, rs)) return 1;
    readmode(in, rs);
    findrunrecord(rs);
    const std::vector<std::string> joblines = readjoblines(in, rs.numjobs);
    in.close();
    // Attributed, as the reading ahead, to the job whose line came last.
    const auto lastjob = std::min<std::int32_t>(static_cast<std::int32_t>(joblines.size()) + 1, rs.numjobs);
    const std::set<FileIdentity> inputs = forjob(lastjob, [&] { return inputidentities(joblines); });
    std::set<FileIdentity> toldmatrices;
    for (std::int32_t i = 1; i <= rs.numjobs; ++i)
        if (!forjob(i, [&] { return validatejob(rs, i, joblines, inputs, toldmatrices); })) return 1;
    return 0;
}

}  // namespace

int readjoblist(RunState& rs) {
    int result = 1;
    try {
        result = validate(rs);
    } catch (const ShortOfMemory& shortage) {
        std::printf("Not enough memory for job %d.\n", shortage.job);
    } catch (const std::bad_alloc&) {
        std::printf("Not enough memory to read joblist.csv.\n");
    }
    std::fflush(stdout);
    return result;
}

void reportunreadable(const char* name) {
    const std::string reason = unreadablereason(name);
    if (reason.empty()) std::printf("%s does not exist.\n", name);
    else std::printf("%s cannot be read: %s.\n", name, reason.c_str());
}

}  // namespace ringflow
