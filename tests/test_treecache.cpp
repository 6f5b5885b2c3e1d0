// The flow tree kept across the jobs of a list that read the same network:
// the result files are those of each job run alone, and the tree is built
// once per network however many jobs read it, other networks' jobs between
// them, unless a later job needs clusters that the kept tree lacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "control/joblist.h"
#include "control/runstate.h"
#include "control/sequencing.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/textfiles.h"

namespace {

namespace fs = std::filesystem;

using textfiles::readfile;
using textfiles::writefile;

// Two random clusters side by side: agents 0-44 and 45-89.
oracle::Matrix twoblocks() {
    const oracle::Matrix a = randomgraphs::randomgraph(51, 45, 0.15, 1, 0.0, 0);
    const oracle::Matrix b = randomgraphs::randomgraph(53, 45, 0.2, 1, 0.0, 0);
    oracle::Matrix m(90, std::vector<int>(90, 0));
    for (std::size_t i = 0; i < 45; ++i)
        for (std::size_t j = 0; j < 45; ++j) {
            m[i][j] = a[i][j];
            m[45 + i][45 + j] = b[i][j];
        }
    return m;
}

struct Job {
    std::string network, result;
    int first, count;
};

class TreeCache : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ringflow-treecache-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
        // Two clusters in `two.csv`, so that a range within the first
        // needs only its tree; one cluster in `one.csv`.
        writefile("two.csv", oracle::matrixcsv(twoblocks()));
        writefile("one.csv", oracle::matrixcsv(randomgraphs::randomgraph(52, 50, 0.2, 1, 0.0, 0)));
        writefile("klist.csv", "5,10,1000\n");
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }

    // Runs the jobs as one list; returns the tree builds of the run.
    static std::int32_t runlist(const std::vector<Job>& jobs) {
        std::string list = std::to_string(jobs.size()) + "\n1\n";
        for (const Job& job : jobs)
            list += job.network + "," + job.result + "," + std::to_string(job.first) + "," +
                    std::to_string(job.count) + "\n";
        writefile("joblist.csv", list);
        auto rs = std::make_unique<ringflow::RunState>();
        rs->numworkers = 3;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        int status = ringflow::readjoblist(*rs);
        if (status == 0) status = ringflow::runjobs(*rs);
        ::testing::internal::GetCapturedStderr();
        const std::string console = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0) << console;
        return rs->treebuilds;
    }

    fs::path dir_, old_;
};

TEST_F(TreeCache, OneBuildPerNetworkAndTheFilesOfJobsAlone) {
    struct Case {
        std::vector<Job> jobs;
        std::int32_t builds;
        const char* why;
    };
    const Case cases[] = {
        {{{"two.csv", "a.csv", 0, -1}, {"two.csv", "b.csv", 0, -1}}, 1, "the same job twice"},
        {{{"two.csv", "a.csv", 0, -1}, {"two.csv", "b.csv", 10, 20}, {"two.csv", "c.csv", 89, 1}}, 1,
         "slices of the whole network's tree"},
        {{{"two.csv", "a.csv", 0, -1}, {"one.csv", "b.csv", 0, -1}, {"two.csv", "c.csv", 50, 5}}, 2,
         "another network between: both trees kept"},
        {{{"two.csv", "a.csv", 0, 10}, {"two.csv", "b.csv", 0, -1}, {"two.csv", "c.csv", 60, 3}}, 2,
         "the first job needs one cluster, the second adds the other, the third reads both"},
        {{{"two.csv", "a.csv", 0, 10}, {"one.csv", "b.csv", 0, 2}}, 2, "no network read twice: nothing kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(runlist(c.jobs), c.builds);
        std::vector<std::string> together;
        for (const Job& job : c.jobs) together.push_back(readfile(job.result));
        for (std::size_t j = 0; j < c.jobs.size(); ++j) {
            EXPECT_EQ(runlist({c.jobs[j]}), 1);
            EXPECT_EQ(readfile(c.jobs[j].result), together[j]) << c.jobs[j].result;
            EXPECT_GT(together[j].size(), 60U);
        }
    }
}

// Jobs share a network by the file's identity, not by its name or bytes: a
// copy is another network, one file named two ways the same.
TEST_F(TreeCache, NetworksByFileIdentity) {
    writefile("copy.csv", readfile("two.csv"));
    writefile("joblist.csv", "2\n1\ntwo.csv,a.csv,0,-1\ncopy.csv,b.csv,0,-1\n");
    auto rs = std::make_unique<ringflow::RunState>();
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(ringflow::readjoblist(*rs), 0);
    ::testing::internal::GetCapturedStdout();
    const std::vector<std::int32_t> networks = ringflow::jobnetworks(*rs);
    EXPECT_EQ(networks, (std::vector<std::int32_t>{0, 1})) << "a copy is another file";

    writefile("joblist.csv", "3\n1\ntwo.csv,a.csv,0,-1\none.csv,b.csv,0,-1\n./two.csv,c.csv,0,-1\n");
    rs = std::make_unique<ringflow::RunState>();
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(ringflow::readjoblist(*rs), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ringflow::jobnetworks(*rs), (std::vector<std::int32_t>{0, 1, 0})) << "one file by two names";
}

}  // namespace
