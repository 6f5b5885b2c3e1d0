// The matrix file check, the load of its links into the job's graph and the
// K list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "network/matrixrows.h"
#include "network/network.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/rowreadings.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// A private directory per test, removed afterwards.
class TempDir : public testing::Test {
protected:
    // The process number, the suite and test names and a random number all go into the directory's
    // name, so that test processes running side by side, or a directory left behind by an earlier
    // run, do not meet under one path.
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("ringflow-matrixcheck-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" +
               info->name() + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The error_code overload reports a failed removal without throwing, and the code is not
        // looked at, so a directory that cannot be removed does not fail the test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Puts the content byte for byte into a file of the test's directory and returns its path.
    // Binary mode matters because the tables hold "\r\n", bare "\n" and NUL bytes on purpose. An
    // earlier file of the same name is replaced, and the stream is closed on return, before the
    // caller opens the path.
    std::string write(const std::string& name, const std::string& content) {
        const fs::path path = dir / name;
        std::ofstream out(path, std::ios::binary);
        out << content;
        return path.string();
    }
    fs::path dir;
};

// What one call gave: the number of agents, or -1 for a file that is turned down, and the exact
// text it wrote to standard output.
struct Outcome {
    std::int32_t result;
    std::string printed;
};

// GoogleTest holds one capture of standard output at a time, so each capture must be fetched
// before the next one starts. The text is fetched after the call has returned and so holds all it
// printed.
Outcome runcheck(const std::string& path) {
    testing::internal::CaptureStdout();
    const std::int32_t result = ringflow::checkmatrix(path);
    return {result, testing::internal::GetCapturedStdout()};
}

// What the reader gives: the graph and the file's fingerprint.
struct ReadNetwork {
    ringflow::Graph graph;
    ringflow::FileFingerprint fingerprint;
};

using rowreadings::readings;

std::string describe(const ringflow::RowReading& how) {
    return "threads " + std::to_string(how.numthreads) + ", slices of " + std::to_string(how.slicebytes) +
           ", blocks of " + std::to_string(how.blockbytes);
}

// The graph and the fingerprint come back through links, while how sets the threads, the slice
// size and the block size. No setting may change the outcome, which is what the loops over
// readings() test.
Outcome runread(const std::string& path, ReadNetwork& links, const ringflow::RowReading& how) {
    testing::internal::CaptureStdout();
    const std::int32_t result = ringflow::readmatrix(path, links.graph, links.fingerprint, how);
    return {result, testing::internal::GetCapturedStdout()};
}

// The check of one file: its result and exactly what it printed.
void expectcheck(const std::string& path, std::int32_t result, const std::string& printed, const char* why) {
    const Outcome got = runcheck(path);
    EXPECT_EQ(got.result, result) << why;
    EXPECT_EQ(got.printed, printed) << why;
}

// Neighbours of agent a as the graph holds them.
std::vector<std::int32_t> neighboursof(const ReadNetwork& links, std::int32_t a) {
    // The neighbours of a stand in head from start[a] up to, but not including, start[a + 1], so
    // start needs one entry more than there are agents. For two linked agents start is 0, 1, 2 and
    // head is 1, 0: agent 1 gets the range from 1 to 2, which holds 0.
    const ringflow::Graph& g = links.graph;
    return {g.head.begin() + g.start[a], g.head.begin() + g.start[a + 1]};
}

}  // namespace

using MatrixCheck = TempDir;

// Each file goes through checkmatrix once and then through readmatrix with every reading, and both
// must give the same result and the same text. The table also fixes which fault wins when a file
// has several: no data, then the first line with a wrong field count, then the number of rows,
// then the symmetry.
TEST_F(MatrixCheck, ShapeTable) {
    struct Case {
        std::string content;
        std::int32_t result;
        std::string printed;
        const char* why;
    };
    const std::string nodata = "No data!\n", rows = "Wrong number of rows!\n";
    const auto columns = [](int line) { return "Wrong number of columns in line " + std::to_string(line) + "!\n"; };
    // The field count of the first line is what the later lines and the number of lines must
    // match. Runs of commas separate once and add nothing at either end, so "0,,1" has two fields
    // and an empty line has none, while a single space is a field. In the NUL case the literal is
    // split after \0 so that the 1 is not taken into the octal escape, and the s suffix keeps the
    // bytes behind the first NUL.
    const Case cases[] = {
        {"", -1, nodata, "empty file"},
        {"\n", -1, nodata, "first line empty"},
        {"\r\n", -1, nodata, "first line empty, CR LF"},
        {",,,\n0,0\n", -1, nodata, "first line only commas"},
        {"\n0\n", -1, nodata, "empty first line before a row"},
        {"0,0,0\n0,0,0\n0,0\n", -1, columns(2), "third line has two fields"},
        {"0,0,0\n0,0\n0,0\n", -1, columns(1), "only the first short line is reported"},
        {"0,0\n0,0,0\n", -1, columns(1), "a line with too many fields"},
        {"0,0,0\n0,0,0\n", -1, rows, "three fields, two lines"},
        {"0,0,0\n0,0,0\n0,0,0\n0,0,0\n", -1, rows, "three fields, four lines"},
        {"0,1\n1,0\n\n", -1, columns(2), "an empty line after the rows is a line"},
        {"0,1\r\n1,0\r\n\r\n", -1, columns(2), "an empty CR LF line after the rows"},
        {"0,1\n1,0\n", 2, "", "two agents"},
        {"0,1\n1,0", 2, "", "last line without line feed"},
        {"0,1\r\n1,0\r\n", 2, "", "CR LF line ends"},
        {"0,1,\n1,0,\n", 2, "", "trailing commas add no fields"},
        {"0,,1\n1,,,0\n", 2, "", "double commas separate once"},
        {",0,1\n,,1,0,,\n", 2, "", "leading and trailing runs of commas"},
        {" , \n , \n", 2, "", "single-space fields: a row without links"},
        {"5", 1, "", "one field 5: one agent"},
        {"1\n", 1, "", "one agent linked to itself"},
        {"a,b\nc,d\n", 2, "", "letters are entries without a link"},
        {"0,\0" "1\n\0" "1,0\n"s, 2, "", "NUL bytes are characters of a field, not links"},
        {"0,0,0\n0,0\n0,0,0,0\n", -1, columns(1), "the check stops at the first bad line"},
        {"0,1\n0,0\n0,0\n", -1, rows, "the square check comes before the symmetry check"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = write(std::to_string(i++) + ".csv", c.content);
        expectcheck(path, c.result, c.printed, c.why);
        for (const ringflow::RowReading& how : readings()) {
            ReadNetwork links;
            const Outcome read = runread(path, links, how);
            EXPECT_EQ(read.result, c.result) << "readmatrix: " << c.why << "; " << describe(how);
            EXPECT_EQ(read.printed, c.printed) << "readmatrix: " << c.why << "; " << describe(how);
        }
    }
}

TEST_F(MatrixCheck, SymmetryTable) {
    struct Case {
        std::string content;
        std::int32_t result;
        std::string printed;
        const char* why;
    };
    const auto asym = [](int i, int j) {
        return "Matrix is not symmetric in line " + std::to_string(i) + ", column " + std::to_string(j) + "!\n";
    };
    // An entry is a link when its integer reading is exactly 1. 4294967297 is 2^32 + 1: cut down
    // to 32 bits it would be 1 and match the 1 on the other side, so the expected mismatch shows
    // that the reading saturates.
    const Case cases[] = {
        {"0,1\n0,0\n", -1, asym(0, 1), "upper triangle has the extra link"},
        {"0,0\n1,0\n", -1, asym(0, 1), "lower triangle has the extra link: still reported with i < j"},
        {"0,0,0\n0,0,1\n0,0,0\n", -1, asym(1, 2), "mismatch in the second row"},
        {"0,0,0\n0,0,0\n1,0,0\n", -1, asym(0, 2), "extra link in the last row, first in row-major order at (0, 2)"},
        {"0,0,0,1\n1,0,0,0\n0,0,0,0\n0,0,0,0\n", -1, asym(0, 1),
         "two mismatches in row 0: the one from the lower triangle comes first"},
        {"0,1,0,0\n1,0,0,1\n0,0,0,0\n0,0,0,0\n", -1, asym(1, 3), "symmetric first row, mismatch later"},
        {"0,0,0\n0,0,1\n1,0,0\n", -1, asym(0, 2), "two mismatches: (0, 2) before (1, 2)"},
        {"0,1\r\n0,0\r\n", -1, asym(0, 1), "CR LF file"},
        {"1,0\n0,0\n", 2, "", "a diagonal link is symmetric with itself"},
        {"1,1,0\n1,1,0\n0,0,1\n", 3, "", "symmetric with diagonal links"},
        {"0, 1\n+1,0\n", 2, "", "links by their integer reading"},
        {"0,1.5\n01,0\n", 2, "", "1.5 and 01 are both links"},
        {"0,10\n1,0\n", -1, asym(0, 1), "10 is no link, 1 is"},
        {"0,2\n2,0\n", 2, "", "2 on both sides is no link"},
        {"0,-1\n1,0\n", -1, asym(0, 1), "-1 is no link"},
        {"0,4294967297\n1,0\n", -1, asym(0, 1), "a huge number saturates, it does not wrap to a link"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = write(std::to_string(i++) + ".csv", c.content);
        expectcheck(path, c.result, c.printed, c.why);
        for (const ringflow::RowReading& how : readings()) {
            ReadNetwork links;
            const Outcome read = runread(path, links, how);
            EXPECT_EQ(read.result, c.result) << c.why << "; " << describe(how);
            EXPECT_EQ(read.printed, c.printed) << c.why << "; " << describe(how);
        }
    }
}

TEST_F(MatrixCheck, ReadMatrixLinks) {
    struct Case {
        std::string content;
        // One list per agent, so the length of the outer vector is also the expected number of
        // agents.
        std::vector<std::vector<std::int32_t>> neighbours;
        const char* why;
    };
    const std::string longspace(150000, ' ');
    // Columns are field numbers: "0,,1,,0" has the fields 0, 1, 0, so agent 0 is linked to agent 1
    // and not to 2. In the third file the 1 at (0, 0) and the 1.5 at (2, 2) both read as 1 but lie
    // on the diagonal, so agent 2 ends up without neighbours.
    const Case cases[] = {
        {"0,1\n1,0\n", {{1}, {0}}, "two agents"},
        {"0,,1,,0\n1,,0,0\n0,0,0,\n", {{1}, {0}, {}}, "columns count fields, not commas"},
        {"1, 1,x\n 01,0,0\nabc,0,1.5\n", {{1}, {0}, {}}, "links by integer reading, the diagonal dropped"},
        {"0," + longspace + "1\n1,0\n", {{1}, {0}}, "a line far longer than any buffer is read whole"},
        {"0,0,0\r\n0,0,0\r\n0,0,0\r\n", {{}, {}, {}}, "no links"},
    };
    for (const Case& c : cases) {
        const std::string path = write("r.csv", c.content);
        for (const ringflow::RowReading& how : readings()) {
            // A fresh ReadNetwork for each reading, so that nothing from an earlier one can stand
            // in for a value this one fails to set.
            ReadNetwork links;
            const Outcome got = runread(path, links, how);
            // The parentheses make a std::string first; c.why + "; " alone would add two pointers
            // and not compile.
            const std::string why = c.why + ("; " + describe(how));
            const std::int32_t n = static_cast<std::int32_t>(c.neighbours.size());
            // The agent count and the length of start are asserted before the loop, because
            // neighboursof indexes start up to n without a check of its own.
            ASSERT_EQ(got.result, n) << why;
            EXPECT_EQ(got.printed, "") << why;
            ASSERT_EQ(links.graph.numagents, n) << why;
            ASSERT_EQ(links.graph.start.size(), static_cast<std::size_t>(n) + 1) << why;
            for (std::int32_t a = 0; a < n; ++a) EXPECT_EQ(neighboursof(links, a), c.neighbours[a]) << why << ", agent " << a;
            EXPECT_EQ(links.fingerprint.size, static_cast<std::int64_t>(c.content.size())) << why;
        }
    }
}

TEST_F(MatrixCheck, LongLinesAreReadWhole) {
    // Lines far beyond 100000 characters: read in pieces, they would turn
    // into extra lines or lose fields.
    const std::string pad(200000, ' ');
    struct Case {
        std::string content;
        std::int32_t result;
        std::string printed;
        const char* why;
    };
    const Case cases[] = {
        {"0,1\n1," + pad + "0\n", 2, "", "a long second line of two fields"},
        {"0,1\n1," + pad + ",0\n", -1, "Wrong number of columns in line 1!\n", "a long line of three fields"},
        {pad + "0," + pad + "1\n1,0\n", 2, "", "a long first line of two fields"},
    };
    for (const Case& c : cases) {
        const std::string path = write("long.csv", c.content);
        for (const ringflow::RowReading& how : readings()) {
            ReadNetwork links;
            const Outcome got = runread(path, links, how);
            EXPECT_EQ(got.result, c.result) << c.why << "; " << describe(how);
            EXPECT_EQ(got.printed, c.printed) << c.why << "; " << describe(how);
        }
    }
}

TEST_F(MatrixCheck, LargerMatricesInSlices) {
    // Random networks with self-loops, written with either line end and
    // with or without a last line feed, read in slices of many sizes.
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        // The six seeds ask for 53 to 118 agents, so the row length changes from file to file and
        // the slice borders fall at different places within the rows.
        const oracle::Matrix m = randomgraphs::randomgraph(seed, 40 + 13 * static_cast<int>(seed), 0.2, 2, 0.3, 1);
        std::string text = oracle::matrixcsv(m);
        // Even seeds get CR LF line ends and multiples of three lose their last character. Seed 6
        // gets both, in this order, so its file ends in a lone carriage return.
        if (seed % 2 == 0) {
            std::string crlf;
            for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            text = crlf;
        }
        if (seed % 3 == 0) text.pop_back();
        const std::string path = write("m.csv", text);
        for (ringflow::RowReading how : readings()) {
            // The list is filled before the first pass, so its first entry is the reading's own
            // slice size even though the body then overwrites how.slicebytes. That is also why how
            // is a copy here.
            for (const std::int64_t slice : {how.slicebytes, std::int64_t{200}, std::int64_t{4096}}) {
                how.slicebytes = slice;
                ReadNetwork links;
                const std::string why = "seed " + std::to_string(seed) + "; " + describe(how);
                ASSERT_EQ(runread(path, links, how).result, static_cast<std::int32_t>(m.size())) << why;
                for (std::size_t a = 0; a < m.size(); ++a) {
                    // Built in rising order of b and compared as a sequence, so the reader must
                    // list neighbours in ascending order.
                    std::vector<std::int32_t> expected;
                    for (std::size_t b = 0; b < m.size(); ++b)
                        if (m[a][b] == 1 && b != a) expected.push_back(static_cast<std::int32_t>(b));
                    ASSERT_EQ(neighboursof(links, static_cast<std::int32_t>(a)), expected) << why << ", agent " << a;
                }
                // The fingerprint of the whole text in memory is the measure, so neither the
                // slices nor the threads may show in the one the reader builds.
                EXPECT_EQ(links.fingerprint, ringflow::fingerprintof(text.data(), static_cast<std::int64_t>(text.size())))
                    << why;
            }
        }
    }
}

TEST_F(MatrixCheck, FingerprintTellsChangedFilesApart) {
    // Eight agents without links, 127 bytes: the last word is a partial one.
    // Every variant is a valid matrix too.
    const std::string row = "0,0,0,0,0,0,0,0\n";
    std::string base;
    for (int i = 0; i < 8; ++i) base += row;
    base.pop_back();
    // Overwrites bytes without changing the length, so the size cannot tell such a variant from
    // base and the hash has to. The pieces put 2 where 0 stood, and 2 is no link, so the matrix
    // stays symmetric.
    const auto with = [&](std::size_t at, const std::string& piece) {
        std::string s = base;
        s.replace(at, piece.size(), piece);
        return s;
    };
    // The positions are byte offsets: a row takes 16 bytes, so 16 is the start of row 1 and 64 the
    // start of row 4. The last two variants are both 128 bytes long and so differ from each other
    // by hash alone.
    const std::string variants[] = {
        base,
        with(0, "2"),                       // the first byte
        with(base.size() - 1, "2"),         // the last entry, in the last, partial word
        with(64, "2"),                      // the first byte of a word in the middle
        with(16, "2,2,2,2,"),               // one word ...
        with(16, "0,0,0,0,2,2,2,2"),        // ... and the same bytes one word later
        with(16, "2,2,2,2,0,0,0,0\n0,0,0,0,2,2,2,2"),  // two rows holding the same words, swapped
        base + "\n",                        // with a last line feed
        base.substr(0, 8) + "," + base.substr(8),  // a double comma in the first row
    };
    std::vector<ringflow::FileFingerprint> seen;
    int i = 0;
    for (const std::string& text : variants) {
        const std::string path = write(std::to_string(i++) + ".csv", text);
        ringflow::FileFingerprint checked;
        // The printed text is thrown away. An assertion that leaves the test between the capture
        // and its fetch would keep the capture open, so n is asserted after both.
        testing::internal::CaptureStdout();
        const std::int32_t n = ringflow::checkmatrix(path, &checked);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(n, 8) << text;
        EXPECT_EQ(checked.size, static_cast<std::int64_t>(text.size())) << text;
        for (const ringflow::RowReading& how : readings()) {
            ReadNetwork links;
            ASSERT_EQ(runread(path, links, how).result, 8) << text;
            EXPECT_EQ(links.fingerprint, checked) << text << "; " << describe(how);
        }
        // The hashes alone are compared, each with those of all earlier variants: nine variants
        // give 36 pairs.
        for (const ringflow::FileFingerprint& earlier : seen) EXPECT_NE(earlier.hash, checked.hash) << text;
        seen.push_back(checked);
    }

    // A file that fails the check has no fingerprint.
    ringflow::FileFingerprint failed{5, 5};
    testing::internal::CaptureStdout();
    EXPECT_EQ(ringflow::checkmatrix(write("bad.csv", "0,1\n0,0\n"), &failed), -1);
    testing::internal::GetCapturedStdout();
    // The fingerprint was filled with 5 beforehand, so a size of -1 shows that the failed check
    // marked it and did not just leave it alone.
    EXPECT_EQ(failed.size, -1);
}

// ---- K list ----

using KList = TempDir;

TEST_F(KList, Table) {
    struct Case {
        std::string content;
        std::vector<std::int32_t> kvalues;
        const char* why;
    };
    // An empty field gives no value, but a field with characters gives one: "abc" reads as 0, and
    // "+4x" as 4 because reading stops at the first character that is no digit.
    const Case cases[] = {
        {"10,20,,5\n30,40\n", {10, 20, 5}, "empty field skipped, only the first line read"},
        {"\n5,6\n", {}, "empty first line"},
        {"", {}, "no line at all"},
        {"abc,7", {0, 7}, "a word reads 0; no line feed at the end"},
        {"15,5,15,-3\r\n", {15, 5, 15, -3}, "file order kept, duplicates kept, CR LF"},
        {" 25 ,+4x,,\n", {25, 4}, "integer reading of each field"},
        {"99999999999,-99999999999\n", {2147483647, -2147483647 - 1}, "saturated values"},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::vector<std::int32_t> kvalues = {111, 222};  // left over from an earlier job
        // The return value tells whether the file could be read, not whether it held values: an
        // empty file gives true and an empty list. The old entries 111 and 222 must be gone in
        // either case.
        EXPECT_TRUE(ringflow::readklist(write(std::to_string(i++) + ".csv", c.content), kvalues)) << c.why;
        EXPECT_EQ(kvalues, c.kvalues) << c.why;
    }
}

// On Linux a directory can be opened for reading and only the read itself fails, so a successful
// open is not enough to return true.
TEST_F(KList, MissingFileOrDirectory) {
    std::vector<std::int32_t> kvalues;
    EXPECT_FALSE(ringflow::readklist((dir / "nosuchfile.csv").string(), kvalues));
    EXPECT_FALSE(ringflow::readklist(dir.string(), kvalues));
}

TEST_F(KList, LongFirstLine) {
    std::string line;
    std::vector<std::int32_t> expected;
    // The line grows to 86,900 characters. Its last comma adds no value, and the 1 on the next
    // line must not appear in the list, so a line read in pieces or past its end would show.
    for (int i = 0; i < 30000; ++i) {
        line += std::to_string(i % 97) + ",";
        expected.push_back(i % 97);
    }
    std::vector<std::int32_t> kvalues;
    ASSERT_TRUE(ringflow::readklist(write("klong.csv", line + "\n1\n"), kvalues));
    EXPECT_EQ(kvalues, expected);
}
