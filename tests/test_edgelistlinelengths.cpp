// An edge list whose first lines are much shorter, or much longer, than the
// rest (ignored fields after the labels): the first chunk then foretells
// too few links or far too many, and the graph is still that of the links.
// The expected rows and opposite arcs come from a plain set of pairs.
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

namespace {

struct LengthsCase {
    int firstlines;   // lines of the first kind, then `restlines` of the other
    int restlines;
    bool firstshort;  // the first lines bare, the rest with a long field; or the other way
    int threads;
    const char* why;
};

TEST(EdgeListLineLengths, FirstLinesUnlikeTheRestGiveTheGraphOfTheLinks) {
    const LengthsCase cases[] = {
        {30000, 60000, true, 4, "short first lines: far too many foretold"},
        {30000, 60000, false, 4, "long first lines: too few foretold"},
        {30000, 60000, false, 1, "long first lines on one thread"},
    };
    const std::string field(80, 'w');
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "ringflow_test_edgelistlinelengths.edges";
    for (const LengthsCase& c : cases) {
        std::mt19937_64 random(99);
        std::uniform_int_distribution<int> pick(0, 19999);
        std::set<std::pair<int, int>> arcs;
        std::set<int> agents;
        {
            std::ofstream out(file, std::ios::binary);
            for (int i = 0; i < c.firstlines + c.restlines; ++i) {
                const int a = pick(random), b = pick(random);
                out << a << ' ' << b;
                if ((i < c.firstlines) != c.firstshort) out << ' ' << field;
                out << '\n';
                agents.insert(a);
                agents.insert(b);
                if (a != b) {
                    arcs.emplace(a, b);
                    arcs.emplace(b, a);
                }
            }
        }
        std::vector<int> agentof(20000, -1);
        int next = 0;
        for (const int a : agents) agentof[static_cast<std::size_t>(a)] = next++;
        ringflow::Graph graph;
        ringflow::AgentLabels labels;
        ringflow::FileFingerprint fingerprint;
        ringflow::EdgeListReading how;
        how.numthreads = c.threads;
        how.chunkbytes = 1 << 19;  // some thousands of lines of either kind
        ASSERT_EQ(ringflow::readedgelist(file.string(), false, graph, labels, fingerprint, how),
                  static_cast<std::int32_t>(agents.size()))
            << c.why;
        std::vector<std::int32_t> expected;
        for (const auto& [a, b] : arcs) expected.push_back(agentof[static_cast<std::size_t>(b)]);
        EXPECT_EQ(graph.head, expected) << c.why;
        ASSERT_EQ(graph.backslot.size(), graph.head.size()) << c.why;
        for (std::int32_t a = 0; a < graph.numagents; ++a)
            for (std::int64_t e = graph.start[a]; e < graph.start[a + 1]; ++e)
                ASSERT_EQ(graph.head[graph.reversearc(e)], a) << c.why << ": opposite of arc " << e;
    }
    std::filesystem::remove(file);
}

}  // namespace
