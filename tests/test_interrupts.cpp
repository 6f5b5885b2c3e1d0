// SIGHUP (a closed terminal) ends a run with a message and the status 128 +
// the signal's number; SIGINT and SIGTERM (Ctrl-C, a scheduler's time
// limit) stop a job in progress with "Stopped; rerun to resume." and the
// status 3, its finished rows kept in its checkpoint. None leaves a
// temporary file behind, even when it comes while a result file is being
// written; a later run removes what an earlier one, killed outright, left
// beside its result file. A Windows build under wine gets Ctrl-C (see
// support/runstops.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/graphs.h"
#include "support/oracle.h"
#include "support/runstops.h"

namespace fs = std::filesystem;

namespace {

// Temporary files beside the result file r.csv.
std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("r.csv.ringflow-") &&
            entry.path().filename() != "r.csv.ringflow-checkpoint")
            names.push_back(entry.path().filename());
    return names;
}

class Interrupt : public e2e::Fixture {
protected:
    void SetUp() override {
        e2e::Fixture::SetUp();
        E2E_SKIP_UNDER_MPI("the launcher relays signals in its own way");
    }

    struct Stopped {
        int status = -1;  // exit status, -1 when it did not exit
        bool caughtwriting = false;
        std::string err;
    };

    // Runs the program and sends it `signalnumber` once its job has been
    // announced, at once or (`whilewriting`) as soon as the temporary file
    // of the job's lines exists.
    Stopped runandstop(int signalnumber, bool whilewriting) {
        const fs::path out = dir().parent_path() / "log" / "interrupted-out";
        const fs::path err = dir().parent_path() / "log" / "interrupted-err";
        const pid_t pid = e2e::startprogram(dir(), out, err);
        Stopped stopped;
        const auto giveup = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool sent = false;
        int wstatus = 0;
        while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
            if (!sent && e2e::readbytes(out).find("Current job: 1 out of 1") != std::string::npos) {
                if (!whilewriting || !temporaries(dir()).empty()) {
                    stopped.caughtwriting = !temporaries(dir()).empty();
                    ::kill(pid, signalnumber);
                    sent = true;
                }
            }
            if (std::chrono::steady_clock::now() > giveup) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &wstatus, 0);
                ADD_FAILURE() << "the program did not end";
                return stopped;
            }
            if (!sent) std::this_thread::yield();
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (WIFEXITED(wstatus)) stopped.status = WEXITSTATUS(wstatus);
        stopped.err = e2e::unixlineends(e2e::readbytes(err));
        return stopped;
    }
};

TEST_F(Interrupt, EndsWithItsStatusAndNoTemporaryFile) {
    // A path of 1,200 agents at ten K values: some 14 million result lines,
    // so that the writing lasts long enough to be caught on a loaded machine.
    const std::string matrix = oracle::matrixcsv(graphs::pathgraph(1200));
    struct Case {
        int signalnumber;
        const char* name;
        bool whilewriting;
    };
    for (const Case& c : {Case{SIGINT, "SIGINT", false}, Case{SIGTERM, "SIGTERM", false}, Case{SIGHUP, "SIGHUP", false},
                          Case{SIGINT, "SIGINT", true}, Case{SIGTERM, "SIGTERM", true}, Case{SIGHUP, "SIGHUP", true}}) {
        // A Windows build has Ctrl-C (sent as SIGINT), no SIGTERM or SIGHUP.
        if (!runstops::deliverable(c.signalnumber)) continue;
        SCOPED_TRACE(std::string(c.name) + (c.whilewriting ? " while writing" : " while computing"));
        clear();
        write("m.csv", matrix);
        write("klist.csv", "5,10,15,20,25,30,35,40,45,50\n");
        write("joblist.csv", e2e::joblist("0", {"m.csv,r.csv,0,-1"}));
        const Stopped stopped = runandstop(c.signalnumber, c.whilewriting);
        if (c.whilewriting) {
            EXPECT_TRUE(stopped.caughtwriting) << "the signal came before the writing began";
        }
        const bool resumable = c.signalnumber != SIGHUP;
        EXPECT_EQ(stopped.status, resumable ? 3 : 128 + c.signalnumber);
        EXPECT_EQ(stopped.err, "m.csv: 1200 agents, 1199 links, 1 cluster\n" +
                                   (resumable ? std::string("Stopped; rerun to resume.\n")
                                              : "ringflow: stopped by " + std::string(c.name) +
                                                    "; the job in progress has written nothing.\n"));
        // A Windows build deletes its temporary file while it is open: the
        // name goes when the ended process's handles are closed, which
        // wine's server does a moment after the Unix process is gone.
        for (int wait = 0; e2e::windowsprogram() && wait < 200 && !temporaries(dir()).empty(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(temporaries(dir()), std::vector<std::string>{});
        EXPECT_EQ(read("r.csv"), e2e::headerline(false)) << "the job's lines, all or none";
    }
}

// What a run killed outright (SIGKILL, a power cut) leaves beside its result
// file is removed by the next run that writes that result file, unless a
// run still holds it locked.
TEST_F(Interrupt, LaterRunRemovesTheLeftovers) {
    E2E_SKIP_ON_WINDOWS("the leftovers' names and the lock are those of POSIX");
    write("m.csv", "0,1,0\n1,0,1\n0,1,0\n");
    write("klist.csv", "5\n");
    write("joblist.csv", e2e::joblist("0", {"m.csv,r.csv,0,-1"}));
    struct Leftover {
        const char* name;
        bool removed;
    };
    const std::vector<Leftover> leftovers = {{"r.csv.ringflow-AbC123", true},
                                             {"r.csv.ringflow-zz9_Q0", true},
                                             {"r.csv.ringflow-held01", false},    // locked by a running run
                                             {"r.csv.ringflow-1234567", false},   // not a name this program makes
                                             {"other.csv.ringflow-AbC123", false}};  // another result's
    for (const Leftover& l : leftovers) write(l.name, "part of an earlier job\n");
    const int held = ::open(path("r.csv.ringflow-held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const e2e::RunResult r = run();
    ::close(held);
    EXPECT_EQ(r.status, 0);
    for (const Leftover& l : leftovers) EXPECT_EQ(exists(l.name), !l.removed) << l.name;
}

}  // namespace
