// Whole runs of the real program on random networks and on the real ones of
// tests/data, in both modes, against the naive computation of
// support/oracle.h.
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/resultfiles.h"

namespace fs = std::filesystem;

namespace {

using namespace resultfiles;

// Random networks against the naive computation.
struct RandomCase {
    std::string name;
    // Seeds the network directly and the K list with 1000 added, so a case gives the same input on
    // each run.
    std::uint64_t seed;
    int n;
    double density;
    int clusters;
    double selfloops;
    int isolated;
    bool averagemode;
    int numks;
    int start = 0;
    // -1 stands for the rows from start to the last agent; the program receives it as it is, while
    // the test works out the count for the oracle.
    int length = -1;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// RandomCase; without it a failure would show the struct's raw bytes.
void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class RandomRuns : public e2e::Fixture, public testing::WithParamInterface<RandomCase> {};

// The matrix and K list are built once in memory, written out for the program and handed to the
// oracle, so both sides compute from the same input. The result file must then equal the oracle's
// text exactly.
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
    // With n = 25, start = 3 and length = -1 the oracle computes 25 - 3 = 22 rows; with start = 5
    // and length = 20 it computes 20.
    const int count = c.length == -1 ? c.n - c.start : c.length;
    EXPECT_EQ(read("r.csv"), c.averagemode ? oracleaverage(m, ks, c.start, count)
                                           : oraclebilateral(m, ks, c.start, count));
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// hold only letters, digits and underscores. Cases that leave out the last two values run from
// agent 0 to the end.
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
    // The K lists are deliberately out of order in places and include -1, 0 and 1000; program and
    // oracle get them in the same order.
    for (const Real& real : std::vector<Real>{{"karate.csv", false, {5, 10, 15, 20, -1, 1000}, 0, -1},
                                              {"karate.csv", true, {10, 5, 25, 0}, 0, -1},
                                              {"lesmis.csv", true, {10, 20, 1000}, 30, 6},
                                              {"hartford.csv", false, {15, 1000}, 100, 3},
                                              {"hartford.csv", true, {30, 5}, 40, 5}}) {
        // Files occur in more than one case, so the mode is needed to tell which one failed.
        SCOPED_TRACE(std::string(real.file) + (real.averagemode ? " average" : " bilateral"));
        // Every case writes to r.csv, so a result left by the case before must not be there to be
        // compared.
        clear();
        const Matrix m = oracle::loadtestmatrix(real.file);
        // The program reads the file's own bytes, not a matrix written back by the oracle, so its
        // parsing of real files is tested too.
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

}  // namespace
