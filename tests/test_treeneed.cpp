// The flow tree is built only for the clusters where a K value may open the
// whole cluster, or a large part of it, from a source of the job's range. The rows of the range
// still equal the reference search's wherever the tree is left out, and
// a cluster whose whole opening is reached always gets its tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "measures/fastflow.h"
#include "measures/measures.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/tables.h"

namespace {

int scaled(int count) {
    const char* scale = std::getenv("RINGFLOW_TEST_SCALE");
    return (scale != nullptr && std::string(scale) == "small") ? std::max(1, count / 5) : count;
}

// A path 0-1-...-299, a triangle 300-301-302 and a lone agent 303.
oracle::Matrix pathtriangle() {
    oracle::Matrix m(304, std::vector<int>(304, 0));
    auto link = [&](int a, int b) { m[a][b] = m[b][a] = 1; };
    for (int a = 0; a + 1 < 300; ++a) link(a, a + 1);
    link(300, 301);
    link(301, 302);
    link(302, 300);
    return m;
}

// K opens the rings 0 .. (K + 5) / 10. On the path no K of these lists
// opens the whole cluster, so the tree is built where the open rings around
// the range's first source hold at least 1/32 of its 300 agents (10 agents
// or more); the triangle opens whole at K = 10, within the rule's slack at
// K = 5. Columns: first source, number of sources, K list; the path's and
// the triangle's need of a tree.
TEST(TreeNeed, ClustersByRangeAndKList) {
    struct Case {
        std::int32_t first, count;
        std::vector<std::int32_t> kvalues;
        bool path, triangle;
    };
    const Case cases[] = {
        {0, 1, {5, 10, 30}, false, false},   // rings 0-3 from the path's end: 4 agents
        {0, 1, {95}, true, false},           // rings 0-10: 11 agents
        {150, 1, {20}, false, false},        // rings 0-2 around the centre: 5 agents
        {150, 1, {1000, 5}, true, false},    // the K list's order does not matter
        {298, 3, {5}, false, true},          // 298's rings 0-1: 3 agents; the triangle lies in the range
        {300, 3, {4, 3}, false, false},      // no K value opens any link
        {303, 1, {1000}, false, false},      // a lone agent: no flows
        {0, 304, {1000}, true, true},
        {0, 304, {}, false, false},
    };
    testtables::Tables tables = testtables::tablesof(pathtriangle());
    for (const Case& c : cases) {
        ringflow::FastTables fast;
        ringflow::preparefast(fast, tables.graph, tables.clusters, c.kvalues, 2, false, c.first, c.count);
        const std::string what = "sources " + std::to_string(c.first) + " +" + std::to_string(c.count);
        EXPECT_EQ(fast.clustertree[tables.clusters.clusterof[0]] != 0, c.path) << what;
        EXPECT_EQ(fast.clustertree[tables.clusters.clusterof[300]] != 0, c.triangle) << what;
        EXPECT_EQ(fast.clustertree[tables.clusters.clusterof[303]], 0) << what;
    }
}

// Every cluster where some source of the range has a K value at or past
// its largest threshold has a tree: the rule never leaves out a tree that
// its rows answer from (checked against plain breadth-first searches).
TEST(TreeNeed, NoTreeLeftOutWhereAWholeClusterOpens) {
    const std::vector<oracle::Matrix> networks = {
        randomgraphs::randomgraph(71, 300, 2.5 / 60, 5, 0.05, 3),
        randomgraphs::randomgraph(72, 200, 2.2 / 200, 1, 0.0, 0),
        randomgraphs::randomgraph(73, 150, 0.1, 3, 0.0, 2),
    };
    const std::vector<std::vector<std::int32_t>> klists = {{5}, {10, 20}, {25, 35}, {45, 60}, {80}, {1000}};
    for (std::size_t c = 0; c < networks.size(); ++c) {
        testtables::Tables tables = testtables::tablesof(networks[c]);
        const std::int32_t n = tables.graph.numagents;
        for (const std::vector<std::int32_t>& kvalues : klists)
            for (std::int32_t first = 0; first < n; first += n / 4) {
                const std::int32_t count = std::min(n - first, n / 6 + 1);
                ringflow::FastTables fast;
                ringflow::preparefast(fast, tables.graph, tables.clusters, kvalues, 1, false, first, count);
                const std::int32_t topk = *std::max_element(kvalues.begin(), kvalues.end());
                for (std::int32_t q = first; q < first + count; ++q) {
                    if (tables.clusters.clustersize[q] <= 1) continue;  // per agent: the size of its cluster
                    const std::vector<int> distance = oracle::distances(networks[c], q);
                    const int eccentricity = *std::max_element(distance.begin(), distance.end());
                    // The inward links of the last ring open at 10 e - 5.
                    if (topk >= 10 * eccentricity - 5) {
                        ASSERT_NE(fast.clustertree[tables.clusters.clusterof[q]], 0)
                            << "network " << c << ", source " << q << ", K " << topk;
                    }
                }
            }
    }
}

// Rows over ranges and K lists that open some, all or none of the
// clusters equal the reference search, with the trees the rule builds and
// with none at all (each whole-cluster flow then found by search).
TEST(TreeNeed, RowsEqualTheReferenceWithAndWithoutTrees) {
    const std::vector<oracle::Matrix> networks = {
        randomgraphs::randomgraph(81, 240, 3.0 / 80, 3, 0.05, 4),
        randomgraphs::randomgraph(82, 120, 0.15, 2, 0.1, 2),
        randomgraphs::randomgraph(83, 200, 2.2 / 200, 1, 0.0, 0),
        randomgraphs::randomgraph(84, 90, 0.4, 1, 0.0, 0),
    };
    const std::vector<std::vector<std::int32_t>> klists = {
        {5, 10}, {15, 5, 25, 15}, {30, 20, 10, 35}, {45, 1000, 5, -1}, {1000}, {0, 4},
    };
    const auto count = static_cast<std::size_t>(scaled(static_cast<int>(networks.size())));
    for (std::size_t c = 0; c < count; ++c) {
        testtables::Tables tables = testtables::tablesof(networks[c]);
        const std::int32_t n = tables.graph.numagents;
        for (const std::vector<std::int32_t>& kvalues : klists)
            for (bool withtrees : {true, false}) {
                const std::int32_t first = static_cast<std::int32_t>(c * 17) % n, length = n / 3;
                ringflow::FastTables fast;
                ringflow::preparefast(fast, tables.graph, tables.clusters, kvalues, 2, false, first, length);
                if (!withtrees) std::fill(fast.clustertree.begin(), fast.clustertree.end(), 0);
                std::vector<std::int32_t> expected(kvalues.size() * n), actual(kvalues.size() * n);
                for (std::int32_t q = first; q < first + length; q += 2) {
                    ringflow::referencerow(tables.graph, tables.agenttable[0], kvalues, q, expected.data());
                    for (std::size_t r = 0; r < kvalues.size(); ++r) expected[r * n + q] = 0;
                    ringflow::fastrow(fast, kvalues, q, 1, actual.data());
                    ASSERT_EQ(actual, expected) << "network " << c << ", source " << q << ", trees " << withtrees
                                                << ", K " << kvalues.front();
                }
            }
    }
}

}  // namespace
