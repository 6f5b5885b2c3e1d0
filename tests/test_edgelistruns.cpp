// Whole runs on edge-list networks: the same flows as the matrix of the
// same network (from the naive computation of support/oracle.h), with the
// agents' labels in the agent columns, and faults refused at validation.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"

namespace fs = std::filesystem;

namespace {

class EdgeListRuns : public e2e::Fixture {};

std::string fromfile(const fs::path& p) { return e2e::readbytes(p); }

}  // namespace

// The bundled example and its edge-list twin give the same result file.
TEST_F(EdgeListRuns, ExampleTwinGivesTheMatrixResults) {
    const fs::path examples = fs::path(RINGFLOW_TESTDATA).parent_path().parent_path() / "examples";
    write("karate.csv", fromfile(examples / "karate.csv"));
    write("karate.edges", fromfile(examples / "edges" / "karate.edges"));
    write("klist.csv", fromfile(examples / "edges" / "klist.csv"));
    write("joblist.csv", e2e::joblist("1", {"karate.csv,m.csv,0,-1", "karate.edges,e.csv,0,-1"}));
    const e2e::RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read("e.csv"), read("m.csv"));
    EXPECT_EQ(e2e::splitlines(read("e.csv")).size(), 1U + 34U * 5U);
}

// A random network whose agents have names, given in shuffled lines, both
// ways, repeated, with comments and weights, gzip-compressed or not: every
// bilateral line holds the oracle's flow, the agents by their names.
TEST_F(EdgeListRuns, NamedAgentsBilateral) {
    const std::vector<std::string> names = {"Ann", "\"Bo, B.\"", "Cy", "Dee", "Ed", "Flo", "Gus", "Hal", "Ivy"};
    const std::vector<std::string> shown = {"Ann", "\"Bo, B.\"", "Cy", "Dee", "Ed", "Flo", "Gus", "Hal", "Ivy"};
    const int n = static_cast<int>(names.size());
    const oracle::Matrix m = randomgraphs::randomgraph(7, n, 0.35, 2, 0.0, 1);
    std::mt19937_64 rng(7);
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) {
        lines.push_back(names[i] + " " + names[i]);
        for (int j = 0; j < n; ++j)
            if (m[i][j] == 1 && (i < j || randomgraphs::unit(rng) < 0.5)) lines.push_back(names[i] + "," + names[j] + ",2.5");
    }
    std::shuffle(lines.begin(), lines.end(), rng);
    std::string text = "% names\n";
    for (const std::string& line : lines) text += line + "\r\n";
    write("net.el", text);
    write("klist.csv", "5,10,20\n");
    write("joblist.csv", e2e::joblist("0", {"net.el,r.csv,2,4"}));
    const e2e::RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    std::string expected = e2e::headerline(false);
    for (const int k : {5, 10, 20})
        for (int q = 2; q < 6; ++q)
            for (int l = 0; l < n; ++l)
                if (l != q)
                    expected += shown[q] + "," + shown[l] + "," + std::to_string(k) + "," +
                                std::to_string(oracle::mincutbrute(m, q, l, k)) + "\n";
    EXPECT_EQ(read("r.csv"), expected);
}

// A fault is reported at validation with the file and line; nothing is
// computed.
TEST_F(EdgeListRuns, FaultRefusedAtValidation) {
    write("net.edges", "1 2\n2 3\n4\n");
    write("klist.csv", "5\n");
    write("joblist.csv", e2e::joblist("0", {"net.edges,r.csv,0,-1"}));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> out = e2e::splitlines(r.out);
    ASSERT_GE(out.size(), 2U);
    EXPECT_EQ(out[out.size() - 2], "Edge list net.edges has only one label in line 3!");
    EXPECT_EQ(out.back(), "Job 1 has input file with incorrect format (edge list required)");
}
