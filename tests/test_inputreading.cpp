// How the inputs were read, told: byte-order marks skipped, matrix entries
// other than 0 and 1 counted and shown, a first line or column of labels
// hinted at, binary files refused, job-line fields that are not whole
// numbers and result names with white space at either end warned of, lone
// carriage returns named, files that cannot be read told apart from missing
// ones, and the line about each job's network. Warnings go to standard
// error; standard output and the result files stay what they were for the
// inputs that read cleanly.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace fs = std::filesystem;

namespace {

const char* const path3 = "0,1,0\n1,0,1\n0,1,0\n";

// The bilateral lines of the three-agent path at K 5, worked out by hand:
// from an end agent the far end needs the link between the other two,
// whose threshold is 15.
const std::string PATH3K5 = "0,1,5,1\n0,2,5,0\n1,0,5,1\n1,2,5,1\n2,0,5,0\n2,1,5,1\n";
const std::string HEADER = "AGENT1,AGENT2,K,FLOW\n";

std::string head() { return "Number of jobs: 1\nBilateral flow is being calculated.\n"; }
std::string ran() { return head() + "Definition of job 1 is OK!\n\nCurrent job: 1 out of 1\n\n"; }
const std::string badformat = "Job 1 has input file with incorrect format (square matrix required)\n";

std::string joblist(const std::string& line) { return "1\n0\n" + line + "\n"; }

struct Case {
    std::string name;
    // Files besides the defaults: klist.csv "5", m.csv the three-agent path
    // and joblist.csv one bilateral job over all of m.csv into r.csv.
    std::map<std::string, std::string> files;
    std::string out;  // standard output without progress lines
    std::string err;  // the whole standard error
    int status = 0;
    std::map<std::string, std::string> results = {};  // result files and what they hold
    std::vector<std::string> absent = {};             // files that must not exist
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> cases() {
    const std::string path3line = "m.csv: 3 agents, 2 links, 1 cluster\n";
    const std::string cr = "its lines end in a lone carriage return (CR), which ends no line here; save it with LF "
                           "or CR LF line ends.\n";
    const std::string rule = " read by their whole-number part, and a link is an entry that reads 1: ";
    std::vector<Case> c;

    // Byte-order marks, as a spreadsheet's "CSV UTF-8" starts a file.
    c.push_back({.name = "ByteOrderMarkBeforeTheKList",
                 .files = {{"klist.csv", "\xef\xbb\xbf" "5\n"}},
                 .out = ran(), .err = path3line, .results = {{"r.csv", HEADER + PATH3K5}}});
    // The first entry reads 1 after the mark: a self-link of agent 0, which
    // carries no flow and is no link of the network.
    c.push_back({.name = "ByteOrderMarkBeforeAMatrixLink",
                 .files = {{"m.csv", "\xef\xbb\xbf" "1,1\n1,0\n"}},
                 .out = ran(), .err = "m.csv: 2 agents, 1 link, 1 cluster\n",
                 .results = {{"r.csv", HEADER + "0,1,5,1\n1,0,5,1\n"}}});
    c.push_back({.name = "ByteOrderMarkBeforeTheJobCount",
                 .files = {{"joblist.csv", "\xef\xbb\xbf" + joblist("m.csv,r.csv,0,-1")}},
                 .out = ran(), .err = path3line, .results = {{"r.csv", HEADER + PATH3K5}}});

    // Entries other than 0 and 1 keep their reading, and are told.
    c.push_back({.name = "WeightedMatrix",  // networkx's default: weight 12 is no link, weight 1 is one
                 .files = {{"m.csv", "0,2,1\n2,0,12\n1,12,0\n"}},
                 .out = ran(),
                 .err = "Warning: m.csv: 4 entries are neither 0 nor 1; the first, in line 1, column 2, is \"2\". "
                        "They are" + rule + "0 of them are links, 4 are not.\n"
                        "m.csv: 3 agents, 1 link, 2 clusters\n",
                 .results = {{"r.csv", HEADER + "0,1,5,0\n0,2,5,1\n1,0,5,0\n1,2,5,0\n2,0,5,1\n2,1,5,0\n"}}});
    c.push_back({.name = "NumpyFloats",
                 .files = {{"m.csv", "0.000000000000000000e+00,1.000000000000000000e+00\n"
                                     "1.000000000000000000e+00,0.000000000000000000e+00\n"}},
                 .out = ran(),
                 .err = "Warning: m.csv: 4 entries are neither 0 nor 1; the first, in line 1, column 1, is "
                        "\"0.000000000000000000e+00\". They are" + rule + "2 of them are links, 2 are not.\n"
                        "m.csv: 2 agents, 1 link, 1 cluster\n",
                 .results = {{"r.csv", HEADER + "0,1,5,1\n1,0,5,1\n"}}});
    c.push_back({.name = "PandasBooleans",  // words, but no labels: no hint
                 .files = {{"m.csv", "False,True\nTrue,False\n"}},
                 .out = ran(),
                 .err = "Warning: m.csv: 4 entries are neither 0 nor 1; the first, in line 1, column 1, is "
                        "\"False\". They are" + rule + "0 of them are links, 4 are not.\n"
                        "m.csv: 2 agents, 0 links, 2 clusters\n",
                 .results = {{"r.csv", HEADER + "0,1,5,0\n1,0,5,0\n"}}});
    c.push_back({.name = "QuotedOnes",
                 .files = {{"m.csv", "\"0\",\"1\"\n\"1\",\"0\"\n"}},
                 .out = ran(),
                 .err = "Warning: m.csv: 4 entries are neither 0 nor 1; the first, in line 1, column 1, is "
                        "\"\\\"0\\\"\". They are" + rule + "0 of them are links, 4 are not.\n"
                        "m.csv: 2 agents, 0 links, 2 clusters\n",
                 .results = {{"r.csv", HEADER + "0,1,5,0\n1,0,5,0\n"}}});
    c.push_back({.name = "OneOddEntry",  // and once per file, however many jobs read it
                 .files = {{"m.csv", "0,1,0\n1,0,1\n0,1, 0\n"},
                           {"joblist.csv", "2\n0\nm.csv,r.csv,0,-1\nm.csv,s.csv,0,-1\n"}},
                 .out = "Number of jobs: 2\nBilateral flow is being calculated.\nDefinition of job 1 is OK!\n"
                        "Definition of job 2 is OK!\n\nCurrent job: 1 out of 2\n\n\nCurrent job: 2 out of 2\n\n",
                 .err = "Warning: m.csv: 1 entry is neither 0 nor 1; the first, in line 3, column 3, is \" 0\". "
                        "It is read by its whole-number part, and a link is an entry that reads 1: 0 of them are "
                        "links, 1 is not.\n" + path3line + path3line,
                 .results = {{"r.csv", HEADER + PATH3K5}, {"s.csv", HEADER + PATH3K5}}});

    // Labels where the matrix should start: a hint after the check's message.
    c.push_back({.name = "PandasNamesAndIndex",
                 .files = {{"m.csv", ",a,b\na,0,1\nb,1,0\n"}},
                 .out = head() + "Wrong number of columns in line 1!\n" + badformat,
                 .err = "Hint: m.csv: its first line looks like the names of the agents; a matrix file has no "
                        "header line: every line is a row of 0s and 1s.\n"
                        "Hint: m.csv: its first column looks like the names of the agents; a matrix file has no "
                        "column of row names: every line is a row of 0s and 1s.\n",
                 .status = 1, .absent = {"r.csv"}});
    c.push_back({.name = "NumberedColumns",
                 .files = {{"m.csv", "0,1,2\n0,1,0\n1,0,1\n0,1,0\n"}},
                 .out = head() + "Wrong number of rows!\n" + badformat,
                 .err = "Hint: m.csv: its first line looks like the numbers of the agents; a matrix file has no "
                        "header line: every line is a row of 0s and 1s.\n",
                 .status = 1, .absent = {"r.csv"}});
    c.push_back({.name = "NumberedRows",
                 .files = {{"m.csv", "0,0,1,0\n1,1,0,1\n2,0,1,0\n"}},
                 .out = head() + "Wrong number of rows!\n" + badformat,
                 .err = "Hint: m.csv: its first column looks like the numbers of the agents; a matrix file has no "
                        "column of row names: every line is a row of 0s and 1s.\n",
                 .status = 1, .absent = {"r.csv"}});

    // Binary data read as a one-agent matrix before: refused.
    // (A name ending in .gz is read as gzip: see the edge-list tests.)
    c.push_back({.name = "GzipFile",
                 .files = {{"m.csv", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10)}},
                 .out = head() + "Input filename m.csv for job 1 is no matrix in text: it looks like "
                                 "gzip-compressed data.\n",
                 .err = "",
                 .status = 1, .absent = {"r.csv"}});
    c.push_back({.name = "NulBytes",
                 .files = {{"m.csv", std::string("ab\0cd", 5)}},
                 .out = head() + "Input filename m.csv for job 1 is no matrix in text: it looks like binary data "
                                 "(it holds NUL bytes).\n",
                 .err = "",
                 .status = 1, .absent = {"r.csv"}});

    // Job lines.
    c.push_back({.name = "ResultNameWithSpaces",
                 .files = {{"joblist.csv", joblist("m.csv, out.csv, 0, -1")}},
                 .out = ran(),
                 .err = "Warning: joblist.csv, line 3: the result file name \" out.csv\" begins or ends with white "
                        "space, which is part of the name.\n" + path3line,
                 .results = {{" out.csv", HEADER + PATH3K5}}, .absent = {"out.csv"}});
    c.push_back({.name = "StartAndLengthNotWhole",
                 .files = {{"joblist.csv", joblist("m.csv,r.csv,one,1.5")}},
                 .out = ran(),
                 .err = "Warning: joblist.csv, line 3, field 3: \"one\" is not a whole number and is read as 0.\n"
                        "Warning: joblist.csv, line 3, field 4: \"1.5\" is not a whole number and is read as 1.\n" +
                        path3line,
                 .results = {{"r.csv", HEADER + "0,1,5,1\n0,2,5,0\n"}}});

    // Lone carriage returns, as old Mac line ends.
    c.push_back({.name = "LoneCarriageReturnsInTheJobList",
                 .files = {{"joblist.csv", "1\r0\rm.csv,r.csv,0,-1\r"}},
                 .out = head() + "Job 1 does not exist in joblist.csv\n",
                 .err = "Warning: joblist.csv: " + cr, .status = 1});
    c.push_back({.name = "LoneCarriageReturnsInTheKList",
                 .files = {{"klist.csv", "5\r10\r"}},
                 .out = ran(),
                 .err = path3line + "Warning: klist.csv: " + cr +
                        "Warning: klist.csv, field 1: \"5\\x0d10\" is not a whole number and is read as 5.\n",
                 .results = {{"r.csv", HEADER + PATH3K5}}});
    return c;
}

class InputReading : public e2e::Fixture, public testing::WithParamInterface<Case> {};

TEST_P(InputReading, ToldOnStandardError) {
    const Case& c = GetParam();
    write("klist.csv", "5\n");
    write("m.csv", path3);
    write("joblist.csv", joblist("m.csv,r.csv,0,-1"));
    for (const auto& [name, content] : c.files) write(name, content);
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(e2e::withoutprogress(r.out), c.out);
    EXPECT_EQ(r.err, c.err);
    for (const auto& [name, content] : c.results) EXPECT_EQ(read(name), content) << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(exists(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputReading, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

class NetworkLine : public e2e::Fixture {};

// The line each job's start prints, for a real network whose counts are
// known: Zachary's karate club, 34 members, 78 ties, one component.
TEST_F(NetworkLine, KarateClub) {
    write("karate.csv", e2e::readbytes(e2e::testdata() / "karate.csv"));
    write("klist.csv", "5\n");
    write("joblist.csv", joblist("karate.csv,r.csv,0,1"));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "karate.csv: 34 agents, 78 links, 1 cluster\n");
}

// A file that is there but cannot be read says why; one that is missing
// keeps its message. Run as an unprivileged user, for whom permissions hold.
class UnreadableInput : public e2e::Fixture {
protected:
    void SetUp() override {
        e2e::Fixture::SetUp();
        E2E_SKIP_ON_WINDOWS("POSIX permissions");
        E2E_SKIP_UNDER_MPI("the launcher runs as the test's user");
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
        // The folders on the way must let that user in.
        ::chmod(dir().parent_path().c_str(), 0755);
        ::chmod(dir().c_str(), 0777);
    }
    e2e::RunResult runasnobody() {
        std::vector<std::string> command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        for (const std::string& word : e2e::programcommand()) command.push_back(word);
        return runcommand(command);
    }
};

TEST_F(UnreadableInput, SaysCannotBeReadWithTheReason) {
    struct Unreadable {
        const char* file;
        std::string out;
    };
    for (const Unreadable& c : {Unreadable{"klist.csv", "klist.csv cannot be read: Permission denied.\n"},
                                Unreadable{"joblist.csv", "joblist.csv cannot be read: Permission denied.\n"},
                                Unreadable{"m.csv", head() + "Input filename m.csv for job 1 cannot be read: "
                                                             "Permission denied.\n"}}) {
        SCOPED_TRACE(c.file);
        clear();
        write("klist.csv", "5\n");
        write("m.csv", path3);
        write("joblist.csv", joblist("m.csv,r.csv,0,-1"));
        for (const char* name : {"klist.csv", "m.csv", "joblist.csv"}) ::chmod(path(name).c_str(), 0644);
        ::chmod(path(c.file).c_str(), 0);
        const e2e::RunResult r = runasnobody();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_FALSE(exists("r.csv"));
    }
}

}  // namespace
