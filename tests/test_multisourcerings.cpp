// The rings of many sources from one bit-parallel search: each source's
// distances are those of a plain breadth-first search (the oracle's), its
// rings hold exactly the agents at each distance, ascending, and its
// distance sum is theirs; the fast engine's rows from a worker's planned
// batch equal the reference search's, in any order of the rows and with
// rows outside the batch in between. Whole runs whose workers claim
// batches: test_batchedruns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>

#include "measures/fastflow.h"
#include "measures/measures.h"
#include "support/manyrings.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/tables.h"
#include "workers/workers.h"

namespace {

// Fewer networks under the sanitizers, where every flow costs far more.
int scaled(int count) {
    const char* scale = std::getenv("RINGFLOW_TEST_SCALE");
    return (scale != nullptr && std::string(scale) == "small") ? std::max(1, count / 3) : count;
}

// The agents of each cluster, ascending.
std::vector<std::vector<std::int32_t>> membersof(const ringflow::Clusters& clusters) {
    std::vector<std::vector<std::int32_t>> members(static_cast<std::size_t>(clusters.count));
    for (std::int32_t a = 0; a < static_cast<std::int32_t>(clusters.clusterof.size()); ++a)
        members[clusters.clusterof[a]].push_back(a);
    return members;
}

// `count` distinct agents of `members`, scattered, in a random order.
std::vector<std::int32_t> scattered(std::mt19937_64& rng, std::vector<std::int32_t> members, std::size_t count) {
    std::shuffle(members.begin(), members.end(), rng);
    members.resize(std::min(count, members.size()));
    return members;
}

TEST(ManySourceRings, DistancesOfEverySourceAreThoseOfAPlainSearch) {
    struct Network {
        const char* what;
        oracle::Matrix m;
    };
    const std::vector<Network> networks = {
        {"random, degree about 6, three clusters", randomgraphs::randomgraph(51, 300, 6.0 / 100, 3, 0.1, 3)},
        {"random, degree about 2.5, long rings", randomgraphs::randomgraph(52, 260, 2.5 / 260, 1, 0.0, 0)},
        {"dense, two clusters", randomgraphs::randomgraph(53, 140, 0.4, 2, 0.2, 1)},
    };
    // Batch sizes around the word's halves and its whole width.
    const std::size_t sizes[] = {1, 2, 3, 7, 31, 32, 33, 63, 64};
    std::mt19937_64 rng(5);
    for (const Network& network : networks) {
        const testtables::Tables tables = testtables::tablesof(network.m);
        const auto members = membersof(tables.clusters);
        ringflow::ManySourceRings many;
        many.resize(tables.graph.numagents);
        // Every batch size on every cluster, the same state reused, so that
        // each search must clear what the one before left.
        for (std::size_t size : sizes) {
            for (const std::vector<std::int32_t>& cluster : members) {
                const std::vector<std::int32_t> sources = scattered(rng, cluster, size);
                ringflow::searchmanyrings(tables.graph, cluster.data(), static_cast<std::int32_t>(cluster.size()),
                                          sources.data(), static_cast<std::int32_t>(sources.size()), many);
                manyrings::expectrings(network.m, many, cluster,
                            std::string(network.what) + ", batch of " + std::to_string(sources.size()));
            }
        }
    }
}

// A path is the longest ring structure: distances far past a byte, in as
// many bit planes as they need, from sources at both ends and between.
TEST(ManySourceRings, DistancesAlongAPath) {
    const int n = 700;
    oracle::Matrix m(n, std::vector<int>(n, 0));
    for (int a = 0; a + 1 < n; ++a) m[a][a + 1] = m[a + 1][a] = 1;
    const testtables::Tables tables = testtables::tablesof(m);
    std::vector<std::int32_t> members(n);
    std::iota(members.begin(), members.end(), 0);
    ringflow::ManySourceRings many;
    many.resize(n);
    for (const std::vector<std::int32_t>& sources :
         {std::vector<std::int32_t>{0}, std::vector<std::int32_t>{699, 0, 350}, std::vector<std::int32_t>{1, 2, 3, 698}}) {
        ringflow::searchmanyrings(tables.graph, members.data(), n, sources.data(),
                                  static_cast<std::int32_t>(sources.size()), many);
        manyrings::expectrings(m, many, members, "path of 700 agents");
    }
}

// Worker w's rows from a planned batch: rows planned and taken in another
// order, rows of other clusters and isolated agents among them, a row that
// was not planned in between, each equal to the reference search's row.
TEST(ManySourceRings, EngineRowsFromABatchEqualTheReference) {
    const std::vector<oracle::Matrix> networks = {
        randomgraphs::randomgraph(61, 210, 5.0 / 70, 3, 0.1, 4),
        randomgraphs::randomgraph(62, 140, 0.2, 2, 0.1, 2),
        randomgraphs::randomgraph(63, 160, 2.4 / 160, 1, 0.0, 0),
    };
    const std::vector<std::int32_t> kvalues = {30, 5, 15, 10, 25, 20, 35, 1000, 15};
    std::mt19937_64 rng(7);
    for (std::size_t c = 0; c < static_cast<std::size_t>(scaled(static_cast<int>(networks.size()))); ++c) {
        const oracle::Matrix& m = networks[c];
        testtables::Tables tables = testtables::tablesof(m);
        const std::int32_t n = tables.graph.numagents;
        ringflow::FastTables fast;
        ringflow::preparefast(fast, tables.graph, tables.clusters, kvalues, testtables::TESTCOPIES);
        std::vector<std::int32_t> all(static_cast<std::size_t>(n));
        std::iota(all.begin(), all.end(), 0);
        // The reference rows, each searched once.
        const std::size_t rowsize = kvalues.size() * static_cast<std::size_t>(n);
        std::vector<std::int32_t> expected(rowsize * n), actual(rowsize);
        for (std::int32_t q = 0; q < n; ++q) {
            std::int32_t* row = expected.data() + rowsize * q;
            ringflow::referencerow(tables.graph, tables.agenttable[3], kvalues, q, row);
            for (std::size_t r = 0; r < kvalues.size(); ++r) row[r * n + q] = 0;
        }
        auto check = [&](std::int32_t q, int w, const std::string& what) {
            ringflow::fastrow(fast, kvalues, q, w, actual.data());
            ASSERT_TRUE(std::equal(actual.begin(), actual.end(), expected.begin() + rowsize * q))
                << "network " << c << ", " << what << ", source " << q;
            const std::vector<int> distance = oracle::distances(m, q);
            ASSERT_EQ(std::vector<int>(fast.workers[w].rings.distance.begin(), fast.workers[w].rings.distance.end()),
                      distance)
                << "network " << c << ", " << what << ", source " << q;
        };
        for (std::size_t size : {2, 17, 64}) {
            // Consecutive rows, taken in the planned order.
            for (std::int32_t first = 0; first < n; first += static_cast<std::int32_t>(size)) {
                const std::int32_t count = std::min<std::int32_t>(static_cast<std::int32_t>(size), n - first);
                ringflow::planfastrows(fast, 2, all.data() + first, count);
                for (std::int32_t q = first; q < first + count; ++q) check(q, 2, "consecutive batch");
            }
            // Scattered rows, taken in another order, with a row outside the
            // batch taken between them.
            std::vector<std::int32_t> batch = scattered(rng, all, size);
            ringflow::planfastrows(fast, 5, batch.data(), static_cast<std::int32_t>(batch.size()));
            std::shuffle(batch.begin(), batch.end(), rng);
            for (std::size_t i = 0; i < batch.size(); ++i) {
                check(batch[i], 5, "scattered batch");
                if (i == 0) {
                    const std::int32_t outside = (batch[0] + 1) % n;
                    if (std::find(batch.begin(), batch.end(), outside) == batch.end()) check(outside, 5, "row outside");
                }
            }
        }
    }
}

// A batch over several clusters, its first row an isolated agent: the
// planned rows of each large cluster are still searched together, once.
TEST(ManySourceRings, EachLargeClusterOfABatchSearchedOnce) {
    // Agent 0 isolated, then two clusters of 80 agents each (paths, so
    // their rings are known), agents 1..80 and 81..160.
    const int n = 161;
    oracle::Matrix m(n, std::vector<int>(n, 0));
    for (int a = 1; a < n - 1; ++a)
        if (a != 80) m[a][a + 1] = m[a + 1][a] = 1;
    testtables::Tables tables = testtables::tablesof(m);
    const std::vector<std::int32_t> kvalues = {5, 10, 1000};
    ringflow::FastTables fast;
    ringflow::preparefast(fast, tables.graph, tables.clusters, kvalues, 1);
    const std::vector<std::int32_t> batch = {0, 5, 90, 6, 100, 7};
    ringflow::planfastrows(fast, 0, batch.data(), static_cast<std::int32_t>(batch.size()));
    std::vector<std::int32_t> row(kvalues.size() * n);
    const ringflow::FastWorker& fw = fast.workers[0];
    const std::vector<std::vector<std::int32_t>> searched = {{}, {5, 6, 7}, {90, 100}, {90, 100}, {90, 100}, {90, 100}};
    for (std::size_t i = 0; i < batch.size(); ++i) {
        ringflow::fastrow(fast, kvalues, batch[i], 0, row.data());
        EXPECT_EQ(fw.many.sources, searched[i]) << "after row " << batch[i];
        EXPECT_EQ(std::vector<int>(fw.rings.distance.begin(), fw.rings.distance.end()), oracle::distances(m, batch[i]))
            << "row " << batch[i];
    }
}

// The batch a worker takes: a share of the rows left, up to a word's width.
TEST(ManySourceRings, BatchSizeFollowsTheRowsLeft) {
    struct Case {
        std::int64_t remaining, workers;
        std::int32_t expected;
        const char* why;
    };
    const Case cases[] = {
        {0, 8, 1, "no rows left: still one, so that the claim loop moves on"},
        {15, 8, 1, "fewer rows than twice the workers"},
        {32, 8, 2, "twice the workers' count: two rows each"},
        {1000, 8, 62, "a half share of each worker"},
        {1000000, 15, ringflow::MANYSOURCES, "at most a word's width"},
        {100, 1, 50, "one worker"},
        {10, 0, 5, "no workers counted: as one"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ringflow::rowbatchsize(c.remaining, c.workers), c.expected) << c.why;
}

}  // namespace
