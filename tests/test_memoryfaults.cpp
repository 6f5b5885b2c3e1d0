// Memory that runs short: a job whose result store does not fit, a line of
// the job list, a matrix file or the K list too long to hold. The job is
// reported, never taken for a fault of its file, and the run goes on.
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/resultfiles.h"
#include "support/sanitized.h"

namespace fs = std::filesystem;

namespace {

using namespace resultfiles;

class RunFaults : public e2e::Fixture {};

// A job whose result store does not fit in memory is reported and skipped;
// the next job still runs. The address space is limited with prlimit, which
// the sanitizers' own reservations would not survive.
TEST_F(Runs, JobBeyondMemoryIsReported) {
#ifdef RINGFLOW_SANITIZED
    GTEST_SKIP() << "address space limits and sanitizers do not mix";
#else
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit";
    E2E_SKIP_ON_WINDOWS("an address space limit (prlimit) cannot be put on a Windows program");
    // 400 agents and 16000 K values in bilateral mode: a store of about
    // 2.5 GB, a byte per flow.
    write("big.csv", oracle::matrixcsv(randomgraphs::randomgraph(3, 400, 0.01, 1, 0.0, 0)));
    std::string klist = "5";
    for (int i = 1; i < 16000; ++i) klist += ",5";
    write("klist.csv", klist + "\n");
    write("m3.csv", PATH3);
    write("joblist.csv", e2e::joblist("0", {"big.csv,r1.csv,0,-1", "m3.csv,r2.csv,0,-1"}));
    const e2e::RunResult r = runcommand({"/usr/bin/prlimit", "--as=1500000000", RINGFLOW_BINARY});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(e2e::withoutprogress(r.out),
              e2e::validated(2, false) + e2e::banner(1, 2) + "Not enough memory for job 1.\n" + e2e::banner(2, 2));
    EXPECT_EQ(read("r1.csv"), e2e::headerline(false));
    EXPECT_EQ(e2e::splitlines(read("r2.csv")).size(), 1U + 6U * 16000U);
#endif
}

// Memory that runs short on a line or a file too large to hold: reported
// for the job it stops, never taken for the end of a file; what was printed
// before is kept. The address space is limited with prlimit (see
// JobBeyondMemoryIsReported), one worker thread leaving room for the rest.
TEST_F(RunFaults, MemoryShortForALine) {
    E2E_SKIP_ON_WINDOWS("an address space limit (prlimit) cannot be put on a Windows program");
#ifdef RINGFLOW_SANITIZED
    GTEST_SKIP() << "address space limits and sanitizers do not mix";
#else
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit";
    setenvironment("RINGFLOW_THREADS", "1");
    const std::string huge(40'000'000, ' ');
    const std::string validated1 = "Number of jobs: 2\nBilateral flow is being calculated.\nDefinition of job 1 is OK!\n";
    struct Case {
        std::string name, joblist, klist, matrix, out;
        bool created;  // whether job 1's result file exists afterwards
    };
    const std::vector<Case> cases = {
        // The job lines are read ahead, before any job is validated.
        {"job line", e2e::joblist("0", {"m.csv,a.csv,0,-1", "m.csv,b.csv,0,-1" + huge}), "5\n", PATH3,
         "Number of jobs: 2\nBilateral flow is being calculated.\nNot enough memory for job 2.\n", false},
        {"matrix line", e2e::joblist("0", {"m.csv,a.csv,0,-1", "x.csv,b.csv,0,-1"}), "5\n",
         "0" + huge + ",1\n1,0\n", validated1 + "Not enough memory for job 2.\n", true},
        {"K list line", e2e::joblist("0", {"m.csv,a.csv,0,-1", "m.csv,b.csv,0,-1"}), "5" + huge + ",10\n", PATH3,
         e2e::validated(2) + e2e::banner(1, 2) + "Not enough memory for job 1.\n" + e2e::banner(2, 2) +
             "Not enough memory for job 2.\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        write("m.csv", PATH3);
        write("x.csv", c.matrix);
        write("klist.csv", c.klist);
        write("joblist.csv", c.joblist);
        const e2e::RunResult r = runcommand({"/usr/bin/prlimit", "--as=80000000", e2e::binarypath()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(e2e::withoutprogress(r.out), c.out);
        EXPECT_EQ(exists("a.csv"), c.created);
        if (c.created) {
            EXPECT_EQ(read("a.csv"), e2e::headerline(false));
        }
        EXPECT_FALSE(exists("b.csv") && read("b.csv") != e2e::headerline(false));
    }
#endif
}

}  // namespace
