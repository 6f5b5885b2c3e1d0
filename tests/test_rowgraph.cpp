// The row graph: a row's open part renumbered into a graph of its own.
// Its lists are checked against the matrix and the distances of a plain
// breadth-first search (each local agent's links inward, within its ring,
// then outward, the last open ring's outward links left out, each opposite
// arc the same link the other way), on one row graph reused by rows of
// growing and shrinking open parts; and the flows of rows computed on it,
// one worker taking rows of clusters of very different sizes in turn,
// against the reference search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "measures/fastflow.h"
#include "measures/measures.h"
#include "measures/rowgraph.h"
#include "support/graphs.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/tables.h"

namespace {

// The networks side by side as one: agents of later blocks numbered after
// those of earlier ones, no link between blocks.
oracle::Matrix sidebyside(const std::vector<oracle::Matrix>& blocks) {
    std::size_t n = 0;
    for (const oracle::Matrix& b : blocks) n += b.size();
    oracle::Matrix m(n, std::vector<int>(n, 0));
    std::size_t first = 0;
    for (const oracle::Matrix& b : blocks) {
        for (std::size_t i = 0; i < b.size(); ++i)
            for (std::size_t j = 0; j < b.size(); ++j) m[first + i][first + j] = b[i][j];
        first += b.size();
    }
    return m;
}

// A path of 30, a clique of 6, a random cluster of 100, a ring of 12 and
// three lone agents.
oracle::Matrix mixednetwork() {
    return sidebyside({graphs::pathgraph(30), graphs::completegraph(6), randomgraphs::randomgraph(91, 100, 0.06, 1, 0.0, 0),
                       graphs::cyclegraph(12), graphs::linked(3, {})});
}

// The agents of q's cluster in ascending order and their arcs, as the fast
// engine hands them to searchrings.
void clusterof(const testtables::Tables& t, std::int32_t q, std::vector<std::int32_t>& members, std::int64_t& arcs) {
    members.clear();
    arcs = 0;
    for (std::int32_t a = 0; a < t.graph.numagents; ++a)
        if (t.clusters.clusterof[a] == t.clusters.clusterof[q]) {
            members.push_back(a);
            arcs += t.graph.degree(a);
        }
}

// Checks row's lists for the rings of q up to lastring, with opposite arcs
// of 32 or 64 bits.
void checklists(const oracle::Matrix& m, const ringflow::RingLevels& rings, std::int32_t q, std::int32_t lastring,
                bool wide, const ringflow::RowGraph& row, const std::string& where) {
    const std::vector<int> distance = oracle::distances(m, q);
    std::int32_t ringsize = 0;
    for (int d : distance) ringsize += d >= 0 && d <= lastring ? 1 : 0;
    ASSERT_EQ(row.numagents, ringsize) << where;
    ASSERT_EQ(rings.order[0], q) << where;
    auto global = [&](std::int32_t i) { return rings.order[static_cast<std::size_t>(i)]; };
    for (std::int32_t i = 0; i < row.numagents; ++i) {
        const int a = global(i);
        ASSERT_LE(distance[a], lastring) << where << ", local agent " << i;
        const int d = distance[a];
        // The links of a by kind, in the matrix's column order.
        std::vector<int> expected;
        std::int32_t inward = 0, within = 0;
        for (int kind = -1; kind <= 1; ++kind) {
            if (kind == 1 && d == lastring) continue;
            for (std::size_t b = 0; b < m.size(); ++b)
                if (m[a][b] == 1 && static_cast<int>(b) != a && distance[b] == d + kind) {
                    expected.push_back(static_cast<int>(b));
                    inward += kind == -1 ? 1 : 0;
                    within += kind == 0 ? 1 : 0;
                }
        }
        std::vector<int> listed;
        for (std::int64_t e = row.start[i]; e < row.start[i + 1]; ++e) listed.push_back(global(row.head[e]));
        EXPECT_EQ(listed, expected) << where << ", agent " << a;
        EXPECT_EQ(row.inwardcount[i], inward) << where << ", agent " << a;
        EXPECT_EQ(row.withincount[i], within) << where << ", agent " << a;
        for (std::int64_t e = row.start[i]; e < row.start[i + 1]; ++e) {
            const std::int64_t back = wide ? row.widereverse[e] : row.reverse[e];
            const std::int32_t b = row.head[e];
            ASSERT_GE(back, row.start[b]) << where << ", arc " << e;
            ASSERT_LT(back, row.start[b + 1]) << where << ", arc " << e;
            EXPECT_EQ(row.head[back], i) << where << ", arc " << e;
            EXPECT_EQ(wide ? row.widereverse[back] : row.reverse[back], e) << where << ", arc " << e;
        }
    }
}

TEST(RowGraph, ListsEachOpenAgentsLinksByKindWithTheirOppositeArcs) {
    const oracle::Matrix m = mixednetwork();
    const testtables::Tables t = testtables::tablesof(m);
    struct Case {
        std::int32_t q, lastring;
        const char* why;
    };
    // One row graph takes every case in turn: open parts grow and shrink.
    const std::vector<Case> cases = {
        {40, 20, "the random cluster, its rings to the last (no outward arcs left out)"},
        {0, 3, "the end of the path: one agent per ring"},
        {14, 2, "the middle of the path: two agents per ring"},
        {31, 1, "the clique: every agent in ring 1, linked within it"},
        {60, 2, "the random cluster, two rings of many"},
        {140, 3, "the ring of 12: two agents per ring, the last ones' outward links left out"},
        {149, 0, "a lone agent: the source alone"},
        {60, 1, "the random cluster, one ring"},
        {143, 6, "the ring of 12 whole, its last ring one agent linked inward twice"},
    };
    std::vector<std::int32_t> members;
    std::int64_t arcs = 0;
    for (bool wide : {false, true}) {
        ringflow::RingLevels rings;
        rings.resize(t.graph.numagents);
        ringflow::RowGraph row;
        for (const Case& c : cases) {
            clusterof(t, c.q, members, arcs);
            ringflow::searchrings(t.graph, members.data(), static_cast<std::int32_t>(members.size()), arcs, c.q, rings);
            const std::int32_t last = static_cast<std::int32_t>(rings.levelstart.size()) - 2;
            const std::int32_t lastring = std::min(c.lastring, last);
            const std::int32_t ringsize = rings.levelstart[lastring + 1];
            ringflow::buildrowgraph(t.graph, rings, ringsize, lastring, wide, 3, row);
            std::ostringstream where;
            where << c.why << (wide ? ", 64-bit opposite arcs" : "");
            checklists(m, rings, c.q, lastring, wide, row, where.str());
            for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(row.numagents); ++i)
                ASSERT_EQ(row.flows[i], 0) << where.str() << ", flows start at 0";
            row.flows[0] = 7;  // a stale flow the next row must not see
        }
    }
}

// One worker takes rows of every cluster in turn (a large open part, then
// a lone agent, a clique, the path), as a full row or a counted one; a
// job over a slice of the path's sources builds no tree for the other
// clusters, whose rows at K 1000 then search the whole cluster as one open
// part. Every flow equals the reference search's.
TEST(RowGraph, RowsOfGrowingAndShrinkingOpenPartsEqualTheReferenceRows) {
    const oracle::Matrix m = mixednetwork();
    testtables::Tables t = testtables::tablesof(m);
    const std::int32_t n = t.graph.numagents;
    const std::vector<std::int32_t> rows = {40, 148, 31, 0, 60, 140, 14, 99, 150, 35, 29, 133, 36, 143};
    const std::vector<std::vector<std::int32_t>> klists = {{5, 10, 15, 20, 25, 30, 1000}, {1000, 25, 5}, {45, 15}};
    struct Slice {
        std::int32_t first, count;
    };
    for (const std::vector<std::int32_t>& kvalues : klists) {
        for (const Slice slice : {Slice{0, -1}, Slice{0, 30}}) {
            ringflow::FastTables fast;
            ringflow::preparefast(fast, t.graph, t.clusters, kvalues, 1, false, slice.first, slice.count);
            const std::size_t numks = kvalues.size();
            std::vector<std::int32_t> expected(numks * n), actual(numks * n);
            std::vector<ringflow::SourceCounts> counts(numks);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const std::int32_t q = rows[i];
                std::ostringstream where;
                where << "source " << q << ", K list of " << numks << " from " << kvalues[0] << ", slice of "
                      << slice.count;
                ringflow::referencerow(t.graph, t.agenttable[0], kvalues, q, expected.data());
                ringflow::fastrow(fast, kvalues, q, 0, actual.data());
                EXPECT_EQ(actual, expected) << where.str();
                ringflow::fastcounts(fast, kvalues, q, 0, counts.data());
                for (std::size_t r = 0; r < numks; ++r) {
                    std::int64_t sum = 0;
                    std::int32_t positive = 0, ones = 0;
                    for (std::int32_t l = 0; l < n; ++l) {
                        sum += expected[r * n + l];
                        positive += expected[r * n + l] > 0 ? 1 : 0;
                        ones += expected[r * n + l] == 1 ? 1 : 0;
                    }
                    EXPECT_EQ(counts[r].flowsum, sum) << where.str() << ", K " << kvalues[r];
                    EXPECT_EQ(counts[r].posflow, positive) << where.str() << ", K " << kvalues[r];
                    EXPECT_EQ(counts[r].numflows[0], ones) << where.str() << ", K " << kvalues[r];
                }
            }
        }
    }
}

}  // namespace
