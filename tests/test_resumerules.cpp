// What a rerun takes up from a run that was stopped or killed, and what it
// refuses:
//   - a checkpoint whose last batch is torn is taken up without that batch;
//   - a checkpoint that belongs to no job of the run is set aside with a
//     one-line warning, and the job starts afresh;
//   - without a run record, or with the record of another job list, the run
//     is an ordinary run (after a one-line warning in the second case);
//   - a job done before the kill keeps its result file, the very file,
//     even when a later job appends to it; a result file changed since is
//     computed again.
// In every case the result files are those of a run never interrupted.
//
// The network is a complete graph, whose flows are known by hand (see
// support/completeresults.h).
#include <string>
#include <vector>

#include "support/completeresults.h"
#include "support/e2e.h"
#include "support/graphs.h"
#include "support/oracle.h"
#include "support/runstops.h"
#include "support/stoppedruns.h"

namespace fs = std::filesystem;

namespace {

constexpr int N = 700;
const std::vector<int> KVALUES = {5, 10, 15, 20, 25, 30, 35, 40};
const std::string CHECKPOINT = "r1.csv.ringflow-checkpoint";

// Average lines of sources first .. first + count - 1.
std::string averagelines(int first, int count) { return completeresults::lines(N, KVALUES, true, first, count); }

class ResumeRules : public stoppedruns::Fixture {
protected:
    // Two jobs over the halves of the network, into r1.csv and `second`.
    void writeinputs(const std::string& second = "r2.csv") {
        write("c.csv", oracle::matrixcsv(graphs::completegraph(N)));
        write("klist.csv", completeresults::klistline(KVALUES));
        write("joblist.csv", e2e::joblist("1", {completeresults::jobline("c.csv", "r1.csv", 0, N / 2),
                                                completeresults::jobline("c.csv", second, N / 2, -1)}));
    }

    // Stops the run (SIGTERM; Ctrl-C on Windows) in the middle of job 1, once its
    // checkpoint holds two batches at least (each begins with "RFB1"), so
    // that rows are left when the last is dropped.
    void stopinjob1() {
        const Stopped stopped = rununtil(runstops::stopsignal(), [&](const std::string&) {
            const std::string bytes = e2e::readbytes(path(CHECKPOINT));
            const std::size_t first = bytes.find("RFB1");
            return first != std::string::npos && bytes.find("RFB1", first + 1) != std::string::npos;
        });
        ASSERT_TRUE(stopped.sent) << "the run ended before the signal";
        ASSERT_EQ(stopped.status, 3);
        ASSERT_TRUE(exists(CHECKPOINT));
        ASSERT_TRUE(exists(".ringflow-run"));
    }

    // Kills the run outright once job 1 is recorded as done.
    void killafterjob1() {
        const Stopped killed = rununtil(SIGKILL, [&](const std::string&) {
            return e2e::readbytes(path(".ringflow-run")).find("job 1 done") != std::string::npos;
        });
        ASSERT_TRUE(killed.sent) << "the run ended before the kill";
    }

    // The rows that the rerun's resume line says were done, -1 without one.
    static long resumedrows(const std::string& out) {
        const std::string start = "Job 1 resumes with ";
        const std::size_t at = out.find(start);
        if (at == std::string::npos) return -1;
        std::string digits;
        for (std::size_t i = at + start.size(); i < out.size() && out[i] != ' '; ++i)
            if (out[i] != ',') digits += out[i];
        return std::stol(digits);
    }

    void expectresults(const std::string& r1, const std::string& r2) {
        EXPECT_TRUE(read("r1.csv") == r1) << "r1.csv differs";
        EXPECT_TRUE(read("r2.csv") == r2) << "r2.csv differs";
        EXPECT_FALSE(exists(CHECKPOINT));
        EXPECT_FALSE(exists(".ringflow-run"));
    }

    const std::string header = e2e::headerline(true);
    const std::string r1 = header + averagelines(0, N / 2);
    const std::string r2 = header + averagelines(N / 2, N / 2);
};

TEST_F(ResumeRules, TornLastBatchIsDropped) {
    struct Case {
        const char* why;
        std::int64_t cut;   // bytes taken off the end
        std::string added;  // bytes put on the end
        bool flip;          // the last byte (of the last batch's checksum) changed
    };
    for (const Case& c : {Case{"the last batch cut short", 9, "", false},
                          Case{"half a batch head after the last", 0, "RFB1\x03", false},
                          Case{"the last batch's checksum wrong", 0, "", true}}) {
        SCOPED_TRACE(c.why);
        clear();
        writeinputs();
        stopinjob1();
        std::string bytes = e2e::readbytes(path(CHECKPOINT));
        bytes = bytes.substr(0, bytes.size() - static_cast<std::size_t>(c.cut)) + c.added;
        if (c.flip) bytes.back() = static_cast<char>(bytes.back() ^ 0x5a);
        e2e::writebytes(path(CHECKPOINT), bytes);
        const e2e::RunResult r = run();
        EXPECT_EQ(r.status, 0);
        EXPECT_GT(resumedrows(r.out), 0) << r.out;
        EXPECT_EQ(e2e::withoutsummaries(r.err), "") << "a torn batch is no fault";
        expectresults(r1, r2);
    }
}

TEST_F(ResumeRules, ForeignCheckpointIsSetAside) {
    writeinputs();
    stopinjob1();
    // A byte of its header changed: its checksum no longer holds, and the
    // file belongs to no job.
    std::string bytes = e2e::readbytes(path(CHECKPOINT));
    bytes[40] = static_cast<char>(bytes[40] ^ 0x11);
    e2e::writebytes(path(CHECKPOINT), bytes);
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(resumedrows(r.out), -1) << r.out;
    EXPECT_EQ(e2e::withoutsummaries(r.err),
              "Warning: r1.csv.ringflow-checkpoint is not a checkpoint of job 1; it is set aside as "
              "r1.csv.ringflow-checkpoint.set-aside and the job starts afresh.\n");
    EXPECT_EQ(e2e::readbytes(path(CHECKPOINT + ".set-aside")), bytes);
    expectresults(r1, r2);
}

TEST_F(ResumeRules, WithoutAMatchingRecordTheRunIsAnOrdinaryOne) {
    struct Case {
        const char* why;
        bool removerecord;
        std::string warning;
    };
    for (const Case& c : {Case{"no record", true, ""},
                          Case{"the record of another job list", false,
                               "Warning: .ringflow-run is the record of another job list or K list; every job runs "
                               "afresh.\n"}}) {
        SCOPED_TRACE(c.why);
        clear();
        writeinputs();
        stopinjob1();
        if (c.removerecord) fs::remove(path(".ringflow-run"));
        // A line past the jobs: read by no one, but another file.
        else write("joblist.csv", e2e::readbytes(path("joblist.csv")) + "a note\n");
        const e2e::RunResult r = run();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(2, true) + e2e::banners(2)) << "as any run's";
        EXPECT_EQ(e2e::withoutsummaries(r.err), c.warning);
        expectresults(r1, r2);
    }
}

TEST_F(ResumeRules, DoneJobKeepsItsVeryResultFile) {
    writeinputs();
    killafterjob1();
    struct stat before {};
    ASSERT_EQ(::stat(path("r1.csv").c_str(), &before), 0);
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Job 1 out of 2 was finished by the run before; r1.csv is kept as it is."), std::string::npos);
    EXPECT_EQ(r.out.find("Current job: 1 out of 2"), std::string::npos) << "not computed again";
    struct stat after {};
    ASSERT_EQ(::stat(path("r1.csv").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "neither emptied nor replaced";
    expectresults(r1, r2);
}

TEST_F(ResumeRules, LaterJobAppendsToTheKeptFileItShares) {
    writeinputs("r1.csv");  // both jobs write r1.csv
    killafterjob1();
    ASSERT_EQ(read("r1.csv"), r1) << "job 1's lines, when the kill came";
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Current job: 1 out of 2"), std::string::npos) << "not computed again";
    EXPECT_TRUE(read("r1.csv") == r1 + averagelines(N / 2, N / 2));
    EXPECT_FALSE(exists(".ringflow-run"));
}

TEST_F(ResumeRules, ResultFileChangedSinceIsComputedAgain) {
    writeinputs();
    killafterjob1();
    write("r1.csv", read("r1.csv") + "a line of the user's\n");
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Current job: 1 out of 2"), std::string::npos);
    expectresults(r1, r2);
}

}  // namespace
