// The flow tree shared among processes and kept across jobs.
//
// Shared: processes (here threads standing in for the ranks of an MPI run,
// each with its own scratches and its own copy of the tree, meeting in an
// in-process all-gather) compute each a share of the cuts by rounds; each
// must end with the tree of one process alone, whatever the number of
// ranks, their threads and the round's window.
//
// Kept: a tree kept from one preparation to the next of the same network
// is read where it covers the clusters that the next one needs, and
// extended by those it lacks; the trees so pieced together are those of one
// preparation over all of them, and the rows are those of the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "measures/fastflow.h"
#include "measures/measures.h"
#include "support/oracle.h"
#include "support/rendezvous.h"
#include "support/randomgraphs.h"
#include "support/tables.h"

namespace {

using testranks::Rendezvous;

struct SharedTree {
    std::vector<std::vector<std::int32_t>> parent, weight;  // per rank
    std::int32_t gathers = 0;
};

SharedTree sharedtree(const ringflow::FastTables& fast, const ringflow::Graph& graph, int ranks, int threads,
                      std::int32_t allthreads) {
    Rendezvous rendezvous(ranks);
    SharedTree tree;
    tree.parent.resize(static_cast<std::size_t>(ranks));
    tree.weight.resize(static_cast<std::size_t>(ranks));
    std::vector<std::thread> processes;
    for (int r = 0; r < ranks; ++r)
        processes.emplace_back([&, r] {
            std::vector<ringflow::FlowScratch> scratch(static_cast<std::size_t>(threads));
            std::vector<ringflow::FlowScratch*> scratches;
            for (ringflow::FlowScratch& sc : scratch) {
                sc.resize(graph.numagents, graph.numarcs());
                scratches.push_back(&sc);
            }
            ringflow::TreeExchange exchange;
            exchange.rank = r;
            exchange.ranks = ranks;
            exchange.allthreads = allthreads;
            exchange.gatherall = [&rendezvous, r](const std::vector<std::int32_t>& mine) {
                return rendezvous.gather(r, mine);
            };
            ringflow::flowtree(fast, scratches, tree.parent[static_cast<std::size_t>(r)],
                               tree.weight[static_cast<std::size_t>(r)], &exchange);
        });
    for (std::thread& t : processes) t.join();
    tree.gathers = rendezvous.gathers;
    return tree;
}

oracle::Matrix starofcliques() {
    // Four cliques of six joined through agent 0 by one link each: flows
    // below the degrees, so that cuts are proven and move agents.
    const int n = 25;
    oracle::Matrix m(n, std::vector<int>(n, 0));
    for (int c = 0; c < 4; ++c) {
        const int first = 1 + 6 * c;
        for (int a = first; a < first + 6; ++a)
            for (int b = a + 1; b < first + 6; ++b) m[a][b] = m[b][a] = 1;
        m[0][first] = m[first][0] = 1;
    }
    return m;
}

TEST(SharedTree, SameTreeAsOneProcessWhateverTheSplit) {
    struct Network {
        std::string name;
        oracle::Matrix matrix;
    };
    const std::vector<Network> networks = {
        {"sparse, three clusters and isolated agents", randomgraphs::randomgraph(41, 300, 0.02, 3, 0.1, 5)},
        {"dense, two clusters", randomgraphs::randomgraph(42, 120, 0.3, 2, 0.2, 1)},
        {"near a tree", randomgraphs::randomgraph(44, 200, 0.006, 1, 0.0, 0)},
        {"cliques on a star", starofcliques()},
    };
    // The window of a round: 32 positions for each of `allthreads`, in
    // whole blocks of 8 for each rank.
    struct Split {
        int ranks, threads;
        std::int32_t allthreads;
        const char* why;
    };
    const Split splits[] = {
        {4, 1, 0, "the smallest window: one block a rank a round"},
        {2, 2, 4, ""},
        {3, 2, 2, "a window of 64 cut to whole rounds of the ranks' blocks, 48"},
        {4, 1, 1 << 16, "one round for everything: many cuts computed again"},
        {5, 3, 15, "more ranks than some clusters have blocks"},
    };
    for (const Network& network : networks) {
        testtables::Tables tables = testtables::tablesof(network.matrix);
        ringflow::FastTables fast;
        ringflow::preparefast(fast, tables.graph, tables.clusters, {1000}, 1);
        ringflow::FlowScratch one;
        one.resize(tables.graph.numagents, tables.graph.numarcs());
        std::vector<std::int32_t> parent, weight;
        ringflow::flowtree(fast, {&one}, parent, weight);
        for (const Split& split : splits) {
            SCOPED_TRACE(network.name + ", " + std::to_string(split.ranks) + " ranks x " +
                         std::to_string(split.threads) + " threads, " + std::to_string(split.allthreads) +
                         " for the window " + split.why);
            const SharedTree shared = sharedtree(fast, tables.graph, split.ranks, split.threads, split.allthreads);
            for (int r = 0; r < split.ranks; ++r) {
                EXPECT_EQ(shared.parent[static_cast<std::size_t>(r)], parent) << "rank " << r;
                EXPECT_EQ(shared.weight[static_cast<std::size_t>(r)], weight) << "rank " << r;
            }
            EXPECT_GE(shared.gathers, 1);
        }
    }
}

// A process that could not compute its share (memory short) still takes
// part in the round's gather, with a mark that every process then gives up
// on: the others are not left waiting, and all report the shortage alike.
TEST(SharedTree, AShareLostIsAShortageOnEveryProcess) {
    testtables::Tables tables = testtables::tablesof(randomgraphs::randomgraph(47, 100, 0.1, 1, 0.0, 0));
    ringflow::FastTables fast;
    ringflow::preparefast(fast, tables.graph, tables.clusters, {1000}, 1);
    ringflow::FlowScratch sc;
    sc.resize(tables.graph.numagents, tables.graph.numarcs());
    ringflow::TreeExchange exchange;
    exchange.rank = 0;
    exchange.ranks = 2;
    exchange.allthreads = 2;
    std::int32_t gathers = 0;
    // The other process's part: the mark alone.
    exchange.gatherall = [&gathers](const std::vector<std::int32_t>& mine) {
        ++gathers;
        std::vector<std::int32_t> all = mine;
        all.push_back(-1);
        return all;
    };
    std::vector<std::int32_t> parent, weight;
    EXPECT_THROW(ringflow::flowtree(fast, {&sc}, parent, weight, &exchange), std::bad_alloc);
    EXPECT_EQ(gathers, 1);
}

// No cluster needs a tree: no round, so no process waits on another.
TEST(SharedTree, NoClusterNoRound) {
    testtables::Tables tables = testtables::tablesof(randomgraphs::randomgraph(45, 80, 0.05, 2, 0.0, 0));
    ringflow::FastTables fast;
    ringflow::preparefast(fast, tables.graph, tables.clusters, {4}, 1);
    const SharedTree shared = sharedtree(fast, tables.graph, 3, 1, 3);
    EXPECT_EQ(shared.gathers, 0);
    EXPECT_EQ(shared.parent[0], std::vector<std::int32_t>(80, -1));
}

// Two clusters: a path of 300 agents, on which a short K list from its end
// needs no tree, and a dense random one (agents 300 on), which needs it
// from any of its sources. The kept tree's builds count the preparations
// that computed cuts.
oracle::Matrix pathanddense() {
    const oracle::Matrix dense = randomgraphs::randomgraph(46, 60, 0.3, 1, 0.0, 0);
    const int n = 300 + static_cast<int>(dense.size());
    oracle::Matrix m(n, std::vector<int>(n, 0));
    for (int a = 0; a + 1 < 300; ++a) m[a][a + 1] = m[a + 1][a] = 1;
    for (std::size_t a = 0; a < dense.size(); ++a)
        for (std::size_t b = 0; b < dense.size(); ++b) m[300 + a][300 + b] = dense[a][b];
    return m;
}

TEST(KeptTree, ReadWhereItCoversAndExtendedWhereNot) {
    testtables::Tables tables = testtables::tablesof(pathanddense());
    const std::int32_t n = tables.graph.numagents;
    const std::int32_t path = tables.clusters.clusterof[0], dense = tables.clusters.clusterof[300];
    struct Job {
        std::int32_t first, count;
        std::vector<std::int32_t> kvalues;
        std::int32_t builds;       // the kept tree's count after the job
        bool pathtree, densetree;  // the clusters it covers after the job
        const char* why;
    };
    const Job jobs[] = {
        {300, 60, {5, 10, 1000}, 1, false, true, "the dense cluster's tree is built"},
        {300, 1, {5, 10, 1000}, 1, false, true, "the same need again: read"},
        {310, 5, {1000, 20}, 1, false, true, "another K list that needs no more: read"},
        {0, 2, {5, 10}, 1, false, true, "no tree needed: the kept one serves"},
        {0, 360, {1000}, 2, true, true, "the path's tree is added"},
        {100, 10, {1000}, 2, true, true, "covered"},
    };
    ringflow::KeptTree kept;
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.why);
        ringflow::FastTables fast;
        ringflow::preparefast(fast, tables.graph, tables.clusters, job.kvalues, 2, false, job.first, job.count,
                              ringflow::TreePlan{nullptr, &kept});
        EXPECT_EQ(kept.builds, job.builds);
        EXPECT_EQ(kept.clusters[path] != 0, job.pathtree);
        EXPECT_EQ(kept.clusters[dense] != 0, job.densetree);
        EXPECT_EQ(fast.clustertree, kept.clusters);

        // The tree pieced together equals one built for its clusters at once.
        ringflow::FastTables whole;
        ringflow::preparefast(whole, tables.graph, tables.clusters, {1000}, 1, false, job.pathtree ? 0 : 300,
                              job.pathtree ? n : 60);
        EXPECT_EQ(fast.treestart, whole.treestart);
        EXPECT_EQ(fast.treenbr, whole.treenbr);
        EXPECT_EQ(fast.treeweight, whole.treeweight);

        // Every row of the range as the reference search gives it.
        std::vector<std::int32_t> expected(job.kvalues.size() * static_cast<std::size_t>(n)), actual(expected.size());
        for (std::int32_t q = job.first; q < job.first + job.count; q += std::max(1, job.count / 7)) {
            ringflow::referencerow(tables.graph, tables.agenttable[0], job.kvalues, q, expected.data());
            for (std::size_t r = 0; r < job.kvalues.size(); ++r) expected[r * static_cast<std::size_t>(n) + q] = 0;
            ringflow::fastrow(fast, job.kvalues, q, 1, actual.data());
            ASSERT_EQ(actual, expected) << "row " << q;
        }
    }
}

}  // namespace
