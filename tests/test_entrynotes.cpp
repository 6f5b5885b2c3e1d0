// What the reading of a matrix file notes besides its links: how many
// entries are neither "0" nor "1", how many of those read as links, where
// the first one is, and whether any holds a NUL byte; a leading byte-order
// mark is no entry at all. The notes must be the same however the file is
// read (one thread, or several on slices and blocks of a few bytes), and
// equal to a plain walk over the lines and fields, done here.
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
#include "network/textfields.h"
#include "support/oracle.h"
#include "support/rowreadings.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// The notes by a plain walk: lines at "\n" (a "\r" before it dropped),
// fields between commas, empty ones skipped.
ringflow::EntryNotes plainnotes(std::string text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    ringflow::EntryNotes notes;
    std::int64_t line = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(start, end - start);
        if (!row.empty() && row.back() == '\r') row.pop_back();
        std::int64_t column = 0;
        std::size_t at = 0;
        while (at <= row.size()) {
            std::size_t comma = row.find(',', at);
            if (comma == std::string::npos) comma = row.size();
            const std::string field = row.substr(at, comma - at);
            if (!field.empty()) {
                if (field != "0" && field != "1") {
                    if (notes.oddentries++ == 0) {
                        notes.firstoddline = line;
                        notes.firstoddcolumn = column;
                    }
                    if (oracle::integer(field) == 1) ++notes.oddlinks;
                    if (field.find('\0') != std::string::npos) notes.holdsnul = true;
                }
                ++column;
            }
            at = comma + 1;
        }
        ++line;
        start = end + 1;
    }
    return notes;
}

using rowreadings::readings;

class EntryNotes : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("ringflow-entrynotes-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The notes of every reading of the text, each checked against the plain
    // walk; the links only where the file is a square symmetric matrix.
    void expectnotes(const std::string& text, std::int64_t odd, std::int64_t oddlinks, std::int64_t line,
                     std::int64_t column, bool nul, const char* why) {
        SCOPED_TRACE(why);
        const fs::path path = dir / "m.csv";
        std::ofstream(path, std::ios::binary) << text;
        const ringflow::EntryNotes plain = plainnotes(text);
        EXPECT_EQ(plain.oddentries, odd) << "the plain walk itself";
        for (const ringflow::RowReading& how : readings()) {
            ringflow::MatrixRows rows;
            ASSERT_TRUE(ringflow::readrows(path.string(), how, rows));
            SCOPED_TRACE("threads " + std::to_string(how.numthreads) + ", slices " + std::to_string(how.slicebytes));
            EXPECT_EQ(rows.notes.oddentries, odd);
            EXPECT_EQ(rows.notes.oddlinks, oddlinks);
            EXPECT_EQ(rows.notes.firstoddline, line);
            EXPECT_EQ(rows.notes.firstoddcolumn, column);
            EXPECT_EQ(rows.notes.holdsnul, nul);
            EXPECT_EQ(rows.notes.oddentries, plain.oddentries);
            EXPECT_EQ(rows.notes.oddlinks, plain.oddlinks);
            EXPECT_EQ(rows.notes.firstoddline, plain.firstoddline);
            EXPECT_EQ(rows.notes.firstoddcolumn, plain.firstoddcolumn);
        }
    }
    fs::path dir;
};

TEST_F(EntryNotes, Table) {
    expectnotes("0,1,0\n1,0,1\n0,1,0\n", 0, 0, -1, -1, false, "0s and 1s alone");
    expectnotes("0,1,0\r\n1,0,1\r\n0,1,0\r\n", 0, 0, -1, -1, false, "CR LF line ends are no part of an entry");
    expectnotes("\xEF\xBB\xBF" "1,1\n1,0\n", 0, 0, -1, -1, false, "a byte-order mark is no part of the first entry");
    expectnotes("0,2,1\n2,0,12\n1,12,0\n", 4, 0, 0, 1, false, "weights: 2 and 12 are no links");
    expectnotes("0,1.0\n1.5,0\n", 2, 2, 0, 1, false, "floats whose whole part is 1 are links");
    expectnotes("0, 1\n 1,0\n", 2, 2, 0, 1, false, "white space makes an entry odd, not a non-link");
    expectnotes("False,True\nTrue,False\n", 4, 0, 0, 0, false, "words read 0");
    expectnotes("0,0,0\n0,0,0\n0,0,\"1\"\n", 1, 0, 2, 2, false, "a quoted 1 in the last line");
    expectnotes("0,1\0\n1,0\n"s, 1, 1, 0, 1, true, "a NUL byte");
    expectnotes("0,,1\n1,,0\n", 0, 0, -1, -1, false, "empty fields are no entries");
}

// Odd entries scattered over a file long enough for many slices: the first
// one and the counts agree with the plain walk in every reading.
TEST_F(EntryNotes, ScatteredOverManySlices) {
    std::mt19937_64 random(11);
    for (int round = 0; round < 20; ++round) {
        const int n = 20 + static_cast<int>(random() % 30);
        std::string text;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                if (j > 0) text += ',';
                const std::uint64_t pick = random() % 200;
                text += pick == 0 ? "2" : pick == 1 ? "1.0" : pick == 2 ? " 0" : (i + j) % 7 == 0 ? "1" : "0";
            }
            text += '\n';
        }
        const ringflow::EntryNotes plain = plainnotes(text);
        expectnotes(text, plain.oddentries, plain.oddlinks, plain.firstoddline, plain.firstoddcolumn, false,
                    ("round " + std::to_string(round)).c_str());
    }
}

}  // namespace
