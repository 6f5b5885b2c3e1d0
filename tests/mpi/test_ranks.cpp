// The program run as 1, 2 and 4 MPI ranks against a single process of the
// program built without MPI: on random networks, in both modes, with job
// lists of several jobs over whole and partial ranges, every result file and
// the standard output (progress lines aside, which depend on timing) must
// be the same bytes, and so must the exit status. The single process is
// held right by the other tests; here only the ranks' sharing is tested.
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/rankprocesses.h"

namespace {

struct Case {
    std::uint64_t seed;
    int n;             // agents of the first network; the second has n / 2 + 3
    double density;
    int clusters;
    int isolated;
    bool averagemode;
    std::string why;
};

class Ranks : public e2e::Fixture {
protected:
    // The result files that the job list names, and what each run prints.
    const std::vector<std::string> results = {"whole.csv", "middle.csv", "onerow.csv", "second.csv", "tail.csv"};

    void writejobs(const Case& c) {
        const int m = c.n / 2 + 3;
        write("first.csv", oracle::matrixcsv(randomgraphs::randomgraph(c.seed, c.n, c.density, c.clusters, 0.1,
                                                                        c.isolated)));
        write("second.csv.in", oracle::matrixcsv(randomgraphs::randomgraph(c.seed + 1000, m, 0.3, 1, 0.0, 0)));
        std::string ks;
        for (int k : randomgraphs::randomklist(c.seed, 4)) {
            if (!ks.empty()) ks += ',';
            ks += std::to_string(k);
        }
        write("klist.csv", ks + ",1000\n");
        write("joblist.csv",
              e2e::joblist(c.averagemode ? "1" : "0",
                           {"first.csv,whole.csv,0,-1", "first.csv,middle.csv," + std::to_string(c.n / 3) + "," +
                                                            std::to_string(c.n / 3),
                            "first.csv,onerow.csv," + std::to_string(c.n - 1) + ",1",
                            "second.csv.in,second.csv,0,-1", "second.csv.in,tail.csv,2,-1"}));
    }

    struct Outcome {
        e2e::RunResult run;
        std::vector<std::string> files;
    };

    Outcome runwith(const std::vector<std::string>& command) {
        Outcome o;
        o.run = runcommand(command);
        o.run.out = e2e::withoutprogress(o.run.out);
        for (const std::string& name : results) o.files.push_back(read(name));
        return o;
    }
};

TEST_F(Ranks, SameFilesAsOneProcess) {
    // Two workers a rank, so that chunks are shared by threads too; four
    // ranks on a machine of fewer cores are let share them.
    setenvironment("RINGFLOW_THREADS", "2");
    setenvironment("OMPI_MCA_rmaps_base_oversubscribe", "1");
    const std::vector<Case> cases = {
        {11, 60, 0.15, 1, 0, false, "one cluster, bilateral"},
        {12, 60, 0.15, 1, 0, true, "one cluster, average"},
        {13, 90, 0.08, 3, 5, false, "three clusters and isolated agents, bilateral"},
        {14, 90, 0.08, 3, 5, true, "three clusters and isolated agents, average"},
        {15, 41, 0.5, 2, 1, true, "dense, average"},
        {16, 700, 0.02, 2, 3, true, "the flow tree in several rounds of cuts among the ranks, average"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        clear();
        writejobs(c);
        const Outcome single = runwith({RINGFLOW_SINGLE});
        ASSERT_EQ(single.run.status, 0) << single.run.err;
        for (const std::string& file : single.files) ASSERT_GT(e2e::splitlines(file).size(), 1U);
        for (int ranks : {1, 2, 4}) {
            SCOPED_TRACE(std::to_string(ranks) + " ranks");
            const Outcome shared =
                runwith({RINGFLOW_MPIEXEC, RINGFLOW_MPIEXEC_NUMPROC_FLAG, std::to_string(ranks), RINGFLOW_BINARY});
            EXPECT_EQ(shared.run.status, single.run.status);
            EXPECT_EQ(shared.run.out, single.run.out);
            EXPECT_EQ(shared.run.err, single.run.err);
            for (std::size_t i = 0; i < results.size(); ++i)
                EXPECT_TRUE(shared.files[i] == single.files[i]) << results[i] << " differs";
        }
    }
}

// The process of the given rank that runs in `folder`, found through
// /proc by the launcher's rank variable (Open MPI's, or that of the PMI
// that Slurm and MPICH use); 0 when there is none.
pid_t rankprocess(const std::filesystem::path& folder, int rank) {
    const std::string wanted[] = {"OMPI_COMM_WORLD_RANK=" + std::to_string(rank), "PMI_RANK=" + std::to_string(rank)};
    for (const pid_t process : rankprocesses::inside(folder, RINGFLOW_BINARY)) {
        const std::string environment =
            e2e::readbytes(std::filesystem::path("/proc") / std::to_string(process) / "environ");
        for (const std::string& variable : wanted) {
            const std::string entrytext = std::string(1, '\0') + variable + '\0';
            if (("\0" + environment).find(std::string_view(entrytext)) != std::string::npos) return process;
        }
    }
    return 0;
}

// A rank killed during the second of three jobs ends the run: the first
// job's result file is whole, the others hold their header line alone.
TEST_F(Ranks, DeadRankLeavesFinishedJobsOnly) {
    setenvironment("RINGFLOW_THREADS", "1");
    setenvironment("OMPI_MCA_rmaps_base_oversubscribe", "1");
    write("small.csv", oracle::matrixcsv(randomgraphs::randomgraph(21, 30, 0.2, 1, 0.0, 0)));
    write("large.csv", oracle::matrixcsv(randomgraphs::randomgraph(22, 1500, 0.02, 1, 0.0, 0)));
    write("klist.csv", "5,10,15,20,25,30,35,40,1000\n");
    write("joblist.csv", e2e::joblist("1", {"small.csv,first.csv,0,-1", "large.csv,second.csv,0,-1",
                                            "small.csv,third.csv,0,-1"}));
    e2e::Intervention kill;
    kill.after = e2e::banner(2, 3);
    kill.before = e2e::banner(3, 3);
    kill.action = [this] {
        pid_t victim = 0;
        for (int tries = 0; tries < 1000 && victim == 0; ++tries) {
            victim = rankprocess(dir(), 1);
            if (victim == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(victim, 0) << "rank 1 not found";
        ::kill(victim, SIGKILL);
    };
    const e2e::RunResult r =
        runcommand({RINGFLOW_MPIEXEC, RINGFLOW_MPIEXEC_NUMPROC_FLAG, "3", RINGFLOW_BINARY}, &kill);
    ASSERT_TRUE(r.intervened) << "the second job ended before rank 1 was killed";
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(e2e::withoutprogress(r.out).find("Current job: 3"), std::string::npos);
    const std::string whole = read("first.csv");
    EXPECT_EQ(read("second.csv"), e2e::headerline(true));
    EXPECT_EQ(read("third.csv"), e2e::headerline(true));

    // The first job's file as one process writes it.
    clear();
    write("small.csv", oracle::matrixcsv(randomgraphs::randomgraph(21, 30, 0.2, 1, 0.0, 0)));
    write("klist.csv", "5,10,15,20,25,30,35,40,1000\n");
    write("joblist.csv", e2e::joblist("1", {"small.csv,first.csv,0,-1"}));
    ASSERT_EQ(runcommand({RINGFLOW_SINGLE}).status, 0);
    EXPECT_EQ(whole, read("first.csv"));
}

}  // namespace
