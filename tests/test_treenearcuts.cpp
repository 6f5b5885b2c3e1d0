// The flow tree where most cuts are proven by short paths to agents
// already in the tree: sparse networks of a few hundred agents, where the
// cut of an agent and its parent is mostly the smaller end's own links,
// with agents of degree 1 and chains of them, a hub, several clusters and
// two groups joined by a few links. The least weight on the tree's path
// between two agents must be their flow by the plain augmenting-path
// count, and the tree the same on one thread, on several, and shared by
// ranks.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "measures/fastflow.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/rendezvous.h"
#include "support/tables.h"

namespace {

using testranks::Rendezvous;

struct Shape {
    std::string what;
    int groupsize = 0, groups = 0;
    int degree = 0;       // random links per agent of a group, about
    int pendants = 0;     // agents of degree 1 hung on a group's agents
    int chains = 0;       // chains of three agents hung on a group's agents
    int hubdegree = 0;    // links of agent 0 of the first group to others of it
    int bridges = 0;      // links from the first group to the second
};

void link(oracle::Matrix& m, int a, int b) {
    if (a != b) m[a][b] = m[b][a] = 1;
}

oracle::Matrix network(const Shape& shape, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const int grouped = shape.groupsize * shape.groups;
    const int n = grouped + shape.pendants + 3 * shape.chains;
    oracle::Matrix m(n, std::vector<int>(n, 0));
    auto member = [&](int group) { return group * shape.groupsize + randomgraphs::between(rng, 0, shape.groupsize - 1); };
    for (int g = 0; g < shape.groups; ++g)
        for (int i = 0; i < shape.groupsize * shape.degree / 2; ++i) link(m, member(g), member(g));
    // A ring through each group keeps it one cluster.
    for (int g = 0; g < shape.groups; ++g)
        for (int i = 0; i < shape.groupsize; ++i)
            link(m, g * shape.groupsize + i, g * shape.groupsize + (i + 1) % shape.groupsize);
    for (int i = 0; i < shape.hubdegree; ++i) link(m, 0, member(0));
    for (int i = 0; i < shape.bridges; ++i) link(m, member(0), member(1));
    int next = grouped;
    for (int i = 0; i < shape.pendants; ++i) link(m, next++, member(randomgraphs::between(rng, 0, shape.groups - 1)));
    for (int i = 0; i < shape.chains; ++i) {
        link(m, next, member(randomgraphs::between(rng, 0, shape.groups - 1)));
        link(m, next, next + 1);
        link(m, next + 1, next + 2);
        next += 3;
    }
    return m;
}

int pathweight(const std::vector<std::int32_t>& parent, const std::vector<std::int32_t>& weight, int a, int b) {
    std::vector<char> above(parent.size(), 0);
    for (int x = a; x >= 0; x = parent[x]) above[x] = 1;
    int least = INT_MAX, meet = b;
    for (; above[meet] == 0; meet = parent[meet]) least = std::min(least, weight[meet]);
    for (int x = a; x != meet; x = parent[x]) least = std::min(least, weight[x]);
    return least;
}

struct Tree {
    std::vector<std::int32_t> parent, weight;
};

// The tree on `threads` threads of each of `ranks` processes; with one
// rank, without an exchange. Every rank's tree must be the same.
Tree buildtree(const ringflow::FastTables& fast, const ringflow::Graph& graph, int ranks, int threads) {
    std::vector<Tree> trees(static_cast<std::size_t>(ranks));
    Rendezvous rendezvous(ranks);
    auto run = [&](int r) {
        std::vector<ringflow::FlowScratch> scratch(static_cast<std::size_t>(threads));
        std::vector<ringflow::FlowScratch*> scratches;
        for (ringflow::FlowScratch& sc : scratch) {
            sc.resize(graph.numagents, graph.numarcs());
            scratches.push_back(&sc);
        }
        Tree& tree = trees[static_cast<std::size_t>(r)];
        if (ranks == 1) {
            ringflow::flowtree(fast, scratches, tree.parent, tree.weight);
            return;
        }
        ringflow::TreeExchange exchange;
        exchange.rank = r;
        exchange.ranks = ranks;
        exchange.allthreads = ranks * threads;
        exchange.gatherall = [&rendezvous, r](const std::vector<std::int32_t>& mine) {
            return rendezvous.gather(r, mine);
        };
        ringflow::flowtree(fast, scratches, tree.parent, tree.weight, &exchange);
    };
    std::vector<std::thread> processes;
    for (int r = 1; r < ranks; ++r) processes.emplace_back(run, r);
    run(0);
    for (std::thread& t : processes) t.join();
    for (int r = 1; r < ranks; ++r) {
        EXPECT_EQ(trees[static_cast<std::size_t>(r)].parent, trees[0].parent) << "rank " << r;
        EXPECT_EQ(trees[static_cast<std::size_t>(r)].weight, trees[0].weight) << "rank " << r;
    }
    return trees[0];
}

TEST(FlowTreeNearCuts, LeastPathWeightIsTheFlowAndTheTreeIsOneOnAnyThreads) {
    const std::vector<Shape> shapes = {
        {"one sparse group of degree about 6", 200, 1, 6, 0, 0, 0, 0},
        {"sparse group with degree-1 agents and chains", 150, 1, 5, 40, 10, 0, 0},
        {"sparse group with a hub of 40 links", 180, 1, 4, 10, 0, 40, 0},
        {"three clusters of degree about 5", 70, 3, 5, 15, 5, 0, 0},
        {"two groups joined by three links", 90, 2, 6, 10, 0, 0, 3},
        {"ring-like groups of degree about 3", 100, 2, 1, 20, 4, 0, 1},
    };
    for (const Shape& shape : shapes)
        for (std::uint64_t seed = 1; seed <= 2; ++seed) {
            const std::string what = shape.what + " (seed " + std::to_string(seed) + ")";
            const oracle::Matrix m = network(shape, seed);
            const int n = static_cast<int>(m.size());
            testtables::Tables tables = testtables::tablesof(m);
            ringflow::FastTables fast;
            ringflow::preparefast(fast, tables.graph, tables.clusters, {1000}, testtables::TESTCOPIES);
            ASSERT_TRUE(fast.enabled) << what;
            const Tree one = buildtree(fast, tables.graph, 1, 1);
            for (const auto& [ranks, threads] : std::vector<std::pair<int, int>>{{1, 4}, {3, 2}}) {
                const Tree other = buildtree(fast, tables.graph, ranks, threads);
                EXPECT_EQ(other.parent, one.parent) << what << ": " << ranks << " x " << threads;
                EXPECT_EQ(other.weight, one.weight) << what << ": " << ranks << " x " << threads;
            }
            const oracle::Clusters clusters = oracle::clusters(m);
            std::mt19937_64 rng(seed + 100);
            for (int pair = 0; pair < 400; ++pair) {
                const int a = randomgraphs::between(rng, 0, n - 1), b = randomgraphs::between(rng, 0, n - 1);
                if (a == b || clusters.id[a] != clusters.id[b]) continue;
                EXPECT_EQ(pathweight(one.parent, one.weight, a, b), oracle::maxflowsimple(m, a, b, INT_MAX))
                    << what << ": " << a << " and " << b;
            }
        }
}

}  // namespace
