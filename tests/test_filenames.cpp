// File names and file identity, end to end: names outside ASCII (UTF-8, as
// spreadsheets and scripts write them) reach their files, an existing result
// file is replaced, two jobs may share a result file, and a result file is
// refused when it is an input under any other name. On Windows the last
// three rest on the volume serial number and file index, since stat gives
// no inode number there.
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/paths.h"

namespace {

namespace fs = std::filesystem;

// The path 0 - 1 - 2 (support/paths.h). At K = 5 only the source's own
// links are open: each neighbour gets flow 1, the far end 0.
using paths::PATH3;

// The result lines of rows `first` .. `first + count - 1` at K = 5.
std::string path3lines(int first, int count) { return paths::pathlines(3, 5, first, count); }

std::string refused(const std::string& name) {
    return "Number of jobs: 1\nBilateral flow is being calculated.\nOutput filename " + name +
           " for job 1 would overwrite an input file.\n";
}

class FileNames : public e2e::Fixture {
protected:
    void SetUp() override {
        e2e::Fixture::SetUp();
        write("klist.csv", "5\n");
        write("r\xc3\xa9seau.csv", PATH3);  // réseau.csv
    }
};

TEST_F(FileNames, NamesOutsideAsciiReachTheirFiles) {
    // réseau.csv into résultats.csv.
    write("joblist.csv", e2e::joblist("0", {"r\xc3\xa9seau.csv,r\xc3\xa9sultats.csv,0,-1"}));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(1) + e2e::banners(1));
    EXPECT_EQ(read("r\xc3\xa9sultats.csv"), e2e::headerline(false) + path3lines(0, 3));
}

TEST_F(FileNames, MissingNameOutsideAsciiIsNamedByItsBytes) {
    // données.csv does not exist; the message names it as the job list does.
    write("joblist.csv", e2e::joblist("0", {"donn\xc3\xa9" "es.csv,r.csv,0,-1"}));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Number of jobs: 1\nBilateral flow is being calculated.\n"
                     "Input filename donn\xc3\xa9" "es.csv for job 1 does not exist.\n");
}

TEST_F(FileNames, ExistingResultFileIsReplaced) {
    write("r\xc3\xa9sultats.csv", "results of an earlier run\n");
    write("joblist.csv", e2e::joblist("0", {"r\xc3\xa9seau.csv,r\xc3\xa9sultats.csv,1,1"}));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read("r\xc3\xa9sultats.csv"), e2e::headerline(false) + path3lines(1, 1));
}

TEST_F(FileNames, TwoJobsShareOneResultFile) {
    // The second job's creation empties the file: one header, then the
    // lines of both jobs in job order.
    write("joblist.csv", e2e::joblist("0", {"r\xc3\xa9seau.csv,\xc3\xa9tude.csv,2,1",
                                            "r\xc3\xa9seau.csv,\xc3\xa9tude.csv,0,1"}));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(2) + e2e::banners(2));
    EXPECT_EQ(read("\xc3\xa9tude.csv"), e2e::headerline(false) + path3lines(2, 1) + path3lines(0, 1));
}

// A result file that is an input under another name is refused, and the
// input keeps its bytes (the harness compares them around every run).
TEST_F(FileNames, ResultFileThatIsAnInputUnderAnotherNameIsRefused) {
    fs::create_directory(path("sub"));
    fs::create_hard_link(path("r\xc3\xa9seau.csv"), path("lien.csv"));
    watch("lien.csv");
    for (const std::string name : {"r\xc3\xa9seau.csv", "./r\xc3\xa9seau.csv", "sub/../r\xc3\xa9seau.csv",
                                    "lien.csv", "klist.csv", "./joblist.csv"}) {
        SCOPED_TRACE(name);
        write("joblist.csv", e2e::joblist("0", {"r\xc3\xa9seau.csv," + name + ",0,-1"}));
        const e2e::RunResult r = run();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, refused(name));
    }
}

// Windows names are not case sensitive: KLIST.CSV is klist.csv there, and
// another file elsewhere.
TEST_F(FileNames, OtherCaseIsTheSameFileOnWindowsOnly) {
    write("joblist.csv", e2e::joblist("0", {"r\xc3\xa9seau.csv,KLIST.CSV,0,1"}));
    if (e2e::windowsprogram()) watch("KLIST.CSV");  // klist.csv itself
    const e2e::RunResult r = run();
    if (e2e::windowsprogram()) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, refused("KLIST.CSV"));
        EXPECT_EQ(e2e::readbytes(path("klist.csv")), "5\n");
    } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read("KLIST.CSV"), e2e::headerline(false) + path3lines(0, 1));
    }
}

// A name that is not valid UTF-8 goes to the narrow calls and is read in the
// ANSI code page: the byte E9 is é in code page 1252 (that of an English or
// Western European Windows, and of wine in a UTF-8 locale).
TEST_F(FileNames, NameThatIsNotUtf8IsReadInTheAnsiCodePageOnWindows) {
    if (!e2e::windowsprogram()) GTEST_SKIP() << "only on Windows: on POSIX a file name is its bytes";
    write("m\xc3\xa9.csv", PATH3);  // mé.csv, as Windows stores it
    write("joblist.csv", e2e::joblist("0", {"m\xe9.csv,r.csv,0,1"}));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(1) + e2e::banners(1));
    EXPECT_EQ(read("r.csv"), e2e::headerline(false) + path3lines(0, 1));
}

}  // namespace
