// A plain edge list read in pieces of whole 8-byte words by the parsing
// threads: whatever the pieces' size and the threads, a line is read once
// whichever piece it starts in (line feeds on a piece's first or last byte,
// lines longer than many pieces, no line feed at the end), the fingerprint
// is that of the whole file's bytes, and the line of a fault is the first
// faulty line of the file. Expected links come from a plain set of pairs,
// the fingerprint from the file's bytes summed in one piece.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "network/edgelist.h"
#include "network/matrixrows.h"

namespace {

struct Outcome {
    std::int32_t n = -1;
    std::string printed;
    std::set<std::pair<std::int32_t, std::int32_t>> links;  // (a, b) with a < b
    ringflow::FileFingerprint fingerprint;
};

Outcome readtext(const std::string& text, int threads, std::size_t piecebytes) {
    // A file of each test's own: ctest runs the tests of this file at once.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
        (std::string("ringflow_test_edgelistpieces_") + testing::UnitTest::GetInstance()->current_test_info()->name() + ".edges");
    {
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    ringflow::EdgeListReading how;
    how.numthreads = threads;
    how.chunkbytes = piecebytes;
    how.piecethreads = 1;  // pieces on every count of threads
    Outcome o;
    ringflow::Graph graph;
    ringflow::AgentLabels labels;
    testing::internal::CaptureStdout();
    o.n = ringflow::readedgelist(file.string(), false, graph, labels, o.fingerprint, how);
    o.printed = testing::internal::GetCapturedStdout();
    for (std::int32_t a = 0; a < graph.numagents; ++a)
        for (std::int64_t s = graph.start[a]; s < graph.start[a + 1]; ++s)
            if (a < graph.head[s]) o.links.emplace(a, graph.head[s]);
    std::filesystem::remove(file);
    return o;
}

const std::size_t PIECES[] = {1, 8, 16, 24, 40, 4 << 20};
const int THREADS[] = {1, 2, 5};

}  // namespace

TEST(EdgeListPieces, EveryLineReadOnceWhereverThePiecesFall) {
    struct Case {
        std::string text;
        std::set<std::pair<std::int32_t, std::int32_t>> links;
        std::int32_t n;
        const char* why;
    };
    const std::string longfield(100, 'w');
    const Case cases[] = {
        {"0 1\n1 2\n2 3\n3 4\n4 5\n5 6\n6 7\n", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}, 8,
         "lines of 4 bytes: line feeds on every piece's last byte and starts on every first"},
        {"0 1\n" "1 2 " + longfield + "\n2 3\n", {{0, 1}, {1, 2}, {2, 3}}, 4, "a line longer than many pieces"},
        {"0 1\n1 2\n2 3", {{0, 1}, {1, 2}, {2, 3}}, 4, "no line feed at the end, in a short last piece"},
        {"\xEF\xBB\xBF" "0 1\r\n# c\r\n\r\n1 2\r\n", {{0, 1}, {1, 2}}, 3, "byte-order mark, CR LF, comments"},
        {"0 1\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n1 2\n", {{0, 1}, {1, 2}}, 3, "pieces of blank lines alone"},
        {"10 11\n11 12 " + longfield + "\n12 13\n13 14\n", {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 5,
         "agents numbered from the least, a long line between short ones"},
    };
    for (const Case& c : cases)
        for (const std::size_t piece : PIECES)
            for (const int threads : THREADS) {
                const Outcome o = readtext(c.text, threads, piece);
                const std::string where = std::string(c.why) + ", pieces of " + std::to_string(piece) + ", threads " +
                                          std::to_string(threads);
                EXPECT_EQ(o.printed, "") << where;
                EXPECT_EQ(o.n, c.n) << where;
                EXPECT_EQ(o.links, c.links) << where;
                const ringflow::FileFingerprint whole =
                    ringflow::fingerprintof(c.text.data(), static_cast<std::int64_t>(c.text.size()));
                EXPECT_EQ(o.fingerprint.size, whole.size) << where;
                EXPECT_EQ(o.fingerprint.hash, whole.hash) << where;
                // Each line counted once: a faulty line after the last is
                // reported as the line after the file's lines.
                const bool feedatend = c.text.back() == '\n';
                const auto lines = std::count(c.text.begin(), c.text.end(), '\n') + (feedatend ? 0 : 1);
                const Outcome f = readtext(c.text + (feedatend ? "" : "\n") + "x\n", threads, piece);
                EXPECT_EQ(f.n, -1) << where;
                EXPECT_NE(f.printed.find("has only one label in line " + std::to_string(lines + 1) + "!\n"), std::string::npos)
                    << f.printed << where;
            }
}

TEST(EdgeListPieces, TheFirstFaultyLineOfTheFileIsReported) {
    // Many lines, faults placed at chosen lines; every later fault is
    // ignored, however soon the piece that holds it is parsed.
    struct Case {
        std::vector<int> faulty;  // lines, from 1, that hold one label
        int reported;
    };
    const Case cases[] = {
        {{1}, 1},
        {{7000}, 7000},
        {{2999, 3000, 9000}, 2999},
        {{12000}, 12000},
        {{5000, 20}, 20},
    };
    for (const Case& c : cases) {
        std::string text;
        for (int line = 1; line <= 12000; ++line) {
            bool bad = false;
            for (const int f : c.faulty) bad = bad || f == line;
            text += bad ? std::to_string(line) + "\n" : std::to_string(line) + " " + std::to_string(line + 1) + "\n";
        }
        for (const std::size_t piece : {std::size_t{64}, std::size_t{4096}, std::size_t{4} << 20})
            for (const int threads : THREADS) {
                const Outcome o = readtext(text, threads, piece);
                EXPECT_EQ(o.n, -1);
                const std::string expected = "has only one label in line " + std::to_string(c.reported) + "!\n";
                EXPECT_NE(o.printed.find(expected), std::string::npos)
                    << o.printed << " pieces of " << piece << ", threads " << threads;
            }
    }
}

TEST(EdgeListPieces, ARandomNetworkInSmallPiecesGivesItsLinks) {
    std::mt19937_64 random(2027);
    std::uniform_int_distribution<int> agent(0, 2999);
    std::set<std::pair<std::int32_t, std::int32_t>> links;
    std::string text = "# random links, some twice, some both ways\n";
    for (int a = 0; a < 3000; ++a) text += std::to_string(a) + " " + std::to_string(a) + "\n";
    for (int i = 0; i < 40000; ++i) {
        const int a = agent(random), b = agent(random);
        text += std::to_string(a) + (i % 3 == 0 ? "\t" : " ") + std::to_string(b) + (i % 5 == 0 ? " 0.5\r\n" : "\n");
        if (a != b) links.emplace(std::min(a, b), std::max(a, b));
    }
    const ringflow::FileFingerprint whole = ringflow::fingerprintof(text.data(), static_cast<std::int64_t>(text.size()));
    for (const std::size_t piece : {std::size_t{8}, std::size_t{1000}, std::size_t{65536}})
        for (const int threads : {1, 4, 15}) {
            const Outcome o = readtext(text, threads, piece);
            EXPECT_EQ(o.n, 3000);
            EXPECT_EQ(o.links, links) << "pieces of " << piece << ", threads " << threads;
            EXPECT_EQ(o.fingerprint.hash, whole.hash);
        }
}
