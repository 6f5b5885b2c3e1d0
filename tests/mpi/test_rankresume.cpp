// An MPI run stopped or killed in the middle of a job resumes with another
// number of ranks, or as a single process, and ends in the result files of
// a run never interrupted: rank 0 keeps the checkpoint and the run record,
// and the rerun hands out only the rows still missing. SIGTERM to every
// rank (as Slurm sends it at a time limit) stops the run with status 3 and
// one "Stopped; rerun to resume." (rank 0 ends the others through
// MPI_Abort, of which Open MPI tells on standard error too).
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/completeresults.h"
#include "support/e2e.h"
#include "support/graphs.h"
#include "support/oracle.h"
#include "support/rankprocesses.h"

namespace {

namespace fs = std::filesystem;

constexpr int N = 700;
const std::vector<int> KVALUES = {5, 10, 15, 20, 25, 30, 35, 40};

class RankResume : public e2e::Fixture {
protected:
    void writeinputs() {
        write("c.csv", oracle::matrixcsv(graphs::completegraph(N)));
        write("klist.csv", completeresults::klistline(KVALUES));
        write("joblist.csv", e2e::joblist("1", {completeresults::jobline("c.csv", "r1.csv", 0, N / 2),
                                                completeresults::jobline("c.csv", "r2.csv", N / 2, -1)}));
    }

    std::int64_t filesize(const std::string& name) const {
        struct stat info {};
        return ::stat(path(name).c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
    }

    std::vector<std::string> ranks(int count) const {
        return {RINGFLOW_MPIEXEC, RINGFLOW_MPIEXEC_NUMPROC_FLAG, std::to_string(count), RINGFLOW_BINARY};
    }
};

TEST_F(RankResume, StoppedOrKilledRunResumesWithOtherRanks) {
    setenvironment("RINGFLOW_THREADS", "1");
    setenvironment("RINGFLOW_TEST_CHECKPOINT_MS", "50");
    setenvironment("OMPI_MCA_rmaps_base_oversubscribe", "1");
    const std::string header = e2e::headerline(true);
    const std::string r1 = header + completeresults::lines(N, KVALUES, true, 0, N / 2);
    const std::string r2 = header + completeresults::lines(N, KVALUES, true, N / 2, N / 2);
    struct Case {
        int signalnumber;
        int ranksbefore;
        std::vector<std::string> rerun;
        const char* why;
    };
    for (const Case& c : {Case{SIGTERM, 3, ranks(2), "SIGTERM to 3 ranks, resumed by 2"},
                          Case{SIGKILL, 2, ranks(4), "SIGKILL to 2 ranks, resumed by 4"},
                          Case{SIGTERM, 4, {RINGFLOW_SINGLE}, "SIGTERM to 4 ranks, resumed by one process"}}) {
        SCOPED_TRACE(c.why);
        clear();
        writeinputs();
        e2e::Intervention stop;
        stop.after = e2e::banner(1, 2);
        stop.before = e2e::banner(2, 2);
        stop.action = [&] {
            const auto giveup = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (filesize("r1.csv.ringflow-checkpoint") < 20000 && std::chrono::steady_clock::now() < giveup)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (const pid_t rank : rankprocesses::inside(dir(), RINGFLOW_BINARY)) ::kill(rank, c.signalnumber);
        };
        const e2e::RunResult stopped = runcommand(ranks(c.ranksbefore), &stop);
        ASSERT_TRUE(stopped.intervened) << "job 1 ended before the signal";
        if (c.signalnumber == SIGTERM) {
            EXPECT_EQ(stopped.status, 3);
            // Once, from rank 0, as a line of its own; the MPI library may
            // add a notice about the ranks it ended, before it or after.
            const std::string err = "\n" + e2e::withoutsummaries(stopped.err);
            const std::size_t line = err.find("\nStopped; rerun to resume.\n");
            EXPECT_NE(line, std::string::npos) << err;
            EXPECT_EQ(err.find("Stopped", line + 2), std::string::npos) << err;
        }
        ASSERT_TRUE(exists("r1.csv.ringflow-checkpoint"));
        const e2e::RunResult rerun = runcommand(c.rerun);
        EXPECT_EQ(rerun.status, 0) << rerun.err;
        EXPECT_NE(rerun.out.find("Job 1 resumes with "), std::string::npos) << rerun.out;
        EXPECT_TRUE(read("r1.csv") == r1) << "r1.csv differs";
        EXPECT_TRUE(read("r2.csv") == r2) << "r2.csv differs";
        EXPECT_FALSE(exists("r1.csv.ringflow-checkpoint"));
        EXPECT_FALSE(exists(".ringflow-run"));
    }
}

}  // namespace
