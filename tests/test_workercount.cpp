// The worker count of a run: it changes who computes which row, never a
// byte of the result files, and the program runs as many worker threads as
// the count asks for, never more than a job's rows.
#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/graphs.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/resultfiles.h"

namespace fs = std::filesystem;

namespace {

using namespace resultfiles;
using graphs::cyclegraph;

// The worker count changes who computes which row, never a byte of the
// result file: each network in both modes, with 1, 2, 3 and 12 workers,
// against the naive computation. A job of two rows leaves most of twelve
// workers without a row.
TEST_F(Runs, EveryWorkerCountGivesTheSameBytes) {
    struct Network {
        std::string name;
        Matrix m;
        std::vector<int> ks;
        int start, length;
    };
    const std::vector<Network> networks = {
        {"karate.csv", oracle::loadtestmatrix("karate.csv"), {5, 10, 15, 1000}, 0, -1},
        {"lesmis.csv", oracle::loadtestmatrix("lesmis.csv"), {10, 20, 1000}, 20, 30},
        {"random.csv", randomgraphs::randomgraph(21, 30, 0.3, 3, 0.2, 2), {5, 15, 25, 1000}, 0, -1},
        {"tworows.csv", cyclegraph(9), {5, 15, 1000}, 7, 2},
    };
    for (const Network& net : networks) {
        for (bool averagemode : {false, true}) {
            const int count = net.length == -1 ? static_cast<int>(net.m.size()) - net.start : net.length;
            const std::string expected = averagemode ? oracleaverage(net.m, net.ks, net.start, count)
                                                     : oraclebilateral(net.m, net.ks, net.start, count);
            for (const char* workers : {"1", "2", "3", "12"}) {
                SCOPED_TRACE(net.name + (averagemode ? " average, " : " bilateral, ") + workers + " workers");
                clear();
                write(net.name, oracle::matrixcsv(net.m));
                write("klist.csv", klisttext(net.ks));
                write("joblist.csv", e2e::joblist(averagemode ? "1" : "0",
                                                  {net.name + ",r.csv," + std::to_string(net.start) + "," +
                                                   std::to_string(net.length)}));
                setenvironment("RINGFLOW_THREADS", workers);
                runok(1, averagemode);
                EXPECT_EQ(read("r.csv"), expected);
            }
        }
    }
}

#ifdef __linux__
// The number of threads of the process whose current directory is `folder`,
// from /proc; 0 when there is none.
int threadsin(const fs::path& folder) {
    const fs::path wanted = fs::canonical(folder);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (fs::read_symlink(entry.path() / "cwd", ec) != wanted) continue;
        for (const std::string& line : e2e::splitlines(e2e::readbytes(entry.path() / "status")))
            if (line.starts_with("Threads:")) return std::atoi(line.c_str() + 8);
    }
    return 0;
}

// While a job computes, the program runs its main thread and one worker per
// count: RINGFLOW_THREADS when set, else the processors of its affinity
// (here narrowed by taskset), never more than the job's rows. Threads of a
// sanitizer's runtime are counted once with a single worker and set aside.
TEST_F(Runs, WorkerThreadsFollowTheCount) {
    E2E_SKIP_ON_WINDOWS("the threads are counted in /proc and the processors narrowed with taskset");
    const std::string big = oracle::matrixcsv(randomgraphs::randomgraph(7, 600, 0.3, 1, 0.0, 0));
    struct Case {
        std::optional<std::string> variable;
        std::vector<std::string> prefix;  // command before the program
        int rows, workers;
        const char* why;
        bool allbusy = true;  // false: some workers may have run out of rows and ended already
    };
    // Two processors that this process may run on, for taskset.
    std::vector<int> allowed;
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu)
            if (CPU_ISSET(cpu, &mask)) allowed.push_back(cpu);
    const bool taskset = fs::exists("/usr/bin/taskset") && allowed.size() == 2;
    std::vector<Case> cases = {
        {"1", {}, 100, 1, "one worker"},
        {"3", {}, 100, 3, "three workers"},
        {"1024", {}, 8, 8, "no more workers than rows", false},
    };
    if (taskset)
        cases.push_back({std::nullopt,
                         {"/usr/bin/taskset", "-c", std::to_string(allowed[0]) + "," + std::to_string(allowed[1])},
                         100, 2, "unset: the affinity"});
    int others = -1;  // threads besides the main thread and the workers
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        clear();
        write("big.csv", big);
        write("klist.csv", "5,10,15,1000\n");
        write("joblist.csv", e2e::joblist("1", {"big.csv,r.csv,0," + std::to_string(c.rows)}));
        setenvironment("RINGFLOW_THREADS", c.variable);
        int seen = -1;
        e2e::Intervention count{"percent of job done", "\n\n\n", [&] { seen = threadsin(dir()); }, {}};
        std::vector<std::string> argv = c.prefix;
        argv.push_back(e2e::binarypath());
        const e2e::RunResult r = runcommand(argv, &count);
        EXPECT_EQ(r.status, 0);
        if (seen <= 0) {
            ADD_FAILURE() << "the job ended before its threads could be counted";
            continue;
        }
        if (others < 0) others = seen - 2;  // the first case: one worker
        // Main thread and workers.
        if (c.allbusy) EXPECT_EQ(seen - others, 1 + c.workers);
        else EXPECT_LE(seen - others, 1 + c.workers);
    }
}
#endif

}  // namespace
