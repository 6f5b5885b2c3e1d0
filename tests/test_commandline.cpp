// The command line of the real program: --help, -h and --version answer on
// standard output with status 0, anything else is refused on standard error
// with status 2, and none of them creates, changes or removes a file of the
// job folder, even one whose job list would run and rewrite its result file.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/paths.h"

namespace fs = std::filesystem;

namespace {

// The results of the path 0 - 1 - 2 that the job folder holds: at K 5 and 10
// alike only the links at the source are open, so 0 and 2 reach nobody but
// agent 1.
constexpr const char* PATHRESULT =
    "AGENT1,AGENT2,K,FLOW\n"
    "0,1,5,1\n0,2,5,0\n1,0,5,1\n1,2,5,1\n2,0,5,0\n2,1,5,1\n"
    "0,1,10,1\n0,2,10,0\n1,0,10,1\n1,2,10,1\n2,0,10,0\n2,1,10,1\n";

class CommandLine : public e2e::Fixture {
protected:
    // A job folder that a run without arguments would compute: its result
    // file already holds the results of an earlier run, which a run would
    // empty and write anew.
    void SetUp() override {
        e2e::Fixture::SetUp();
        write("joblist.csv", e2e::joblist("0", {"path.csv,path-result.csv,0,-1"}));
        write("klist.csv", "5,10\n");
        write("path.csv", paths::PATH3);
        write("path-result.csv", "AGENT1,AGENT2,K,FLOW\nresults of an earlier run\n");
        fs::create_directory(path("sub"));
        write("sub/notes.txt", "kept\n");
    }

    // Runs the program with the arguments and checks that the folder is
    // exactly as it was.
    e2e::RunResult runwith(const std::vector<std::string>& arguments) {
        const auto before = folder();
        e2e::RunResult result = runcommand(e2e::programcommand(arguments));
        EXPECT_EQ(folder(), before) << "the folder changed";
        return result;
    }
};

std::string describe(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& a : arguments) text += " [" + a + "]";
    return text;
}

TEST_F(CommandLine, HelpPrintsTheUsageOnStandardOutput) {
    const e2e::RunResult help = runwith({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with("Usage: ringflow\n")) << help.out;
    // What it reads and writes, the exit statuses and the README.
    for (const char* needed : {"joblist.csv", "klist.csv", "result file", "Exit status", "README.md"})
        EXPECT_NE(help.out.find(needed), std::string::npos) << needed;
    EXPECT_EQ(help.out.back(), '\n');

    const e2e::RunResult shorthelp = runwith({"-h"});
    EXPECT_EQ(shorthelp.status, 0);
    EXPECT_EQ(shorthelp.err, "");
    EXPECT_EQ(shorthelp.out, help.out);
}

TEST_F(CommandLine, VersionIsTheProjectVersion) {
    const e2e::RunResult version = runwith({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, "ringflow " RINGFLOW_PROJECT_VERSION "\n");
    EXPECT_TRUE(std::regex_match(version.out, std::regex("ringflow [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
}

TEST_F(CommandLine, KnownArgumentsTogetherTheFirstDecides) {
    const std::string help = runwith({"--help"}).out;
    EXPECT_EQ(runwith({"--help", "--version"}).out, help);
    EXPECT_EQ(runwith({"-h", "-h"}).out, help);
    EXPECT_EQ(runwith({"--version", "--help"}).out, "ringflow " RINGFLOW_PROJECT_VERSION "\n");
}

TEST_F(CommandLine, AnyOtherArgumentIsRefusedInOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::string shown;  // the argument as the message names it
        const char* why;
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, "\"--bogus\"", "an unknown option"},
        {{"-v"}, "\"-v\"", "a short option that is not -h"},
        {{"--HELP"}, "\"--HELP\"", "options are case sensitive"},
        {{"-help"}, "\"-help\"", "one dash with the long name"},
        {{"--help=1"}, "\"--help=1\"", "--help takes no value"},
        {{"--version", "2"}, "\"2\"", "--version takes no value"},
        {{"joblist.csv"}, "\"joblist.csv\"", "a file name, as if the job list could be named"},
        {{"--help", "joblist.csv"}, "\"joblist.csv\"", "a known argument does not excuse another"},
        {{""}, "\"\"", "an empty argument"},
        {{"-"}, "\"-\"", "a lone dash"},
        {{"--"}, "\"--\"", "a double dash"},
        {{"a\tb\"c"}, "\"a\\x09b\\\"c\"", "a tab and a quote are shown escaped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.arguments) + ": " + c.why);
        const e2e::RunResult r = runwith(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "ringflow: unknown argument " + c.shown + " (ringflow takes no arguments to run; see ringflow --help)\n");
    }
}

TEST_F(CommandLine, AnswersInAFolderWithoutAnyJobFiles) {
    clear();
    const auto before = folder();
    EXPECT_EQ(runcommand(e2e::programcommand({"--version"})).status, 0);
    const e2e::RunResult help = runcommand(e2e::programcommand({"--help"}));
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.find("does not exist"), std::string::npos);
    EXPECT_EQ(runcommand(e2e::programcommand({"--nonsense"})).status, 2);
    EXPECT_EQ(folder(), before);
}

TEST_F(CommandLine, HelpThatCannotBeWrittenFails) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    E2E_SKIP_ON_WINDOWS("a write error on standard output comes from /dev/full, which a Windows program does not have");
    E2E_SKIP_UNDER_MPI("the launcher, not the program, writes to the redirected standard output");
    const auto before = folder();
    const e2e::RunResult r = runcommand(e2e::viashell("exec \"$@\" --help >/dev/full"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ringflow: cannot write to standard output\n");
    EXPECT_EQ(folder(), before);
}

TEST_F(CommandLine, WithoutArgumentsTheJobsRunAsBefore) {
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(e2e::withoutsummaries(r.err), "");
    EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(1) + e2e::banners(1));
    EXPECT_EQ(read("path-result.csv"), PATHRESULT);
    EXPECT_EQ(e2e::readbytes(path("sub/notes.txt")), "kept\n");
}

// RINGFLOW_THREADS is checked before any file is looked at: a value that is
// not a count from 1 to 1024 ends the run with status 2 and leaves the
// folder as it was.
TEST_F(CommandLine, ThreadCountOutsideItsRangeIsRefused) {
    for (const char* value : {"0", "1025", "", "-3", "twelve", "8 "}) {
        SCOPED_TRACE(std::string("RINGFLOW_THREADS=\"") + value + "\"");
        setenvironment("RINGFLOW_THREADS", value);
        const e2e::RunResult r = runwith({});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "ringflow: RINGFLOW_THREADS is \"" + std::string(value) +
                             "\"; it must be a whole number from 1 to 1024, or unset for one worker per usable "
                             "processor\n");
    }
}

TEST_F(CommandLine, ArgumentsAreAnsweredWhateverTheThreadCount) {
    setenvironment("RINGFLOW_THREADS", "0");
    EXPECT_EQ(runwith({"--version"}).status, 0);
    EXPECT_EQ(runwith({"--help"}).status, 0);
    const e2e::RunResult refused = runwith({"--bogus"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err.find("RINGFLOW_THREADS"), std::string::npos) << "the argument is told first";
}

TEST_F(CommandLine, ThreadCountsInItsRangeRun) {
    for (const char* value : {"1", "3", "1024"}) {
        SCOPED_TRACE(std::string("RINGFLOW_THREADS=") + value);
        setenvironment("RINGFLOW_THREADS", value);
        const e2e::RunResult r = run();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(e2e::withoutsummaries(r.err), "");
        EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(1) + e2e::banners(1));
        EXPECT_EQ(read("path-result.csv"), PATHRESULT);
    }
}

}  // namespace
