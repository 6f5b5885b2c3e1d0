// A running job holds a shared lock on every input it will still read
// (klist.csv, the matrix files of its jobs), so that another run, whose
// result file is one of them, meets the lock at validation and stops there
// with "in use by another run", leaving the input whole.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"

namespace fs = std::filesystem;

namespace {

// Another run of the program in `folder`: its standard output and status.
std::pair<std::string, int> runelsewhere(const fs::path& folder) {
    const fs::path out = folder / "stdout";
    const pid_t pid = e2e::startprogram(folder / "work", out, "/dev/null");
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    return {e2e::unixlineends(e2e::readbytes(out)), WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1};
}

// Whether another process could lock the file exclusively now.
bool lockablebyanother(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool refused = !locked && errno == EWOULDBLOCK;
    ::close(fd);
    return !refused;
}

class InputLocks : public e2e::Fixture {};

TEST_F(InputLocks, AnotherRunCannotTakeAnInputForItsResultFile) {
    E2E_SKIP_UNDER_MPI("the second run is started without the launcher");
    // Job 1 lasts a while on one worker thread (some 1500 agents); job 2
    // reads m2.csv afterwards.
    write("m1.csv", oracle::matrixcsv(randomgraphs::randomgraph(7, 1500, 0.02, 1, 0.0, 0)));
    write("m2.csv", "0,1,0\n1,0,1\n0,1,0\n");
    write("klist.csv", "5,10,15,20,25,30\n");
    write("joblist.csv", e2e::joblist("1", {"m1.csv,r1.csv,0,-1", "m2.csv,r2.csv,0,-1"}));
    setenvironment("RINGFLOW_THREADS", "1");

    const fs::path other = dir().parent_path() / "other";
    fs::create_directories(other / "work");
    struct Case {
        const char* input;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"klist.csv", "Output filename ../../work/klist.csv for job 1 is in use by another run.\n"},
        {"m2.csv", "Output filename ../../work/m2.csv for job 1 is in use by another run.\n"},
    };
    std::vector<std::pair<std::string, int>> others;
    std::vector<bool> lockable;
    e2e::Intervention during;
    during.after = "Current job: 1 out of 2";
    during.before = "Current job: 2 out of 2";
    during.action = [&] {
        for (const Case& c : cases) {
            lockable.push_back(lockablebyanother(path(c.input)));
            e2e::writebytes(other / "work" / "klist.csv", "5\n");
            e2e::writebytes(other / "work" / "m.csv", "0,1\n1,0\n");
            e2e::writebytes(other / "work" / "joblist.csv",
                            e2e::joblist("0", {"m.csv,../../work/" + std::string(c.input) + ",0,-1"}));
            others.push_back(runelsewhere(other));
        }
    };
    const e2e::RunResult r = run(&during);
    ASSERT_TRUE(r.intervened) << "job 1 ended before the other runs were done";
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(others.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].input);
        // flock, which the test tries, is not the lock that a Windows build
        // takes; the other run meets that one all the same.
        if (!e2e::windowsprogram()) {
            EXPECT_FALSE(lockable[i]) << "held with a lock that an exclusive lock meets";
        }
        EXPECT_EQ(others[i].second, 1);
        EXPECT_EQ(others[i].first, "Number of jobs: 1\nBilateral flow is being calculated.\n" + cases[i].message);
    }
    // The inputs are whole (the fixture checks their bytes), and job 2 ran
    // on them: the three-agent path in average mode at six K values.
    const std::string second = read("r2.csv");
    EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1 + 3 * 6);
}

}  // namespace
