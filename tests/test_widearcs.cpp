// The fast engine with its opposite arcs held in 64 bits, as it holds them
// for a network of 2^31 arcs or more (too large to build in a test): rows
// and flow tree equal to those of the 32-bit arcs and of the reference
// search, on networks of every kind the engine tests use.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "measures/fastflow.h"
#include "measures/measures.h"
#include "support/randomgraphs.h"
#include "support/tables.h"

namespace {

TEST(WideArcs, RowsAndTreeEqualTheNarrowOnesAndTheReference) {
    const std::vector<oracle::Matrix> networks = {
        randomgraphs::randomgraph(51, 120, 0.05, 2, 0.1, 2),  // sparse, two groups, self-loops, isolated agents
        randomgraphs::randomgraph(52, 80, 0.3, 1, 0.0, 0),    // dense
        randomgraphs::randomgraph(53, 150, 0.02, 3, 0.05, 4),
    };
    const std::vector<std::int32_t> kvalues = {30, 5, 15, 10, 1000, 15};
    for (std::size_t c = 0; c < networks.size(); ++c) {
        testtables::Tables tables = testtables::tablesof(networks[c]);
        ringflow::FastTables narrow, wide;
        ringflow::preparefast(narrow, tables.graph, tables.clusters, kvalues, 2);
        ringflow::preparefast(wide, tables.graph, tables.clusters, kvalues, 2, true);
        ASSERT_FALSE(narrow.widearcs);
        ASSERT_TRUE(wide.widearcs);
        EXPECT_EQ(wide.treeweight, narrow.treeweight) << "network " << c;
        EXPECT_EQ(wide.treenbr, narrow.treenbr) << "network " << c;
        const std::int32_t n = tables.graph.numagents;
        std::vector<std::int32_t> expected(kvalues.size() * n), got(kvalues.size() * n);
        for (std::int32_t q = 0; q < n; ++q) {
            ringflow::referencerow(tables.graph, tables.agenttable[0], kvalues, q, expected.data());
            ringflow::fastrow(wide, kvalues, q, q % 2, got.data());
            ASSERT_EQ(got, expected) << "network " << c << ", source " << q;
        }
    }
}

}  // namespace
