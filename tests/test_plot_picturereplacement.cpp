// ringflow-plot puts its picture in place as ringflow puts a result file:
// through a new file beside it that keeps the earlier picture's permissions
// and group (a new picture gets those of any new file, after the umask), is
// synced, renamed over the name, and the folder synced; on a fault the
// earlier picture stays and nothing is left beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/e2e.h"
#include "support/othergroup.h"
#include "support/pathfiles.h"

namespace {

namespace fs = std::filesystem;

const std::string PLOT = RINGFLOW_PLOT_BINARY;

// The path 0 - 1 - 2, K 5 and 15.
const std::string PATHFILE = pathfiles::bilateralfile(3, {0, 1, 2}, {5, 15}, pathfiles::pathflow);

class PictureReplacement : public e2e::Fixture {
protected:
    void SetUp() override {
        e2e::Fixture::SetUp();
        E2E_SKIP_ON_WINDOWS("POSIX permissions and system calls");
        write("r.csv", PATHFILE);
        watch("r.csv");
    }
    e2e::RunResult plot(const std::string& output) { return runcommand({PLOT, "r.csv", "-o", output}); }
    mode_t modeof(const std::string& name) {
        struct stat info {};
        EXPECT_EQ(::stat(path(name).c_str(), &info), 0);
        return info.st_mode & 07777;
    }
    // Every name in the work folder that is none of `expected`.
    std::vector<std::string> strays(const std::vector<std::string>& expected) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir())) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) found.push_back(name);
        }
        return found;
    }
};

TEST_F(PictureReplacement, AnEarlierPictureKeepsItsPermissionsAndGroup) {
    const gid_t other = othergroup::find();  // 0: the group is not checked
    struct Case {
        mode_t mode;
        const char* why;
    };
    for (const Case& c : {Case{0640, "read by the group"}, Case{0600, "private"},
                          Case{0604, "read by others, not the group"}}) {
        SCOPED_TRACE(c.why);
        write("p.svg", "<svg/>\n");
        if (other != 0) {
            ASSERT_EQ(::chown(path("p.svg").c_str(), static_cast<uid_t>(-1), other), 0);
        }
        ASSERT_EQ(::chmod(path("p.svg").c_str(), c.mode), 0);
        const e2e::RunResult r = plot("p.svg");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(read("p.svg"), "<svg/>\n");
        EXPECT_EQ(modeof("p.svg"), c.mode);
        struct stat info {};
        ASSERT_EQ(::stat(path("p.svg").c_str(), &info), 0);
        if (other != 0) {
            EXPECT_EQ(info.st_gid, other);
        }
        EXPECT_EQ(strays({"r.csv", "p.svg"}), std::vector<std::string>{}) << "nothing left beside it";
    }
}

TEST_F(PictureReplacement, ANewPictureGetsThePermissionsOfANewFile) {
    struct Case {
        mode_t umask;
        mode_t mode;  // 0666 without the umask's bits
    };
    for (const Case& c : {Case{022, 0644}, Case{027, 0640}, Case{077, 0600}}) {
        SCOPED_TRACE(c.umask);
        fs::remove(path("p.svg"));
        const mode_t before = ::umask(c.umask);  // the program inherits it
        const e2e::RunResult r = plot("p.svg");
        ::umask(before);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(modeof("p.svg"), c.mode);
    }
}

TEST_F(PictureReplacement, AFolderThatIsMissingIsToldAndNothingIsWritten) {
    const e2e::RunResult r = plot("missing/p.svg");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ringflow-plot: missing/p.svg: cannot create a file in the picture's folder\n");
    EXPECT_EQ(strays({"r.csv"}), std::vector<std::string>{});
}

// As strace records it: the new picture is synced, renamed over p.svg, and
// the folder synced after the rename.
TEST_F(PictureReplacement, TheRenameIsFollowedByASyncOfTheFolder) {
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
    write("p.svg", "<svg/>\n");
    // LeakSanitizer, in a sanitized build, cannot run under a tracer.
    const std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" exec /usr/bin/strace -f -qq "
                                "-e trace=openat,rename,renameat,renameat2,fsync -o ../log/picturetrace " +
                                PLOT + " r.csv -o p.svg";
    const e2e::RunResult r = runcommand({"/bin/sh", "-c", command});
    EXPECT_EQ(r.status, 0) << r.err;
    bool renamed = false, syncedbefore = false, syncedafter = false;
    std::string folderfd;  // the descriptor last opened on the folder
    for (const std::string& line : e2e::splitlines(e2e::readbytes(dir().parent_path() / "log" / "picturetrace"))) {
        if (line.find("rename") != std::string::npos && line.find("p.svg.ringflow-") != std::string::npos &&
            line.ends_with(" = 0"))
            renamed = true;
        else if (line.find("openat(") != std::string::npos && line.find("O_DIRECTORY") != std::string::npos)
            folderfd = line.substr(line.rfind(" = ") + 3);
        else if (line.find("fsync(") != std::string::npos && line.ends_with(" = 0")) {
            if (!renamed) syncedbefore = true;
            else if (!folderfd.empty() && line.find("fsync(" + folderfd + ")") != std::string::npos) syncedafter = true;
        }
    }
    EXPECT_TRUE(renamed);
    EXPECT_TRUE(syncedbefore) << "the new picture is on the disk before it is named";
    EXPECT_TRUE(syncedafter) << "the rename is on the disk before the program ends";
    EXPECT_EQ(read("p.svg").find("<svg/>"), std::string::npos);
}

}  // namespace
