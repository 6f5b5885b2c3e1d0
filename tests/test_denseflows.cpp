// The steps that settle the flows of dense networks with little search: the
// count of paths of one or two links to the known agents, and the bound a
// cut proven for one partner puts on the partners of its side. Each is
// held to an independent computation: the count to a maximum flow from the
// partner into the known agents found by plain augmenting paths on a
// matrix, the recorded cut to the sides drawn by hand, and the whole
// engine, rows and counts, to the reference search on networks of dense
// pockets joined by a few links, where such cuts are common.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "measures/cutbounds.h"
#include "measures/fastflow.h"
#include "measures/knownneighbours.h"
#include "measures/measures.h"
#include "measures/unitflow.h"
#include "support/graphs.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/tables.h"

namespace {

// The graph's own arc order with its opposite arcs, every arc open.
struct OpenGraph {
    ringflow::Graph graph;
    std::vector<std::int32_t> reverse;
    std::vector<std::int64_t> openend;
    ringflow::FlowGraph flowgraph() const {
        return {graph.numagents, graph.start.data(), graph.head.data(), reverse.data()};
    }
};

OpenGraph opengraph(const oracle::Matrix& m) {
    OpenGraph og;
    og.graph = testtables::graphof(m);
    for (std::int64_t e = 0; e < og.graph.numarcs(); ++e)
        og.reverse.push_back(static_cast<std::int32_t>(og.graph.reversearc(e)));
    og.openend.assign(og.graph.start.begin() + 1, og.graph.start.end());
    return og;
}

struct KnownSet {
    std::vector<char> member;
    bool operator()(std::int32_t u) const { return member[u] != 0; }
};

KnownSet knownset(int n, const std::vector<int>& agents) {
    KnownSet known{std::vector<char>(n, 0)};
    for (int a : agents) known.member[a] = 1;
    return known;
}

// The maximum number of link-disjoint paths from l to any agent of the set,
// by plain augmenting paths into one added agent joined to the whole set.
int flowtoset(const oracle::Matrix& m, int l, const KnownSet& known) {
    const int n = static_cast<int>(m.size());
    const int sink = n;
    std::vector<int> cap(static_cast<std::size_t>(n + 1) * (n + 1), 0);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            if (a != b && m[a][b] != 0) cap[static_cast<std::size_t>(a) * (n + 1) + b] = 1;
    for (int a = 0; a < n; ++a)
        if (known(a)) cap[static_cast<std::size_t>(a) * (n + 1) + sink] = n;
    return oracle::detail::augmentall(cap, n + 1, l, sink);
}

TEST(TwoLinksToKnown, CountsPathsOfOneOrTwoLinksToTheKnownAgents) {
    struct Case {
        const char* why;
        int n;
        std::vector<std::pair<int, int>> links;
        std::vector<int> known;
        int l, bound;
        bool settled;
    };
    // Agent 0 is the partner l throughout.
    const Case cases[] = {
        {"three links straight to known agents", 4, {{0, 1}, {0, 2}, {0, 3}}, {1, 2, 3}, 0, 3, true},
        {"a bound above the open links is never reached", 4, {{0, 1}, {0, 2}, {0, 3}}, {1, 2, 3}, 0, 4, false},
        {"one straight, one through an unknown neighbour", 4, {{0, 1}, {0, 2}, {2, 3}}, {1, 3}, 0, 2, true},
        {"two unknown neighbours sharing one known agent: two paths", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {3}, 0,
         2, true},
        {"an unknown neighbour whose one link is l's", 3, {{0, 1}, {0, 2}}, {1}, 0, 2, false},
        {"unknown neighbours linked only to each other", 4, {{0, 1}, {0, 2}, {1, 2}, {0, 3}}, {3}, 0, 2, false},
        {"a path of three links is not counted", 4, {{0, 1}, {1, 2}, {2, 3}}, {3}, 0, 1, false},
        {"the bound needs only as many paths as it says", 5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, {1, 2}, 0, 2, true},
        {"a known agent beside l's neighbour counts once per neighbour", 5,
         {{0, 1}, {0, 2}, {0, 3}, {1, 4}, {2, 4}, {3, 4}}, {4}, 0, 3, true},
    };
    for (const Case& c : cases) {
        const oracle::Matrix m = graphs::linked(c.n, c.links);
        const OpenGraph og = opengraph(m);
        const KnownSet known = knownset(c.n, c.known);
        EXPECT_EQ(ringflow::twolinkstoknown(og.flowgraph(), og.openend.data(), c.l, c.bound, known), c.settled)
            << c.why;
        if (c.settled) {
            EXPECT_GE(flowtoset(m, c.l, known), c.bound) << c.why;
        }
    }
}

TEST(TwoLinksToKnown, OnlyOpenLinksCount) {
    // 0 - 1 - 2 with 2 known, and 0 - 3 straight to known 3: at a K value
    // that leaves 1 - 2 closed, the path through 1 is gone. Agent 1 lists
    // 0 before 2, so closing its last arc (and 2's first) closes 1 - 2.
    const oracle::Matrix m = graphs::linked(4, {{0, 1}, {1, 2}, {0, 3}});
    OpenGraph og = opengraph(m);
    const KnownSet known = knownset(4, {2, 3});
    EXPECT_TRUE(ringflow::twolinkstoknown(og.flowgraph(), og.openend.data(), 0, 2, known));
    og.openend[1] = og.graph.start[1] + 1;
    og.openend[2] = og.graph.start[2];
    EXPECT_FALSE(ringflow::twolinkstoknown(og.flowgraph(), og.openend.data(), 0, 2, known));
    EXPECT_TRUE(ringflow::twolinkstoknown(og.flowgraph(), og.openend.data(), 0, 1, known));
}

// Whenever the count settles a bound, the flow into the known agents
// reaches it: on random networks from sparse to nearly complete, every
// agent as l, random known sets of every size and every bound up to l's
// degree.
TEST(TwoLinksToKnown, NeverClaimsMoreThanTheMaximumFlow) {
    std::mt19937_64 rng(2701);
    int settled = 0, unsettled = 0;
    const double densities[] = {0.1, 0.25, 0.5, 0.8};
    for (int c = 0; c < 24; ++c) {
        const int n = 8 + c % 5 * 4;
        const oracle::Matrix m = randomgraphs::randomgraph(900 + c, n, densities[c % 4], 1, 0.0, 0);
        const OpenGraph og = opengraph(m);
        for (int l = 0; l < n; ++l) {
            const int knowncount = randomgraphs::between(rng, 1, n - 1);
            std::vector<int> others;
            for (int a = 0; a < n; ++a)
                if (a != l) others.push_back(a);
            randomgraphs::shuffle(others, rng);
            others.resize(static_cast<std::size_t>(knowncount));
            const KnownSet known = knownset(n, others);
            const int flow = flowtoset(m, l, known);
            for (int bound = 1; bound <= og.graph.degree(l); ++bound) {
                const bool claim = ringflow::twolinkstoknown(og.flowgraph(), og.openend.data(), l, bound, known);
                if (claim) {
                    EXPECT_GE(flow, bound) << "network " << c << ", l " << l << ", bound " << bound;
                }
                ++(claim ? settled : unsettled);
            }
        }
    }
    // Both answers occur, so the table tests something either way.
    EXPECT_GT(settled, 100);
    EXPECT_GT(unsettled, 100);
}

// A pocket {5, 6, 7} (a triangle) hangs from the clique {0 .. 4} by the one
// link 4 - 5, and l = 7. The search from q = 0 to l finds one path, then
// the search from l's side runs dry: l's side is the pocket, and the cut of
// one link bounds agents 5 and 6, but neither l nor a done partner, and a
// bound already lower stays.
TEST(CutBounds, RecordedForThePartnersOfLsSideNotDone) {
    oracle::Matrix m = graphs::completegraph(5);
    m.resize(8, std::vector<int>(8, 0));
    for (auto& row : m) row.resize(8, 0);
    for (auto [a, b] : std::vector<std::pair<int, int>>{{4, 5}, {5, 6}, {6, 7}, {5, 7}}) m[a][b] = m[b][a] = 1;
    const OpenGraph og = opengraph(m);
    const ringflow::FlowGraph g = og.flowgraph();
    ringflow::FlowScratch sc;
    sc.resize(8, og.graph.numarcs());
    ringflow::marksourcearcs(sc, g, og.openend.data(), 0);
    ringflow::SearchResult result;
    const std::int32_t flow = ringflow::augmentto(sc, g, og.openend.data(), 0, 7, 0, 2, result);
    ASSERT_EQ(flow, 1);
    ASSERT_EQ(result, ringflow::SearchResult::backwardcut);

    struct Case {
        const char* why;
        std::vector<std::int32_t> before, after;
    };
    const Case cases[] = {
        {"partners not done get -1", {0, 4, 4, 4, 4, 0, 0, 0}, {0, 4, 4, 4, 4, -1, -1, 0}},
        {"a done partner keeps its flow", {0, 4, 4, 4, 4, 1, 0, 0}, {0, 4, 4, 4, 4, 1, -1, 0}},
        {"a bound already lower stays, a higher one falls", {0, 0, 0, 0, 0, -3, -1, 0},
         {0, 0, 0, 0, 0, -1, -1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> row = c.before;
        ringflow::recordcut(sc, result, flow, 7, row.data());
        EXPECT_EQ(row, c.after) << c.why;
    }
    EXPECT_EQ(ringflow::withcutbound(-2, 5), 2);
    EXPECT_EQ(ringflow::withcutbound(-7, 5), 5);
    EXPECT_EQ(ringflow::withcutbound(0, 5), 5);
    EXPECT_EQ(ringflow::withcutbound(3, 5), 5);
}

// Dense pockets of 6 to 14 agents (each pair linked with probability
// `inside`), the pockets joined in a chain and a few more links at random:
// the partners of a pocket far from the source share its few links to the
// rest as their cut.
oracle::Matrix pocketgraph(std::uint64_t seed, int pockets, double inside, int extralinks) {
    std::mt19937_64 rng(seed);
    std::vector<int> first{0};
    for (int p = 0; p < pockets; ++p) first.push_back(first.back() + randomgraphs::between(rng, 6, 14));
    const int n = first.back();
    oracle::Matrix m(n, std::vector<int>(n, 0));
    for (int p = 0; p < pockets; ++p)
        for (int a = first[p]; a < first[p + 1]; ++a)
            for (int b = a + 1; b < first[p + 1]; ++b)
                if (randomgraphs::unit(rng) < inside) m[a][b] = m[b][a] = 1;
    for (int p = 0; p + 1 < pockets; ++p) {
        const int a = randomgraphs::between(rng, first[p], first[p + 1] - 1);
        const int b = randomgraphs::between(rng, first[p + 1], first[p + 2] - 1);
        m[a][b] = m[b][a] = 1;
    }
    for (int i = 0; i < extralinks; ++i) {
        const int a = randomgraphs::between(rng, 0, n - 1), b = randomgraphs::between(rng, 0, n - 1);
        if (a != b) m[a][b] = m[b][a] = 1;
    }
    return m;
}

// The counts of a reference row, over every partner but q.
ringflow::SourceCounts countsof(const std::int32_t* row, std::int32_t n, std::int32_t q) {
    ringflow::SourceCounts counts;
    for (std::int32_t l = 0; l < n; ++l) {
        if (l == q || row[l] <= 0) continue;
        ++counts.posflow;
        counts.flowsum += row[l];
        if (row[l] <= ringflow::COUNTEDFLOWS) ++counts.numflows[row[l] - 1];
    }
    return counts;
}

// Both modes against the reference search: every flow of fastrow, and the
// counts of fastcounts, on pocketed, dense random and complete-ish
// networks, with narrow and wide opposite arcs.
TEST(DenseFlows, RowsAndCountsEqualTheReference) {
    struct Network {
        const char* what;
        oracle::Matrix m;
        bool widearcs;
    };
    const Network networks[] = {
        {"pockets of density 0.8 in a chain", pocketgraph(11, 8, 0.8, 0), false},
        {"pockets of density 0.6, chain and 6 links more", pocketgraph(12, 9, 0.6, 6), false},
        {"pockets of density 0.9, chain and 3 links more, wide arcs", pocketgraph(13, 7, 0.9, 3), true},
        {"random, density 0.3", randomgraphs::randomgraph(14, 70, 0.3, 1, 0.0, 0), false},
        {"random, density 0.7, two clusters", randomgraphs::randomgraph(15, 60, 0.7, 2, 0.0, 1), false},
    };
    const std::vector<std::int32_t> kvalues = {5, 10, 15, 20, 25, 30, 35, 1000, 20};
    for (const Network& net : networks) {
        testtables::Tables tables = testtables::tablesof(net.m);
        ringflow::FastTables fast;
        ringflow::preparefast(fast, tables.graph, tables.clusters, kvalues, 2, net.widearcs);
        const std::int32_t n = tables.graph.numagents;
        const std::size_t rowsize = kvalues.size() * static_cast<std::size_t>(n);
        std::vector<std::int32_t> expected(rowsize), actual(rowsize);
        std::vector<ringflow::SourceCounts> counts(kvalues.size());
        for (std::int32_t q = 0; q < n; ++q) {
            ringflow::referencerow(tables.graph, tables.agenttable[0], kvalues, q, expected.data());
            for (std::size_t r = 0; r < kvalues.size(); ++r) expected[r * n + q] = 0;
            ringflow::fastrow(fast, kvalues, q, 0, actual.data());
            ASSERT_EQ(actual, expected) << net.what << ", source " << q;
            ringflow::fastcounts(fast, kvalues, q, 1, counts.data());
            for (std::size_t r = 0; r < kvalues.size(); ++r) {
                const ringflow::SourceCounts want = countsof(expected.data() + r * n, n, q);
                ASSERT_EQ(counts[r].flowsum, want.flowsum) << net.what << ", source " << q << ", K " << kvalues[r];
                ASSERT_EQ(counts[r].posflow, want.posflow) << net.what << ", source " << q << ", K " << kvalues[r];
                ASSERT_TRUE(std::equal(std::begin(counts[r].numflows), std::end(counts[r].numflows),
                                       std::begin(want.numflows)))
                    << net.what << ", source " << q << ", K " << kvalues[r];
            }
        }
    }
}

// A pocket B of 40 agents (density 0.9) hangs from a core A of 60 (density
// 0.9) by two links, and by a path of three more agents whose far end has
// five links into B. Seen from a source in A, the path's links into B open
// only at larger K values than B's own links, so at those K values the two
// links are a cut below every bound of B's partners (the whole network's
// flow is three), which the walks toward the known agents cannot prove
// within their budget in a pocket that dense: the search from the source
// proves it from B's side, and its bound serves the rest of B.
TEST(DenseFlows, APocketBehindTwoLinksEqualsTheReference) {
    std::mt19937_64 rng(77);
    const int core = 60, pocket = 40, n = core + pocket + 3;
    const int x = core + pocket, y = x + 1, z = x + 2;
    oracle::Matrix m(n, std::vector<int>(n, 0));
    auto link = [&](int a, int b) { m[a][b] = m[b][a] = 1; };
    for (int a = 0; a < core + pocket; ++a)
        for (int b = a + 1; b < core + pocket; ++b)
            if ((a < core) == (b < core) && randomgraphs::unit(rng) < 0.9) link(a, b);
    link(5, core);
    link(9, core + 1);
    link(2, x);
    link(x, y);
    link(y, z);
    for (int j = 0; j < 5; ++j) link(z, core + 10 + 6 * j);
    const std::vector<std::int32_t> kvalues = {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 1000};
    testtables::Tables tables = testtables::tablesof(m);
    ringflow::FastTables fast;
    ringflow::preparefast(fast, tables.graph, tables.clusters, kvalues, 1);
    const std::size_t rowsize = kvalues.size() * static_cast<std::size_t>(n);
    std::vector<std::int32_t> expected(rowsize), actual(rowsize);
    for (const std::int32_t q : {0, 5, 17, 33, 59}) {
        ringflow::referencerow(tables.graph, tables.agenttable[0], kvalues, q, expected.data());
        for (std::size_t r = 0; r < kvalues.size(); ++r) expected[r * n + q] = 0;
        ringflow::fastrow(fast, kvalues, q, 0, actual.data());
        ASSERT_EQ(actual, expected) << "source " << q;
    }
}

}  // namespace
