// Whole runs of the real program whose workers claim rows in batches and
// find their rings from one search per batch: clusters large enough for
// batches, on one worker and on several, in both modes, over the whole
// network and over a range, against the naive computation of
// support/oracle.h.
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/resultfiles.h"

namespace {

using namespace resultfiles;

class BatchedRuns : public Runs {};

TEST_F(BatchedRuns, MatchTheOracle) {
    struct Case {
        const char* what;
        oracle::Matrix m;
        bool averagemode;
        int start, length;
    };
    const std::vector<Case> cases = {
        {"two clusters of 70, degree about 4, average", randomgraphs::randomgraph(71, 140, 4.0 / 70, 2, 0.1, 3), true, 0,
         -1},
        {"one cluster of 100, degree about 6, average over a range",
         randomgraphs::randomgraph(72, 100, 0.06, 1, 0.0, 0), true, 37, 40},
        {"two clusters of 65, bilateral over a range", randomgraphs::randomgraph(73, 130, 3.0 / 65, 2, 0.0, 2), false,
         50, 30},
    };
    const std::vector<int> ks = {5, 10, 15, 20, 25, 30, 1000};
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.m.size());
        const int count = c.length == -1 ? n - c.start : c.length;
        const std::string expected =
            c.averagemode ? oracleaverage(c.m, ks, c.start, count) : oraclebilateral(c.m, ks, c.start, count);
        for (const char* threads : {"1", "3", "8"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + threads + " workers");
            clear();
            setenvironment("RINGFLOW_THREADS", threads);
            write("g.csv", oracle::matrixcsv(c.m));
            write("klist.csv", klisttext(ks));
            write("joblist.csv", e2e::joblist(c.averagemode ? "1" : "0",
                                              {"g.csv,r.csv," + std::to_string(c.start) + "," + std::to_string(c.length)}));
            runok(1, c.averagemode);
            EXPECT_EQ(read("r.csv"), expected);
        }
    }
}

}  // namespace
