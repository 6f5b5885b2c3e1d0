// Whole runs of the real program on small networks whose result files are
// worked out by hand: both modes on the three-agent path and the ring of
// four, the K values as listed, a job over part of the agents, one agent
// alone, clusters and self-loops, complete networks around fifty paths.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/graphs.h"
#include "support/resultfiles.h"

namespace fs = std::filesystem;

namespace {

using namespace resultfiles;
using graphs::completegraph;
using graphs::cyclegraph;
using graphs::pathgraph;

TEST_F(Runs, ThreeAgentExampleBilateral) {
    write("m.csv", PATH3);
    write("klist.csv", "5,10\n");
    write("joblist.csv", e2e::joblist("0", {"m.csv,r.csv,0,-1"}));
    runok(1, false);
    EXPECT_EQ(read("r.csv"),
              "AGENT1,AGENT2,K,FLOW\n"
              "0,1,5,1\n0,2,5,0\n1,0,5,1\n1,2,5,1\n2,0,5,0\n2,1,5,1\n"
              "0,1,10,1\n0,2,10,0\n1,0,10,1\n1,2,10,1\n2,0,10,0\n2,1,10,1\n");
}

TEST_F(Runs, ThreeAgentExampleAverage) {
    write("m.csv", PATH3);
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

}  // namespace
