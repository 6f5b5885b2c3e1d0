// The validation of the job list, end to end: the real program in a
// directory of its own, its messages in order, its exit status and the
// result files it leaves behind when a job list fails.
//
// A job's result file is created, holding its header line, once the job has
// passed its fields, its matrix file and the test that its result file
// would overwrite no input; the range tests come after that. So a failing
// list leaves header-only files for the jobs before the failing one (and for
// that one when it failed only at its range) and no file for later jobs.
//
// Empty files, odd bytes, huge sizes and file-system objects where files
// should be are the cases of test_hostile; a case is held in one table only.
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/e2e.h"
#include "support/graphs.h"
#include "support/oracle.h"
#include "support/paths.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Three agents on a path (support/paths.h), and a ring of ten.
const std::string path3 = paths::PATH3;

std::string ring(int n) { return oracle::matrixcsv(graphs::cyclegraph(n)); }

// The test compares standard output as one exact string, so these texts and the helpers below must
// match the program's messages byte for byte, line feeds included.
const std::string bilateral = "Bilateral flow is being calculated.\n";
const std::string average = "Average flow is being calculated.\n";
// Takes text because the number shown can differ from the one in the job list: "jobs" is shown as
// 0 and 99999999999 as 2147483647.
std::string count(const std::string& n) { return "Number of jobs: " + n + "\n"; }
std::string ok(int job) { return "Definition of job " + std::to_string(job) + " is OK!\n"; }
// Comes second in a matrix failure: the matrix check first prints its own reason, such as "Wrong
// number of rows!", and this line then names the job.
std::string badformat(int job) {
    return "Job " + std::to_string(job) + " has input file with incorrect format (square matrix required)\n";
}
// The name is expected as the job list spells it, "./m10.csv" for instance, and not as a resolved
// path.
std::string overwrite(const std::string& name, int job) {
    return "Output filename " + name + " for job " + std::to_string(job) + " would overwrite an input file.\n";
}
std::string unwritable(const std::string& name, int job) {
    return "Output filename " + name + " for job " + std::to_string(job) + " cannot be written.\n";
}

// Cases are written with designated initializers, which must follow the order of declaration.
// Moving a field here breaks the initializers below, while a field left out keeps its default.
struct Case {
    // Also becomes the test's name in the suite, so it must be unique in the table and hold only
    // letters, digits and underscores.
    std::string name = {};
    // Files written into the directory besides klist.csv, m3.csv (three
    // agents) and m10.csv (ten agents); an entry replaces a common file.
    std::vector<std::pair<std::string, std::string>> files = {};
    std::string expected = {};                 // the whole standard output
    // Doubles as the list of files the run may create: a name that was not in the folder before
    // the run and is not listed here fails the test.
    std::vector<std::string> headeronly = {};  // result files left with the header alone
    std::vector<std::string> absent = {};      // result files that must not exist
    bool averagemode = false;             // which header the result files hold
    // Runs after all files are written and before the folder is listed, so it can link to or
    // remove those files, and what it creates is not taken for output of the run.
    std::function<void(const fs::path&)> prepare = nullptr;
    // The whole standard error: what validation read differently from what
    // the file may mean; "{folder}" stands for the run's folder.
    std::string err = {};
};

// The count line follows from the number of job lines, so cases that need a wrong count, an odd
// mode or missing lines spell out joblist.csv themselves.
std::string jobs(const std::string& mode, const std::vector<std::string>& lines) {
    return e2e::joblist(mode, lines);
}

// The test body writes klist.csv for every case, so a case without one has to delete it again.
void removeklist(const fs::path& dir) { fs::remove(dir / "klist.csv"); }

// Builds the table of failing lists. Every case must end with exit status 1, so a case about
// something the program accepts adds a later fault, often a start equal to the number of agents,
// which stops the run before any job is calculated.
std::vector<Case> cases() {
    std::vector<Case> c;
    const std::string headline = count("1") + bilateral;

    // The control files.
    c.push_back({.name = "NoKlistJoblistNotOpened",
                 .files = {{"joblist.csv", jobs("0", {"m3.csv,r.csv,0,-1"})}},
                 .expected = "klist.csv does not exist.\n",
                 .absent = {"r.csv"},
                 .prepare = removeklist});
    // Standard output is the same as with a job list present; only the hint on standard error
    // tells the two situations apart.
    c.push_back({.name = "NoKlistAndNoJoblist",
                 .expected = "klist.csv does not exist.\n",
                 .prepare = removeklist,
                 .err = "Hint: neither joblist.csv nor klist.csv is in {folder}, the folder the run started in; "
                        "ringflow reads both from the folder it is started in.\n"});
    c.push_back({.name = "NoJoblist", .expected = "joblist.csv does not exist.\n"});

    // The count.
    for (auto [name, text, shown] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"CountZero", "0", "0"},
             {"CountMinusThree", "-3", "-3"},
             {"CountText", "jobs", "0"},
             {"CountBeyondNegativeRange", "-99999999999", "-2147483648"},
             {"CountOnlyCommas", ",,,", "0"}}) {
        // The count is echoed as it was read, then refused. Text without digits reads as 0 and
        // -99999999999 stops at the lowest 32-bit value. No mode line is expected, since the count
        // is judged before the mode is announced.
        c.push_back({.name = name,
                     .files = {{"joblist.csv", text + "\n0\nm3.csv,r.csv,0,-1\n"}},
                     .expected = count(shown) + "invalid number of jobs\n",
                     .absent = {"r.csv"}});
    }
    // Only one job line follows, so the message also shows that the limit is tested before any job
    // line is looked at.
    c.push_back({.name = "Count1001",
                 .files = {{"joblist.csv", "1001\n0\nm3.csv,r.csv,0,-1\n"}},
                 .expected = count("1001") + "too many jobs (max. number is 1000)\n",
                 .absent = {"r.csv"}});
    // The echoed number tells saturation from wrapping: cut to 32 bits, 99999999999 would show as
    // 1215752191, which is also above 1000 and would give the same second line.
    c.push_back({.name = "CountBeyondRangeSaturates",
                 .files = {{"joblist.csv", "99999999999\n0\nm3.csv,r.csv,0,-1\n"}},
                 .expected = count("2147483647") + "too many jobs (max. number is 1000)\n",
                 .absent = {"r.csv"}});
    {
        // 1000 jobs are accepted: all 1000 are validated, and the last one
        // fails so that nothing runs.
        std::vector<std::string> lines(999, "m3.csv,r.csv,0,-1");
        // Three agents have the ids 0 to 2, so start 3 is the first one refused.
        lines.push_back("m3.csv,r.csv,3,1");
        std::string expected = count("1000") + bilateral;
        // All 999 confirmations must come before the failure, and no job may be announced between
        // them, because the whole list is validated before the first job runs.
        for (int i = 1; i <= 999; ++i) expected += ok(i);
        expected += "Job 1000 has to start with agent ID less than 3 ...\n";
        c.push_back({.name = "Count1000Accepted",
                     .files = {{"joblist.csv", jobs("0", lines)}},
                     .expected = expected,
                     .headeronly = {"r.csv"}});
    }
    {
        // The count's field is read like every number field: leading white
        // space, a sign, and text after the digits.
        c.push_back({.name = "CountWithSpaceSignAndTail",
                     .files = {{"joblist.csv", " +2 jobs,ignored\n0\nm3.csv,a.csv,0,-1\nm3.csv,b.csv,-1,1\n"}},
                     .expected = count("2") + bilateral + ok(1) +
                                 "Job 2 has to start with 0 or a positive agent ID ...\n",
                     .headeronly = {"a.csv", "b.csv"}});
    }

    // The mode: 0 bilateral, any other number average, no mode bilateral.
    for (auto [name, mode, averagemode] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"ModeZero", "0", false},
             {"ModeOne", "1", true},
             {"ModeTwo", "2", true},
             {"ModeMinusOne", "-1", true},
             {"ModeText", "average", false},
             {"ModeWithoutField", ",,", false},
             {"ModeHuge", "123456789012345678901234567890", true}}) {
        // The fault is a start of 3, found only after the result file exists, so each mode is
        // checked twice: by the line on standard output and by the header in r.csv. Text reads as
        // 0 and is therefore bilateral, while the 30-digit number is still not 0 and gives
        // average.
        c.push_back({.name = name,
                     .files = {{"joblist.csv", "1\n" + mode + "\nm3.csv,r.csv,3,1\n"}},
                     .expected = count("1") + (averagemode ? average : bilateral) +
                                 "Job 1 has to start with agent ID less than 3 ...\n",
                     .headeronly = {"r.csv"},
                     .averagemode = averagemode});
    }
    // A missing mode line is no error of its own: bilateral is announced and the failure is the
    // missing first job.
    c.push_back({.name = "NoModeLine",
                 .files = {{"joblist.csv", "1\n"}},
                 .expected = headline + "Job 1 does not exist in joblist.csv\n"});
    // The count must also be read when the file ends right after its digit.
    c.push_back({.name = "NoModeLineWithoutLineFeed",
                 .files = {{"joblist.csv", "1"}},
                 .expected = headline + "Job 1 does not exist in joblist.csv\n"});

    // Job lines and their fields.
    c.push_back({.name = "MissingJobLine",
                 .files = {{"joblist.csv", "3\n0\nm3.csv,a.csv,0,-1\nm3.csv,b.csv,0,-1\n"}},
                 .expected = count("3") + bilateral + ok(1) + ok(2) + "Job 3 does not exist in joblist.csv\n",
                 .headeronly = {"a.csv", "b.csv"}});
    // An empty line keeps its place as job 2 and is not skipped. Otherwise the c.csv line would
    // move up to job 2, and the list would fail at job 3 instead.
    c.push_back({.name = "EmptyJobLine",
                 .files = {{"joblist.csv", "3\n0\nm3.csv,a.csv,0,-1\n\nm3.csv,c.csv,0,-1\n"}},
                 .expected = count("3") + bilateral + ok(1) + "Job 2 does not exist in joblist.csv\n",
                 .headeronly = {"a.csv"},
                 .absent = {"c.csv"}});
    // A line of separators holds no field at all, so it counts as missing rather than as a job
    // without an input name.
    c.push_back({.name = "JobLineOfCommas",
                 .files = {{"joblist.csv", "1\n0\n,,,,\n"}},
                 .expected = headline + "Job 1 does not exist in joblist.csv\n"});
    // The carriage return belongs to the line's end, so the third line is empty and not a file
    // name of one odd character.
    c.push_back({.name = "JobLineOfCarriageReturn",
                 .files = {{"joblist.csv", "1\r\n0\r\n\r\n"}},
                 .expected = headline + "Job 1 does not exist in joblist.csv\n"});
    // The row in the message is the job's number: job 2 stands in the fourth line of the file,
    // after the count, the mode and job 1.
    c.push_back({.name = "NoOutputField",
                 .files = {{"joblist.csv", "2\n0\nm3.csv,a.csv,0,-1\nm3.csv,,,\n"}},
                 .expected = count("2") + bilateral + ok(1) +
                             "Job 2 has no output file listed in row 2 of joblist.csv\n",
                 .headeronly = {"a.csv"}});
    // Neighbouring commas act as one separator, so the fields are m3.csv, r.csv and 0: the output
    // is r.csv, the start is 0 and the length is missing. Neither r.csv nor a file called 0 may
    // appear, as the fields are tested before the result file is created.
    c.push_back({.name = "EmptySecondFieldShiftsTheRest",
                 .files = {{"joblist.csv", jobs("0", {"m3.csv,,r.csv,0"})}},
                 .expected = headline + "Job 1 doesn't know where to end ...\n",
                 .absent = {"r.csv", "0"}});
    c.push_back({.name = "NoStart",
                 .files = {{"joblist.csv", jobs("0", {"m3.csv,r.csv"})}},
                 .expected = headline + "Job 1 doesn't know where to start ...\n",
                 .absent = {"r.csv"}});
    // The comma after the start adds no empty field, so the length is missing and is not read as
    // 0, which would give the message about length 1.
    c.push_back({.name = "NoEnd",
                 .files = {{"joblist.csv", jobs("0", {"m3.csv,r.csv,0,"})}},
                 .expected = headline + "Job 1 doesn't know where to end ...\n",
                 .absent = {"r.csv"}});
    // The input is looked for before the output is created, so b.csv must not be left behind.
    c.push_back({.name = "MissingInputFile",
                 .files = {{"joblist.csv", jobs("0", {"m3.csv,a.csv,0,-1", "nosuch.csv,b.csv,0,-1"})}},
                 .expected = count("2") + bilateral + ok(1) +
                             "Input filename nosuch.csv for job 2 does not exist.\n",
                 .headeronly = {"a.csv"},
                 .absent = {"b.csv"}});
    // Spaces are part of a file name, at its start as well as inside, whereas a number field skips
    // leading white space.
    c.push_back({.name = "InputFileNameWithSpaces",
                 .files = {{" m 3.csv", path3}, {"joblist.csv", jobs("0", {" m 3.csv,r.csv,3,1"})}},
                 .expected = headline + "Job 1 has to start with agent ID less than 3 ...\n",
                 .headeronly = {"r.csv"}});

    // Matrix files that fail the check: its own message, then the job's.
    for (auto [name, matrix, message] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"MatrixFirstLineEmpty", "\n0\n", "No data!\n"},
             {"MatrixFirstLineCommas", ",,,\n0,0\n", "No data!\n"},
             {"MatrixShortThirdLine", "0,1,0\n1,0,1\n0,1\n", "Wrong number of columns in line 2!\n"},
             {"MatrixLongSecondLine", "0,1,0\n1,0,1,0\n0,1,0\n", "Wrong number of columns in line 1!\n"},
             {"MatrixTwoRows", "0,1,0\n1,0,1\n", "Wrong number of rows!\n"},
             {"MatrixFourRows", "0,1,0\n1,0,1\n0,1,0\n0,0,0\n", "Wrong number of rows!\n"},
             {"MatrixEmptyLineAfterLast", "0,1\n1,0\n\n", "Wrong number of columns in line 2!\n"},
             {"MatrixAsymmetricUpper", "0,1,0\n0,0,0\n0,0,0\n", "Matrix is not symmetric in line 0, column 1!\n"},
             {"MatrixAsymmetricLower", "0,0,0\n0,0,0\n0,1,0\n", "Matrix is not symmetric in line 1, column 2!\n"},
             {"MatrixAsymmetricSecondRow", "0,1,0\n1,0,1\n0,0,0\n", "Matrix is not symmetric in line 1, column 2!\n"},
             {"MatrixAsymmetricTenIsNoLink", "0,1\n10,0\n", "Matrix is not symmetric in line 0, column 1!\n"}}) {
        c.push_back({.name = name,
                     .files = {{"bad.csv", matrix},
                               {"joblist.csv", jobs("0", {"m3.csv,a.csv,0,-1", "bad.csv,b.csv,0,-1"})}},
                     .expected = count("2") + bilateral + ok(1) + message + badformat(2),
                     .headeronly = {"a.csv"},
                     .absent = {"b.csv"}});
    }
    c.push_back({.name = "MatrixLinksSpelledDifferentlyAreSymmetric",
                 .files = {{"odd.csv", "0,+1, 01\n1.5,0,0\n1,0,0\n"},
                           {"joblist.csv", jobs("0", {"odd.csv,r.csv,3,1"})}},
                 .expected = headline + "Job 1 has to start with agent ID less than 3 ...\n",
                 .headeronly = {"r.csv"},
                 .err = "Warning: odd.csv: 3 entries are neither 0 nor 1; the first, in line 1, column 2, is \"+1\". "
                        "They are read by their whole-number part, and a link is an entry that reads 1: 3 of them "
                        "are links, 0 are not.\n"});

    // The range, tested after the result file exists; a field that is not
    // a plain whole number is told on standard error.
    const std::string beyond = " lies beyond the signed 32-bit range and is read as 2147483647.\n";
    const std::map<std::string, std::string> fieldwarnings = {
        {"StartFarBeyondN", "Warning: joblist.csv, line 3, field 3: \"99999999999\"" + beyond},
        {"StartText", "Warning: joblist.csv, line 3, field 3: \"first\" is not a whole number and is read as 0.\n"},
        {"LengthSaturatedExceeds", "Warning: joblist.csv, line 3, field 4: \"99999999999\"" + beyond}};
    // The start is tested before the length. StartText reads as start 0, which is valid, so its
    // length of 0 supplies the failure. A length of -1 means the rest of the agents, which makes
    // -2 the first negative one refused. With start 5 and length 2147483647 a 32-bit sum would
    // wrap to -2147483644 and seem to fit ten agents, so the test of the range must not overflow.
    for (auto [name, line, message] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"StartMinusOne", "m3.csv,r.csv,-1,1", "Job 1 has to start with 0 or a positive agent ID ...\n"},
             {"StartEqualsN", "m3.csv,r.csv,3,1", "Job 1 has to start with agent ID less than 3 ...\n"},
             {"StartFarBeyondN", "m10.csv,r.csv,99999999999,1", "Job 1 has to start with agent ID less than 10 ...\n"},
             {"StartText", "m3.csv,r.csv,first,0", "Job 1 has to have at least length 1 ...\n"},
             {"LengthZero", "m3.csv,r.csv,0,0", "Job 1 has to have at least length 1 ...\n"},
             {"LengthMinusTwo", "m3.csv,r.csv,0,-2", "Job 1 has to have at least length 1 ...\n"},
             {"LengthExceeds", "m10.csv,r.csv,3,8", "Job 1's length exceeds size of network (10)...\n"},
             {"LengthExceedsWithoutOverflow", "m10.csv,r.csv,5,2147483647",
              "Job 1's length exceeds size of network (10)...\n"},
             {"LengthSaturatedExceeds", "m10.csv,r.csv,1,99999999999",
              "Job 1's length exceeds size of network (10)...\n"}}) {
        c.push_back({.name = name,
                     .files = {{"joblist.csv", jobs("0", {line})}},
                     .expected = headline + message,
                     .headeronly = {"r.csv"},
                     .err = fieldwarnings.contains(name) ? fieldwarnings.at(name) : ""});
    }
    // Job 1 is the largest range that fits: start 2 and length 8 end exactly at the tenth agent.
    // Job 2 fails after its file was created and job 3 is not reached, so a.csv and b.csv exist
    // and c.csv does not.
    c.push_back({.name = "RangeFailureAfterEarlierJobs",
                 .files = {{"joblist.csv",
                            jobs("0", {"m10.csv,a.csv,2,8", "m3.csv,b.csv,0,-2", "m3.csv,c.csv,0,-1"})}},
                 .expected = count("3") + bilateral + ok(1) + "Job 2 has to have at least length 1 ...\n",
                 .headeronly = {"a.csv", "b.csv"},
                 .absent = {"c.csv"}});
    // The old contents are gone although the job fails, because the file is opened and given its
    // header before the range is tested.
    c.push_back({.name = "ExistingResultFileIsEmptied",
                 .files = {{"r.csv", "old results\n1,2,3,4\n"}, {"joblist.csv", jobs("0", {"m3.csv,r.csv,-1,1"})}},
                 .expected = headline + "Job 1 has to start with 0 or a positive agent ID ...\n",
                 .headeronly = {"r.csv"}});
    // Two jobs may name the same result file, since only inputs are protected. The second opening
    // must start the file afresh: appending would leave the header twice and fail the comparison.
    c.push_back({.name = "TwoJobsOneResultFile",
                 .files = {{"r.csv", "old\n"}, {"joblist.csv", jobs("1", {"m3.csv,r.csv,0,-1", "m3.csv,r.csv,0,9"})}},
                 .expected = count("2") + average + ok(1) + "Job 2's length exceeds size of network (3)...\n",
                 .headeronly = {"r.csv"},
                 .averagemode = true});

    // Result files that cannot be created.
    c.push_back({.name = "OutputInMissingFolder",
                 .files = {{"joblist.csv", jobs("0", {"m3.csv,a.csv,0,-1", "m3.csv,nodir/r.csv,0,-1"})}},
                 .expected = count("2") + bilateral + ok(1) + unwritable("nodir/r.csv", 2),
                 .headeronly = {"a.csv"},
                 .absent = {"nodir"}});
    // The directory is made before the run, so it counts as already present and needs no entry
    // among the expected files.
    c.push_back({.name = "OutputIsDirectory",
                 .files = {{"joblist.csv", jobs("0", {"m3.csv,outdir,0,-1"})}},
                 .expected = headline + unwritable("outdir", 1),
                 .prepare = [](const fs::path& dir) { fs::create_directory(dir / "outdir"); }});

    // Result files that are an input under another name. Nothing may be
    // truncated; the run's fingerprints of every input check that.
    auto links = [](const fs::path& dir) {
        // The folder has to exist for paths such as sub/../m3.csv to resolve on Linux.
        fs::create_directory(dir / "sub");
        // A hard link is a second name for the same file with nothing in its path that points to
        // the first, so comparing names, even resolved ones, cannot find it; the files' identity
        // has to be compared.
        fs::create_hard_link(dir / "joblist.csv", dir / "joblist-hard.csv");
        // A relative target is resolved from the folder that holds the link, so the bare name is
        // enough here. The link to klist.csv holds a full path instead, and the one to m10.csv
        // goes through sub, so that each form is followed.
        fs::create_symlink("joblist.csv", dir / "joblist-sym.csv");
        fs::create_hard_link(dir / "klist.csv", dir / "klist-hard.csv");
        fs::create_symlink(dir / "klist.csv", dir / "klist-sym.csv");
        fs::create_hard_link(dir / "m3.csv", dir / "m3-hard.csv");
        fs::create_symlink("m3.csv", dir / "m3-sym.csv");
        fs::create_hard_link(dir / "m10.csv", dir / "m10-hard.csv");
        fs::create_symlink("sub/../m10.csv", dir / "m10-sym.csv");
    };
    // Job 2 carries the bad output name each time, while m10.csv is read only by job 3. The
    // OverwriteLaterMatrix cases therefore need the inputs of all jobs to be known before job 2's
    // result file is opened.
    for (auto [name, output] : std::vector<std::pair<std::string, std::string>>{
             {"OverwriteJoblist", "joblist.csv"},
             {"OverwriteJoblistThroughDot", "./joblist.csv"},
             {"OverwriteJoblistThroughFolder", "sub/../joblist.csv"},
             {"OverwriteJoblistThroughHardLink", "joblist-hard.csv"},
             {"OverwriteJoblistThroughSymlink", "joblist-sym.csv"},
             {"OverwriteKlist", "klist.csv"},
             {"OverwriteKlistThroughDot", "./klist.csv"},
             {"OverwriteKlistThroughHardLink", "klist-hard.csv"},
             {"OverwriteKlistThroughSymlink", "klist-sym.csv"},
             {"OverwriteOwnMatrix", "m3.csv"},
             {"OverwriteOwnMatrixThroughDot", "./m3.csv"},
             {"OverwriteOwnMatrixThroughFolder", "sub/../m3.csv"},
             {"OverwriteOwnMatrixThroughHardLink", "m3-hard.csv"},
             {"OverwriteOwnMatrixThroughSymlink", "m3-sym.csv"},
             {"OverwriteLaterMatrix", "m10.csv"},
             {"OverwriteLaterMatrixThroughDot", "./m10.csv"},
             {"OverwriteLaterMatrixThroughHardLink", "m10-hard.csv"},
             {"OverwriteLaterMatrixThroughSymlink", "m10-sym.csv"}}) {
        // The output itself is in neither list of files: it is an input that must stay as it was,
        // so it is not left with a header alone, and it must not vanish either.
        c.push_back({.name = name,
                     .files = {{"joblist.csv", jobs("0", {"m3.csv,a.csv,0,-1", "m3.csv," + output + ",0,-1",
                                                          "m10.csv,c.csv,0,-1"})}},
                     .expected = count("3") + bilateral + ok(1) + overwrite(output, 2),
                     .headeronly = {"a.csv"},
                     .absent = {"c.csv"},
                     .prepare = links});
    }
    // The reverse order: the matrix belongs to job 1, which has already been confirmed when job 2
    // names it as output.
    c.push_back({.name = "OverwriteEarlierMatrix",
                 .files = {{"joblist.csv", jobs("0", {"m10.csv,a.csv,0,-1", "m3.csv,./m10.csv,0,-1"})}},
                 .expected = count("2") + bilateral + ok(1) + overwrite("./m10.csv", 2),
                 .headeronly = {"a.csv"}});
    // Job 2 would fail for its length of -2, so job 3 could never run, yet its matrix is still
    // protected from job 1. The inputs must be gathered from the whole list and not just up to the
    // first faulty job.
    c.push_back({.name = "OverwriteMatrixOfJobBeyondFirstFault",
                 .files = {{"joblist.csv",
                            jobs("0", {"m3.csv,m10-hard.csv,0,-1", "m3.csv,a.csv,0,-2", "m10.csv,b.csv,0,-1"})}},
                 .expected = count("3") + bilateral + overwrite("m10-hard.csv", 1),
                 .absent = {"a.csv", "b.csv"},
                 .prepare = links});
    // The earlier steps come first: the fields, then the matrix check.
    c.push_back({.name = "OverwriteJoblistButNoStart",
                 .files = {{"joblist.csv", jobs("0", {"m3.csv,joblist.csv"})}},
                 .expected = headline + "Job 1 doesn't know where to start ...\n"});
    // The matrix has two columns and one row. Its message must win over the one about overwriting
    // joblist.csv.
    c.push_back({.name = "OverwriteJoblistButBadMatrix",
                 .files = {{"bad.csv", "0,1\n"}, {"joblist.csv", jobs("0", {"bad.csv,joblist.csv,0,-1"})}},
                 .expected = headline + "Wrong number of rows!\n" + badformat(1)});
    // The same order when the output is the faulty matrix itself: the job is refused for its
    // format, and the overwrite message does not appear.
    c.push_back({.name = "OverwriteBadMatrixItself",
                 .files = {{"bad.csv", "0,1\n"}, {"joblist.csv", jobs("0", {"bad.csv,bad.csv,0,-1"})}},
                 .expected = headline + "Wrong number of rows!\n" + badformat(1)});
    return c;
}

// GoogleTest finds this overload through the argument's namespace and prints the case's name when
// a test fails, instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Validation : public e2e::Fixture, public testing::WithParamInterface<Case> {};

// Lists the names directly in the folder, directories included, without going into subfolders.
std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Runs one case in its own folder. The order of the steps matters: common files, the case's files,
// the preparation, the listing, and only then the program, so that everything found in addition
// afterwards was made by the run.
TEST_P(Validation, MessagesStatusAndFilesLeft) {
    const Case& c = GetParam();
    // The common files go first so that an entry of the case with the same name replaces them.
    write("klist.csv", "5,10\n");
    write("m3.csv", path3);
    write("m10.csv", ring(10));
    for (const auto& [name, content] : c.files) write(name, content);
    if (c.prepare) c.prepare(dir());
    const std::set<std::string> before = listing(dir());

    const e2e::RunResult r = run();

    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.expected);
    // A copy, because the case is constant and the folder is known only now.
    std::string err = c.err;
    if (const std::size_t at = err.find("{folder}"); at != std::string::npos) {
        // Wine shows the Linux folder on its drive Z:.
        std::string folder = dir().string();
        // A Windows program names the folder in its own way: /tmp/run is expected as Z:\tmp\run,
        // so the slashes are turned before the drive is put in front.
        if (e2e::windowsprogram()) {
            std::replace(folder.begin(), folder.end(), '/', '\\');
            folder = "Z:" + folder;
        }
        // 8 is the length of "{folder}"; only the first placeholder of a text is filled in.
        err.replace(at, 8, folder);
    }
    EXPECT_EQ(r.err, err);
    const std::string header = e2e::headerline(c.averagemode);
    for (const std::string& name : c.headeronly) {
        EXPECT_TRUE(exists(name)) << name;
        // Equality with the header alone covers three things at once: the right mode, no result
        // lines, and nothing left of an older file.
        EXPECT_EQ(read(name), header) << name;
    }
    for (const std::string& name : c.absent) EXPECT_FALSE(exists(name)) << name;
    // Nothing else appears.
    for (const std::string& name : listing(dir())) {
        // Skips what the test set up itself, including links and folders made by the preparation.
        if (before.count(name) != 0) continue;
        EXPECT_NE(std::find(c.headeronly.begin(), c.headeronly.end(), name), c.headeronly.end())
            << "unexpected file " << name;
    }
}

// The last argument names each test after its case instead of its index, so a single case can be
// selected by name.
INSTANTIATE_TEST_SUITE_P(JobList, Validation, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A valid list: every definition is confirmed, then each job is announced in
// order, and the run ends with status 0.
class ValidList : public e2e::Fixture {};

TEST_F(ValidList, ConfirmsEveryJobThenAnnouncesEachInOrder) {
    write("klist.csv", "5,10\n");
    write("m3.csv", path3);
    write("m10.csv", ring(10));
    // Start n - 1 with length 1, a length of -1 that resolves to the rest,
    // start 2 length 8 of ten agents, and a line with more fields than four.
    write("joblist.csv", jobs("0", {"m3.csv,a.csv,2,1", "m10.csv,b.csv,4,-1", "m10.csv,c.csv,2,8",
                                    "m3.csv,d.csv,0,-1,extra,fields"}));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(e2e::withoutprogress(r.out), count("4") + bilateral + ok(1) + ok(2) + ok(3) + ok(4) + e2e::banners(4));
    EXPECT_EQ(e2e::withoutsummaries(r.err), "");

    // Each result file holds the lines of its range of sources alone.
    auto sources = [&](const std::string& name) {
        // The set drops repeats, as each source has a line for every K value and partner.
        std::set<int> found;
        const std::vector<std::string> lines = e2e::splitlines(read(name));
        EXPECT_FALSE(lines.empty()) << name;
        // EXPECT_FALSE does not end the function, so this guard keeps an empty file from being
        // read at index 0.
        if (!lines.empty()) {
            EXPECT_EQ(lines[0] + "\n", e2e::headerline(false)) << name;
        }
        // Starts behind the header. std::stoi stops at the first character that is not a digit, so
        // it yields the leading field, the source; a line that starts with no number throws and
        // fails the test.
        for (std::size_t i = 1; i < lines.size(); ++i) found.insert(std::stoi(lines[i]));
        return found;
    };
    EXPECT_EQ(sources("a.csv"), (std::set<int>{2}));
    // Start 4 with length -1 runs to the last of ten agents, which is six sources.
    EXPECT_EQ(sources("b.csv"), (std::set<int>{4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(sources("c.csv"), (std::set<int>{2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(sources("d.csv"), (std::set<int>{0, 1, 2}));
    // Two K values and n - 1 partners per source.
    EXPECT_EQ(e2e::splitlines(read("a.csv")).size(), 1U + 2 * 2);
    // Six sources with 2 K values and 9 partners each give 108 lines, 109 with the header.
    EXPECT_EQ(e2e::splitlines(read("b.csv")).size(), 1U + 2 * 6 * 9);
    // Eight sources give 144 lines, 145 with the header.
    EXPECT_EQ(e2e::splitlines(read("c.csv")).size(), 1U + 2 * 8 * 9);
}

// All three inputs end their lines with a carriage return and a line feed, so the last field of
// each line, the length -1 among them, must be read without the return.
TEST_F(ValidList, CarriageReturnsAndSurplusLinesAreIgnored) {
    write("klist.csv", "5\r\n");
    write("m3.csv", "0,1,0\r\n1,0,1\r\n0,1,0\r\n");
    // The count of 1 ends the list after the first job. The second job names a missing input, so
    // reading it would turn the run into a failure.
    write("joblist.csv", "1\r\n1\r\nm3.csv,r.csv,0,-1\r\nnosuch.csv,never.csv,0,-1\r\n");
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    // Mode 1 must still be read as average with the carriage return behind it.
    EXPECT_EQ(e2e::withoutprogress(r.out), count("1") + average + ok(1) + "\nCurrent job: 1 out of 1\n\n");
    EXPECT_FALSE(exists("never.csv"));
    EXPECT_FALSE(exists("r.csv\r"));
    EXPECT_TRUE(exists("r.csv"));
}

}  // namespace
