// K list warnings of the real program: a field of klist.csv that is not a
// plain whole number, an empty field, an empty first line or a later line
// that holds values each get one warning line on standard error, when the
// job starts, while standard output, the K values used and the result file
// are those of the same K list without any warning.
#include <cstdlib>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/paths.h"

namespace {

// The path 0 - 1 - 2 - 3: seen from q the link a-(a+1) has the threshold
// 5 * (|q - a| + |q - a - 1|), and the flow to l is 1 once every link
// between the two is open.
const char* const path4 = "0,1,0,0\n1,0,1,0\n0,1,0,1\n0,0,1,0\n";

std::string pathresults(const std::vector<int>& ks) { return e2e::headerline(false) + paths::pathblocks(4, ks); }

struct Case {
    std::string klist;
    std::vector<int> kvalues;           // the K values the job runs with
    std::vector<std::string> warnings;  // standard error, line by line
    const char* why;
};

std::string w(const std::string& text) { return "Warning: klist.csv" + text; }

const std::string laterline = " holds more values, which are not read: the K values are those of the first line.";
const std::string novalue = w(" holds no K value on its first line, so the job's result file gets no result lines.");

std::vector<Case> cases() {
    return {
        {"5,10,15\n", {5, 10, 15}, {}, "plain whole numbers"},
        {" 5, 10 ,15\r\n", {5, 10, 15}, {}, "white space around a number and a CRLF line end are plain"},
        {"+5,-3,0\n", {5, -3, 0}, {}, "a sign is part of a whole number"},
        {"5,10\n\n\n", {5, 10}, {}, "empty lines after the first hold no values"},
        {"2147483647,-2147483648\n", {2147483647, -2147483647 - 1}, {}, "the bounds of the 32-bit range"},
        {"K\n5\n", {0}, {w(", field 1: \"K\" is not a whole number and is read as 0."), w(", line 2" + laterline)},
         "a header word, then the values on the next line"},
        {"5\n10\n15\n", {5}, {w(", line 2" + laterline)}, "one value per line: one warning for the later lines"},
        {"5;10;1000\n", {5}, {w(", field 1: \"5;10;1000\" is not a whole number and is read as 5.")},
         "semicolons are no separator"},
        {"5 10 1000\n", {5}, {w(", field 1: \"5 10 1000\" is not a whole number and is read as 5.")},
         "nor are spaces"},
        {"10,2.5,15\n", {10, 2, 15}, {w(", field 2: \"2.5\" is not a whole number and is read as 2.")},
         "a decimal is read up to its point"},
        {"10,,20,\n", {10, 20}, {w(", field 2 is empty and is skipped."), w(", field 4 is empty and is skipped.")},
         "empty fields, inside and at the end, count in the numbering"},
        {"10, ,20\n", {10, 0, 20}, {w(", field 2: \" \" is not a whole number and is read as 0.")},
         "a field of a space is a field without digits"},
        {"99999999999,-99999999999\n", {2147483647, -2147483647 - 1},
         {w(", field 1: \"99999999999\" lies beyond the signed 32-bit range and is read as 2147483647."),
          w(", field 2: \"-99999999999\" lies beyond the signed 32-bit range and is read as -2147483648.")},
         "values beyond the range are read at its bounds"},
        {"\n5,10\n", {}, {novalue, w(", line 2" + laterline)}, "an empty first line and values below it"},
        {"", {}, {novalue}, "an empty file"},
        {"1x0,\"5\"\n", {1, 0}, {w(", field 1: \"1x0\" is not a whole number and is read as 1."),
                                 w(", field 2: \"\\\"5\\\"\" is not a whole number and is read as 0.")},
         "quotes in a field are shown escaped"},
    };
}

class KlistWarnings : public e2e::Fixture, public testing::WithParamInterface<Case> {};

TEST_P(KlistWarnings, OneLinePerFaultAndTheRunUnchanged) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.why);
    write("joblist.csv", e2e::joblist("0", {"path.csv,result.csv,0,-1"}));
    write("path.csv", path4);
    write("klist.csv", c.klist);
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    std::string expectederr;
    for (const std::string& line : c.warnings) expectederr += line + "\n";
    EXPECT_EQ(e2e::withoutsummaries(r.err), expectederr);
    EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(1) + e2e::banners(1));
    EXPECT_EQ(read("result.csv"), pathresults(c.kvalues));
}

INSTANTIATE_TEST_SUITE_P(Fields, KlistWarnings, testing::ValuesIn(cases()));

class KlistWarningsPerJob : public e2e::Fixture {};

// The K list is read when each job starts, and so its warnings follow each
// job's banner line and the line about its network, before the empty line
// over which the progress line is written; here in one stream with standard
// output.
TEST_F(KlistWarningsPerJob, AfterEachBannerLine) {
    E2E_SKIP_UNDER_MPI("the launcher forwards standard output and standard error apart, so their order is not kept");
    write("joblist.csv", e2e::joblist("0", {"path.csv,first.csv,0,1", "path.csv,second.csv,3,1"}));
    write("path.csv", path4);
    write("klist.csv", "K,5\n");
    const e2e::RunResult r = runcommand(e2e::viashell("exec \"$@\" 2>&1"));
    EXPECT_EQ(r.status, 0);
    const std::string warning = "Warning: klist.csv, field 1: \"K\" is not a whole number and is read as 0.\n";
    const std::string network = "path.csv: 4 agents, 3 links, 1 cluster\n";
    EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(2) + "\nCurrent job: 1 out of 2\n" + network + warning +
                                               "\n" + "\nCurrent job: 2 out of 2\n" + network + warning + "\n");
}

}  // namespace
