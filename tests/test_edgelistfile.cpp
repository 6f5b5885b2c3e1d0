// Reading an edge-list file: its agents and labels, its links, the faults it
// is refused for, and the same links as the matrix of the same network.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "network/edgelist.h"
#include "network/matrixrows.h"
#include "network/network.h"
#include "support/e2e.h"
#include "support/gzipbytes.h"
#include "support/randomgraphs.h"

namespace {

using gzipbytes::gzipped;

// A fresh folder per test, removed afterwards (see support/e2e.h).
class EdgeListFile : public e2e::Fixture {
protected:
    // Hides the fixture's own write, so the call inside must name the base class or it would call
    // itself. The path comes back as a string because readedgelist takes it so and its messages
    // repeat it.
    std::string write(const std::string& name, const std::string& content) {
        e2e::Fixture::write(name, content);
        return path(name).string();
    }
};

// Every reading that must give the same outcome: one parsing thread, and
// several on chunks of a few bytes, so that lines fall into chunks and
// threads in every way.
std::vector<ringflow::EdgeListReading> readings() {
    // Gives six readings: one and three threads, each with chunks of 4 MiB, 1 byte and 7 bytes.
    // The texts in these tests are far below 4 MiB. The first entry, one thread with the large
    // chunk, is the plain reading that the fingerprint check picks by index.
    std::vector<ringflow::EdgeListReading> all;
    for (const int threads : {1, 3})
        for (const std::size_t chunk : {std::size_t{4} << 20, std::size_t{1}, std::size_t{7}}) {
            ringflow::EdgeListReading how;
            how.numthreads = threads;
            how.chunkbytes = chunk;
            all.push_back(how);
        }
    return all;
}

// What a reading gives: the graph, the agents' labels and the file's
// fingerprint.
struct NetworkRead {
    ringflow::Graph graph;
    ringflow::AgentLabels labels;
    ringflow::FileFingerprint fingerprint;
};

// The count starts at -1, the value readedgelist also returns for a refused file.
struct Read {
    std::int32_t n = -1;
    std::string printed;
    NetworkRead links;
};

// Faults are reported on standard output, so the capture must surround the call, and it must end
// here because gtest allows only one at a time. The file's name decides whether it is read as
// gzip, so a test chooses that by the name it writes.
Read readfile(const std::string& path, const ringflow::EdgeListReading& how) {
    Read r;
    testing::internal::CaptureStdout();
    r.n = ringflow::readedgelist(path, ringflow::isgzipname(path), r.links.graph, r.links.labels, r.links.fingerprint, how);
    r.printed = testing::internal::GetCapturedStdout();
    return r;
}

// Lists the labels by agent number, from 0 up to the graph's count, so comparing the list checks
// the order of the agents too.
std::vector<std::string> labelsof(const NetworkRead& links) {
    std::vector<std::string> labels;
    for (std::int32_t a = 0; a < links.graph.numagents; ++a) labels.emplace_back(links.labels.label(a));
    return labels;
}

// The links as "a-b" for a < b, row by row.
std::string linksof(const NetworkRead& links) {
    // The neighbours of agent a are head[start[a]] up to, not including, head[start[a + 1]]. Each
    // link stands in both rows, and a < head[s] prints it from the lower one. For "1 2, 2 3" the
    // rows are {1}, {0, 2}, {1}, which gives "0-1 1-2 " with a trailing blank. A neighbour stored
    // twice would be printed twice.
    const ringflow::Graph& g = links.graph;
    std::string text;
    for (std::int32_t a = 0; a < g.numagents; ++a)
        for (std::int64_t s = g.start[a]; s < g.start[a + 1]; ++s)
            if (a < g.head[s]) text += std::to_string(a) + "-" + std::to_string(g.head[s]) + " ";
    return text;
}

}  // namespace

TEST_F(EdgeListFile, AgentsLabelsAndLinks) {
    struct Case {
        std::string text;
        std::vector<std::string> labels;
        std::string links;
        const char* why;
    };
    // Links are written with agent numbers, which are positions in the expected labels. In "10 2,
    // 2 1" the labels sort to 1, 2, 10, so 10-2 becomes 1-2 and 2-1 becomes 0-1. One name puts all
    // labels in byte order: in "2 b, 10 a" the label 10 is agent 0 and 2 is agent 1. The byte
    // order mark is a literal of its own because "\xBF1" would take the 1 as another hex digit.
    const Case cases[] = {
        {"1 2\n2 3\n", {"1", "2", "3"}, "0-1 1-2 ", "numbers in order"},
        {"10 2\n2 1\n", {"1", "2", "10"}, "0-1 1-2 ", "numbers by value, not bytes"},
        {"b a\na b\nb a\n", {"a", "b"}, "0-1 ", "twice and both ways: one link"},
        {"x x\ny z\n", {"x", "y", "z"}, "1-2 ", "x x: an agent without links"},
        {"\xEF\xBB\xBF" "1 2\r\n# c\r\n% c\r\n\r\n2 3\r\n", {"1", "2", "3"}, "0-1 1-2 ", "BOM, CR LF and comments"},
        {"5 7", {"5", "7"}, "0-1 ", "no line feed at the end"},
        {"-1 3\n3 0\n", {"-1", "0", "3"}, "0-2 1-2 ", "negative numbers"},
        {"007 7\n7 8\n", {"007", "7", "8"}, "0-1 1-2 ", "007 and 7 are two labels, 007 first"},
        {"2 b\n10 a\n", {"10", "2", "a", "b"}, "0-2 1-3 ", "a name: every label by bytes"},
        {"\"Smith, J.\",bob\nbob,carol,3.5\n", {"Smith, J.", "bob", "carol"}, "0-1 1-2 ", "quoted CSV and a weight"},
        {"1 2\n99999999999999999999 1\n", {"1", "2", "99999999999999999999"}, "0-1 0-2 ", "a number past 64 bits by value"},
        {"1\t\t,\t2\n3,4 x\n", {"1", "2", "3", "4"}, "0-1 2-3 ", "blanks around a comma, a third field"},
        {"12a 3\n", {"12a", "3"}, "0-1 ", "digits then letters: a name"},
        {"1 2\rX\n1 3\n", {"1", "2\rX", "3"}, "0-1 0-2 ", "a CR inside a line belongs to the label"},
        {"0 01\n01 2\n", {"0", "01", "2"}, "0-1 1-2 ", "01 is a label of its own, after 0"},
        {"5 -3\n", {"-3", "5"}, "0-1 ", "a negative number"},
    };
    for (const Case& c : cases)
        for (const auto& how : readings()) {
            const Read r = readfile(write("n.edges", c.text), how);
            EXPECT_EQ(r.printed, "") << c.why;
            EXPECT_EQ(r.n, static_cast<std::int32_t>(c.labels.size())) << c.why;
            EXPECT_EQ(labelsof(r.links), c.labels) << c.why;
            EXPECT_EQ(linksof(r.links), c.links) << c.why;
        }
}

// Each fault must give -1 and exactly one message, the same for every reading.
TEST_F(EdgeListFile, FaultsNameTheFileAndLine) {
    struct Case {
        std::string name, bytes, message;
    };
    const std::string good = gzipped("1 2\n2 3\n3 4\n");
    std::string bitflip = gzipped(std::string(3000, '1') + " 2\n");
    bitflip[bitflip.size() / 2] = static_cast<char>(bitflip[bitflip.size() / 2] ^ 0x55);
    const Case cases[] = {
        {"f.el", "1 2\n3\n4 5\n", "has only one label in line 2"},
        {"f.el", "# c\n1 2\n3,\n", "has an empty label in line 3"},
        {"f.el", "1 2\n\"a b\n", "has a label with a stray quote in line 2"},
        {"f.el", "1 2\n4 5\n3 ,\n6\n", "has an empty label in line 3"},
        {"f.el", "# nothing\n", "names no agent"},
        {"f.el", "", "names no agent"},
        {"f.gz", "1 2\n", "is not a gzip file (line 1)"},
        {"f.gz", "", "is not a gzip file (line 1)"},
        {"f.gz", good.substr(0, good.size() - 4), "ends inside its gzip data in line 4"},
        {"f.gz", good + "junk", "has corrupt gzip data in line 4"},
        {"f.gz", bitflip, "has corrupt gzip data in line 1"},
    };
    for (const Case& c : cases)
        for (const auto& how : readings()) {
            const std::string path = write(c.name, c.bytes);
            const Read r = readfile(path, how);
            EXPECT_EQ(r.n, -1) << c.message;
            EXPECT_EQ(r.printed, "Edge list " + path + " " + c.message + "!\n");
        }
}

// The second file splits the line "1 2" between two members, so a line has to be carried across
// the border. The line "4 4" adds a fourth agent without a link.
TEST_F(EdgeListFile, GzipOfOneOrSeveralMembers) {
    const std::string text = "# net\n3 1\n1 2\n2 3\n4 4\n";
    const std::string plain = write("n.edges", text);
    const std::string one = write("n.txt.gz", gzipped(text));
    const std::string several = write("m.gz", gzipped("# net\n3 1\n1") + gzipped(" 2\n2 3\n") + gzipped("4 4\n"));
    for (const auto& how : readings()) {
        const Read p = readfile(plain, how), a = readfile(one, how), b = readfile(several, how);
        EXPECT_EQ(p.n, 4);
        EXPECT_EQ(linksof(a.links), linksof(p.links));
        EXPECT_EQ(linksof(b.links), linksof(p.links));
        EXPECT_EQ(labelsof(b.links), labelsof(p.links));
        EXPECT_EQ(b.printed, "");
    }
    // The fingerprint is of the file's bytes: another compression of the
    // same text is another file.
    const Read a = readfile(one, readings()[0]), b = readfile(several, readings()[0]);
    // The pointer and the size come from two separate calls, so this relies on gzipped giving the
    // same bytes for the same text. Both temporaries live until the call is done.
    EXPECT_EQ(a.links.fingerprint, ringflow::fingerprintof(gzipped(text).data(), static_cast<std::int64_t>(gzipped(text).size())));
    EXPECT_NE(a.links.fingerprint, b.links.fingerprint);
}

// Random networks written as a matrix and as edge lists (shuffled, both
// directions, repeated, with comments, as zero-padded names and gzip): the
// same links as the matrix reader gives.
TEST_F(EdgeListFile, SameLinksAsTheMatrix) {
    // The seed fixes the random choices, so a failure that names its seed can be repeated.
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        std::mt19937_64 rng(seed);
        const int n = randomgraphs::between(rng, 1, 40);
        const oracle::Matrix m = randomgraphs::randomgraph(seed, n, 0.2, 3, 0.0, 2);
        std::string matrix;
        std::vector<std::string> lines;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                if (j > 0) matrix += ',';
                // Writes one character per entry, which holds only for entries from 0 to 9.
                matrix += static_cast<char>('0' + m[i][j]);
                // Only entries equal to 1 become lines. The direction with i < j is always
                // written, the other one only when the draw is below 0.3, so some links appear
                // twice.
                if (m[i][j] == 1 && (i < j || randomgraphs::unit(rng) < 0.3)) lines.push_back(std::to_string(i) + " " + std::to_string(j));
            }
            matrix += "\n";
            lines.push_back(std::to_string(i) + "\t" + std::to_string(i));  // every agent, links or none
        }
        // Shuffling keeps the order of first appearance from matching the agents' order by
        // accident; the numbering must come from sorting the labels.
        std::shuffle(lines.begin(), lines.end(), rng);
        std::string edges = "# shuffled\n", named;
        for (const std::string& line : lines) {
            edges += line + (randomgraphs::unit(rng) < 0.5 ? "\r\n" : " 1.0\n");
            // Link lines are split by a blank and the lines naming a single agent by a tab, so
            // both are searched for.
            const std::size_t cut = line.find_first_of(" \t");
            char a[16], b[16];
            // Three digits make byte order equal number order: a002 comes before a010, whereas a10
            // would come before a2. Agent i therefore keeps the number i, as in the matrix.
            std::snprintf(a, sizeof a, "a%03d", std::stoi(line.substr(0, cut)));
            std::snprintf(b, sizeof b, "a%03d", std::stoi(line.substr(cut + 1)));
            named += std::string(a) + "," + b + "\n";
        }
        NetworkRead expected;
        testing::internal::CaptureStdout();
        ASSERT_EQ(ringflow::readmatrix(write("m.csv", matrix), expected.graph, expected.fingerprint), n);
        testing::internal::GetCapturedStdout();
        // The start and head arrays can be compared directly because all three files number the
        // agents as the matrix does. Equal arrays also mean that the neighbours in each row stand
        // in the same order.
        for (const std::string& path : {write("e.edges", edges), write("e.txt.gz", gzipped(edges)), write("e.el", named)})
            for (const auto& how : readings()) {
                const Read r = readfile(path, how);
                ASSERT_EQ(r.n, n) << path << " seed " << seed << r.printed;
                EXPECT_EQ(r.links.graph.start, expected.graph.start) << path << " seed " << seed;
                EXPECT_EQ(r.links.graph.head, expected.graph.head) << path << " seed " << seed;
            }
    }
}

TEST_F(EdgeListFile, DispatchByName) {
    const std::string text = "0,1\n1,0\n";
    // Returns the agent count and drops what is printed, since only the choice of reader matters
    // here.
    auto agents = [](const std::string& path, NetworkRead& links) {
        testing::internal::CaptureStdout();
        const std::int32_t n = ringflow::readnetwork(path, links.graph, links.labels, links.fingerprint);
        testing::internal::GetCapturedStdout();
        return n;
    };
    // One object is reused for all calls, so the empty labels after the gzipped matrix also show
    // that those of the earlier edge list are gone.
    NetworkRead links;
    // The same text gives two agents as a matrix and as an edge list, so the labels have to tell
    // which reader ran.
    EXPECT_EQ(agents(write("m.csv", text), links), 2);  // a matrix of two agents
    EXPECT_TRUE(links.labels.empty());
    EXPECT_EQ(agents(write("m.edges", text), links), 2);  // the links 0-1 and 1-0
    EXPECT_FALSE(links.labels.empty());
    EXPECT_EQ(agents(write("m.txt", "0 1\n"), links), 1);  // a matrix of one agent, not the link 0-1
    const std::string packed = gzipped("0,1,0\n1,0,1\n0,1,0\n");
    EXPECT_EQ(agents(write("m.csv.gz", packed), links), 3);  // a gzip-compressed matrix
    EXPECT_TRUE(links.labels.empty());
    // The matrix links 0-1 and 1-2, so the rows {1}, {0, 2} and {1} follow one another as 1, 0, 2,
    // 1.
    EXPECT_EQ(links.graph.head, (std::vector<std::int32_t>{1, 0, 2, 1}));
    EXPECT_EQ(links.fingerprint, ringflow::fingerprintof(packed.data(), static_cast<std::int64_t>(packed.size())));
    // A gzip header takes at least ten bytes, so at most two bytes of compressed data are left.
    EXPECT_EQ(agents(write("c.csv.gz", packed.substr(0, 12)), links), -1);  // cut short
}
