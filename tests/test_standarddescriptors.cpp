// A run started with standard input, output or error closed (by a launcher
// or a daemon): the null device takes each closed one, so console text never
// lands in a result file, and the run ends as it would with them open. Which
// file takes a closed number otherwise depends on the order of the opens,
// so the system calls are watched as well (with strace, where it is there):
// the null device is opened on each closed number before any other file.
#include <unistd.h>

#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

const char* const path3 = "0,1,0\n1,0,1\n0,1,0\n";
// The three-agent path at K 5, by hand (see test_inputreading.cpp).
const std::string PATH3K5 = "AGENT1,AGENT2,K,FLOW\n0,1,5,1\n0,2,5,0\n1,0,5,1\n1,2,5,1\n2,0,5,0\n2,1,5,1\n";

class ClosedDescriptors : public e2e::Fixture {};

TEST_F(ClosedDescriptors, ResultFilesHoldOnlyTheirLines) {
    E2E_SKIP_ON_WINDOWS("the shell closes POSIX descriptors, which wine maps on its own");
    E2E_SKIP_UNDER_MPI("the launcher holds the descriptors of its ranks");
    struct Case {
        const char* closed;  // the shell's redirection
        int status;
    };
    // The K list warns (a field "x"), so that standard error has text to
    // write; two result files, so that both closed numbers could be taken.
    for (const Case& c : {Case{">&-", 0}, Case{"2>&-", 0}, Case{">&- 2>&-", 0}, Case{"<&- >&- 2>&-", 0}}) {
        SCOPED_TRACE(c.closed);
        clear();
        write("m.csv", path3);
        write("klist.csv", "5,x\n");
        write("joblist.csv", e2e::joblist("0", {"m.csv,a.csv,0,-1", "m.csv,b.csv,0,-1"}));
        const e2e::RunResult r = runcommand(e2e::viashell(std::string("exec \"$@\" ") + c.closed));
        EXPECT_EQ(r.status, c.status);
        // K "x" reads 0: at K 0 no link is open.
        const std::string expected =
            PATH3K5 + "0,1,0,0\n0,2,0,0\n1,0,0,0\n1,2,0,0\n2,0,0,0\n2,1,0,0\n";
        EXPECT_EQ(read("a.csv"), expected);
        EXPECT_EQ(read("b.csv"), expected);
    }
}

// The first files the program opens, in order, with the descriptor each
// got, from strace's record of the openat calls.
std::vector<std::pair<std::string, int>> firstopens(const std::string& trace, std::size_t count) {
    std::vector<std::pair<std::string, int>> opens;
    for (const std::string& line : e2e::splitlines(trace)) {
        const std::size_t quote = line.find("openat(AT_FDCWD, \"");
        const std::size_t equals = line.rfind(" = ");
        if (quote == std::string::npos || equals == std::string::npos) continue;
        const std::size_t start = quote + 18, end = line.find('"', start);
        const std::string name = line.substr(start, end - start);
        if (name.starts_with("/lib") || name.starts_with("/usr/lib") || name.starts_with("/etc/") ||
            name.starts_with("/proc") || name.starts_with("/sys"))
            continue;  // the loader's and the runtime's own
        opens.emplace_back(name, std::atoi(line.c_str() + equals + 3));
        if (opens.size() == count) break;
    }
    return opens;
}

TEST_F(ClosedDescriptors, TheNullDeviceTakesThemBeforeAnyFile) {
    E2E_SKIP_ON_WINDOWS("POSIX descriptors");
    E2E_SKIP_UNDER_MPI("the launcher holds the descriptors of its ranks");
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
    write("m.csv", path3);
    write("klist.csv", "5\n");
    write("joblist.csv", e2e::joblist("0", {"m.csv,a.csv,0,-1"}));
    // LeakSanitizer, in a sanitized build, cannot run under a tracer.
    std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" exec /usr/bin/strace -qq -e trace=openat -o ../log/trace";
    for (const std::string& word : e2e::programcommand()) command += " " + word;
    const e2e::RunResult r = runcommand({"/bin/sh", "-c", command + " <&- >&- 2>&-"});
    EXPECT_EQ(r.status, 0);
    const auto opens = firstopens(e2e::readbytes(dir().parent_path() / "log" / "trace"), 4);
    ASSERT_EQ(opens.size(), 4u);
    EXPECT_EQ(opens[0], (std::pair<std::string, int>{"/dev/null", 0}));
    EXPECT_EQ(opens[1], (std::pair<std::string, int>{"/dev/null", 1}));
    EXPECT_EQ(opens[2], (std::pair<std::string, int>{"/dev/null", 2}));
    EXPECT_GT(opens[3].second, 2) << opens[3].first;
    EXPECT_EQ(read("a.csv"), PATH3K5);
}

}  // namespace
