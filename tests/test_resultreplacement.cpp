// A result file is replaced by a new file renamed over it. What that must
// keep and what must be found before a job is computed:
//   - a result file that can be written but not replaced (another owner's
//     file in a folder with the sticky bit) is found at validation, and left
//     as it was;
//   - the replacement keeps the old file's group and mode, so that the
//     members of a group project folder keep their access;
//   - after each rename the folder is synced, so that a power cut right
//     after a job's end keeps the new file.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/othergroup.h"

namespace fs = std::filesystem;

namespace {

const char* const path3 = "0,1,0\n1,0,1\n0,1,0\n";
const std::string PATH3K5 = "AGENT1,AGENT2,K,FLOW\n0,1,5,1\n0,2,5,0\n1,0,5,1\n1,2,5,1\n2,0,5,0\n2,1,5,1\n";

class Replacement : public e2e::Fixture {
protected:
    void SetUp() override {
        e2e::Fixture::SetUp();
        E2E_SKIP_ON_WINDOWS("POSIX owners, groups and modes");
        write("m.csv", path3);
        write("klist.csv", "5\n");
        write("joblist.csv", e2e::joblist("0", {"m.csv,r.csv,0,-1"}));
    }
    std::vector<std::string> asnobody() const {
        std::vector<std::string> command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        for (const std::string& word : e2e::programcommand()) command.push_back(word);
        return command;
    }
    bool canrunasnobody() const { return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0; }
};

TEST_F(Replacement, NotReplaceableIsFoundAtValidation) {
    E2E_SKIP_UNDER_MPI("the launcher runs as the test's user");
    if (!canrunasnobody()) GTEST_SKIP() << "needs root and setpriv to run the program as another user";
    // A shared folder (mode 1777) in which the run's user, nobody, owns the
    // inputs; r.csv belongs to root, mode 0666: writable, but the sticky
    // bit keeps others from renaming over it.
    ::chmod(dir().parent_path().c_str(), 0755);
    ::chmod(dir().c_str(), 01777);
    for (const char* name : {"m.csv", "klist.csv", "joblist.csv"}) ASSERT_EQ(::chown(path(name).c_str(), 65534, 65534), 0);
    struct Case {
        const char* why;
        uid_t owner;
        std::string out, err, left;
    };
    const std::string head = "Number of jobs: 1\nBilateral flow is being calculated.\n";
    for (const Case& c : {Case{"another owner's file", 0, head + "Output filename r.csv for job 1 cannot be written.\n",
                               "Reason: it can be written but not replaced by a new file (Operation not permitted).\n",
                               "earlier results\n"},
                          Case{"the user's own file", 65534,
                               head + "Definition of job 1 is OK!\n\nCurrent job: 1 out of 1\n\n",
                               "m.csv: 3 agents, 2 links, 1 cluster\n", PATH3K5}}) {
        SCOPED_TRACE(c.why);
        write("r.csv", "earlier results\n");
        ASSERT_EQ(::chown(path("r.csv").c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(path("r.csv").c_str(), 0666), 0);
        const e2e::RunResult r = runcommand(asnobody());
        EXPECT_EQ(r.status, c.out.ends_with("cannot be written.\n") ? 1 : 0);
        EXPECT_EQ(e2e::withoutprogress(r.out), c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read("r.csv"), c.left);
        for (const auto& entry : fs::directory_iterator(dir()))
            EXPECT_EQ(entry.path().filename().string().find(".ringflow-"), std::string::npos) << "left behind";
    }
}

TEST_F(Replacement, KeepsTheGroupAndTheMode) {
    const gid_t other = othergroup::find();
    if (other == 0) GTEST_SKIP() << "the user is in no second group";
    struct Case {
        mode_t mode;
        const char* why;
    };
    for (const Case& c : {Case{0640, "read by the group"}, Case{0660, "written by the group"},
                          Case{0604, "read by others, not the group"}}) {
        SCOPED_TRACE(c.why);
        write("r.csv", "earlier results\n");
        ASSERT_EQ(::chown(path("r.csv").c_str(), static_cast<uid_t>(-1), other), 0);
        ASSERT_EQ(::chmod(path("r.csv").c_str(), c.mode), 0);
        const e2e::RunResult r = run();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read("r.csv"), PATH3K5);
        struct stat info {};
        ASSERT_EQ(::stat(path("r.csv").c_str(), &info), 0);
        EXPECT_EQ(info.st_gid, other);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
}

// The system calls, as strace records them: every rename of a temporary
// file over r.csv is followed by an fsync of a descriptor opened on the
// folder.
TEST_F(Replacement, EveryRenameIsFollowedByASyncOfTheFolder) {
    E2E_SKIP_UNDER_MPI("strace would trace the launcher");
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
    // LeakSanitizer, in a sanitized build, cannot run under a tracer.
    std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" exec /usr/bin/strace -f -qq -e trace=openat,rename,renameat,renameat2,fsync -o ../log/trace";
    for (const std::string& word : e2e::programcommand()) command += " " + word;
    const e2e::RunResult r = runcommand({"/bin/sh", "-c", command});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read("r.csv"), PATH3K5);
    int renames = 0, synced = 0;
    std::string folderfd;  // the descriptor last opened on the folder
    bool pending = false;  // a rename waits for its sync
    for (const std::string& line : e2e::splitlines(e2e::readbytes(dir().parent_path() / "log" / "trace"))) {
        if (line.find("rename") != std::string::npos && line.find("r.csv.ringflow-") != std::string::npos &&
            line.find("r.csv.ringflow-checkpoint") == std::string::npos && line.ends_with(" = 0")) {
            ++renames;
            pending = true;
        } else if (line.find("openat(") != std::string::npos && line.find("O_DIRECTORY") != std::string::npos) {
            folderfd = line.substr(line.rfind(" = ") + 3);
        } else if (pending && !folderfd.empty() && line.find("fsync(" + folderfd + ")") != std::string::npos) {
            ++synced;
            pending = false;
        }
    }
    EXPECT_EQ(renames, 2) << "the header at validation, the lines at the job's end";
    EXPECT_EQ(synced, renames);
}

}  // namespace
