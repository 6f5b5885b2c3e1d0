// Whole runs of the real program: result files byte for byte, computed
// independently here (by hand for small networks, by the naive computation
// of support/oracle.h for random and real ones), and the failures that can
// only happen once a job has started.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/graphs.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"

namespace fs = std::filesystem;
using oracle::Matrix;

namespace {

std::string join(const std::vector<int>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(values[i]);
    }
    return text;
}

std::string klisttext(const std::vector<int>& ks) { return join(ks) + "\n"; }

using graphs::completegraph;
using graphs::cyclegraph;
using graphs::pathgraph;

using FlowFn = std::function<int(int q, int l, int k)>;

// A bilateral result file: per K value, the sources of the range in order,
// each with every other agent in order.
std::string bilateralfile(int n, const std::vector<int>& ks, int first, int count, const FlowFn& flow) {
    std::string text = e2e::headerline(false);
    for (int k : ks)
        for (int q = first; q < first + count; ++q)
            for (int l = 0; l < n; ++l)
                if (l != q)
                    text += std::to_string(q) + "," + std::to_string(l) + "," + std::to_string(k) + "," +
                            std::to_string(flow(q, l, k)) + "\n";
    return text;
}

// One average line; numflows maps a flow value to the number of partners
// with exactly that flow.
std::string averageline(int q, int clusterid, int clustersize, long long distsum, int k, long long flowsum,
                        int posflow, const std::map<int, int>& numflows = {}) {
    std::string line = std::to_string(q);
    for (long long value : {static_cast<long long>(clusterid), static_cast<long long>(clustersize), distsum,
                            static_cast<long long>(k), flowsum, static_cast<long long>(posflow)}) {
        line += ',';
        line += std::to_string(value);
    }
    for (int d = 1; d <= 50; ++d) {
        auto it = numflows.find(d);
        line += ',';
        line += std::to_string(it == numflows.end() ? 0 : it->second);
    }
    line += '\n';
    return line;
}

// On a path, the flow is 1 when every link between the two ends is open:
// the link a-(a+1) seen from q has the threshold 5 * (|q - a| + |q - a - 1|).
int pathflow(int q, int l, int k) {
    for (int a = std::min(q, l); a < std::max(q, l); ++a)
        if (5 * (std::abs(q - a) + std::abs(q - a - 1)) > k) return 0;
    return 1;
}

// On a ring of four: the two links of the source open at 5, the far two at
// 15, and then every partner has two disjoint paths.
int cycle4flow(int q, int l, int k) {
    const bool adjacent = (q - l + 4) % 4 != 2;
    if (k >= 15) return 2;
    return (adjacent && k >= 5) ? 1 : 0;
}

// Every source of a ring of four: distances 1, 2 and 1.
std::string cycle4average(int q, int k) {
    if (k >= 15) return averageline(q, 0, 4, 4, k, 6, 3, {{2, 3}});
    if (k >= 5) return averageline(q, 0, 4, 4, k, 2, 2, {{1, 2}});
    return averageline(q, 0, 4, 4, k, 0, 0);
}

std::string oraclebilateral(const Matrix& m, const std::vector<int>& ks, int first, int count) {
    const int n = static_cast<int>(m.size());
    return bilateralfile(n, ks, first, count, [&](int q, int l, int k) {
        return n <= 12 ? oracle::mincutbrute(m, q, l, k) : oracle::maxflowsimple(m, q, l, k);
    });
}

std::string oracleaverage(const Matrix& m, const std::vector<int>& ks, int first, int count) {
    const oracle::Clusters clusters = oracle::clusters(m);
    std::string text = e2e::headerline(true);
    for (int k : ks) {
        for (int q = first; q < first + count; ++q) {
            const oracle::AverageLine a = oracle::averageline(m, q, k);
            std::map<int, int> numflows;
            for (int d = 1; d <= 50; ++d)
                if (a.numflows[d - 1] != 0) numflows[d] = a.numflows[d - 1];
            text += averageline(q, clusters.id[q], clusters.size[clusters.id[q]], a.distsum, k, a.flowsum, a.posflow,
                                numflows);
        }
    }
    return text;
}

const char* const path3 = "0,1,0\n1,0,1\n0,1,0\n";

class Runs : public e2e::Fixture {
protected:
    // Runs a job list that must succeed, and checks what a successful run
    // prints: on standard error, besides the line about each job's network,
    // only the warnings about its inputs, if any.
    void runok(int numjobs, bool averagemode, const std::string& warnings = "") {
        const e2e::RunResult r = run();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(e2e::withoutsummaries(r.err), warnings);
        EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(numjobs, averagemode) + e2e::banners(numjobs));
    }
};

TEST_F(Runs, ThreeAgentExampleBilateral) {
    write("m.csv", path3);
    write("klist.csv", "5,10\n");
    write("joblist.csv", e2e::joblist("0", {"m.csv,r.csv,0,-1"}));
    runok(1, false);
    EXPECT_EQ(read("r.csv"),
              "AGENT1,AGENT2,K,FLOW\n"
              "0,1,5,1\n0,2,5,0\n1,0,5,1\n1,2,5,1\n2,0,5,0\n2,1,5,1\n"
              "0,1,10,1\n0,2,10,0\n1,0,10,1\n1,2,10,1\n2,0,10,0\n2,1,10,1\n");
}

TEST_F(Runs, ThreeAgentExampleAverage) {
    write("m.csv", path3);
    write("klist.csv", "5,10\n");
    write("joblist.csv", e2e::joblist("1", {"m.csv,r.csv,0,-1"}));
    runok(1, true);
    std::string expected = e2e::headerline(true);
    for (int k : {5, 10}) {
        expected += averageline(0, 0, 3, 3, k, 1, 1, {{1, 1}});
        expected += averageline(1, 0, 3, 2, k, 2, 2, {{1, 2}});
        expected += averageline(2, 0, 3, 3, k, 1, 1, {{1, 1}});
    }
    const std::string text = read("r.csv");
    EXPECT_EQ(text, expected);
    const std::vector<std::string> lines = e2e::splitlines(text);
    ASSERT_EQ(lines.size(), 7U);
    for (const std::string& line : lines) EXPECT_EQ(std::count(line.begin(), line.end(), ','), 56) << line;
}

// Negative K values, 0, 4 (below every threshold of the source's cluster),
// duplicates and no order: one block per entry of klist.csv, as written.
TEST_F(Runs, KValuesKeepTheirOrderAndDuplicates) {
    const std::vector<int> ks = {15, -1, 0, 4, 5, 15, 10, -2, 14};
    for (const char* mode : {"0", "1", "-1"}) {
        SCOPED_TRACE(mode);
        clear();
        write("c4.csv", oracle::matrixcsv(cyclegraph(4)));
        write("klist.csv", " 15, -1,0,, 4,5,15,+10,-2,14.9,\n99\n");
        write("joblist.csv", e2e::joblist(mode, {"c4.csv,r.csv,0,-1"}));
        const bool averagemode = std::string(mode) != "0";
        runok(1, averagemode,
              "Warning: klist.csv, field 4 is empty and is skipped.\n"
              "Warning: klist.csv, field 10: \"14.9\" is not a whole number and is read as 14.\n"
              "Warning: klist.csv, field 11 is empty and is skipped.\n"
              "Warning: klist.csv, line 2 holds more values, which are not read: the K values are those of the "
              "first line.\n");
        if (!averagemode) {
            EXPECT_EQ(read("r.csv"), bilateralfile(4, ks, 0, 4, cycle4flow));
        } else {
            std::string expected = e2e::headerline(true);
            for (int k : ks)
                for (int q = 0; q < 4; ++q) expected += cycle4average(q, k);
            EXPECT_EQ(read("r.csv"), expected);
        }
    }
}

// A job over part of the agents holds the lines of its sources alone; the
// partners are still every other agent.
TEST_F(Runs, JobOverPartOfTheAgents) {
    const std::vector<int> ks = {15, 5};
    write("c4.csv", oracle::matrixcsv(cyclegraph(4)));
    write("p5.csv", oracle::matrixcsv(pathgraph(5)));
    write("klist.csv", klisttext(ks));
    write("joblist.csv", e2e::joblist("0", {"c4.csv,a.csv,1,2", "p5.csv,b.csv,3,-1", "p5.csv,c.csv,0,1"}));
    runok(3, false);
    EXPECT_EQ(read("a.csv"), bilateralfile(4, ks, 1, 2, cycle4flow));
    EXPECT_EQ(read("b.csv"), bilateralfile(5, ks, 3, 2, pathflow));
    EXPECT_EQ(read("c.csv"), bilateralfile(5, ks, 0, 1, pathflow));

    clear();
    write("c4.csv", oracle::matrixcsv(cyclegraph(4)));
    write("klist.csv", klisttext(ks));
    write("joblist.csv", e2e::joblist("1", {"c4.csv,a.csv,1,2"}));
    runok(1, true);
    std::string expected = e2e::headerline(true);
    for (int k : ks)
        for (int q = 1; q <= 2; ++q) expected += cycle4average(q, k);
    EXPECT_EQ(read("a.csv"), expected);
}

// Jobs run in list order; two naming one result file leave one header and
// then the earlier job's lines before the later one's.
TEST_F(Runs, SeveralJobsTwoSharingAResultFile) {
    const std::vector<int> ks = {10, 5, 20};
    write("c4.csv", oracle::matrixcsv(cyclegraph(4)));
    write("p3.csv", path3);
    write("klist.csv", klisttext(ks));
    write("joblist.csv",
          e2e::joblist("0", {"c4.csv,a.csv,0,-1", "p3.csv,b.csv,1,1", "p3.csv,./a.csv,0,-1", "c4.csv,d.csv,3,1"}));
    runok(4, false);
    const std::string cycle = bilateralfile(4, ks, 0, 4, cycle4flow);
    const std::string path = bilateralfile(3, ks, 0, 3, pathflow);
    EXPECT_EQ(read("a.csv"), cycle + path.substr(e2e::headerline(false).size()));
    EXPECT_EQ(read("b.csv"), bilateralfile(3, ks, 1, 1, pathflow));
    EXPECT_EQ(read("d.csv"), bilateralfile(4, ks, 3, 1, cycle4flow));
}

// One agent has no partner: no bilateral line, and in average mode one line
// of zeros per K value. A self-loop changes nothing.
TEST_F(Runs, OneAgentNetwork) {
    for (const char* matrix : {"0\n", "1\n", "7"}) {
        SCOPED_TRACE(matrix);
        clear();
        write("one.csv", matrix);
        write("klist.csv", "5,-3,5\n");
        write("joblist.csv", e2e::joblist("0", {"one.csv,b.csv,0,-1"}));
        // An entry neither 0 nor 1 is told, and read as no link.
        const std::string told = std::string(matrix) != "7" ? "" :
            "Warning: one.csv: 1 entry is neither 0 nor 1; the first, in line 1, column 1, is \"7\". It is read by "
            "its whole-number part, and a link is an entry that reads 1: 0 of them are links, 1 is not.\n";
        runok(1, false, told);
        EXPECT_EQ(read("b.csv"), e2e::headerline(false));

        write("joblist.csv", e2e::joblist("1", {"one.csv,a.csv,0,1"}));
        runok(1, true, told);
        EXPECT_EQ(read("a.csv"), e2e::headerline(true) + averageline(0, 0, 1, 0, 5, 0, 0) +
                                     averageline(0, 0, 1, 0, -3, 0, 0) + averageline(0, 0, 1, 0, 5, 0, 0));
    }
}

// A job whose result store does not fit in memory is reported and skipped;
// the next job still runs. The address space is limited with prlimit, which
// the sanitizers' own reservations would not survive.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RINGFLOW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RINGFLOW_SANITIZED 1
#endif
#endif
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
    write("m3.csv", path3);
    write("joblist.csv", e2e::joblist("0", {"big.csv,r1.csv,0,-1", "m3.csv,r2.csv,0,-1"}));
    const e2e::RunResult r = runcommand({"/usr/bin/prlimit", "--as=1500000000", RINGFLOW_BINARY});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(e2e::withoutprogress(r.out),
              e2e::validated(2, false) + e2e::banner(1, 2) + "Not enough memory for job 1.\n" + e2e::banner(2, 2));
    EXPECT_EQ(read("r1.csv"), e2e::headerline(false));
    EXPECT_EQ(e2e::splitlines(read("r2.csv")).size(), 1U + 6U * 16000U);
#endif
}

// Five agents with the links 0-2 and 3-4 and self-loops at 1 and 3: three
// clusters, numbered by their lowest agent. Links outside a source's
// cluster are open from K = -1 but carry nothing to it, and no self-loop
// carries flow.
TEST_F(Runs, DisconnectedNetworkWithSelfLoops) {
    const std::vector<int> ks = {5, -1, 10, 0};
    Matrix m = graphs::linked(5, {{0, 2}, {3, 4}});
    m[1][1] = m[3][3] = 1;
    write("d.csv", oracle::matrixcsv(m));
    write("klist.csv", klisttext(ks));
    write("joblist.csv", e2e::joblist("0", {"d.csv,b.csv,0,-1"}));
    runok(1, false);
    EXPECT_EQ(read("b.csv"), bilateralfile(5, ks, 0, 5, [](int q, int l, int k) {
                  const bool linked = (q == 0 && l == 2) || (q == 2 && l == 0) || (q == 3 && l == 4) ||
                                      (q == 4 && l == 3);
                  return linked && k >= 5 ? 1 : 0;
              }));

    write("joblist.csv", e2e::joblist("2", {"d.csv,a.csv,0,-1"}));
    runok(1, true);
    const int clusterid[] = {0, 1, 0, 2, 2}, clustersize[] = {2, 1, 2, 2, 2};
    std::string expected = e2e::headerline(true);
    for (int k : ks) {
        for (int q = 0; q < 5; ++q) {
            if (q == 1 || k < 5)
                expected += averageline(q, clusterid[q], clustersize[q], q == 1 ? 0 : 1, k, 0, 0);
            else
                expected += averageline(q, clusterid[q], clustersize[q], 1, k, 1, 1, {{1, 1}});
        }
    }
    EXPECT_EQ(read("a.csv"), expected);
}

// In a complete network every partner is one link away; at K = 5 only the
// direct link is open, from K = 10 all are, and the flow is n - 1. A flow of
// 50 is the last one counted in NUMFLOW50; above it, a partner counts in
// NUMPOSFLOW and AVGFLOW only.
TEST_F(Runs, CompleteNetworksAroundFiftyPaths) {
    for (int n : {51, 53}) {
        SCOPED_TRACE(n);
        clear();
        write("k.csv", oracle::matrixcsv(completegraph(n)));
        write("klist.csv", "5,10,4\n");
        write("joblist.csv", e2e::joblist("1", {"k.csv,a.csv,0,-1"}));
        runok(1, true);
        std::string expected = e2e::headerline(true);
        for (int q = 0; q < n; ++q) expected += averageline(q, 0, n, n - 1, 5, n - 1, n - 1, {{1, n - 1}});
        std::map<int, int> wide;
        if (n - 1 <= 50) wide[n - 1] = n - 1;
        for (int q = 0; q < n; ++q)
            expected += averageline(q, 0, n, n - 1, 10, static_cast<long long>(n - 1) * (n - 1), n - 1, wide);
        for (int q = 0; q < n; ++q) expected += averageline(q, 0, n, n - 1, 4, 0, 0);
        EXPECT_EQ(read("a.csv"), expected);
    }
}

// klist.csv is read when a job starts: a second run sees its new values,
// and the result file is created anew.
TEST_F(Runs, KlistChangedBetweenRuns) {
    write("p3.csv", path3);
    write("klist.csv", "5\n");
    write("joblist.csv", e2e::joblist("0", {"p3.csv,r.csv,0,-1"}));
    runok(1, false);
    EXPECT_EQ(read("r.csv"), bilateralfile(3, {5}, 0, 3, pathflow));
    write("klist.csv", "15,5,5\n");
    runok(1, false);
    EXPECT_EQ(read("r.csv"), bilateralfile(3, {15, 5, 5}, 0, 3, pathflow));
    write("klist.csv", "");
    runok(1, false,
          "Warning: klist.csv holds no K value on its first line, so the job's result file gets no result lines.\n");
    EXPECT_EQ(read("r.csv"), e2e::headerline(false));
}

// Random networks against the naive computation.
struct RandomCase {
    std::string name;
    std::uint64_t seed;
    int n;
    double density;
    int clusters;
    double selfloops;
    int isolated;
    bool averagemode;
    int numks;
    int start = 0;
    int length = -1;
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class RandomRuns : public e2e::Fixture, public testing::WithParamInterface<RandomCase> {};

TEST_P(RandomRuns, MatchTheOracle) {
    const RandomCase& c = GetParam();
    const Matrix m = randomgraphs::randomgraph(c.seed, c.n, c.density, c.clusters, c.selfloops, c.isolated);
    const std::vector<int> ks = randomgraphs::randomklist(c.seed + 1000, c.numks);
    write("g.csv", oracle::matrixcsv(m));
    write("klist.csv", klisttext(ks));
    write("joblist.csv", e2e::joblist(c.averagemode ? "1" : "0",
                                      {"g.csv,r.csv," + std::to_string(c.start) + "," + std::to_string(c.length)}));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(1, c.averagemode) + e2e::banners(1));
    const int count = c.length == -1 ? c.n - c.start : c.length;
    EXPECT_EQ(read("r.csv"), c.averagemode ? oracleaverage(m, ks, c.start, count)
                                           : oraclebilateral(m, ks, c.start, count));
}

INSTANTIATE_TEST_SUITE_P(
    Graphs, RandomRuns,
    testing::Values(RandomCase{"Small12Bilateral", 11, 12, 0.4, 2, 0.2, 1, false, 6},
                    RandomCase{"Dense10Bilateral", 12, 10, 0.9, 1, 0.5, 0, false, 5},
                    RandomCase{"Sparse20Average", 13, 20, 0.2, 1, 0.1, 0, true, 6},
                    RandomCase{"Clustered30Bilateral", 14, 30, 0.3, 3, 0.3, 2, false, 5, 5, 20},
                    RandomCase{"Clustered40Average", 15, 40, 0.25, 2, 0.0, 3, true, 6},
                    RandomCase{"Dense30Bilateral", 16, 30, 0.6, 1, 0.5, 0, false, 4},
                    RandomCase{"ManyClusters25Average", 17, 25, 0.9, 4, 0.1, 5, true, 8, 3, -1},
                    RandomCase{"Isolated15Average", 18, 15, 0.5, 1, 0.0, 15, true, 3}),
    [](const testing::TestParamInfo<RandomCase>& info) { return info.param.name; });

// Real networks (tests/data), in both modes, against the naive computation.
TEST_F(Runs, RealNetworksMatchTheOracle) {
    struct Real {
        const char* file;
        bool averagemode;
        std::vector<int> ks;
        int start, length;
    };
    for (const Real& real : std::vector<Real>{{"karate.csv", false, {5, 10, 15, 20, -1, 1000}, 0, -1},
                                              {"karate.csv", true, {10, 5, 25, 0}, 0, -1},
                                              {"lesmis.csv", true, {10, 20, 1000}, 30, 6},
                                              {"hartford.csv", false, {15, 1000}, 100, 3},
                                              {"hartford.csv", true, {30, 5}, 40, 5}}) {
        SCOPED_TRACE(std::string(real.file) + (real.averagemode ? " average" : " bilateral"));
        clear();
        const Matrix m = oracle::loadtestmatrix(real.file);
        write(real.file, e2e::readbytes(e2e::testdata() / real.file));
        write("klist.csv", klisttext(real.ks));
        write("joblist.csv", e2e::joblist(real.averagemode ? "1" : "0",
                                          {std::string(real.file) + ",r.csv," + std::to_string(real.start) + "," +
                                           std::to_string(real.length)}));
        runok(1, real.averagemode);
        const int count = real.length == -1 ? static_cast<int>(m.size()) - real.start : real.length;
        EXPECT_EQ(read("r.csv"), real.averagemode ? oracleaverage(m, real.ks, real.start, count)
                                                  : oraclebilateral(m, real.ks, real.start, count));
    }
}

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

// Failures after validation. Job 1 runs on a dense network, long enough
// for the test to change a file of job 2 once job 1 has loaded its own
// (its first progress line is out) and before job 2 starts (its banner is
// not out yet). Job 1 is made larger until the change lands in time.
struct RuntimeCase {
    std::string name;
    std::function<void(const fs::path&)> action;
    std::vector<std::string> touched;  // inputs the change rewrites
    std::string job2said, job3said;    // what jobs 2 and 3 print after their banners
    std::optional<std::string> r2, r3; // their result files; nullopt: not a file
    int status;
    std::string output2 = "r2.csv";
    std::function<void(const fs::path&)> prepare = nullptr;
    std::string notonwindows = "";     // why a Windows build cannot be tried on it
};

void PrintTo(const RuntimeCase& c, std::ostream* os) { *os << c.name; }

std::string changed(int job, const std::string& file) {
    return "Input filename " + file + " for job " + std::to_string(job) + " has changed since it was checked.\n";
}

std::string unwritable(const std::string& name, int job) {
    return "Output filename " + name + " for job " + std::to_string(job) + " cannot be written.\n";
}

std::string changedoutput(const std::string& name, int job) {
    return "Output filename " + name + " for job " + std::to_string(job) + " has changed since it was checked.\n";
}

std::vector<RuntimeCase> runtimecases() {
    const std::vector<int> ks = {5, 10};
    const std::string cycle = bilateralfile(4, ks, 0, 4, cycle4flow);
    const std::string path = bilateralfile(3, ks, 0, 3, pathflow);
    const std::string header = e2e::headerline(false);
    auto rewrite = [](const std::string& text) {
        return [text](const fs::path& dir) { e2e::writebytes(dir / "m2.csv", text); };
    };
    // A change that comes too late may meet files of the running job: it
    // must not throw then, the run is simply tried again with a longer job 1.
    auto todirectory = [](const fs::path& dir) {
        std::error_code ec;
        fs::remove(dir / "r2.csv", ec);
        fs::create_directory(dir / "r2.csv", ec);
    };
    std::vector<RuntimeCase> c;
    c.push_back({"KlistRemoved", [](const fs::path& dir) {
                     std::error_code ec;
                     fs::remove(dir / "klist.csv", ec);
                 }, {"klist.csv"},
                 "klist.csv does not exist.\n", "klist.csv does not exist.\n", header, header, 1});
    c.push_back({"KlistRewritten", [](const fs::path& dir) { e2e::writebytes(dir / "klist.csv", "15,5\n"); },
                 {"klist.csv"}, "", "", bilateralfile(4, {15, 5}, 0, 4, cycle4flow),
                 bilateralfile(3, {15, 5}, 0, 3, pathflow), 0});
    c.push_back({"KlistBecameDirectory",
                 [](const fs::path& dir) {
                     std::error_code ec;
                     fs::remove(dir / "klist.csv", ec);
                     fs::create_directory(dir / "klist.csv", ec);
                 },
                 {"klist.csv"}, "klist.csv does not exist.\n", "klist.csv does not exist.\n", header, header, 1});
    c.push_back({"MatrixNotSquare", rewrite("0,1\n1,0,0\n"), {"m2.csv"},
                 "Wrong number of columns in line 1!\n" + changed(2, "m2.csv"), "", header, path, 1});
    c.push_back({"MatrixEmptied", rewrite(""), {"m2.csv"}, "No data!\n" + changed(2, "m2.csv"), "", header, path, 1});
    c.push_back({"MatrixTooFewRows", rewrite("0,1,0,1\n1,0,1,0\n"), {"m2.csv"},
                 "Wrong number of rows!\n" + changed(2, "m2.csv"), "", header, path, 1});
    c.push_back({"MatrixNowAsymmetric", rewrite("0,1,0,1\n0,0,1,0\n0,1,0,1\n1,0,1,0\n"), {"m2.csv"},
                 "Matrix is not symmetric in line 0, column 1!\n" + changed(2, "m2.csv"), "", header, path, 1});
    c.push_back({"MatrixShrankBelowTheRange", rewrite("0,1\n1,0\n"), {"m2.csv"}, changed(2, "m2.csv"), "", header,
                 path, 1});
    // A matrix that is still square and still holds the range is another
    // network all the same: the job's length of -1 was resolved against the
    // file that validation checked (four agents, not five).
    c.push_back({"MatrixRewiredStillValid", rewrite(oracle::matrixcsv(pathgraph(4))), {"m2.csv"},
                 changed(2, "m2.csv"), "", header, path, 1});
    c.push_back({"MatrixGrewPastTheResolvedLength", rewrite(oracle::matrixcsv(cyclegraph(5))), {"m2.csv"},
                 changed(2, "m2.csv"), "", header, path, 1});
    // Written anew with the same bytes, it is the same matrix.
    c.push_back({"MatrixRewrittenWithTheSameBytes", rewrite(oracle::matrixcsv(cyclegraph(4))), {"m2.csv"}, "", "",
                 cycle, path, 0});
    // The result file must still be the one that validation created: one
    // that was removed or replaced by anything else is not written (a new
    // one would lack its header line, or be someone else's file).
    c.push_back({"ResultFileBecameDirectory", todirectory, {}, changedoutput("r2.csv", 2), "", std::nullopt, path, 1});
    c.push_back({"ResultFileRemoved", [](const fs::path& dir) {
                     std::error_code ec;
                     fs::remove(dir / "r2.csv", ec);
                 }, {}, changedoutput("r2.csv", 2), "", std::nullopt, path, 1});
    c.push_back({"ResultFolderRemoved", [](const fs::path& dir) {
                     std::error_code ec;
                     fs::remove_all(dir / "out", ec);
                 }, {},
                 changedoutput("out/r2.csv", 2), "", std::nullopt, path, 1, "out/r2.csv",
                 [](const fs::path& dir) { fs::create_directory(dir / "out"); }});
    // A result file swapped for a link to an input: the input is not
    // written (the harness checks m3.csv), and the link is left as it is.
    c.push_back({"ResultFileSwappedForALinkToAnInput",
                 [](const fs::path& dir) {
                     std::error_code ec;
                     fs::remove(dir / "r2.csv", ec);
                     fs::create_symlink("m3.csv", dir / "r2.csv", ec);
                 },
                 {}, changedoutput("r2.csv", 2), "", std::string(path3), path, 1});
    c.push_back({"ResultFileReplacedByAnotherFile",
                 [](const fs::path& dir) {
                     e2e::writebytes(dir / "other.csv", "someone else's file\n");
                     std::error_code ec;
                     fs::rename(dir / "other.csv", dir / "r2.csv", ec);
                 },
                 {}, changedoutput("r2.csv", 2), "", "someone else's file\n", path, 1});
    if (fs::exists("/dev/full")) {
        c.push_back({"ResultFileSwappedForAFullDevice",
                     [](const fs::path& dir) {
                         std::error_code ec;
                         fs::remove(dir / "r2.csv", ec);
                         fs::create_symlink("/dev/full", dir / "r2.csv", ec);
                     },
                     {}, changedoutput("r2.csv", 2), "", std::nullopt, path, 1, "r2.csv", nullptr,
                     "result files on /dev/full, a Linux device that a Windows program does not have"});
    }
    return c;
}

class RuntimeFailures : public e2e::Fixture, public testing::WithParamInterface<RuntimeCase> {};

// Job 1's lines: at K = 5 only the source's own links are open, so the flow
// is 1 to each neighbour and 0 elsewhere; at K = 10 an agent two links away
// has no open link at all, and a sample of the rest is checked against the
// naive computation.
void checkfirstjob(const Matrix& m, int length, const std::string& text) {
    const int n = static_cast<int>(m.size());
    const std::vector<std::string> lines = e2e::splitlines(text);
    ASSERT_EQ(lines.size(), 1U + 2U * static_cast<std::size_t>(length) * (n - 1));
    EXPECT_EQ(lines[0] + "\n", e2e::headerline(false));
    std::size_t i = 1;
    int sampled = 0;
    for (int k : {5, 10}) {
        for (int q = 1; q <= length; ++q) {
            for (int l = 0; l < n; ++l) {
                if (l == q) continue;
                int lq = 0, ll = 0, lk = 0, flow = -1;
                ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d,%d,%d,%d", &lq, &ll, &lk, &flow), 4) << lines[i];
                ASSERT_EQ(lq, q);
                ASSERT_EQ(ll, l);
                ASSERT_EQ(lk, k);
                if (k == 5 || m[q][l] == 0) {
                    EXPECT_EQ(flow, m[q][l]) << lines[i];
                } else if (q == 1 && sampled < 12) {
                    ++sampled;
                    EXPECT_EQ(flow, oracle::maxflowsimple(m, q, l, k)) << lines[i];
                } else {
                    EXPECT_GE(flow, 1) << lines[i];
                }
                ++i;
            }
        }
    }
}

TEST_P(RuntimeFailures, JobIsSkippedAndTheRestRun) {
    const RuntimeCase& c = GetParam();
    if (!c.notonwindows.empty()) E2E_SKIP_ON_WINDOWS(c.notonwindows);
    const Matrix big = randomgraphs::randomgraph(7, 150, 0.5, 1, 0.0, 0);
    const std::string bigtext = oracle::matrixcsv(big);
    e2e::Intervention change{"percent of job done", "Current job: 2", nullptr, c.touched};
    change.action = [&] { c.action(dir()); };

    // One worker makes job 1 last long enough for the change to come
    // between its first progress line and the next job's banner, even on a
    // loaded machine.
    setenvironment("RINGFLOW_THREADS", "1");
    e2e::RunResult r;
    int length = 0;
    for (int rows : {3, 12, 48, 149}) {
        clear();
        write("big.csv", bigtext);
        write("m2.csv", oracle::matrixcsv(cyclegraph(4)));
        write("m3.csv", path3);
        write("klist.csv", "5,10\n");
        write("joblist.csv", e2e::joblist("0", {"big.csv,r1.csv,1," + std::to_string(rows),
                                               "m2.csv," + c.output2 + ",0,-1", "m3.csv,r3.csv,0,-1"}));
        if (c.prepare) c.prepare(dir());
        r = run(&change);
        length = rows;
        if (r.intervened) break;
    }
    ASSERT_TRUE(r.intervened) << "job 1 ended before the change could be made";

    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(e2e::withoutsummaries(r.err), "");
    EXPECT_EQ(e2e::withoutprogress(r.out),
              e2e::validated(3, false) + e2e::banner(1, 3) + e2e::banner(2, 3) + c.job2said + e2e::banner(3, 3) +
                  c.job3said);
    checkfirstjob(big, length, read("r1.csv"));
    if (c.r2) {
        EXPECT_EQ(read(c.output2), *c.r2);
    } else {
        EXPECT_FALSE(fs::is_regular_file(path(c.output2)));
    }
    if (c.r3) {
        EXPECT_EQ(read("r3.csv"), *c.r3);
    }
    EXPECT_FALSE(exists("out")) << "a removed folder came back";
}

INSTANTIATE_TEST_SUITE_P(AfterValidation, RuntimeFailures, testing::ValuesIn(runtimecases()),
                         [](const testing::TestParamInfo<RuntimeCase>& info) { return info.param.name; });

}  // namespace

// ---- Faults of the run itself: other runs, limits, signals ----

namespace {

// A lock on a file as another run holds it: an exclusive lock on an open
// file of its own.
class LockedByAnotherRun {
public:
    explicit LockedByAnotherRun(const fs::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0) << p;
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << p;
    }
    ~LockedByAnotherRun() {
        if (fd_ >= 0) ::close(fd_);
    }
    LockedByAnotherRun(const LockedByAnotherRun&) = delete;
    LockedByAnotherRun& operator=(const LockedByAnotherRun&) = delete;

private:
    int fd_;
};

// Runs a command through the shell and gives its standard output and exit
// status.
std::pair<std::string, int> shell(const std::string& command) {
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {out, -1};
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    const int status = ::pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Names in a folder that are not among `expected`: temporary files left
// behind, for one.
std::vector<std::string> strays(const fs::path& folder, const std::vector<std::string>& expected) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) found.push_back(name);
    }
    return found;
}

}  // namespace

class RunFaults : public e2e::Fixture {};

// A run that finds joblist.csv locked by another run stops before it looks
// at anything: no file is created, emptied or changed.
TEST_F(RunFaults, JoblistInUseByAnotherRun) {
    E2E_SKIP_ON_WINDOWS("the other run is the test holding a POSIX lock, which a Windows program does not see");
    write("m.csv", path3);
    write("klist.csv", "5,10\n");
    write("joblist.csv", e2e::joblist("0", {"m.csv,r1.csv,0,-1", "m.csv,r2.csv,0,-1"}));
    write("r1.csv", "results of an earlier run\n");
    const auto before = folder();
    LockedByAnotherRun other(path("joblist.csv"));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "joblist.csv is in use by another run.\n");
    EXPECT_EQ(folder(), before);
}

// A result file that another run holds stops the validation at its job
// before the file is emptied; the jobs before it have had their result
// files emptied to their header line, as any failed validation leaves them.
TEST_F(RunFaults, ResultFileInUseByAnotherRun) {
    E2E_SKIP_ON_WINDOWS("the other run is the test holding a POSIX lock, which a Windows program does not see");
    write("m.csv", path3);
    write("klist.csv", "5,10\n");
    write("joblist.csv", e2e::joblist("0", {"m.csv,a.csv,0,-1", "m.csv,b.csv,0,-1", "m.csv,c.csv,0,-1"}));
    write("a.csv", "results of an earlier run\n");
    write("b.csv", "the other run's results\n");
    LockedByAnotherRun other(path("b.csv"));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Number of jobs: 3\nBilateral flow is being calculated.\nDefinition of job 1 is OK!\n"
                     "Output filename b.csv for job 2 is in use by another run.\n");
    EXPECT_EQ(read("a.csv"), e2e::headerline(false));
    EXPECT_EQ(read("b.csv"), "the other run's results\n");
    EXPECT_FALSE(exists("c.csv"));
}

// Two real runs at once: while the first computes its first job, a second
// one in the same folder is refused, and so is one in another folder that
// names the first run's result file. The first run's files hold its lines
// once.
TEST_F(RunFaults, SecondRunIsRefusedWhileTheFirstRuns) {
    E2E_SKIP_ON_WINDOWS("the second run is the Linux build, whose locks a Windows program does not see");
    const Matrix big = randomgraphs::randomgraph(7, 400, 0.5, 1, 0.0, 0);
    fs::create_directory(path("other"));
    write("other/m.csv", path3);
    write("other/klist.csv", "5,10\n");
    write("other/joblist.csv", e2e::joblist("0", {"m.csv,../r2.csv,0,-1"}));
    for (const char* name : {"other/m.csv", "other/klist.csv", "other/joblist.csv"}) watch(name);
    std::pair<std::string, int> here, there;
    e2e::Intervention second{"percent of job done", "Current job: 2", nullptr, {}};
    second.action = [&] {
        here = shell("cd '" + dir().string() + "' && '" + e2e::binarypath() + "' 2>&1");
        there = shell("cd '" + path("other").string() + "' && '" + e2e::binarypath() + "' 2>&1");
    };
    // One worker on 400 dense rows makes the first run's job 1 last long
    // enough (about a second) for both, even on a loaded machine.
    setenvironment("RINGFLOW_THREADS", "1");
    e2e::RunResult r;
    for (int rows : {48, 399}) {
        write("big.csv", oracle::matrixcsv(big));
        write("m.csv", path3);
        write("klist.csv", "5,10\n");
        write("joblist.csv", e2e::joblist("0", {"big.csv,r1.csv,1," + std::to_string(rows), "m.csv,r2.csv,0,-1"}));
        r = run(&second);
        if (r.intervened) break;
    }
    ASSERT_TRUE(r.intervened) << "the first run ended before the second could start";
    EXPECT_EQ(here.first, "joblist.csv is in use by another run.\n");
    EXPECT_EQ(here.second, 1);
    EXPECT_EQ(there.first, "Number of jobs: 1\nBilateral flow is being calculated.\n"
                           "Output filename ../r2.csv for job 1 is in use by another run.\n");
    EXPECT_EQ(there.second, 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(2) + e2e::banners(2));
    EXPECT_EQ(read("r2.csv"), bilateralfile(3, {5, 10}, 0, 3, pathflow));
    const std::size_t lines = e2e::splitlines(read("r1.csv")).size();
    EXPECT_EQ((lines - 1) % (2 * 399), 0U) << lines;
}

// A write that the system refuses part way through, at a file size limit or
// on a full disk: the job is reported, its result file is as it was before
// the job (job 3 shares a.csv with job 1, whose lines stay), no temporary
// file is left behind, the run is not ended by a signal and the later jobs
// run. The program itself is run here, whatever RINGFLOW_COMMAND says: an
// MPI launcher cannot start under a file size limit of its own.
TEST_F(RunFaults, RefusedWriteLeavesTheFileAsBefore) {
    E2E_SKIP_ON_WINDOWS("the refused writes come from a Linux file size limit and a small tmpfs");
    const std::vector<int> ks = {5, 10};
    const std::string path = bilateralfile(3, ks, 0, 3, pathflow);
    const std::string header = e2e::headerline(false);
    struct Variant {
        std::string name, folder;
    };
    for (const Variant& v : {Variant{"file size limit", ""}, Variant{"full disk", "out/"}}) {
        SCOPED_TRACE(v.name);
        clear();
        // 100 agents on a path: some 170 kB of lines, beyond either limit
        // of 64 kB.
        write("big.csv", oracle::matrixcsv(pathgraph(100)));
        write("m.csv", path3);
        write("klist.csv", "5,10\n");
        const std::string f = v.folder;
        write("joblist.csv", e2e::joblist("0", {"m.csv," + f + "a.csv,0,-1", "m.csv," + f + "b.csv,0,-1",
                                               "big.csv," + f + "a.csv,0,-1", "m.csv," + f + "c.csv,0,-1"}));
        std::vector<std::string> command = {e2e::binarypath()};
        struct Unmount {
            std::string at;
            ~Unmount() {
                if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
            }
        } unmount;
        if (f.empty()) {
            if (!fs::exists("/usr/bin/prlimit")) {
                std::printf("no prlimit: the file size limit is not tried\n");
                continue;
            }
            command = {"/usr/bin/prlimit", "--fsize=65536", e2e::binarypath()};
        } else {
            fs::create_directory(this->path("out"));
            const std::string at = this->path("out").string();
            if (::geteuid() != 0 || ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") != 0) {
                std::printf("cannot mount a small tmpfs here: the full disk is not tried\n");
                continue;
            }
            unmount.at = at;
        }
        const e2e::RunResult r = runcommand(command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(4) + e2e::banner(1, 4) + e2e::banner(2, 4) +
                                                   e2e::banner(3, 4) + unwritable(f + "a.csv", 3) + e2e::banner(4, 4));
        EXPECT_EQ(read(f + "a.csv"), path);
        EXPECT_EQ(read(f + "b.csv"), path);
        EXPECT_EQ(read(f + "c.csv"), path);
        const std::vector<std::string> expected =
            f.empty() ? std::vector<std::string>{"a.csv", "b.csv", "c.csv", "m.csv", "big.csv", "klist.csv",
                                                 "joblist.csv"}
                      : std::vector<std::string>{"a.csv", "b.csv", "c.csv"};
        EXPECT_EQ(strays(this->path(f.empty() ? "." : "out"), expected), std::vector<std::string>{});
    }
}

// A console reader that goes away (ringflow | head -n 3): what cannot be
// printed is dropped, the jobs run on, every result file is complete and
// the exit status is that of a good run. The program itself is run, as for
// the size limit: what a launcher does with its own output is its own.
TEST_F(RunFaults, ConsoleReaderThatGoesAway) {
    E2E_SKIP_ON_WINDOWS("the reader that goes away is a POSIX pipe, closed under a Linux build");
    const std::vector<int> ks = {5, 10, 15};
    write("p40.csv", oracle::matrixcsv(pathgraph(40)));
    write("c4.csv", oracle::matrixcsv(cyclegraph(4)));
    write("klist.csv", klisttext(ks));
    write("joblist.csv", e2e::joblist("0", {"p40.csv,a.csv,0,-1", "c4.csv,b.csv,0,-1", "p40.csv,c.csv,5,10"}));
    const std::string statusfile = (dir().parent_path() / "log" / "status").string();
    const e2e::RunResult r =
        runcommand({"/bin/sh", "-c", "{ \"$0\"; echo \"$?\" >\"$1\"; } | head -n 3", e2e::binarypath(), statusfile});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Number of jobs: 3\nBilateral flow is being calculated.\nDefinition of job 1 is OK!\n");
    EXPECT_EQ(e2e::readbytes(statusfile), "0\n") << "ringflow's own exit status";
    EXPECT_EQ(read("a.csv"), bilateralfile(40, ks, 0, 40, pathflow));
    EXPECT_EQ(read("b.csv"), bilateralfile(4, ks, 0, 4, cycle4flow));
    EXPECT_EQ(read("c.csv"), bilateralfile(40, ks, 5, 10, pathflow));
}

// Whoever reads a result file while its job's lines are written sees it as
// it was before the job or complete, never with part of the lines.
TEST_F(RunFaults, ReadersSeeNoPartOfAJob) {
    // Some 9 MB of lines: written in several pieces.
    const std::vector<int> ks = {5, 10, 15, 20, 25, 30, 35, 40};
    write("p.csv", oracle::matrixcsv(pathgraph(300)));
    write("klist.csv", klisttext(ks));
    write("joblist.csv", e2e::joblist("0", {"p.csv,r.csv,0,-1"}));
    const std::string header = e2e::headerline(false);
    const std::string complete = bilateralfile(300, ks, 0, 300, pathflow);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, partial{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::string now = read("r.csv");
            if (now.empty()) continue;  // not yet created
            ++reads;
            if (now != header && now != complete) ++partial;
        }
    });
    const e2e::RunResult r = run();
    done.store(true);
    reader.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read("r.csv"), complete);
    EXPECT_EQ(partial.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(strays(dir(), {"p.csv", "klist.csv", "joblist.csv", "r.csv"}), std::vector<std::string>{});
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
        {"job line", e2e::joblist("0", {"m.csv,a.csv,0,-1", "m.csv,b.csv,0,-1" + huge}), "5\n", path3,
         "Number of jobs: 2\nBilateral flow is being calculated.\nNot enough memory for job 2.\n", false},
        {"matrix line", e2e::joblist("0", {"m.csv,a.csv,0,-1", "x.csv,b.csv,0,-1"}), "5\n",
         "0" + huge + ",1\n1,0\n", validated1 + "Not enough memory for job 2.\n", true},
        {"K list line", e2e::joblist("0", {"m.csv,a.csv,0,-1", "m.csv,b.csv,0,-1"}), "5" + huge + ",10\n", path3,
         e2e::validated(2) + e2e::banner(1, 2) + "Not enough memory for job 1.\n" + e2e::banner(2, 2) +
             "Not enough memory for job 2.\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        write("m.csv", path3);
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
