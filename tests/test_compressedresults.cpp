// Compressed result files: every run below is made three times, with the
// result files named .csv, .gz and .zst, and the compressed files must be
// whole gzip and zstandard files (gzip -t, zstd -t) that decompress, by
// those tools rather than by the program's own libraries, to exactly the
// bytes of the plain run. What the program prints must not differ either,
// but for the names. A build without libzstd (the Windows build) refuses a
// .zst name at validation instead.
//
// Readers researchers use are held to the same files: Python's gzip module
// and pandas.read_csv (Debian's /usr/bin/python3) read the compressed files
// as the plain one.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"

namespace fs = std::filesystem;

namespace {

// A run's inputs: result names are written "stem%" in the job lines, and
// "%" becomes the extension of the run.
struct Scenario {
    const char* name;
    std::string mode;
    std::string klist;
    std::vector<std::string> matrices;  // from the test data, or "path3" and "one" below
    std::vector<std::string> jobs;
    std::vector<std::string> results;   // the stems of the result files
    std::map<std::string, std::string> environment;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

const char* const PATH3 = "0,1,0\n1,0,1\n0,1,0\n";

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> table = {
        // The three-agent example: a header member and one member of lines.
        {"ThreeAgentPath", "0", "5,10\n", {"path3"}, {"path3.csv,r%,0,-1"}, {"r"}, {}},
        {"AverageMode", "1", "5,10,15,20\n", {"karate"}, {"karate.csv,r%,0,-1"}, {"r"}, {}},
        {"PartOfTheAgents", "0", "10,5,10\n", {"karate"}, {"karate.csv,r%,3,10"}, {"r"}, {}},
        // Two jobs append to one file after one header; a third file between.
        {"TwoJobsShareAFile", "0", "5,15\n", {"path3", "karate"},
         {"path3.csv,r%,0,-1", "karate.csv,s%,0,5", "path3.csv,r%,1,2"}, {"r", "s"}, {}},
        // No lines: the compressed file holds the header alone.
        {"OneAgentBilateral", "0", "5\n", {"one"}, {"one.csv,r%,0,-1"}, {"r"}, {}},
        {"OneAgentAverage", "7", "5,10\n", {"one"}, {"one.csv,r%,0,-1"}, {"r"}, {}},
        // Some 4 MB of lines: many blocks, compressed on several threads
        // and on one.
        {"ManyBlocks", "0", "5,10,15,20,25,30,35\n", {"hartford"}, {"hartford.csv,r%,0,-1"}, {"r"}, {}},
        {"ManyBlocksOneThread", "0", "5,10,15,20,25,30,35\n", {"hartford"}, {"hartford.csv,r%,0,-1"}, {"r"},
         {{"RINGFLOW_THREADS", "1"}}},
        {"ManyBlocksAverage", "1", "5,10,15,20,25,30,35\n", {"hartford"}, {"hartford.csv,r%,0,-1"}, {"r"}, {}},
        // Validation faults keep their messages, and no file is made.
        {"FolderMissing", "0", "5\n", {"path3"}, {"path3.csv,missing/r%,0,-1"}, {}, {}},
        {"RangeBeyondTheNetwork", "0", "5\n", {"path3"}, {"path3.csv,r%,2,5"}, {"r"}, {}},
    };
    return table;
}

std::string replaceall(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct PipeCloser {
    void operator()(std::FILE* f) const { ::pclose(f); }
};

// Runs a shell command; its standard output, and whether it ended with 0.
std::pair<bool, std::string> shell(const std::string& command) {
    std::unique_ptr<std::FILE, PipeCloser> pipe(::popen(command.c_str(), "r"));
    if (!pipe) return {false, {}};
    std::string out;
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, got);
    const int status = ::pclose(pipe.release());
    return {status == 0, out};
}

std::string quotedpath(const fs::path& p) {
    std::string quoted = "'";
    quoted += p.string();
    quoted += '\'';
    return quoted;
}

// True when the program under test writes zstandard files.
bool programwriteszstd() {
#ifdef RINGFLOW_ZSTD
    return !e2e::windowsprogram();
#else
    return false;
#endif
}

struct Outcome {
    e2e::RunResult run;
    std::map<std::string, std::string> files;  // by stem: the bytes, or "" when there is none
    std::map<std::string, bool> present;
};

class CompressedResults : public e2e::Fixture, public ::testing::WithParamInterface<Scenario> {
protected:
    Outcome runwith(const Scenario& s, const std::string& extension) {
        clear();
        for (const std::string& m : s.matrices) {
            if (m == "path3") write("path3.csv", PATH3);
            else if (m == "one") write("one.csv", "0\n");
            else fs::copy_file(e2e::testdata() / (m + ".csv"), path(m + ".csv"));
        }
        std::vector<std::string> jobs;
        for (const std::string& job : s.jobs) jobs.push_back(replaceall(job, "%", extension));
        write("joblist.csv", e2e::joblist(s.mode, jobs));
        write("klist.csv", s.klist);
        for (const auto& [name, value] : s.environment) setenvironment(name, value);
        Outcome outcome;
        outcome.run = run();
        for (const std::string& stem : s.results) {
            outcome.present[stem] = exists(stem + extension);
            outcome.files[stem] = e2e::readbytes(path(stem + extension));
        }
        return outcome;
    }
};

TEST_P(CompressedResults, DecompressToThePlainBytes) {
    const Scenario& s = GetParam();
    const Outcome plain = runwith(s, ".csv");
    struct Format {
        std::string extension, test, decompress;
    };
    std::vector<Format> formats = {{".gz", "gzip -t ", "gzip -dc "}};
    if (programwriteszstd()) formats.push_back({".zst", "zstd -q -t ", "zstd -q -dc "});
    for (const Format& format : formats) {
        SCOPED_TRACE(format.extension);
        const Outcome packed = runwith(s, format.extension);
        EXPECT_EQ(packed.run.status, plain.run.status);
        EXPECT_EQ(packed.run.err, plain.run.err);
        EXPECT_EQ(replaceall(e2e::withoutprogress(packed.run.out), format.extension, ".csv"),
                  e2e::withoutprogress(plain.run.out));
        for (const std::string& stem : s.results) {
            SCOPED_TRACE(stem);
            ASSERT_EQ(packed.present.at(stem), plain.present.at(stem));
            if (!plain.present.at(stem)) continue;
            const fs::path file = path(stem + format.extension);
            EXPECT_TRUE(shell(format.test + quotedpath(file)).first) << format.test << "fails";
            const auto [ok, text] = shell(format.decompress + quotedpath(file));
            EXPECT_TRUE(ok);
            EXPECT_EQ(text, plain.files.at(stem));
            // Compressed, not merely wrapped: the lines repeat a lot.
            if (plain.files.at(stem).size() > 100000) {
                EXPECT_LT(packed.files.at(stem).size() * 3, plain.files.at(stem).size());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CompressedResults, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

class CompressedNames : public e2e::Fixture {};

// The ending is matched in any case, as pandas does; ".gz" inside a name or
// ".gzip" is a plain file.
TEST_F(CompressedNames, EndingDecidesInAnyCase) {
    write("path3.csv", PATH3);
    write("klist.csv", "5\n");
    write("joblist.csv", e2e::joblist("0", {"path3.csv,a.GZ,0,-1", "path3.csv,b.gz.csv,0,-1", "path3.csv,c.gzip,0,-1"}));
    const e2e::RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    const auto [ok, text] = shell("gzip -dc " + quotedpath(path("a.GZ")));
    EXPECT_TRUE(ok);
    const std::string plain = e2e::readbytes(path("b.gz.csv"));
    EXPECT_EQ(text, plain);
    EXPECT_EQ(e2e::readbytes(path("c.gzip")), plain);
    EXPECT_EQ(e2e::unixlineends(plain), "AGENT1,AGENT2,K,FLOW\n0,1,5,1\n0,2,5,0\n1,0,5,1\n1,2,5,1\n2,0,5,0\n2,1,5,1\n");
}

// One file named by two jobs in two formats would mix them.
TEST_F(CompressedNames, OneFileInTwoFormatsIsRefused) {
    E2E_SKIP_ON_WINDOWS("symbolic links");
    write("path3.csv", PATH3);
    write("klist.csv", "5\n");
    write("joblist.csv", e2e::joblist("0", {"path3.csv,r.csv,0,-1", "path3.csv,r.gz,0,-1"}));
    write("r.gz", "");
    fs::create_symlink("r.gz", path("r.csv"));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Number of jobs: 2\nBilateral flow is being calculated.\nDefinition of job 1 is OK!\n"
                     "Output filename r.gz for job 2 names the result file of an earlier job in another format.\n");
}

TEST_F(CompressedNames, ZstdRefusedByABuildWithoutIt) {
    if (programwriteszstd()) GTEST_SKIP() << "the program under test writes zstandard files";
    write("path3.csv", PATH3);
    write("klist.csv", "5\n");
    write("joblist.csv", e2e::joblist("0", {"path3.csv,r.zst,0,-1"}));
    const e2e::RunResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Number of jobs: 1\nBilateral flow is being calculated.\n"
                     "Output filename r.zst for job 1 names a zstandard file, which this build of ringflow cannot write.\n");
    EXPECT_FALSE(exists("r.zst"));
}

// A write that the system refuses (here a file size limit) keeps its
// message and leaves the compressed file as it was before the job: header
// and the earlier job's lines, still a whole file, and nothing beside it.
TEST_F(CompressedNames, RefusedWriteLeavesTheFileAsBefore) {
    E2E_SKIP_ON_WINDOWS("the refused write comes from a Linux file size limit");
    E2E_SKIP_UNDER_MPI("the limit is set on the program itself");
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit";
    write("m.csv", PATH3);
    // A path of 300 agents: some 9 MB of lines, far beyond the limit of
    // 16 kB however well they compress.
    std::string big;
    for (int q = 0; q < 300; ++q) {
        for (int l = 0; l < 300; ++l) big += std::string(l > 0 ? "," : "") + (l == q - 1 || l == q + 1 ? "1" : "0");
        big += "\n";
    }
    write("big.csv", big);
    write("klist.csv", "5\n");
    write("joblist.csv", e2e::joblist("0", {"m.csv,a.gz,0,-1", "m.csv,b.gz,0,-1", "big.csv,a.gz,0,-1", "m.csv,c.gz,0,-1"}));
    const e2e::RunResult r = runcommand({"/usr/bin/prlimit", "--fsize=16384", e2e::binarypath()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(4) + e2e::banner(1, 4) + e2e::banner(2, 4) + e2e::banner(3, 4) +
                                               "Output filename a.gz for job 3 cannot be written.\n" + e2e::banner(4, 4));
    const std::string path3lines = "AGENT1,AGENT2,K,FLOW\n0,1,5,1\n0,2,5,0\n1,0,5,1\n1,2,5,1\n2,0,5,0\n2,1,5,1\n";
    for (const char* name : {"a.gz", "b.gz", "c.gz"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(shell("gzip -t " + quotedpath(path(name))).first);
        EXPECT_EQ(shell("gzip -dc " + quotedpath(path(name))).second, path3lines);
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir())) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.gz", "b.gz", "big.csv", "c.gz", "joblist.csv", "klist.csv", "m.csv"}));
}

// Python's gzip module and pandas read the compressed files as the plain one.
TEST_F(CompressedNames, PythonReadersSeeThePlainFile) {
    const std::string python = "/usr/bin/python3";
    if (!shell(python + " -c 'import pandas' 2>/dev/null").first) GTEST_SKIP() << python << " has no pandas";
    for (const char* m : {"karate", "lesmis"}) fs::copy_file(e2e::testdata() / (std::string(m) + ".csv"), path(std::string(m) + ".csv"));
    write("klist.csv", "5,10,15\n");
    std::vector<std::string> jobs = {"karate.csv,b.csv,0,-1", "karate.csv,b.gz,0,-1", "lesmis.csv,c.csv,0,-1",
                                     "lesmis.csv,c.gz,0,-1"};
    const bool zstd = programwriteszstd() && shell(python + " -c 'import zstandard' 2>/dev/null").first;
    if (zstd) jobs.insert(jobs.end(), {"karate.csv,b.zst,0,-1", "lesmis.csv,c.zst,0,-1"});
    write("joblist.csv", e2e::joblist("0", jobs));
    ASSERT_EQ(run().status, 0);
    const std::string script =
        "import gzip, sys, pandas\n"
        "names = sys.argv[1:]\n"
        "for stem in ('b', 'c'):\n"
        "    plain = open(stem + '.csv', 'rb').read()\n"
        "    assert gzip.open(stem + '.gz').read() == plain, stem + '.gz: gzip module'\n"
        "    frame = pandas.read_csv(stem + '.csv')\n"
        "    assert len(frame) > 1000 and list(frame.columns) == ['AGENT1', 'AGENT2', 'K', 'FLOW']\n"
        "    for packed in [stem + e for e in names]:\n"
        "        assert pandas.read_csv(packed).equals(frame), packed + ': pandas'\n"
        "print('ok')\n";
    write("check.py", script);
    watch("check.py");
    const auto [ok, out] = shell("cd " + quotedpath(dir()) + " && " + python + " check.py .gz" + (zstd ? " .zst" : "") + " 2>&1");
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out, "ok\n");
}

}  // namespace
