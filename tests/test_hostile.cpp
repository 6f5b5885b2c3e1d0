// Hostile inputs: what spreadsheets, survey tools and scripts may leave in
// the control files and matrix files. Every case gives the messages it must
// produce and its exit status; every run checks (in the fixture) that no
// input file was changed. The rules of each validation step are the cases of
// test_validation; a case is held in one table only.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "support/e2e.h"
#include "support/paths.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

using paths::PATH3;

// The result of a bilateral job over the three-agent path at the given K
// values (see support/paths.h).
std::string path3result(const std::vector<long long>& ks) { return e2e::headerline(false) + paths::pathblocks(3, ks); }

// The two lines that open the output once the job count is accepted. A case whose job is then
// refused expects these lines followed by the message of the refusal; a case whose count is
// refused spells its output out instead, as the flow line is not printed then.
std::string head(bool averagemode = false) {
    return "Number of jobs: 1\n"s +
           (averagemode ? "Average flow is being calculated.\n" : "Bilateral flow is being calculated.\n");
}

// In the tables below this comes after a line that says what is wrong with the matrix, such as "No
// data!" or "Wrong number of rows!", and does not replace it. The job number is fixed, so it fits
// tables with a single job.
const std::string badformat = "Job 1 has input file with incorrect format (square matrix required)\n";
// About 1.2e29, beyond 64 bits as well as 32, so a reader that merely went over to a wider integer
// type would still overflow on it.
const std::string thirty = "123456789012345678901234567890";

// One row of the table. The member initialisers let a row name just what differs from an ordinary
// refusal; designated initialisers have to follow the order of declaration, so a new member
// belongs where the rows can name it in that order.
struct Case {
    std::string name = {};
    // Files besides the defaults: klist.csv "5,10", m.csv the three-agent
    // path and joblist.csv one bilateral job over all of m.csv into r.csv.
    std::vector<std::pair<std::string, std::string>> files = {};
    // The whole standard output without progress lines; more than one
    // entry where either spelling of the same message is right.
    std::vector<std::string> expected = {};
    // The status of a refused job list or job. Cases in which the job runs set 0 themselves, even
    // where warnings are expected.
    int status = 1;
    std::string err = {};  // the whole standard error: the K list's warnings
    // Runs after the default files and the case's own files are written and before the program
    // starts, so it may replace any of them, for example by a folder or a FIFO.
    std::function<void(const fs::path&)> prepare = nullptr;
    std::function<void(const fs::path&)> check = nullptr;  // of the files left
    std::string notonwindows = "";  // why a Windows build cannot be tried on it
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A job list with a single job. The line holds matrix file, result file, first agent and number of
// agents, where -1 takes all agents from the first one on: with three agents "1,-1" covers 1 and
// 2. Both parameters are std::string, so that a text with NUL bytes arrives whole if its literal
// carries the s suffix.
std::string job(const std::string& line, const std::string& mode = "0") { return e2e::joblist(mode, {line}); }

// Compares the whole file, so a missing, doubled or reordered result line fails. It is an EXPECT,
// so the checks after it still run.
void resultis(const fs::path& dir, const std::string& name, const std::string& expected) {
    EXPECT_EQ(e2e::filetext(e2e::readbytes(dir / name), name), expected) << name;
}

// Builds the table before any test runs. No test folder exists at that time, so a case that needs
// more than plain files must make them in prepare; closures stored here must capture by value, as
// they are called long after this function has returned.
std::vector<Case> cases() {
    // The complete output of a run whose one job passes validation and is calculated. An
    // expectation of this text therefore also says that no refusal was printed.
    const std::string ran = e2e::validated(1) + e2e::banners(1);
    std::vector<Case> c;

    // Empty files.
    c.push_back({.name = "EmptyMatrix", .files = {{"m.csv", ""}}, .expected = {head() + "No data!\n" + badformat}});
    // An empty K list is no error: the job runs with no K value, the status is 0, and the result
    // file is made with its header line alone.
    c.push_back({.name = "EmptyKlistGivesNoKValues",
                 .files = {{"klist.csv", ""}},
                 .expected = {ran},
                 .status = 0,
                 .err = "Warning: klist.csv holds no K value on its first line, so the job's result file gets no "
                        "result lines.\n",
                 .check = [](const fs::path& d) { resultis(d, "r.csv", e2e::headerline(false)); }});
    // A count that cannot be read is taken as 0 and refused at once, so the line about the kind of
    // flow is absent.
    c.push_back({.name = "EmptyJoblist",
                 .files = {{"joblist.csv", ""}},
                 .expected = {"Number of jobs: 0\ninvalid number of jobs\n"}});

    // Files of nothing but a line end.
    c.push_back({.name = "CarriageReturnLineFeedMatrix",
                 .files = {{"m.csv", "\r\n"}},
                 .expected = {head() + "No data!\n" + badformat}});
    c.push_back({.name = "CarriageReturnLineFeedKlist",
                 .files = {{"klist.csv", "\r\n"}},
                 .expected = {ran},
                 .status = 0,
                 .err = "Warning: klist.csv holds no K value on its first line, so the job's result file gets no "
                        "result lines.\n",
                 .check = [](const fs::path& d) { resultis(d, "r.csv", e2e::headerline(false)); }});
    c.push_back({.name = "CarriageReturnLineFeedJoblist",
                 .files = {{"joblist.csv", "\r\n"}},
                 .expected = {"Number of jobs: 0\ninvalid number of jobs\n"}});
    // Old Mac line ends: one line of seven fields.
    c.push_back({.name = "CarriageReturnsOnlyMatrix",
                 .files = {{"m.csv", "0,1,0\r1,0,1\r0,1,0\r"}},
                 .expected = {head() + "Wrong number of rows!\n" + badformat},
                 .err = "Warning: m.csv: its lines end in a lone carriage return (CR), which ends no line here; save "
                        "it with LF or CR LF line ends.\n"});
    // A byte-order mark (a spreadsheet's "CSV UTF-8") belongs to no field.
    c.push_back({.name = "ByteOrderMarkBeforeZeroEntry",
                 .files = {{"m.csv", "\xef\xbb\xbf" + std::string(PATH3)}},
                 .expected = {ran},
                 .status = 0,
                 .check = [](const fs::path& d) { resultis(d, "r.csv", path3result({5, 10})); }});
    // Were the mark taken as part of the first field, integer reading would stop at it, the count
    // would be 0 and the list would be refused. The expected run shows that it is skipped before
    // the count is read.
    c.push_back({.name = "ByteOrderMarkBeforeJobCount",
                 .files = {{"joblist.csv", "\xef\xbb\xbf" + job("m.csv,r.csv,0,-1")}},
                 .expected = {ran},
                 .status = 0,
                 .check = [](const fs::path& d) { resultis(d, "r.csv", path3result({5, 10})); }});

    // NUL bytes in a matrix file: no text holds them, and the file is
    // refused before its result file is made. Bytes that are not UTF-8 are
    // ordinary characters, at which the integer reading stops, and each
    // such entry is told.
    c.push_back({.name = "NulBytesInMatrixFields",
                 .files = {{"m.csv", "0\0,1\0\0,\0\n1,0\0x,1\n\0,1,0\0\n"s}},
                 .expected = {head() + "Input filename m.csv for job 1 is no matrix in text: it looks like binary data "
                                       "(it holds NUL bytes).\n"},
                 .check = [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "r.csv")); }});
    c.push_back({.name = "NulFieldAddsAColumn",
                 .files = {{"m.csv", "0,1,0\n1,0,1,\0\n0,1,0\n"s}},
                 .expected = {head() + "Wrong number of columns in line 1!\n" + badformat}});
    // The entries read as 0,1,0 / 1,0,1 / 0,1,0: "1\xc3\x28" gives 1, "+1\xff" gives 1 and
    // "\xff\xfe" gives 0. That is the three-agent path again with 4 links and 5 other entries, so
    // the usual result is expected. All nine are counted in the warning because none is plainly 0
    // or 1.
    c.push_back({.name = "NonUtf8BytesInMatrixFields",
                 .files = {{"m.csv", "\xff\xfe,1\xc3\x28,0\x80\n1\xa0\xa1,\xf8,1\xe2\x82\n\xc0\xaf,+1\xff,\xfe\n"}},
                 .expected = {ran},
                 .status = 0,
                 .err = "Warning: m.csv: 9 entries are neither 0 nor 1; the first, in line 1, column 1, is "
                        "\"\\xff\\xfe\". They are read by their whole-number part, and a link is an entry that "
                        "reads 1: 4 of them are links, 5 are not.\n",
                 .check = [](const fs::path& d) { resultis(d, "r.csv", path3result({5, 10})); }});
    // The literal is split after "\xff" because a hex escape takes in every hex digit that
    // follows, so "\xff5" would be one escape. The fields read as 0, 15 and 0, and the repeated 0
    // is kept: the result has a block for each field, in the order of the list. In the warnings
    // unprintable bytes appear as escapes, while \x28 is a plain "(".
    c.push_back({.name = "NulAndNonUtf8InKlist",
                 .files = {{"klist.csv", "\xff" "5,15\0junk,\xc3\x28\n"s}},
                 .expected = {ran},
                 .status = 0,
                 .err = "Warning: klist.csv, field 1: \"\\xff5\" is not a whole number and is read as 0.\n"
                        "Warning: klist.csv, field 2: \"15\\x00junk\" is not a whole number and is read as 15.\n"
                        "Warning: klist.csv, field 3: \"\\xc3(\" is not a whole number and is read as 0.\n",
                 .check = [](const fs::path& d) { resultis(d, "r.csv", path3result({0, 15, 0})); }});

    // NUL bytes in file names: such a name names no file, not even the one
    // its bytes before the NUL spell. The name in the message is printed up
    // to the NUL, or whole.
    c.push_back({.name = "NulInMatrixName",
                 .files = {{"m", PATH3}, {"joblist.csv", job("m\0.csv,r.csv,0,-1"s)}},
                 .expected = {head() + "Input filename m for job 1 does not exist.\n",
                              head() + "Input filename m\0.csv for job 1 does not exist.\n"s},
                 .check = [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "r.csv")); }});
    // The s suffix keeps the bytes after the NUL; a plain literal would end there and the case
    // would test the name "r". The check makes sure that no file of that shortened name was
    // created.
    c.push_back({.name = "NulInResultName",
                 .files = {{"joblist.csv", job("m.csv,r\0.csv,0,-1"s)}},
                 .expected = {head() + "Output filename r for job 1 cannot be written.\n",
                              head() + "Output filename r\0.csv for job 1 cannot be written.\n"s},
                 .check = [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "r")); }});
    // Cut at the NUL, this result name would be that of the job list itself, and opening it for
    // writing would destroy an input. No check is needed here, as the comparison of the inputs
    // before and after the run would show it.
    c.push_back({.name = "NulInResultNameAfterAnInputsName",
                 .files = {{"joblist.csv", job("m.csv,joblist.csv\0.csv,0,-1"s)}},
                 .expected = {head() + "Output filename joblist.csv for job 1 cannot be written.\n",
                              head() + "Output filename joblist.csv\0.csv for job 1 cannot be written.\n"s}});
    // Bytes that are not UTF-8 in names are names like any other.
    c.push_back({.name = "NonUtf8FileNames",
                 .files = {{"m\xff\xfe.csv", PATH3}, {"joblist.csv", job("m\xff\xfe.csv,r\xe9\xc3\x28.csv,0,-1")}},
                 .expected = {ran},
                 .status = 0,
                 .check = [](const fs::path& d) { resultis(d, "r\xe9\xc3\x28.csv", path3result({5, 10})); },
                 .notonwindows = "Windows file names are UTF-16: a name that is not UTF-8 is read in the ANSI code "
                                 "page and cannot reach a file named by these bytes"});
    // In this message the name is printed with its bytes unchanged, unlike the fields quoted in
    // warnings, which are escaped.
    c.push_back({.name = "NonUtf8MissingMatrixName",
                 .files = {{"joblist.csv", job("x\xff\x80.csv,r.csv,0,-1")}},
                 .expected = {head() + "Input filename x\xff\x80.csv for job 1 does not exist.\n"}});

    // Long lines, read whole.
    c.push_back({.name = "MatrixLinesOfSeveralMegabytes",
                 .files = {{"joblist.csv", job("big.csv,r.csv,0,2")}, {"klist.csv", "5\n"}},
                 .expected = {ran},
                 .status = 0,
                 .err = "Warning: big.csv: 4000 entries are neither 0 nor 1; the first, in line 1, column 1, is \"" +
                        std::string(40, ' ') + "\".... They are read by their whole-number part, and a link is an "
                        "entry that reads 1: 3 of them are links, 3997 are not.\n",
                 .prepare =
                     [](const fs::path& d) {
                         // 2000 agents on a path; rows 0 and 1 padded with
                         // spaces inside every field to some 4 MB each.
                         const int n = 2000;
                         // Each padded field has 1000 spaces on either side of its digit, so a row
                         // takes 2000 times 2002 bytes, about 4 MB. Its 4000 entries count as
                         // neither 0 nor 1 because of the spaces, yet they read as their digit:
                         // row 0 has one link, row 1 has two, which makes the 3 links and 3997
                         // others of the warning.
                         std::string text;
                         const std::string pad(1000, ' ');
                         for (int i = 0; i < n; ++i) {
                             for (int j = 0; j < n; ++j) {
                                 if (j > 0) text += ',';
                                 if (i < 2) text += pad;
                                 // The neighbours on the path are j = i + 1 and j = i - 1, which
                                 // keeps the matrix symmetric with zeros on the diagonal.
                                 text += (j == i + 1 || i == j + 1) ? '1' : '0';
                                 if (i < 2) text += pad;
                             }
                             text += '\n';
                         }
                         e2e::writebytes(d / "big.csv", text);
                     },
                 .check =
                     [](const fs::path& d) {
                         // The job starts at agent 0 and takes 2 agents, so the result holds
                         // agents 0 and 1 against the 1999 others, 3998 lines at the single K
                         // value 5. A linked pair has flow 1 and another pair 0, for example
                         // "0,1,5,1" and "0,2,5,0".
                         std::string expected = e2e::headerline(false);
                         for (int q = 0; q < 2; ++q)
                             for (int l = 0; l < 2000; ++l)
                                 if (l != q)
                                     expected += std::to_string(q) + "," + std::to_string(l) + ",5," +
                                                 ((l == q + 1 || q == l + 1) ? "1" : "0") + "\n";
                         resultis(d, "r.csv", expected);
                     }});
    // The padded field reads as 5, and no warning is expected for it: in the K list spaces after a
    // number do not make it a wrong number, although in a matrix file a padded entry is reported.
    c.push_back({.name = "KlistLineOfSeveralMegabytes",
                 .files = {{"klist.csv", "5" + std::string(3'000'000, ' ') + ",15\n"}},
                 .expected = {ran},
                 .status = 0,
                 .check = [](const fs::path& d) { resultis(d, "r.csv", path3result({5, 15})); }});
    // The line is long in two ways: the start field has three million spaces before its 1, and
    // three million empty fields follow the length. The spaces are skipped and the extra fields
    // ignored, both without a warning.
    c.push_back({.name = "JobLineOfSeveralMegabytes",
                 .files = {{"joblist.csv", job("m.csv,r.csv," + std::string(3'000'000, ' ') + "1,-1" +
                                               std::string(3'000'000, ','))}},
                 .expected = {ran},
                 .status = 0,
                 .check =
                     [](const fs::path& d) {
                         const std::string all = path3result({5, 10});
                         const std::vector<std::string> lines = e2e::splitlines(all);
                         std::string expected = e2e::headerline(false);
                         // The start of 1 leaves agents 1 and 2, so their lines are picked out of
                         // the full result. The first character is enough because the agent IDs
                         // have one digit here; the header is already in the expected text and
                         // must not be added again.
                         for (const std::string& line : lines)
                             if (line[0] == '1' || line[0] == '2') expected += line + "\n";
                         resultis(d, "r.csv", expected);
                     }});
    // A first line of a million fields and nothing after it.
    c.push_back({.name = "RowOfAMillionFields",
                 .expected = {head() + "Wrong number of rows!\n" + badformat},
                 .prepare =
                     [](const fs::path& d) {
                         std::string text;
                         text.reserve(2'000'000);
                         for (int j = 0; j < 1'000'000; ++j) text += j == 0 ? "0" : ",0";
                         e2e::writebytes(d / "m.csv", text + "\n");
                     }});
    c.push_back({.name = "RowOfAMillionFieldsThenAShortRow",
                 .expected = {head() + "Wrong number of columns in line 1!\n" + badformat},
                 .prepare =
                     [](const fs::path& d) {
                         std::string text;
                         for (int j = 0; j < 1'000'000; ++j) text += j == 0 ? "1" : ",1";
                         e2e::writebytes(d / "m.csv", text + "\n1,1,1\n");
                     }});

    // Numbers of 30 digits saturate at the 32-bit bounds.
    c.push_back({.name = "ThirtyDigitCount",
                 .files = {{"joblist.csv", thirty + "\n0\nm.csv,r.csv,0,-1\n"}},
                 .expected = {"Number of jobs: 2147483647\ntoo many jobs (max. number is 1000)\n"}});
    // The lower bound gives a negative count, which gets the message for an invalid number and not
    // the one for too many jobs.
    c.push_back({.name = "ThirtyDigitNegativeCount",
                 .files = {{"joblist.csv", "-" + thirty + "\n0\nm.csv,r.csv,0,-1\n"}},
                 .expected = {"Number of jobs: -2147483648\ninvalid number of jobs\n"}});
    // It is the value that counts and not the number of digits: 29 zeros and a 1 read as 1, with
    // no warning about the range.
    c.push_back({.name = "ThirtyDigitCountOfOne",
                 .files = {{"joblist.csv", std::string(29, '0') + "1\n0\nm.csv,r.csv,0,-1\n"}},
                 .expected = {ran},
                 .status = 0});
    // Any mode other than 0 would show in the second output line, and the saturated value is not
    // 0, so the average flow is announced. The start of 3 is one past the last of the agents 0 to
    // 2, which ends the run at validation. No range warning is expected for the mode, unlike for
    // the fields of a job line.
    c.push_back({.name = "ThirtyDigitMode",
                 .files = {{"joblist.csv", job("m.csv,r.csv,3,1", "-" + thirty)}},
                 .expected = {head(true) + "Job 1 has to start with agent ID less than 3 ...\n"}});
    c.push_back({.name = "ThirtyDigitStart",
                 .files = {{"joblist.csv", job("m.csv,r.csv," + thirty + ",1")}},
                 .expected = {head() + "Job 1 has to start with agent ID less than 3 ...\n"},
                 .err = "Warning: joblist.csv, line 3, field 3: \"" + thirty +
                        "\" lies beyond the signed 32-bit range and is read as 2147483647.\n"});
    c.push_back({.name = "ThirtyDigitNegativeStart",
                 .files = {{"joblist.csv", job("m.csv,r.csv,-" + thirty + ",1")}},
                 .expected = {head() + "Job 1 has to start with 0 or a positive agent ID ...\n"},
                 .err = "Warning: joblist.csv, line 3, field 3: \"-" + thirty +
                        "\" lies beyond the signed 32-bit range and is read as -2147483648.\n"});
    // With start 1 and length 2147483647 the sum is 2147483648, one more than a signed 32-bit
    // integer holds. A check that added them in 32 bits could wrap to a negative number and accept
    // the length.
    c.push_back({.name = "ThirtyDigitLength",
                 .files = {{"joblist.csv", job("m.csv,r.csv,1," + thirty)}},
                 .expected = {head() + "Job 1's length exceeds size of network (3)...\n"},
                 .err = "Warning: joblist.csv, line 3, field 4: \"" + thirty +
                        "\" lies beyond the signed 32-bit range and is read as 2147483647.\n"});
    // The length -1 stands for all remaining agents, but other negative lengths do not:
    // -2147483648 must be refused.
    c.push_back({.name = "ThirtyDigitNegativeLength",
                 .files = {{"joblist.csv", job("m.csv,r.csv,1,-" + thirty)}},
                 .expected = {head() + "Job 1 has to have at least length 1 ...\n"},
                 .err = "Warning: joblist.csv, line 3, field 4: \"-" + thirty +
                        "\" lies beyond the signed 32-bit range and is read as -2147483648.\n"});
    // Extreme K values are reported but not refused. The job runs with both bounds, and the result
    // file shows them as they were read.
    c.push_back({.name = "ThirtyDigitKValues",
                 .files = {{"klist.csv", thirty + ",-" + thirty + "\n"}},
                 .expected = {ran},
                 .status = 0,
                 .err = "Warning: klist.csv, field 1: \"" + thirty +
                        "\" lies beyond the signed 32-bit range and is read as 2147483647.\n"
                        "Warning: klist.csv, field 2: \"-" + thirty +
                        "\" lies beyond the signed 32-bit range and is read as -2147483648.\n",
                 .check = [](const fs::path& d) {
                     resultis(d, "r.csv", path3result({2147483647LL, -2147483648LL}));
                 }});
    // "00...01" reads 1 and is a link, though it is counted among the 4 unusual entries because it
    // is not written as a plain 1. The other two saturate at 2147483647, which is not 1 and so no
    // link.
    c.push_back({.name = "ThirtyDigitMatrixEntries",
                 .files = {{"m.csv", "0," + std::string(29, '0') + "1,0\n" + std::string(29, '0') + "1,0," + thirty +
                                         "\n0," + thirty + ",0\n"}},
                 .expected = {ran},
                 .status = 0,
                 .err = "Warning: m.csv: 4 entries are neither 0 nor 1; the first, in line 1, column 2, is \"" +
                        std::string(29, '0') + "1\". They are read by their whole-number part, and a link is an "
                        "entry that reads 1: 2 of them are links, 2 are not.\n",
                 .check = [](const fs::path& d) {
                     // Only the links 0-1 remain: the 30-digit entries are no links.
                     std::string expected = e2e::headerline(false);
                     // K is the outer loop because the result file gives all pairs for one K value
                     // before it goes on to the next: six lines for 5, then six for 10.
                     for (int k : {5, 10})
                         for (auto [q, l, f] : std::vector<std::tuple<int, int, int>>{
                                  {0, 1, 1}, {0, 2, 0}, {1, 0, 1}, {1, 2, 0}, {2, 0, 0}, {2, 1, 0}})
                             expected += std::to_string(q) + "," + std::to_string(l) + "," + std::to_string(k) + "," +
                                         std::to_string(f) + "\n";
                     resultis(d, "r.csv", expected);
                 }});

    // Directories, links and devices where files should be.
    auto mkdir = [](const std::string& name) {
        // The returned closure holds its own copy of the name. A default file such as klist.csv is
        // removed first, since no folder can be made where a file of that name stands; removing a
        // name that does not exist is no error.
        return [name](const fs::path& d) {
            fs::remove(d / name);
            fs::create_directories(d / name);
        };
    };
    c.push_back({.name = "MatrixIsDirectory",
                 .files = {{"joblist.csv", job("mdir,r.csv,0,-1")}},
                 .expected = {head() + "Input filename mdir for job 1 does not exist.\n"},
                 .prepare = mkdir("mdir")});
    // The message stands alone, without the job count, so the K list is looked for before anything
    // about the job list is printed.
    c.push_back({.name = "KlistIsDirectory", .expected = {"klist.csv does not exist.\n"}, .prepare = mkdir("klist.csv")});
    c.push_back({.name = "JoblistIsDirectory",
                 .expected = {"joblist.csv does not exist.\n"},
                 .prepare = mkdir("joblist.csv")});
    // A result file that is a folder, or lies in a missing one: test_validation.
    c.push_back({.name = "MatrixIsSymlinkLoop",
                 .files = {{"joblist.csv", job("loop.csv,r.csv,0,-1")}},
                 .expected = {head() + "Input filename loop.csv for job 1 does not exist.\n"},
                 .prepare = [](const fs::path& d) { fs::create_symlink("loop.csv", d / "loop.csv"); }});
    // The link itself exists but its target does not. The existence test has to follow the link,
    // so that the file counts as missing.
    c.push_back({.name = "MatrixIsDanglingSymlink",
                 .files = {{"joblist.csv", job("gone.csv,r.csv,0,-1")}},
                 .expected = {head() + "Input filename gone.csv for job 1 does not exist.\n"},
                 .prepare = [](const fs::path& d) { fs::create_symlink("nowhere.csv", d / "gone.csv"); }});
    // An input that is not a regular file could make the reading wait for
    // ever or never end: it counts as missing.
    c.push_back({.name = "MatrixIsDevNull",
                 .files = {{"joblist.csv", job("/dev/null,r.csv,0,-1")}},
                 .expected = {head() + "Input filename /dev/null for job 1 does not exist.\n"}});
    // A FIFO would make a reader or a writer wait for its other end for
    // ever, and a socket cannot be opened as a file.
    auto mkfifo = [](const std::string& name) {
        // The global function is called with "::" because the lambda has the same name. A failing
        // ASSERT leaves just this closure, which must return void for it; the test body goes on
        // after it.
        return [name](const fs::path& d) {
            fs::remove(d / name);
            ASSERT_EQ(::mkfifo((d / name).c_str(), 0644), 0) << name;
        };
    };
    c.push_back({.name = "MatrixIsFifo",
                 .files = {{"joblist.csv", job("p.csv,r.csv,0,-1")}},
                 .expected = {head() + "Input filename p.csv for job 1 does not exist.\n"},
                 .prepare = mkfifo("p.csv"),
                 .check = [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "r.csv")); }});
    c.push_back({.name = "KlistIsFifo", .expected = {"klist.csv does not exist.\n"}, .prepare = mkfifo("klist.csv")});
    c.push_back({.name = "JoblistIsFifo", .expected = {"joblist.csv does not exist.\n"}, .prepare = mkfifo("joblist.csv")});
    // A FIFO as a result file is refused during validation, before the job starts. Opening it for
    // writing would block until some reader came.
    c.push_back({.name = "ResultIsFifo",
                 .files = {{"joblist.csv", job("m.csv,p.csv,0,-1")}},
                 .expected = {head() + "Output filename p.csv for job 1 cannot be written.\n"},
                 .prepare = mkfifo("p.csv")});
    c.push_back({.name = "ResultIsSocket",
                 .files = {{"joblist.csv", job("m.csv,s.csv,0,-1")}},
                 .expected = {head() + "Output filename s.csv for job 1 cannot be written.\n"},
                 .prepare = [](const fs::path& d) {
                     const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                     ASSERT_GE(fd, 0);
                     sockaddr_un address{};
                     address.sun_family = AF_UNIX;
                     const std::string name = (d / "s.csv").string();
                     // The path field of a socket address is a short fixed array, and the path
                     // depends on the test folder. The strict comparison leaves room for the
                     // ending NUL that the copy below includes.
                     ASSERT_LT(name.size(), sizeof address.sun_path);
                     std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
                     // Binding is what creates the socket file in the folder; no listening is
                     // needed for the name to exist.
                     ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                     ::close(fd);  // the socket file stays
                 }});
    // A device that never ends, or a terminal, as an input would never be
    // read to its end: only regular files are inputs.
    c.push_back({.name = "MatrixIsDevZero",
                 .files = {{"joblist.csv", job("/dev/zero,r.csv,0,-1")}},
                 .expected = {head() + "Input filename /dev/zero for job 1 does not exist.\n"}});
    // A character device as a result file is written directly.
    c.push_back({.name = "ResultIsDevNull",
                 .files = {{"joblist.csv", job("m.csv,/dev/null,0,-1")}},
                 .expected = {ran},
                 .status = 0,
                 .notonwindows = "/dev/null is a Linux device; the Windows one is NUL"});
    // Looked up while the table is built, so on a system without the device the case does not
    // appear at all. Opening /dev/full succeeds and writing to it fails for lack of space, so a
    // check that merely opened the result file would let the job start.
    if (fs::exists("/dev/full")) {
        c.push_back({.name = "ResultOnFullDevice",
                     .files = {{"joblist.csv", job("m.csv,/dev/full,0,-1")}},
                     .expected = {head() + "Output filename /dev/full for job 1 cannot be written.\n"},
                     .notonwindows = "result files on /dev/full, a Linux device that a Windows program does not have"});
    }

    // Names far longer than 49 characters are taken whole.
    {
        // Twenty folder names of 27 or 28 characters, each with a slash, make 570 characters in
        // all. Each single name stays well below the usual limit of 255 bytes, so the path is long
        // but valid.
        std::string folder;
        for (int i = 0; i < 20; ++i) folder += "a-rather-long-folder-name-" + std::to_string(i) + "/";
        c.push_back({.name = "LongPathNames",
                     .files = {{"joblist.csv", job(folder + "matrix.csv," + folder + "result.csv,0,-1")}},
                     .expected = {ran},
                     .status = 0,
                     .prepare =
                         [folder](const fs::path& d) {
                             // The folders must exist before the matrix can be written into them,
                             // and the result file goes into the same innermost folder.
                             fs::create_directories(d / folder);
                             e2e::writebytes(d / folder / "matrix.csv", PATH3);
                         },
                     .check = [folder](const fs::path& d) {
                         resultis(d, folder + "result.csv", path3result({5, 10}));
                     }});
        // Here one name alone passes the usual limit of 255 bytes, although the path is shorter
        // than the one above. The system then answers with an error other than "not found", which
        // must still end in the ordinary message and exit status.
        const std::string longname(300, 'n');
        c.push_back({.name = "NameLongerThanTheSystemAllows",
                     .files = {{"joblist.csv", job(longname + ".csv,r.csv,0,-1")}},
                     .expected = {head() + "Input filename " + longname + ".csv for job 1 does not exist.\n"}});
        c.push_back({.name = "ResultNameLongerThanTheSystemAllows",
                     .files = {{"joblist.csv", job("m.csv," + longname + ".csv,0,-1")}},
                     .expected = {head() + "Output filename " + longname + ".csv for job 1 cannot be written.\n"}});
    }
    return c;
}

// Joins the fixture, which gives each case its folder and runs the program, with the parameter
// interface that supplies GetParam.
class Hostile : public e2e::Fixture, public testing::WithParamInterface<Case> {};

TEST_P(Hostile, SaysWhatIsWrongAndChangesNoInput) {
    const Case& c = GetParam();
    if (!c.notonwindows.empty()) E2E_SKIP_ON_WINDOWS(c.notonwindows);
    // The defaults come first so that a case's file of the same name replaces its default.
    // Together they form a job that runs, which means that whatever goes wrong comes from what the
    // case changed.
    write("klist.csv", "5,10\n");
    write("m.csv", PATH3);
    write("joblist.csv", job("m.csv,r.csv,0,-1"));
    // Whatever the case writes is an input of some kind, and is watched
    // besides those that the job list names.
    for (const auto& [name, content] : c.files) {
        write(name, content);
        // A case may write a file that the job list does not name exactly, such as "m" beside the
        // name "m", NUL, ".csv". Without this call a change to it could go unnoticed.
        watch(name);
    }
    if (c.prepare) c.prepare(dir());

    const e2e::RunResult r = run();  // fingerprints every input around the run

    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(e2e::withoutsummaries(r.err), c.err);
    const std::string out = e2e::withoutprogress(r.out);
    // With one spelling EXPECT_EQ shows the difference. With several, one of them must match the
    // whole output, and the output is printed if none does. A case that forgets to give an
    // expected text comes here too and fails.
    if (c.expected.size() == 1) {
        EXPECT_EQ(out, c.expected[0]);
    } else {
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), out), c.expected.end()) << out;
    }
    // Reached even when the messages above were wrong, since those are EXPECTs, so one run shows
    // both the wrong text and the wrong files.
    if (c.check) c.check(dir());
}

// The case name becomes the last part of the test's name, so it must be unique in the table and
// hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, Hostile, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A thousand jobs over one small matrix: all run, in order, each into a
// file of its own.
class ThousandJobs : public e2e::Fixture {};

TEST_F(ThousandJobs, AllRunEachIntoItsOwnFile) {
    write("m.csv", PATH3);
    write("klist.csv", "15\n");
    std::vector<std::string> lines;
    // One thousand is the largest count the program accepts, so this is the limit itself. The
    // names run from r1.csv to r1000.csv.
    for (int i = 1; i <= 1000; ++i) lines.push_back("m.csv,r" + std::to_string(i) + ".csv,0,-1");
    write("joblist.csv", e2e::joblist("0", lines));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(e2e::withoutsummaries(r.err), "");
    EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(1000) + e2e::banners(1000));
    const std::string expected = path3result({15});
    int files = 0;
    // The folder is listed in no particular order, so files are compared and counted rather than
    // looked up by number. The three inputs start with m, k and j and are passed over by the test
    // for "r".
    for (const auto& entry : fs::directory_iterator(dir())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("r")) {
            ++files;
            EXPECT_EQ(e2e::filetext(e2e::readbytes(entry.path()), name), expected) << name;
        }
    }
    // The loop above proves nothing about files that are absent; this count does, and it also
    // fails if a job wrote into the file of another.
    EXPECT_EQ(files, 1000);
}

}  // namespace
