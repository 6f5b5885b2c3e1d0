// Several jobs of one run, and runs one after another: jobs run in list
// order, two that share a result file leave one header and their lines in
// turn, and the K list is read anew when each run's job starts.
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/graphs.h"
#include "support/resultfiles.h"

namespace fs = std::filesystem;

namespace {

using namespace resultfiles;
using graphs::cyclegraph;
using graphs::pathgraph;

// Jobs run in list order; two naming one result file leave one header and
// then the earlier job's lines before the later one's.
TEST_F(Runs, SeveralJobsTwoSharingAResultFile) {
    const std::vector<int> ks = {10, 5, 20};
    write("c4.csv", oracle::matrixcsv(cyclegraph(4)));
    write("p3.csv", PATH3);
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

// klist.csv is read when a job starts: a second run sees its new values,
// and the result file is created anew.
TEST_F(Runs, KlistChangedBetweenRuns) {
    write("p3.csv", PATH3);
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

}  // namespace
