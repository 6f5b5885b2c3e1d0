// The counts of each source's flows at the K values that open its whole
// cluster, taken from the flow tree for all sources at once, and the rows
// of average mode counted by what each K value opens: both against the
// flows counted one by one, from the tree's pairwise flows and from the
// reference search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "measures/fastflow.h"
#include "measures/measures.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/tables.h"

namespace {

using ringflow::SourceCounts;

// The counts of one row's flows, partner by partner (the entry of the
// source itself left out).
SourceCounts countflows(const std::int32_t* row, std::int32_t n, std::int32_t q) {
    SourceCounts counts;
    for (std::int32_t l = 0; l < n; ++l) {
        if (l == q || row[l] == 0) continue;
        counts.flowsum += row[l];
        ++counts.posflow;
        if (row[l] <= ringflow::COUNTEDFLOWS) ++counts.numflows[row[l] - 1];
    }
    return counts;
}

std::string describe(const SourceCounts& c) {
    std::ostringstream text;
    text << "sum " << c.flowsum << ", positive " << c.posflow << ", by value";
    for (std::int32_t f = 0; f < ringflow::COUNTEDFLOWS; ++f)
        if (c.numflows[f] != 0) text << ' ' << f + 1 << ':' << c.numflows[f];
    return text.str();
}

void expectsame(const SourceCounts& actual, const SourceCounts& expected, const std::string& where) {
    EXPECT_EQ(describe(actual), describe(expected)) << where;
}

// The flows from q over the tree's edges as prepared: the least weight on
// each tree path, by a plain walk with marks (0 where the tree does not
// reach).
std::vector<std::int32_t> pairwisetreeflows(const ringflow::FastTables& fast, std::int32_t q) {
    const std::int32_t n = fast.numagents;
    std::vector<std::int32_t> flow(static_cast<std::size_t>(n), 0);
    std::vector<bool> seen(static_cast<std::size_t>(n), false);
    std::vector<std::int32_t> stack{q};
    seen[q] = true;
    flow[q] = std::numeric_limits<std::int32_t>::max();
    while (!stack.empty()) {
        const std::int32_t a = stack.back();
        stack.pop_back();
        for (std::int32_t e = fast.treestart[a]; e < fast.treestart[a + 1]; ++e) {
            const std::int32_t b = fast.treenbr[e];
            if (seen[b]) continue;
            seen[b] = true;
            flow[b] = std::min(flow[a], fast.treeweight[e]);
            stack.push_back(b);
        }
    }
    flow[q] = 0;
    return flow;
}

struct Network {
    const char* what;
    oracle::Matrix m;
};

// A clique of `size` agents starting at agent `first`.
void addclique(oracle::Matrix& m, int first, int size) {
    for (int a = first; a < first + size; ++a)
        for (int b = first; b < first + size; ++b)
            if (a != b) m[a][b] = 1;
}

void addlink(oracle::Matrix& m, int a, int b) { m[a][b] = m[b][a] = 1; }

// Two cliques of 30 agents joined by `bridges` links, and a clique of 60:
// flows of 29 and more within the cliques, above 50 in the large one.
oracle::Matrix cliquesnetwork(int bridges) {
    oracle::Matrix m(121, std::vector<int>(121, 0));
    addclique(m, 0, 30);
    addclique(m, 30, 30);
    for (int i = 0; i < bridges; ++i) addlink(m, i, 30 + i);
    addclique(m, 60, 60);
    // agent 120 has no link
    return m;
}

// By hand: a star of one centre (0) and three leaves (1, 2, 3), where every
// flow is 1; four agents all linked (4 .. 7), where every flow is 3; a path
// 8 - 9 - 10 - 11, every flow 1; an agent without links (12).
TEST(TreeCounts, HandCheckedClusters) {
    oracle::Matrix m(13, std::vector<int>(13, 0));
    for (int leaf : {1, 2, 3}) addlink(m, 0, leaf);
    addclique(m, 4, 4);
    addlink(m, 8, 9);
    addlink(m, 9, 10);
    addlink(m, 10, 11);
    testtables::Tables tables = testtables::tablesof(m);
    ringflow::FastTables fast;
    ringflow::preparefast(fast, tables.graph, tables.clusters, {1000}, 1);
    auto counts = [](std::int64_t sum, std::int32_t positive, std::vector<std::pair<int, int>> byvalue) {
        SourceCounts c;
        c.flowsum = sum;
        c.posflow = positive;
        for (const auto& [flow, partners] : byvalue) c.numflows[flow - 1] = partners;
        return c;
    };
    const SourceCounts star = counts(3, 3, {{1, 3}});
    const SourceCounts clique = counts(9, 3, {{3, 3}});
    const SourceCounts path = counts(3, 3, {{1, 3}});
    const std::vector<SourceCounts> expected = {star,   star,   star,   star, clique, clique,     clique,
                                                clique, path,   path,   path, path,   SourceCounts{}};
    for (std::int32_t a = 0; a < static_cast<std::int32_t>(expected.size()); ++a)
        expectsame(ringflow::treecounts(fast, a), expected[a], std::string("agent ").append(std::to_string(a)));
}

// Random networks of several clusters, with agents without links, cliques
// with flows above 50, hubs: the counts from the tree equal the counts of
// the tree's pairwise flows and those of the reference search at a K value
// that opens every cluster.
TEST(TreeCounts, EqualPairwiseFlowsCounted) {
    const std::vector<Network> networks = {
        {"random, four clusters and five lone agents", randomgraphs::randomgraph(71, 90, 0.12, 4, 0.1, 5)},
        {"random, dense, two clusters", randomgraphs::randomgraph(72, 70, 0.5, 2, 0.0, 1)},
        {"random, sparse, falling apart", randomgraphs::randomgraph(73, 120, 0.02, 3, 0.0, 3)},
        {"two cliques by three bridges and a clique of 60", cliquesnetwork(3)},
        {"two cliques by one bridge and a clique of 60", cliquesnetwork(1)},
    };
    const std::vector<std::int32_t> kvalues = {1000};
    for (const Network& network : networks) {
        testtables::Tables tables = testtables::tablesof(network.m);
        ringflow::FastTables fast;
        ringflow::preparefast(fast, tables.graph, tables.clusters, kvalues, 3);
        const std::int32_t n = tables.graph.numagents;
        std::vector<std::int32_t> reference(static_cast<std::size_t>(n));
        for (std::int32_t q = 0; q < n; ++q) {
            const std::string where = std::string(network.what).append(", agent ").append(std::to_string(q));
            const std::vector<std::int32_t> treeflow = pairwisetreeflows(fast, q);
            expectsame(ringflow::treecounts(fast, q), countflows(treeflow.data(), n, q), where + std::string(", tree's pairwise flows"));
            ringflow::referencerow(tables.graph, tables.agenttable[0], kvalues, q, reference.data());
            expectsame(ringflow::treecounts(fast, q), countflows(reference.data(), n, q), where + std::string(", reference search"));
        }
    }
}

// The rows of average mode, counted by what each K value opens (fastcounts),
// equal the reference search's rows counted partner by partner, at K values
// below any threshold, opening part of a cluster, opening it whole, given
// twice; with the tree over every cluster and, for a job over a slice, over
// only those its sources need; over 32- and 64-bit opposite arcs; on a
// worker whose previous row was a full row (fastrow) or a counted one.
TEST(CountedRows, EqualTheReferenceRowsCounted) {
    const std::vector<Network> networks = {
        {"random, three clusters and four lone agents", randomgraphs::randomgraph(81, 150, 0.03, 3, 0.05, 4)},
        {"random, dense, two clusters", randomgraphs::randomgraph(82, 80, 0.3, 2, 0.1, 2)},
        {"random, degree about 2", randomgraphs::randomgraph(83, 160, 2.2 / 160, 1, 0.0, 0)},
        {"two cliques by two bridges and a clique of 60", cliquesnetwork(2)},
    };
    const std::vector<std::vector<std::int32_t>> klists = {
        {5, 10, 15, 20, 25, 30, 1000}, {1000, 5, 1000}, {15, 35, 25, 15}, {0, 4, -1}, {45, 5, 3}, {10},
    };
    struct Slice {
        std::int32_t first, count;
        bool widearcs;
    };
    const std::vector<Slice> slices = {{0, -1, false}, {0, -1, true}, {10, 5, false}};
    for (const Network& network : networks) {
        testtables::Tables tables = testtables::tablesof(network.m);
        const std::int32_t n = tables.graph.numagents;
        for (const std::vector<std::int32_t>& kvalues : klists) {
            for (const Slice& slice : slices) {
                ringflow::FastTables fast;
                ringflow::preparefast(fast, tables.graph, tables.clusters, kvalues, 2, slice.widearcs, slice.first,
                                      slice.count);
                const std::size_t numks = kvalues.size();
                std::vector<std::int32_t> expected(numks * n), full(numks * n);
                std::vector<SourceCounts> counts(numks);
                const std::int32_t end = slice.count < 0 ? n : slice.first + slice.count;
                for (std::int32_t q = slice.first; q < end; q += 3) {
                    ringflow::referencerow(tables.graph, tables.agenttable[0], kvalues, q, expected.data());
                    // Some rows follow a full row on the same worker.
                    if (q % 2 == 0) ringflow::fastrow(fast, kvalues, q, 1, full.data());
                    ringflow::fastcounts(fast, kvalues, q, 1, counts.data());
                    for (std::size_t r = 0; r < numks; ++r) {
                        std::ostringstream where;
                        where << network.what << ", source " << q << ", K " << kvalues[r] << ", slice from "
                              << slice.first << (slice.widearcs ? ", wide arcs" : "");
                        expectsame(counts[r], countflows(expected.data() + r * n, n, q), where.str());
                    }
                    for (std::int32_t l = 0; l < n; ++l)
                        ASSERT_EQ(fast.workers[1].rings.distance[l], tables.agenttable[0].agents[l].distance)
                            << network.what << ", source " << q << ", agent " << l;
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

}  // namespace
