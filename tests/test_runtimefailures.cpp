// Failures once a run has been validated: an input or result file changed,
// removed or made unwritable while an earlier job computes. The job is
// reported and skipped, the later jobs run, and the exit status is 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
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
using graphs::pathgraph;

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
                 {}, changedoutput("r2.csv", 2), "", std::string(PATH3), path, 1});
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
        write("m3.csv", PATH3);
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
