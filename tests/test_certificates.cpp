// Certificates for the fast engine's parts, on small tabled networks.
//
// An augmentation is checked by what it leaves, not only by its value: the
// flow is feasible (-1, 0 or 1 on each arc, the opposite arc the negative,
// nothing on a closed link) and conserved at every agent but the two ends,
// and when the last search failed, the side of the cut it proved is crossed
// by exactly `flow` open arcs, every one of them saturated. The value itself
// is held to a minimum cut found by trying every cut (oracle.h).
//
// The flow-equivalent tree is checked against the same minimum cuts: for
// every pair of agents of a cluster, the least weight on the tree path
// between them is their flow over the whole cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "measures/fastflow.h"
#include "measures/measures.h"
#include "measures/unitflow.h"
#include "support/graphs.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/tables.h"

namespace {

using oracle::Matrix;

using graphs::linked;

struct Network {
    std::string why;
    Matrix m;
};

// Small networks whose flows can be checked by hand, and a few random ones
// with several clusters and self-loops.
std::vector<Network> networks() {
    std::vector<Network> list = {
        {"a path: one link-disjoint path at most", linked(4, {{0, 1}, {1, 2}, {2, 3}})},
        {"a ring of six: two paths between any two agents", linked(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}})},
        {"two triangles joined at agent 2: a cut agent, yet two paths within each triangle",
         linked(5, {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {3, 4}, {2, 4}})},
        {"a square with both diagonals and a pendant agent",
         linked(5, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}, {3, 4}})},
        {"crossing links: a first path over 1-2 must be undone for the second",
         linked(4, {{0, 1}, {1, 2}, {2, 3}, {0, 2}, {1, 3}})},
        {"the Petersen graph: three paths between any two agents",
         linked(10, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {0, 5}, {1, 6}, {2, 7}, {3, 8}, {4, 9},
                     {5, 7}, {7, 9}, {9, 6}, {6, 8}, {8, 5}})},
    };
    // Two clusters with self-loops, and an agent linked only to itself.
    Matrix clusters = linked(9, {{0, 3}, {3, 6}, {6, 0}, {0, 8}, {8, 3}, {1, 4}, {4, 7}, {7, 1}, {1, 2}});
    clusters[3][3] = clusters[4][4] = clusters[5][5] = 1;
    list.push_back({"two clusters with self-loops and an agent linked only to itself", clusters});
    for (std::uint64_t seed = 1; seed <= 4; ++seed)
        list.push_back({"random (seed " + std::to_string(seed) + "): 12 agents, 2 groups, self-loops, an isolated agent",
                        randomgraphs::randomgraph(seed, 12, 0.45, 2, 0.3, 1)});
    return list;
}

// The engine's view of a network for one source: arcs without self-loops,
// each agent's arcs ordered by their threshold from the source, so that the
// arcs open at any K form a prefix of each agent's list. Links outside the
// source's cluster come last and are never open.
struct ArcGraph {
    std::vector<std::int64_t> start;
    std::vector<std::int32_t> head, reversearcs, threshold;
    std::int64_t reverse(std::int64_t e) const { return reversearcs[e]; }
    ringflow::FlowGraph flowgraph() const {
        return ringflow::FlowGraph{static_cast<std::int32_t>(start.size()) - 1, start.data(), head.data(),
                                   reversearcs.data()};
    }
};

ArcGraph arcsfrom(const Matrix& m, int source) {
    const int n = static_cast<int>(m.size());
    const std::vector<int> d = oracle::distances(m, source);
    ArcGraph g;
    g.start.push_back(0);
    std::map<std::pair<int, int>, std::int32_t> arcof;
    for (int a = 0; a < n; ++a) {
        std::vector<std::pair<int, int>> arcs;  // (threshold, head)
        for (int b = 0; b < n; ++b) {
            if (a == b || m[a][b] == 0) continue;
            const int t = oracle::threshold(d, a, b);
            arcs.emplace_back(t < 0 ? INT_MAX : t, b);
        }
        std::sort(arcs.begin(), arcs.end());
        for (const auto& [t, b] : arcs) {
            arcof[{a, b}] = static_cast<std::int32_t>(g.head.size());
            g.head.push_back(b);
            g.threshold.push_back(t);
        }
        g.start.push_back(static_cast<std::int64_t>(g.head.size()));
    }
    g.reversearcs.resize(g.head.size());
    for (int a = 0; a < n; ++a)
        for (std::int64_t e = g.start[a]; e < g.start[a + 1]; ++e) g.reversearcs[e] = arcof.at({g.head[e], a});
    return g;
}

// Per agent: the end of its arcs open at K.
std::vector<std::int64_t> openends(const ArcGraph& g, int k) {
    std::vector<std::int64_t> end(g.start.begin(), g.start.end() - 1);
    for (std::size_t a = 0; a < end.size(); ++a)
        while (end[a] < g.start[a + 1] && g.threshold[end[a]] <= k) ++end[a];
    return end;
}

// Whether agent x lies on the source's side of the cut that a failed search
// proved: the forward search's marks, or everything the backward search did
// not mark.
std::function<bool(int)> searchside(const ringflow::FlowScratch& sc, ringflow::SearchResult result) {
    return [&sc, result](int x) {
        return result == ringflow::SearchResult::forwardcut ? sc.marks[x].forwardmark == sc.stamp
                                                            : sc.marks[x].backwardmark != sc.stamp;
    };
}

// What is wrong with the flow of `sc` as a flow of `value` from s to t over
// the open arcs; empty when nothing is. Agents that `sources` accepts may
// send any amount instead of s alone (a flow from a set of agents).
std::string flowfault(const ArcGraph& g, const ringflow::FlowScratch& sc, const std::vector<std::int64_t>& openend,
                      int s, int t, int value, const std::function<bool(int)>& sources = {}) {
    const int n = static_cast<int>(openend.size());
    for (int a = 0; a < n; ++a) {
        int net = 0;
        for (std::int64_t e = g.start[a]; e < g.start[a + 1]; ++e) {
            const int f = sc.flow[e];
            const std::string arc = std::to_string(a) + "->" + std::to_string(g.head[e]);
            if (f < -1 || f > 1) return "flow " + std::to_string(f) + " on " + arc;
            if (sc.flow[g.reverse(e)] != -f) return "the opposite arc of " + arc + " does not carry the negative";
            if (e >= openend[a] && f != 0) return "flow on the closed arc " + arc;
            net += f;
        }
        if (sources && sources(a)) continue;
        const int wanted = a == s ? value : (a == t ? -value : 0);
        if (net != wanted) return "agent " + std::to_string(a) + " sends " + std::to_string(net);
    }
    return "";
}

// What is wrong with the cut proved by a failed search: it must separate s
// from t, and the open arcs leaving the source's side must be exactly
// `value`, every one saturated.
// `sourceside` says which agents the search left on the source's side.
std::string cutfault(const ArcGraph& g, const ringflow::FlowScratch& sc, const std::function<bool(int)>& sourceside,
                     const std::vector<std::int64_t>& openend, int s, int t, int value) {
    const int n = static_cast<int>(openend.size());
    if (!sourceside(s) || sourceside(t)) return "the cut does not separate s and t";
    int crossing = 0;
    for (int a = 0; a < n; ++a) {
        if (!sourceside(a)) continue;
        for (std::int64_t e = g.start[a]; e < openend[a]; ++e) {
            if (sourceside(g.head[e])) continue;
            ++crossing;
            if (sc.flow[e] != 1) return "the open arc " + std::to_string(a) + "->" + std::to_string(g.head[e]) +
                                        " leaves the source's side unsaturated";
        }
    }
    if (crossing != value) return std::to_string(crossing) + " open arcs cross the cut";
    return "";
}

// The K values at which the rings around a source open, ascending: the flow
// found at one is kept and augmented at the next, as the engine does.
std::vector<int> ringks(const ArcGraph& g) {
    std::vector<int> ks = {0};
    for (std::int32_t t : g.threshold)
        if (t != INT_MAX && t > ks.back()) ks.push_back(t);
    std::sort(ks.begin(), ks.end());
    ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
    return ks;
}

// One flow of the walk below: the network, the source's view of it, the
// scratch holding the flow kept so far, and the pair and K value at hand.
struct FlowCase {
    const Network& net;
    const ArcGraph& arcs;
    const ringflow::FlowGraph& g;
    ringflow::FlowScratch& sc;
    int s, t, k, variant;
    const std::vector<std::int64_t>& openend;
    std::string what;
};

// Every network of the table, every source s and, on a scratch of its own
// for each of `variants` (set up by `prepare(sc, variant)`), every partner t
// with the K values ascending: `check(c, flow)` augments the flow kept from
// the smaller K and returns its new value, as the engine keeps it.
template <class Prepare, class Check>
void everyflow(int variants, Prepare prepare, Check check) {
    for (const Network& net : networks()) {
        const int n = static_cast<int>(net.m.size());
        for (int s = 0; s < n; ++s) {
            const ArcGraph arcs = arcsfrom(net.m, s);
            const ringflow::FlowGraph g = arcs.flowgraph();
            for (int variant = 0; variant < variants; ++variant) {
                ringflow::FlowScratch sc;
                sc.resize(n, arcs.start[n]);
                prepare(sc, variant);
                ringflow::marksourcearcs(sc, g, arcs.start.data() + 1, s);
                for (int t = 0; t < n; ++t) {
                    if (t == s) continue;
                    std::int32_t flow = 0;
                    for (const int k : ringks(arcs)) {
                        const std::vector<std::int64_t> openend = openends(arcs, k);
                        FlowCase c{net, arcs, g, sc, s, t, k, variant, openend,
                                   net.why + ": " + std::to_string(s) + " to " + std::to_string(t) + " at K " +
                                       std::to_string(k) + ", variant " + std::to_string(variant)};
                        flow = check(c, flow);
                        if (::testing::Test::HasFailure()) return;  // the first faulty flow is enough
                    }
                    ringflow::clearflow(sc, g);
                }
                ringflow::clearsourcearcs(sc, g, s);
            }
        }
    }
}

// Variant 0 on a fresh scratch, variant 1 on one whose search stamps are
// about to wrap around, as they do in long jobs.
TEST(AugmentCertificate, FeasibleConservedAndCutByTheLastSearch) {
    int cuts[2] = {0, 0};  // forward, backward
    everyflow(
        2, [](ringflow::FlowScratch& sc, int variant) { sc.stamp = variant == 0 ? 0 : INT32_MAX - 2; },
        [&](FlowCase& c, std::int32_t flow) {
            // No bound short of the maximum, so the last search always fails
            // and proves a cut.
            ringflow::SearchResult result;
            flow = ringflow::augmentto(c.sc, c.g, c.openend.data(), c.s, c.t, flow, INT32_MAX, result);
            EXPECT_EQ(flow, oracle::mincutbrute(c.net.m, c.s, c.t, c.k)) << c.what;
            EXPECT_EQ(flowfault(c.arcs, c.sc, c.openend, c.s, c.t, flow), "") << c.what;
            if (result == ringflow::SearchResult::found) {
                ADD_FAILURE() << c.what << ": the last search found a path";
                return flow;
            }
            EXPECT_EQ(cutfault(c.arcs, c.sc, searchside(c.sc, result), c.openend, c.s, c.t, flow), "") << c.what;
            ++cuts[result == ringflow::SearchResult::forwardcut ? 0 : 1];
            return flow;
        });
    // The table is meant to reach both kinds of proof.
    EXPECT_GT(cuts[0], 0);
    EXPECT_GT(cuts[1], 0);
}

// With the bound of the engine (the open arcs of either end), augmenting
// stops at the bound; the flow is still feasible and conserved, and it
// reaches the bound exactly when the maximum does.
TEST(AugmentCertificate, StopsAtTheBoundWithAFeasibleFlow) {
    everyflow(1, [](ringflow::FlowScratch&, int) {}, [](FlowCase& c, std::int32_t flow) {
        const std::int32_t bound =
            std::min(c.openend[c.s] - c.arcs.start[c.s], c.openend[c.t] - c.arcs.start[c.t]);
        ringflow::SearchResult result;
        flow = ringflow::augmentto(c.sc, c.g, c.openend.data(), c.s, c.t, flow, bound, result);
        EXPECT_EQ(flow, std::min(bound, oracle::mincutbrute(c.net.m, c.s, c.t, c.k))) << c.what;
        EXPECT_EQ(flowfault(c.arcs, c.sc, c.openend, c.s, c.t, flow), "") << c.what;
        if (flow < bound) {
            EXPECT_EQ(cutfault(c.arcs, c.sc, searchside(c.sc, result), c.openend, c.s, c.t, flow), "") << c.what;
        }
        return flow;
    });
}

// Guided searches from a flow kept across the K values, under budgets (the
// variants) from one arc (only direct links are found) to plenty. Each
// leaves a feasible, conserved flow no larger than the maximum. When its
// last search fails, the flow is the maximum and the agents that search
// reached are the sink's side of a cut crossed by exactly `flow` saturated
// open arcs; when a search runs over the budget, the phases of augmentto
// take the flow on to the maximum.
TEST(AugmentCertificate, GuidedSearchesProveACutOrLeaveTheRestToThePhases) {
    constexpr std::int64_t budgets[] = {1, 3, 1000};
    int proofs = 0, stops = 0;
    everyflow(3, [](ringflow::FlowScratch&, int) {}, [&](FlowCase& c, std::int32_t flow) {
        const int maximum = oracle::mincutbrute(c.net.m, c.s, c.t, c.k);
        bool proven = false;
        // From t back to s: the searches toward the known agents with s
        // the only one.
        flow = ringflow::guidedsearches(c.sc, c.g, c.openend.data(), c.t, c.s, flow, INT32_MAX, budgets[c.variant],
                                        proven);
        EXPECT_EQ(flowfault(c.arcs, c.sc, c.openend, c.s, c.t, flow), "") << c.what;
        EXPECT_LE(flow, maximum) << c.what;
        if (proven) {
            ++proofs;
            EXPECT_EQ(flow, maximum) << c.what;
            const auto unreached = [&c](int x) { return c.sc.currentstamp[x] != c.sc.stamp; };
            EXPECT_EQ(cutfault(c.arcs, c.sc, unreached, c.openend, c.s, c.t, flow), "") << c.what;
        } else {
            ++stops;
            ringflow::SearchResult result;
            flow = ringflow::augmentto(c.sc, c.g, c.openend.data(), c.s, c.t, flow, INT32_MAX, result);
            EXPECT_EQ(flow, maximum) << c.what;
        }
        return flow;
    });
    EXPECT_GT(proofs, 0);
    EXPECT_GT(stops, 0);
}

// The known agents of a flow of b from s to t: s, and every agent but t
// whose flow from s reaches b. Whatever cut of fewer than b links separates
// s from t leaves all of them on s's side, so the flow from t to them
// settles the flow from s to t: when the walk and the guided searches (under
// the budgets of the variants) find b paths, the flow from s reaches b, and
// when their last search fails, the flow found is the flow from s to t and
// the agents it reached are t's side of a cut crossed by exactly that many
// saturated open arcs. Every flow found is feasible and conserved but at t
// and the known agents.
TEST(AugmentCertificate, FlowToTheKnownAgentsSettlesTheFlowFromTheSource) {
    constexpr std::int64_t budgets[] = {1, 3, 1000};
    std::map<std::pair<const Network*, std::vector<int>>, int> cuts;  // (network, {s, u, k}): its minimum cut
    auto mincut = [&cuts](const Network& net, int s, int u, int k) {
        const auto key = std::make_pair(&net, std::vector<int>{s, u, k});
        auto it = cuts.find(key);
        if (it == cuts.end()) it = cuts.emplace(key, oracle::mincutbrute(net.m, s, u, k)).first;
        return it->second;
    };
    int reached = 0, proofs = 0, stops = 0;
    everyflow(3, [](ringflow::FlowScratch&, int) {}, [&](FlowCase& c, std::int32_t) {
        const int n = static_cast<int>(c.net.m.size());
        const int maximum = mincut(c.net, c.s, c.t, c.k);
        for (int b = 1; b <= maximum + 1; ++b) {
            const std::function<bool(int)> known = [&](int u) {
                return u != c.t && (u == c.s || mincut(c.net, c.s, u, c.k) >= b);
            };
            ringflow::FlowScratch sc;
            sc.resize(n, c.arcs.start[n]);
            const std::int64_t budget = budgets[c.variant];
            std::int32_t flow = ringflow::disjointwalk(sc, c.g, c.openend.data(), c.t, known, 0, b, budget);
            bool proven = false;
            flow = ringflow::guidedsearches(sc, c.g, c.openend.data(), c.t, known, flow, b, budget, proven);
            const std::string what = c.what + ", b " + std::to_string(b);
            EXPECT_EQ(flowfault(c.arcs, sc, c.openend, c.s, c.t, flow, known), "") << what;
            if (flow >= b) {
                ++reached;
                EXPECT_GE(maximum, b) << what;
            } else if (proven) {
                ++proofs;
                EXPECT_EQ(flow, maximum) << what;
                const auto unreached = [&sc](int x) { return sc.currentstamp[x] != sc.stamp; };
                for (int u = 0; u < n; ++u) {
                    if (known(u)) {
                        EXPECT_TRUE(unreached(u)) << what << ": the search reached known agent " << u;
                    }
                }
                EXPECT_EQ(cutfault(c.arcs, sc, unreached, c.openend, c.s, c.t, flow), "") << what;
            } else {
                ++stops;
            }
        }
        return 0;
    });
    EXPECT_GT(reached, 0);
    EXPECT_GT(proofs, 0);
    EXPECT_GT(stops, 0);
}

// The least weight on the tree path between a and b (a != b, both in one
// tree), by walking both up to their common ancestor.
int pathweight(const std::vector<std::int32_t>& parent, const std::vector<std::int32_t>& weight, int a, int b) {
    std::vector<int> above;  // a and its ancestors
    for (int x = a; x >= 0; x = parent[x]) above.push_back(x);
    int least = INT_MAX, meet = b;
    while (std::find(above.begin(), above.end(), meet) == above.end()) {
        least = std::min(least, weight[meet]);
        meet = parent[meet];
    }
    for (int x = a; x != meet; x = parent[x]) least = std::min(least, weight[x]);
    return least;
}

TEST(FlowTreeCertificate, LeastPathWeightIsTheFlowOfEveryPair) {
    std::vector<Network> list = networks();
    // Larger ones, checked by the plain augmenting-path count instead of
    // every cut.
    for (std::uint64_t seed = 11; seed <= 14; ++seed)
        list.push_back({"random (seed " + std::to_string(seed) + "): 30 agents, 3 groups, self-loops, isolated agents",
                        randomgraphs::randomgraph(seed, 30, 0.25, 3, 0.3, 2)});
    for (const Network& net : list) {
        const int n = static_cast<int>(net.m.size());
        testtables::Tables tables = testtables::tablesof(net.m);
        ringflow::FastTables fast;
        ringflow::preparefast(fast, tables.graph, tables.clusters, {1000}, testtables::TESTCOPIES);
        ASSERT_TRUE(fast.enabled) << net.why;
        ringflow::FlowScratch sc;
        sc.resize(n, tables.graph.numarcs());
        std::vector<std::int32_t> parent, weight;
        ringflow::flowtree(fast, {&sc}, parent, weight);

        // One tree per cluster, rooted at its lowest agent.
        const oracle::Clusters clusters = oracle::clusters(net.m);
        ASSERT_EQ(parent.size(), static_cast<std::size_t>(n)) << net.why;
        for (int a = 0; a < n; ++a) {
            int root = a, steps = 0;
            while (parent[root] >= 0 && steps++ < n) {
                ASSERT_EQ(clusters.id[parent[root]], clusters.id[a]) << net.why << ": agent " << root;
                root = parent[root];
            }
            ASSERT_EQ(parent[root], -1) << net.why << ": a cycle through agent " << a;
            int lowest = 0;
            while (clusters.id[lowest] != clusters.id[a]) ++lowest;
            EXPECT_EQ(root, lowest) << net.why << ": agent " << a;
        }
        const bool small = n <= 12;
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) {
                if (a == b || clusters.id[a] != clusters.id[b]) continue;
                const int flow = small ? oracle::mincutbrute(net.m, a, b, INT_MAX)
                                       : oracle::maxflowsimple(net.m, a, b, INT_MAX);
                EXPECT_EQ(pathweight(parent, weight, a, b), flow) << net.why << ": " << a << " and " << b;
            }
    }
}

}  // namespace
