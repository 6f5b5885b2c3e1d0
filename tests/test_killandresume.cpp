// A run killed or stopped at any moment, then run again in the same folder,
// leaves result files byte-identical to a run that was never interrupted:
// the table of kill moments (before the first row, in the middle of a job,
// between two jobs, while a result file is written) x signals (SIGKILL,
// SIGTERM, SIGINT) x modes. SIGTERM and SIGINT stop the run with status 3
// and "Stopped; rerun to resume."; the rerun resumes the job it stopped in
// from its checkpoint and keeps the jobs done before. Once the rerun has
// ended, no checkpoint, run record or temporary file is left. A Windows
// build under wine gets the hard kill and Ctrl-C (see support/runstops.h).
//
// The network is a complete graph, whose flows are known by hand (see
// support/completeresults.h).
#include <string>
#include <vector>

#include "support/completeresults.h"
#include "support/e2e.h"
#include "support/graphs.h"
#include "support/oracle.h"
#include "support/runstops.h"
#include "support/stoppedruns.h"

namespace fs = std::filesystem;

namespace {

constexpr int N = 800;
const std::vector<int> KVALUES = {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60};

// The result file of sources first .. first + count - 1.
std::string expectedresults(bool averagemode, int first, int count) {
    return e2e::headerline(averagemode) + completeresults::lines(N, KVALUES, averagemode, first, count);
}

enum class Moment { beforefirstrow, midjob, betweenjobs, duringwrite };

const char* momentname(Moment m) {
    switch (m) {
    case Moment::beforefirstrow: return "before the first row";
    case Moment::midjob: return "in the middle of job 1";
    case Moment::betweenjobs: return "between jobs 1 and 2";
    case Moment::duringwrite: return "while job 2's result file is written";
    }
    return "";
}

class KillAndResume : public stoppedruns::Fixture, public ::testing::WithParamInterface<bool> {
protected:
    void writeinputs(bool averagemode) {
        write("c.csv", oracle::matrixcsv(graphs::completegraph(N)));
        write("klist.csv", completeresults::klistline(KVALUES));
        write("joblist.csv", e2e::joblist(averagemode ? "1" : "0",
                                          {completeresults::jobline("c.csv", "r1.csv", 0, N / 2),
                                           completeresults::jobline("c.csv", "r2.csv", N / 2, -1)}));
    }

    // True when the temporary file of r2.csv's lines exists: named
    // r2.csv.ringflow-XXXXXX, or r2.csv.ringflow-PID-TICKS.tmp by a Windows
    // build.
    bool writingr2() const {
        const std::string prefix = "r2.csv.ringflow-";
        for (const auto& entry : fs::directory_iterator(dir())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(prefix) && (name.size() == prefix.size() + 6 || name.ends_with(".tmp"))) return true;
        }
        return false;
    }

    bool reached(Moment moment, const std::string& out) const {
        switch (moment) {
        case Moment::beforefirstrow: return out.find("Current job: 1 out of 2") != std::string::npos;
        case Moment::midjob:
            // The header and at least one batch of rows.
            return filesize("r1.csv.ringflow-checkpoint") > 200 && out.find("Current job: 2") == std::string::npos;
        case Moment::betweenjobs: return e2e::readbytes(path(".ringflow-run")).find("job 1 done") != std::string::npos;
        // (Validation puts the header in through such a file too.)
        case Moment::duringwrite: return out.find("Current job: 2 out of 2") != std::string::npos && writingr2();
        }
        return false;
    }

    // What a finished run may leave besides the inputs and result files.
    void expectnothingleft() {
        for (const auto& entry : fs::directory_iterator(dir())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "c.csv" || name == "klist.csv" || name == "joblist.csv" || name == "r1.csv" ||
                        name == "r2.csv")
                << name << " left behind";
        }
    }
};

TEST_P(KillAndResume, RerunGivesTheFilesOfAnUninterruptedRun) {
    const bool averagemode = GetParam();
    const std::string r1 = expectedresults(averagemode, 0, N / 2);
    const std::string r2 = expectedresults(averagemode, N / 2, N / 2);
    struct Signal {
        int number;
        const char* name;
    };
    for (const Moment moment : {Moment::beforefirstrow, Moment::midjob, Moment::betweenjobs, Moment::duringwrite}) {
        // An average-mode file of a few thousand lines is written faster
        // than the writing can be caught; the bilateral file is millions.
        if (averagemode && moment == Moment::duringwrite) continue;
        for (const Signal signal : {Signal{SIGKILL, "SIGKILL"}, Signal{SIGTERM, "SIGTERM"}, Signal{SIGINT, "SIGINT"}}) {
            // A Windows build has Ctrl-C (sent as SIGINT) and the hard
            // kill, but nothing that SIGTERM stands for.
            if (!runstops::deliverable(signal.number)) continue;
            SCOPED_TRACE(std::string(signal.name) + " " + momentname(moment));
            clear();
            writeinputs(averagemode);
            const Stopped killed =
                rununtil(signal.number, [&](const std::string& out) { return reached(moment, out); });
            if (!killed.sent) {
                ADD_FAILURE() << "the run ended before the moment came";
                continue;
            }
            if (signal.number == SIGKILL) {
                EXPECT_FALSE(killed.exited);
            } else {
                EXPECT_TRUE(killed.exited);
                EXPECT_EQ(killed.status, 3);
                EXPECT_TRUE(killed.err.ends_with("Stopped; rerun to resume.\n")) << killed.err;
            }
            const bool r1done = exists(".ringflow-run") &&
                                e2e::readbytes(path(".ringflow-run")).find("job 1 done") != std::string::npos;
            const e2e::RunResult rerun = run();
            EXPECT_EQ(rerun.status, 0) << rerun.err;
            EXPECT_TRUE(read("r1.csv") == r1) << "r1.csv differs";
            EXPECT_TRUE(read("r2.csv") == r2) << "r2.csv differs";
            // A job done before the kill is kept, never computed again.
            if (r1done) {
                EXPECT_NE(rerun.out.find("Job 1 out of 2 was finished by the run before; r1.csv is kept as it is."),
                          std::string::npos);
            }
            // Stopped in the middle of job 1, the rerun takes up its rows.
            if (moment == Moment::midjob) {
                EXPECT_NE(rerun.out.find("Job 1 resumes with "), std::string::npos) << rerun.out;
            }
            expectnothingleft();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, KillAndResume, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Average") : std::string("Bilateral");
                         });

}  // namespace
