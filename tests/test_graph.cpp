// The job's graph: built from a reader's lists of neighbours or from a list
// of links, self-loops dropped, and every arc's opposite arc found. Checked
// on hand-made cases and against the 0/1 matrices themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "network/graph.h"
#include "support/graphs.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/tables.h"

namespace {

using Lists = std::vector<std::vector<std::int32_t>>;

Lists listsof(const ringflow::Graph& g, const std::vector<std::int32_t>& perarc) {
    Lists out(static_cast<std::size_t>(g.numagents));
    for (std::int32_t a = 0; a < g.numagents; ++a)
        out[a].assign(perarc.begin() + g.start[a], perarc.begin() + g.start[a + 1]);
    return out;
}

// Every property the engines rely on, against the matrix: a's arcs lead to
// its neighbours but itself, ascending, and each arc's opposite arc leads
// back and has it as its own opposite.
void expectgraphof(const ringflow::Graph& g, const oracle::Matrix& m, const std::string& what) {
    const auto n = static_cast<std::int32_t>(m.size());
    ASSERT_EQ(g.numagents, n) << what;
    ASSERT_EQ(g.start.size(), static_cast<std::size_t>(n) + 1) << what;
    ASSERT_EQ(g.backslot.size(), g.head.size()) << what;
    std::int64_t arcs = 0;
    for (std::int32_t a = 0; a < n; ++a) {
        std::vector<std::int32_t> expected;
        for (std::int32_t b = 0; b < n; ++b)
            if (m[a][b] == 1 && a != b) expected.push_back(b);
        arcs += static_cast<std::int64_t>(expected.size());
        ASSERT_EQ(std::vector<std::int32_t>(g.head.begin() + g.start[a], g.head.begin() + g.start[a + 1]), expected)
            << what << ", agent " << a;
        ASSERT_EQ(g.degree(a), static_cast<std::int32_t>(expected.size())) << what;
        for (std::int64_t e = g.start[a]; e < g.start[a + 1]; ++e) {
            const std::int64_t r = g.reversearc(e);
            ASSERT_GE(g.backslot[e], 0) << what;
            ASSERT_LT(g.backslot[e], g.degree(g.head[e])) << what;
            EXPECT_EQ(g.head[r], a) << what << ", arc " << e;
            EXPECT_EQ(g.reversearc(r), e) << what << ", arc " << e;
        }
    }
    EXPECT_EQ(g.numarcs(), arcs) << what;
}

}  // namespace

TEST(Graph, BackSlotExamples) {
    struct Case {
        oracle::Matrix m;
        Lists heads, backslots;
        const char* why;
    };
    oracle::Matrix loop = graphs::linked(3, {{0, 1}});
    loop[1][1] = 1;
    const Case cases[] = {
        {graphs::linked(2, {{0, 1}}), {{1}, {0}}, {{0}, {0}}, "two agents"},
        {loop, {{1}, {0}, {}}, {{0}, {0}, {}}, "a self-loop is dropped, and its slot with it"},
        {graphs::linked(3, {}), {{}, {}, {}}, {{}, {}, {}}, "no links"},
        {graphs::linked(4, {{0, 1}, {0, 2}, {1, 2}, {1, 3}}), {{1, 2}, {0, 2, 3}, {0, 1}, {1}},
         {{0, 0}, {0, 1, 0}, {1, 1}, {2}}, "back slots point into the neighbour's own list"},
    };
    for (const Case& c : cases) {
        const ringflow::Graph g = testtables::graphof(c.m);
        EXPECT_EQ(listsof(g, g.head), c.heads) << c.why;
        EXPECT_EQ(listsof(g, g.backslot), c.backslots) << c.why;
        expectgraphof(g, c.m, c.why);
    }
}

TEST(Graph, SelfLoopsAtEveryPlaceOfAList) {
    // Agent 1's self-loop first in its list, agent 2's in the middle, agent
    // 3's last, and agent 0 with nothing but its own.
    oracle::Matrix m = graphs::linked(4, {{1, 2}, {1, 3}, {2, 3}});
    for (int a = 0; a < 4; ++a) m[a][a] = 1;
    const ringflow::Graph g = testtables::graphof(m);
    EXPECT_EQ(g.start, (std::vector<std::int64_t>{0, 0, 2, 4, 6}));
    expectgraphof(g, m, "self-loops everywhere");
}

TEST(Graph, RandomNetworksWithSelfLoopsAndRealOnes) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        const oracle::Matrix m = randomgraphs::randomgraph(seed, 25 + static_cast<int>(seed), 0.3, 3, 0.4, 2);
        expectgraphof(testtables::graphof(m), m, "seed " + std::to_string(seed));
    }
    for (const char* name : {"karate.csv", "lesmis.csv", "hartford.csv"}) {
        const oracle::Matrix m = oracle::loadtestmatrix(name);
        expectgraphof(testtables::graphof(m), m, name);
    }
}

// A list of links in any order, with repeats, reversed pairs and
// self-loops, gives the graph of the matrix it describes.
TEST(Graph, FromListsOfLinks) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        const oracle::Matrix m = randomgraphs::randomgraph(seed, 30, 0.2, 2, 0.3, 1);
        std::vector<std::pair<std::int32_t, std::int32_t>> links;
        for (std::int32_t a = 0; a < 30; ++a)
            for (std::int32_t b = a; b < 30; ++b)
                if (m[a][b] == 1) {
                    links.emplace_back(a, b);
                    if ((a + b + static_cast<int>(seed)) % 3 == 0) links.emplace_back(b, a);
                }
        std::shuffle(links.begin(), links.end(), std::mt19937_64(seed));
        const ringflow::Graph g = ringflow::graphfromlinks(30, links);
        expectgraphof(g, m, "seed " + std::to_string(seed));
        const ringflow::Graph same = testtables::graphof(m);
        EXPECT_EQ(g.start, same.start);
        EXPECT_EQ(g.head, same.head);
        EXPECT_EQ(g.backslot, same.backslot);
    }
    EXPECT_EQ(ringflow::graphfromlinks(3, {}).start, (std::vector<std::int64_t>{0, 0, 0, 0})) << "no links";
}
