// Faults of the run itself: another run that holds the job list or a
// result file, a second run while the first computes, a write that the
// system refuses part way, a console reader that goes away, and readers of
// a result file while its job's lines are written.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/e2e.h"
#include "support/graphs.h"
#include "support/randomgraphs.h"
#include "support/resultfiles.h"

namespace fs = std::filesystem;

namespace {

using namespace resultfiles;
using graphs::cyclegraph;
using graphs::pathgraph;

std::string unwritable(const std::string& name, int job) {
    return "Output filename " + name + " for job " + std::to_string(job) + " cannot be written.\n";
}

// A lock on a file as another run holds it: an exclusive lock on an open
// file of its own.
class LockedByAnotherRun {
public:
    explicit LockedByAnotherRun(const fs::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0) << p;
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << p;
    }
    ~LockedByAnotherRun() {
        if (fd_ >= 0) ::close(fd_);
    }
    LockedByAnotherRun(const LockedByAnotherRun&) = delete;
    LockedByAnotherRun& operator=(const LockedByAnotherRun&) = delete;

private:
    int fd_;
};

// Runs a command through the shell and gives its standard output and exit
// status.
std::pair<std::string, int> shell(const std::string& command) {
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {out, -1};
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    const int status = ::pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Names in a folder that are not among `expected`: temporary files left
// behind, for one.
std::vector<std::string> strays(const fs::path& folder, const std::vector<std::string>& expected) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) found.push_back(name);
    }
    return found;
}

class RunFaults : public e2e::Fixture {};

// A run that finds joblist.csv locked by another run stops before it looks
// at anything: no file is created, emptied or changed.
TEST_F(RunFaults, JoblistInUseByAnotherRun) {
    E2E_SKIP_ON_WINDOWS("the other run is the test holding a POSIX lock, which a Windows program does not see");
    write("m.csv", PATH3);
    write("klist.csv", "5,10\n");
    write("joblist.csv", e2e::joblist("0", {"m.csv,r1.csv,0,-1", "m.csv,r2.csv,0,-1"}));
    write("r1.csv", "results of an earlier run\n");
    const auto before = folder();
    LockedByAnotherRun other(path("joblist.csv"));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "joblist.csv is in use by another run.\n");
    EXPECT_EQ(folder(), before);
}

// A result file that another run holds stops the validation at its job
// before the file is emptied; the jobs before it have had their result
// files emptied to their header line, as any failed validation leaves them.
TEST_F(RunFaults, ResultFileInUseByAnotherRun) {
    E2E_SKIP_ON_WINDOWS("the other run is the test holding a POSIX lock, which a Windows program does not see");
    write("m.csv", PATH3);
    write("klist.csv", "5,10\n");
    write("joblist.csv", e2e::joblist("0", {"m.csv,a.csv,0,-1", "m.csv,b.csv,0,-1", "m.csv,c.csv,0,-1"}));
    write("a.csv", "results of an earlier run\n");
    write("b.csv", "the other run's results\n");
    LockedByAnotherRun other(path("b.csv"));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Number of jobs: 3\nBilateral flow is being calculated.\nDefinition of job 1 is OK!\n"
                     "Output filename b.csv for job 2 is in use by another run.\n");
    EXPECT_EQ(read("a.csv"), e2e::headerline(false));
    EXPECT_EQ(read("b.csv"), "the other run's results\n");
    EXPECT_FALSE(exists("c.csv"));
}

// Two real runs at once: while the first computes its first job, a second
// one in the same folder is refused, and so is one in another folder that
// names the first run's result file. The first run's files hold its lines
// once.
TEST_F(RunFaults, SecondRunIsRefusedWhileTheFirstRuns) {
    E2E_SKIP_ON_WINDOWS("the second run is the Linux build, whose locks a Windows program does not see");
    const Matrix big = randomgraphs::randomgraph(7, 400, 0.5, 1, 0.0, 0);
    fs::create_directory(path("other"));
    write("other/m.csv", PATH3);
    write("other/klist.csv", "5,10\n");
    write("other/joblist.csv", e2e::joblist("0", {"m.csv,../r2.csv,0,-1"}));
    for (const char* name : {"other/m.csv", "other/klist.csv", "other/joblist.csv"}) watch(name);
    std::pair<std::string, int> here, there;
    e2e::Intervention second{"percent of job done", "Current job: 2", nullptr, {}};
    second.action = [&] {
        here = shell("cd '" + dir().string() + "' && '" + e2e::binarypath() + "' 2>&1");
        there = shell("cd '" + path("other").string() + "' && '" + e2e::binarypath() + "' 2>&1");
    };
    // One worker on 400 dense rows makes the first run's job 1 last long
    // enough (about a second) for both, even on a loaded machine.
    setenvironment("RINGFLOW_THREADS", "1");
    e2e::RunResult r;
    for (int rows : {48, 399}) {
        write("big.csv", oracle::matrixcsv(big));
        write("m.csv", PATH3);
        write("klist.csv", "5,10\n");
        write("joblist.csv", e2e::joblist("0", {"big.csv,r1.csv,1," + std::to_string(rows), "m.csv,r2.csv,0,-1"}));
        r = run(&second);
        if (r.intervened) break;
    }
    ASSERT_TRUE(r.intervened) << "the first run ended before the second could start";
    EXPECT_EQ(here.first, "joblist.csv is in use by another run.\n");
    EXPECT_EQ(here.second, 1);
    EXPECT_EQ(there.first, "Number of jobs: 1\nBilateral flow is being calculated.\n"
                           "Output filename ../r2.csv for job 1 is in use by another run.\n");
    EXPECT_EQ(there.second, 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(2) + e2e::banners(2));
    EXPECT_EQ(read("r2.csv"), bilateralfile(3, {5, 10}, 0, 3, pathflow));
    const std::size_t lines = e2e::splitlines(read("r1.csv")).size();
    EXPECT_EQ((lines - 1) % (2 * 399), 0U) << lines;
}

// A write that the system refuses part way through, at a file size limit or
// on a full disk: the job is reported, its result file is as it was before
// the job (job 3 shares a.csv with job 1, whose lines stay), no temporary
// file is left behind, the run is not ended by a signal and the later jobs
// run. The program itself is run here, whatever RINGFLOW_COMMAND says: an
// MPI launcher cannot start under a file size limit of its own.
TEST_F(RunFaults, RefusedWriteLeavesTheFileAsBefore) {
    E2E_SKIP_ON_WINDOWS("the refused writes come from a Linux file size limit and a small tmpfs");
    const std::vector<int> ks = {5, 10};
    const std::string path = bilateralfile(3, ks, 0, 3, pathflow);
    const std::string header = e2e::headerline(false);
    struct Variant {
        std::string name, folder;
    };
    for (const Variant& v : {Variant{"file size limit", ""}, Variant{"full disk", "out/"}}) {
        SCOPED_TRACE(v.name);
        clear();
        // 100 agents on a path: some 170 kB of lines, beyond either limit
        // of 64 kB.
        write("big.csv", oracle::matrixcsv(pathgraph(100)));
        write("m.csv", PATH3);
        write("klist.csv", "5,10\n");
        const std::string f = v.folder;
        write("joblist.csv", e2e::joblist("0", {"m.csv," + f + "a.csv,0,-1", "m.csv," + f + "b.csv,0,-1",
                                               "big.csv," + f + "a.csv,0,-1", "m.csv," + f + "c.csv,0,-1"}));
        std::vector<std::string> command = {e2e::binarypath()};
        struct Unmount {
            std::string at;
            ~Unmount() {
                if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
            }
        } unmount;
        if (f.empty()) {
            if (!fs::exists("/usr/bin/prlimit")) {
                std::printf("no prlimit: the file size limit is not tried\n");
                continue;
            }
            command = {"/usr/bin/prlimit", "--fsize=65536", e2e::binarypath()};
        } else {
            fs::create_directory(this->path("out"));
            const std::string at = this->path("out").string();
            if (::geteuid() != 0 || ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") != 0) {
                std::printf("cannot mount a small tmpfs here: the full disk is not tried\n");
                continue;
            }
            unmount.at = at;
        }
        const e2e::RunResult r = runcommand(command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(4) + e2e::banner(1, 4) + e2e::banner(2, 4) +
                                                   e2e::banner(3, 4) + unwritable(f + "a.csv", 3) + e2e::banner(4, 4));
        EXPECT_EQ(read(f + "a.csv"), path);
        EXPECT_EQ(read(f + "b.csv"), path);
        EXPECT_EQ(read(f + "c.csv"), path);
        const std::vector<std::string> expected =
            f.empty() ? std::vector<std::string>{"a.csv", "b.csv", "c.csv", "m.csv", "big.csv", "klist.csv",
                                                 "joblist.csv"}
                      : std::vector<std::string>{"a.csv", "b.csv", "c.csv"};
        EXPECT_EQ(strays(this->path(f.empty() ? "." : "out"), expected), std::vector<std::string>{});
    }
}

// A console reader that goes away (ringflow | head -n 3): what cannot be
// printed is dropped, the jobs run on, every result file is complete and
// the exit status is that of a good run. The program itself is run, as for
// the size limit: what a launcher does with its own output is its own.
TEST_F(RunFaults, ConsoleReaderThatGoesAway) {
    E2E_SKIP_ON_WINDOWS("the reader that goes away is a POSIX pipe, closed under a Linux build");
    const std::vector<int> ks = {5, 10, 15};
    write("p40.csv", oracle::matrixcsv(pathgraph(40)));
    write("c4.csv", oracle::matrixcsv(cyclegraph(4)));
    write("klist.csv", klisttext(ks));
    write("joblist.csv", e2e::joblist("0", {"p40.csv,a.csv,0,-1", "c4.csv,b.csv,0,-1", "p40.csv,c.csv,5,10"}));
    const std::string statusfile = (dir().parent_path() / "log" / "status").string();
    const e2e::RunResult r =
        runcommand({"/bin/sh", "-c", "{ \"$0\"; echo \"$?\" >\"$1\"; } | head -n 3", e2e::binarypath(), statusfile});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Number of jobs: 3\nBilateral flow is being calculated.\nDefinition of job 1 is OK!\n");
    EXPECT_EQ(e2e::readbytes(statusfile), "0\n") << "ringflow's own exit status";
    EXPECT_EQ(read("a.csv"), bilateralfile(40, ks, 0, 40, pathflow));
    EXPECT_EQ(read("b.csv"), bilateralfile(4, ks, 0, 4, cycle4flow));
    EXPECT_EQ(read("c.csv"), bilateralfile(40, ks, 5, 10, pathflow));
}

// Whoever reads a result file while its job's lines are written sees it as
// it was before the job or complete, never with part of the lines.
TEST_F(RunFaults, ReadersSeeNoPartOfAJob) {
    // Some 9 MB of lines: written in several pieces.
    const std::vector<int> ks = {5, 10, 15, 20, 25, 30, 35, 40};
    write("p.csv", oracle::matrixcsv(pathgraph(300)));
    write("klist.csv", klisttext(ks));
    write("joblist.csv", e2e::joblist("0", {"p.csv,r.csv,0,-1"}));
    const std::string header = e2e::headerline(false);
    const std::string complete = bilateralfile(300, ks, 0, 300, pathflow);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, partial{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::string now = read("r.csv");
            if (now.empty()) continue;  // not yet created
            ++reads;
            if (now != header && now != complete) ++partial;
        }
    });
    const e2e::RunResult r = run();
    done.store(true);
    reader.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read("r.csv"), complete);
    EXPECT_EQ(partial.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(strays(dir(), {"p.csv", "klist.csv", "joblist.csv", "r.csv"}), std::vector<std::string>{});
}

}  // namespace
