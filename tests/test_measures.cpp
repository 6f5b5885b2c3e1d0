// Hop distances, thresholds and open links; clusters; the pairwise maximum
// flow of the reference search, held against hand-checked networks and the
// independent computations of support/oracle.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "measures/measures.h"
#include "network/network.h"
#include "support/graphs.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/tables.h"

namespace {

using ringflow::ReferenceWorker;
using ringflow::AgentRecord;
using testtables::Tables;
using testtables::TESTCOPIES;
using testtables::tablesof;
using Ints = std::vector<std::int32_t>;

// The largest and smallest K that fit the type, to test comparisons with thresholds at the ends of
// the range.
constexpr std::int32_t INTMAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t INTMIN = std::numeric_limits<std::int32_t>::min();

using graphs::linked;

// Global index of a's arc toward b, or -1.
std::int64_t slotof(const ringflow::Graph& graph, std::int32_t a, std::int32_t b) {
    // Each link has two arcs, one in the range of either agent, so the slot from a to b differs
    // from the one from b to a. On the path 0-1-2-3 the arcs are 0:[1] 1:[0,2] 2:[1,3] 3:[2]; the
    // arc from 1 to 2 is slot 2 and the one back is slot 3.
    for (std::int64_t e = graph.start[a]; e < graph.start[a + 1]; ++e)
        if (graph.head[e] == b) return e;
    // Callers must rule out -1 before they use the result as an index.
    return -1;
}

// Gathers one field of every agent record of copy w in agent order, so that a whole state can be
// compared with a written-out list.
Ints distancesof(const Tables& t, int w) {
    Ints d;
    for (const AgentRecord& rec : t.agenttable[w].agents) d.push_back(rec.distance);
    return d;
}

Ints activeof(const Tables& t, int w) {
    Ints act;
    for (const AgentRecord& rec : t.agenttable[w].agents) act.push_back(rec.active);
    return act;
}

// The first difference between two states of a copy, or "" when none.
// Parent slots are scratch of the flow search and are compared only when
// asked for.
std::string copydiff(const ReferenceWorker& before, const ReferenceWorker& after, bool withparents) {
    // Returns at the first difference, looking at the agent records, then the capacities, then the
    // thresholds. The visited marks are compared too, so a flow search has to leave them as it
    // found them.
    std::ostringstream out;
    if (before.agents.size() != after.agents.size()) return "agent count differs";
    for (std::size_t a = 0; a < before.agents.size(); ++a) {
        const AgentRecord &x = before.agents[a], &y = after.agents[a];
        const std::tuple fx{x.distance, x.active, x.visited};
        const std::tuple fy{y.distance, y.active, y.visited};
        if (fx != fy || (withparents && x.parentslot != y.parentslot)) {
            out << "record of agent " << a << " changed (distance " << x.distance << "->" << y.distance << ", active "
                << x.active << "->" << y.active << ", visited " << x.visited << "->" << y.visited << ", parentslot "
                << x.parentslot << "->" << y.parentslot << ")";
            return out.str();
        }
    }
    // Runs over the slots of before, so both states must come from the same graph; only the number
    // of agents has been compared by now.
    for (std::size_t s = 0; s < before.capacities.size(); ++s)
        if (before.capacities[s] != after.capacities[s]) {
            out << "capacity of slot " << s << " " << before.capacities[s] << "->" << after.capacities[s];
            return out.str();
        }
    if (before.thresholds != after.thresholds) return "thresholds changed";
    return "";
}

}  // namespace

// ---- hop distances and thresholds ----

TEST(HopDistances, ThresholdTable) {
    // A link and the K from which it is expected to be open, the same for both of its arcs.
    struct Link {
        int a, b, threshold;
    };
    struct Case {
        oracle::Matrix m;
        int source;
        Ints distances;
        std::vector<Link> links;
        const char* why;
    };
    oracle::Matrix loops = linked(4, {{0, 1}, {1, 2}});
    loops[0][0] = loops[2][2] = loops[3][3] = 1;
    // A threshold is 5 times the sum of the two end distances: in the triangle 1-2 has 5 * (1 + 1)
    // = 10, and in the last network 4-5 has 5 * (3 + 3) = 30. Agents the source cannot reach have
    // the distance -1, and the links between them have the threshold -1 itself, not a value worked
    // out from the formula.
    const Case cases[] = {
        {linked(4, {{0, 1}, {1, 2}, {2, 3}}), 0, {0, 1, 2, 3}, {{0, 1, 5}, {1, 2, 15}, {2, 3, 25}}, "path from its end"},
        {linked(4, {{0, 1}, {1, 2}, {2, 3}}), 2, {2, 1, 0, 1}, {{0, 1, 15}, {1, 2, 5}, {2, 3, 5}}, "path from inside"},
        {linked(3, {{0, 1}, {0, 2}, {1, 2}}), 0, {0, 1, 1}, {{0, 1, 5}, {0, 2, 5}, {1, 2, 10}}, "triangle"},
        {linked(4, {{1, 2}, {2, 3}}), 0, {0, -1, -1, -1}, {{1, 2, -1}, {2, 3, -1}}, "source without links"},
        {loops, 0, {0, 1, 2, -1}, {{0, 1, 5}, {1, 2, 15}},
         "self-loops dropped: no arc of their own, no distance changed"},
        {linked(6, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}, {4, 5}, {5, 3}}), 0, {0, 1, 1, 2, 3, 3},
         {{0, 1, 5}, {0, 2, 5}, {1, 3, 15}, {2, 3, 15}, {3, 4, 25}, {4, 5, 30}, {3, 5, 25}}, "rings of links"},
    };
    for (const Case& c : cases) {
        Tables t = tablesof(c.m);
        const int n = static_cast<int>(c.m.size());
        // A search from another source first: every value must be rewritten.
        ringflow::hopdistances(t.graph, t.agenttable[11], n - 1 - c.source);
        ringflow::hopdistances(t.graph, t.agenttable[11], c.source);
        EXPECT_EQ(distancesof(t, 11), c.distances) << c.why;
        for (const Link& l : c.links) {
            const std::int64_t ab = slotof(t.graph, l.a, l.b), ba = slotof(t.graph, l.b, l.a);
            // Asserted before ab is used as an index. The links run both ways, so ba exists when
            // ab does.
            ASSERT_GE(ab, 0);
            EXPECT_EQ(t.agenttable[11].thresholds[ab], l.threshold) << c.why << ": " << l.a << "-" << l.b;
            EXPECT_EQ(t.agenttable[11].thresholds[ba], l.threshold) << c.why << ": " << l.b << "-" << l.a;
        }
        // Every link counts twice because of its two arcs. In the case with self-loops two links
        // give four arcs, so an arc kept for a loop would raise the count and show up.
        std::int64_t slots = 0;
        for (const Link& l : c.links) slots += (l.a == l.b) ? 1 : 2;
        EXPECT_EQ(t.graph.numarcs(), slots) << c.why << ": every link listed";
        // Copy 0 is left as built.
        EXPECT_EQ(distancesof(t, 0), Ints(n, -1)) << c.why;
    }
}

TEST(SetCapacities, OpenLinksAndActiveByK) {
    // 0 with a self-loop (dropped by the graph), 0-1 (5), 1-2 (15), a
    // second cluster 3-4 (-1) and 5 without links; source 0.
    oracle::Matrix m = linked(6, {{0, 1}, {1, 2}, {3, 4}});
    // The loop must not open anything: at K 0 agent 0 stays inactive although this entry links it
    // to itself.
    m[0][0] = 1;
    Tables t = tablesof(m);
    const int w = 5;
    ringflow::hopdistances(t.graph, t.agenttable[w], 0);
    // active holds 1 for an agent with at least one open link and 0 for the others. At K 5 only
    // 0-1 of the source's cluster is open, so 0 and 1 are active and 2 is not; 3 and 4 are active
    // from K -1 on, although the source cannot reach them.
    struct Case {
        std::int32_t k;
        Ints active;
        const char* why;
    };
    // Not in order: every call must rewrite every value.
    const Case cases[] = {
        {15, {1, 1, 1, 1, 1, 0}, "every link of the cluster"},
        {-2, {0, 0, 0, 0, 0, 0}, "nothing below -1"},
        {0, {0, 0, 0, 1, 1, 0}, "the source's self-loop is no link: nothing opens at 0"},
        {5, {1, 1, 0, 1, 1, 0}, "a threshold equal to K is open"},
        {-1, {0, 0, 0, 1, 1, 0}, "only the links outside the cluster"},
        {4, {0, 0, 0, 1, 1, 0}, "below 5 no link between two agents of the cluster"},
        {INTMAX, {1, 1, 1, 1, 1, 0}, "largest K"},
        {1, {0, 0, 0, 1, 1, 0}, ""},
        {14, {1, 1, 0, 1, 1, 0}, "one below the second ring"},
        {INTMIN, {0, 0, 0, 0, 0, 0}, "smallest K"},
        {2, {0, 0, 0, 1, 1, 0}, ""},
        {-3, {0, 0, 0, 0, 0, 0}, ""},
        {3, {0, 0, 0, 1, 1, 0}, ""},
    };
    // A reference, so that it shows the capacities after each of the calls below.
    const ReferenceWorker& copy = t.agenttable[w];
    for (const Case& c : cases) {
        ringflow::setcapacities(t.graph, t.agenttable[w], c.k);
        EXPECT_EQ(activeof(t, w), c.active) << "K " << c.k << ": " << c.why;
        // The rule for each slot: the capacity is 1 when the threshold is at most K, else 0.
        // Unreachable links have the threshold -1 and so open before any link of the source's
        // cluster.
        for (std::size_t s = 0; s < copy.capacities.size(); ++s)
            EXPECT_EQ(copy.capacities[s], copy.thresholds[s] <= c.k ? 1 : 0) << "K " << c.k << ", slot " << s;
    }
    EXPECT_EQ(activeof(t, 0), Ints(6, 0)) << "other copies untouched";
    // Copy 11 has not been worked on in this test, so its capacities must still be the zeros it
    // was built with.
    EXPECT_EQ(t.agenttable[11].capacities, Ints(t.agenttable[11].capacities.size(), 0));
}

TEST(SetCapacities, PathAtK15OpensTwoLinks) {
    Tables t = tablesof(linked(4, {{0, 1}, {1, 2}, {2, 3}}));
    ringflow::hopdistances(t.graph, t.agenttable[5], 0);
    // The thresholds are 5, 15 and 25, so K 15 opens 0-1 and 1-2 with both their arcs, the first
    // four slots. Agent 3 hangs on the link with 25 and stays inactive.
    ringflow::setcapacities(t.graph, t.agenttable[5], 15);
    // Slots: 0:[1] 1:[0,2] 2:[1,3] 3:[2].
    EXPECT_EQ(t.agenttable[5].capacities, (Ints{1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(activeof(t, 5), (Ints{1, 1, 1, 0}));
}

// ---- clusters ----

TEST(Clusters, HandCheckedNetworks) {
    // sizes is listed per agent, not per cluster: each agent carries the size of the cluster it
    // belongs to. With the links 0-2 and 3-4 the ids are 0, 1, 0, 2, 2 and the sizes 2, 1, 2, 2,
    // 2.
    struct Case {
        oracle::Matrix m;
        std::int32_t count;
        Ints ids, sizes;
        const char* why;
    };
    oracle::Matrix loopsonly(3, std::vector<int>(3, 0));
    for (int i = 0; i < 3; ++i) loopsonly[i][i] = 1;
    // Clusters are numbered in the order of their lowest agents, whatever the order of the links:
    // for 3-0 and 2-1 agent 0 opens cluster 0, which takes in 3, and agent 1 opens cluster 1,
    // which takes in 2.
    const Case cases[] = {
        {linked(5, {{0, 2}, {3, 4}}), 3, {0, 1, 0, 2, 2}, {2, 1, 2, 2, 2}, "two links among five agents"},
        {linked(4, {}), 4, {0, 1, 2, 3}, {1, 1, 1, 1}, "no links: one cluster per agent"},
        {loopsonly, 3, {0, 1, 2}, {1, 1, 1}, "self-loops join nobody"},
        {linked(4, {{3, 0}, {2, 1}}), 2, {0, 1, 1, 0}, {2, 2, 2, 2}, "numbered by their lowest agent"},
        {linked(5, {{0, 4}, {4, 1}, {1, 3}, {3, 2}}), 1, {0, 0, 0, 0, 0}, {5, 5, 5, 5, 5}, "one cluster"},
    };
    for (const Case& c : cases) {
        const ringflow::Clusters clusters = ringflow::findclusters(testtables::graphof(c.m));
        EXPECT_EQ(clusters.count, c.count) << c.why;
        EXPECT_EQ(clusters.clusterof, c.ids) << c.why;
        EXPECT_EQ(clusters.clustersize, c.sizes) << c.why;
    }
}

namespace {

// The ids are compared as they are, so the oracle has to number clusters in the same order. Its
// sizes are per cluster and are looked up through the agent's id. A failed ASSERT leaves this
// helper only, and the caller goes on with its next network.
void expectclusters(const oracle::Matrix& m, const std::string& what) {
    const oracle::Clusters want = oracle::clusters(m);
    const ringflow::Clusters clusters = ringflow::findclusters(testtables::graphof(m));
    ASSERT_EQ(clusters.count, want.count) << what;
    for (std::size_t a = 0; a < m.size(); ++a) {
        ASSERT_EQ(clusters.clusterof[a], want.id[a]) << what << ", agent " << a;
        ASSERT_EQ(clusters.clustersize[a], want.size[want.id[a]]) << what << ", agent " << a;
    }
}

}  // namespace

TEST(Clusters, AgainstOracle) {
    for (const char* name : {"karate.csv", "lesmis.csv", "hartford.csv"}) {
        const oracle::Matrix m = oracle::loadtestmatrix(name);
        // Without this a matrix that came back empty would leave expectclusters with no agents to
        // compare.
        ASSERT_GT(m.size(), 30u) << name;
        expectclusters(m, name);
    }
    // Each network has 30 agents and is asked for with several clusters and some agents without
    // links, so that the numbering has gaps to cross.
    for (std::uint64_t seed = 1; seed <= 40; ++seed)
        expectclusters(randomgraphs::randomgraph(seed, 30, 0.08, 4, 0.2, 3), "seed " + std::to_string(seed));
}

// ---- maximum flow ----

TEST(MaxFlow, HandCheckedFlowsByK) {
    // Expected flows for one source and sink, as pairs of K and flow.
    struct Case {
        oracle::Matrix m;
        int source, sink;
        std::vector<std::pair<std::int32_t, std::int32_t>> flows;  // K, flow
        const char* why;
    };
    // s=0 linked to a, b, c = 1, 2, 3, each linked to t = 4.
    const oracle::Matrix star = linked(5, {{0, 1}, {0, 2}, {0, 3}, {1, 4}, {2, 4}, {3, 4}});
    oracle::Matrix withloops = linked(2, {{0, 1}});
    withloops[0][0] = withloops[1][1] = 1;
    // In the star the links of s open at 5 and those of t at 5 * (1 + 2) = 15, so the three paths
    // to t appear together at 15. Toward agent 1 the direct link gives 1 from K 5 on. From 15 on
    // there are ways around through 2 or 3 as well, but both end on the one link 4-1, so the flow
    // is 2 and not 3.
    const Case cases[] = {
        {star, 0, 4, {{-3, 0}, {-1, 0}, {0, 0}, {4, 0}, {5, 0}, {10, 0}, {14, 0}, {15, 3}, {16, 3}, {1000, 3}},
         "star: the sink opens at 15"},
        {star, 0, 1, {{4, 0}, {5, 1}, {14, 1}, {15, 2}, {1000, 2}}, "star: a neighbour, then around through t"},
        {star, 4, 0, {{14, 0}, {15, 3}}, "star seen from t"},
        {linked(2, {{0, 1}}), 0, 1, {{-1, 0}, {0, 0}, {4, 0}, {5, 1}, {1000, 1}}, "one direct link"},
        {withloops, 0, 1, {{0, 0}, {4, 0}, {5, 1}, {INTMAX, 1}}, "self-loops carry no flow"},
    };
    for (const Case& c : cases) {
        Tables t = tablesof(c.m);
        // The thresholds depend on the source alone, so one distance search serves every K;
        // setcapacities then compares these thresholds with K and has to come after it.
        ringflow::hopdistances(t.graph, t.agenttable[11], c.source);
        for (const auto& [k, flow] : c.flows) {
            ringflow::setcapacities(t.graph, t.agenttable[11], k);
            EXPECT_EQ(ringflow::maxflow(t.graph, t.agenttable[11], c.source, c.sink), flow) << c.why << ", K " << k;
            // Puts the hand-written value itself to the test against an exhaustive cut, so a wrong
            // entry in the table can be told from a wrong search.
            EXPECT_EQ(oracle::mincutbrute(c.m, c.source, c.sink, k), flow) << "hand value, " << c.why << ", K " << k;
        }
    }
}

namespace {

// s, a, c, b, d, t = 0 .. 5: the second augmenting path runs back over a-b.
oracle::Matrix runbacknetwork() {
    // The first shortest path is s-a-b-t. It uses up b-t, so the second has to go s-c-b, then back
    // over a-b and on through a-d-t: three links and five links. The links of t join distances 2
    // and 3 and open at 25, so from that K on all seven links are open.
    return linked(6, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 5}, {1, 4}, {4, 5}});
}

}  // namespace

// Each link of a path logs two entries, one for either arc, so the two paths log 2 * (3 + 5) = 16
// entries while the graph has 14 slots. A log sized by the number of slots would be too short.
TEST(MaxFlow, PathRunningBackLogsMoreThanTheSlots) {
    const oracle::Matrix m = runbacknetwork();
    Tables t = tablesof(m);
    ASSERT_EQ(t.graph.numarcs(), 14);
    const int w = 5;
    ringflow::hopdistances(t.graph, t.agenttable[w], 0);
    const Tables untouched = t;
    for (const std::int32_t k : {25, 1000}) {
        ringflow::setcapacities(t.graph, t.agenttable[w], k);
        // Taken after setcapacities, because this is the state that maxflow has to hand back.
        const ReferenceWorker entry = t.agenttable[w];
        // The second round must find the same paths and leave a log of the same length: the
        // capacities are back as they were, and the log starts anew and does not grow from call to
        // call.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(ringflow::maxflow(t.graph, t.agenttable[w], 0, 5), 2) << "K " << k;
            const ReferenceWorker& sc = t.agenttable[w];
            // s-a-b-t, then s-c-b-a-d-t; each path logged from the sink back.
            EXPECT_EQ(sc.logagents, (Ints{5, 3, 3, 1, 1, 0, 5, 4, 4, 1, 1, 3, 3, 2, 2, 0})) << "K " << k;
            // These are positions within the agent's own arcs, not global slots. The pair (5, 0)
            // is t's arc to b, and (3, 2) is b's arc to t, as b lists a, c, t.
            EXPECT_EQ(sc.logslots, (Ints{0, 2, 0, 1, 0, 0, 1, 1, 0, 2, 1, 0, 1, 1, 0, 1})) << "K " << k;
            EXPECT_EQ(t.agenttable[w].capacities, Ints(14, 1)) << "every capacity restored";
            // Parent slots are left out, since the search may leave its own values in them.
            EXPECT_EQ(copydiff(entry, t.agenttable[w], false), "");
        }
    }
    for (int other : {0, 4, 11})
        EXPECT_EQ(copydiff(untouched.agenttable[other], t.agenttable[other], true), "") << "copy " << other;
}

TEST(MaxFlow, InactiveSinkTouchesNothing) {
    // The run-back network at K = 24 (t's links open at 25), an agent
    // without links (6), and K below 5 for an agent of the cluster.
    oracle::Matrix m = runbacknetwork();
    // The rows are widened first and the new row added afterwards, so that the matrix stays
    // square; agent 6 gets nothing but zeros.
    for (auto& row : m) row.push_back(0);
    m.push_back(std::vector<int>(7, 0));
    struct Case {
        std::int32_t k;
        int sink;
        const char* why;
    };
    const Case cases[] = {
        {24, 5, "sink's links not yet open"},
        {1000, 6, "sink without links"},
        {4, 1, "K below 5"},
        {-2, 3, "K below -1"},
    };
    for (const Case& c : cases) {
        Tables t = tablesof(m);
        const int w = 11;
        ringflow::hopdistances(t.graph, t.agenttable[w], 0);
        ringflow::setcapacities(t.graph, t.agenttable[w], c.k);
        // The case depends on this: the sink has no open link at this K, so a flow of 0 is known
        // before any search.
        ASSERT_EQ(t.agenttable[w].agents[c.sink].active, 0) << c.why;
        // Left-overs of an earlier call stand in every array.
        ReferenceWorker& sc = t.agenttable[w];
        sc.logagents = {3, 1};
        sc.logslots = {0, 2};
        // Refills the arrays at their present length with a value that a search starting on them
        // would overwrite.
        for (auto* v : {&sc.flowvisited, &sc.flowfrontier, &sc.flownext}) v->assign(v->size(), 4);
        for (std::size_t a = 0; a < m.size(); ++a) t.agenttable[w].agents[a].parentslot = 7;
        // Taken after the left-overs are in place, so that even clearing an array or a log counts
        // as a change.
        const Tables before = t;
        EXPECT_EQ(ringflow::maxflow(t.graph, t.agenttable[w], 0, c.sink), 0) << c.why;
        // Here the parent slots are compared as well, because no search may have run at all.
        EXPECT_EQ(copydiff(before.agenttable[w], t.agenttable[w], true), "") << c.why;
        const ReferenceWorker& old = before.agenttable[w];
        EXPECT_EQ(sc.logagents, old.logagents) << c.why;
        EXPECT_EQ(sc.logslots, old.logslots) << c.why;
        EXPECT_EQ(sc.flowvisited, old.flowvisited) << c.why;
        EXPECT_EQ(sc.flowfrontier, old.flowfrontier) << c.why;
        EXPECT_EQ(sc.flownext, old.flownext) << c.why;
    }
}

TEST(MaxFlow, UnreachableActiveSinks) {
    // Triangle 0-1-2 with source 0; cluster 3-4 (threshold -1, open from
    // K = -1).
    oracle::Matrix m = linked(5, {{0, 1}, {0, 2}, {1, 2}, {3, 4}});
    Tables t = tablesof(m);
    const int w = 5;
    ringflow::hopdistances(t.graph, t.agenttable[w], 0);
    // From K -1 on the link 3-4 is open, so both sinks are active and the quick answer for
    // inactive sinks does not apply. The search has to run out of agents, return 0 and take back
    // its marks.
    for (const std::int32_t k : {-1, 0, 5, 10, 1000}) {
        ringflow::setcapacities(t.graph, t.agenttable[w], k);
        const ReferenceWorker entry = t.agenttable[w];
        for (const int sink : {3, 4}) {
            ASSERT_EQ(t.agenttable[w].agents[sink].active, 1) << "K " << k << ", sink " << sink;
            EXPECT_EQ(ringflow::maxflow(t.graph, t.agenttable[w], 0, sink), 0) << "K " << k << ", sink " << sink;
            EXPECT_EQ(copydiff(entry, t.agenttable[w], false), "") << "K " << k << ", sink " << sink;
        }
    }
}

// Several hundred small random networks: every source, sink and K against
// the exhaustive minimum cut, with the sinks in three orders, and the copy
// checked after every call.
TEST(MaxFlow, RandomSmallNetworksAgainstMinimumCut) {
    // The list holds values on both sides of the thresholds 5, 10 and 15, values below and at -1,
    // and one far above what these networks reach.
    const std::int32_t ks[] = {-3, -1, 0, 3, 4, 5, 9, 10, 14, 15, 20, 25, 30, 1000};
    const int copies[] = {0, 5, 11};
    int calls = 0, positiveflows = 0, multipathflows = 0;
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
        std::mt19937_64 rng(seed * 1000003);
        // At most ten agents, because the minimum cut is found by trying the possible cuts, and
        // their number doubles with each further agent.
        const int n = randomgraphs::between(rng, 1, 10);
        const double density = 0.15 + 0.8 * randomgraphs::unit(rng);
        const int clusters = randomgraphs::between(rng, 1, 3);
        const int isolated = randomgraphs::between(rng, 0, 2);
        const oracle::Matrix m = randomgraphs::randomgraph(seed, n, density, clusters, 0.3, isolated);
        Tables t = tablesof(m);
        ASSERT_EQ(t.clusters.count, oracle::clusters(m).count) << "seed " << seed;
        const int w = copies[seed % 3];
        // The modulus keeps the index inside the table when w is the last copy.
        const int bystander = (w + 1) % TESTCOPIES;
        // Gives the bystander distances and capacities of its own, so that a write that strays
        // into it has something to spoil.
        ringflow::hopdistances(t.graph, t.agenttable[bystander], n - 1);
        ringflow::setcapacities(t.graph, t.agenttable[bystander], 15);
        const ReferenceWorker bystanderstate = t.agenttable[bystander];
        for (int q = 0; q < n; ++q) {
            ringflow::hopdistances(t.graph, t.agenttable[w], q);
            const std::vector<int> d = oracle::distances(m, q);
            ASSERT_EQ(distancesof(t, w), Ints(d.begin(), d.end())) << "seed " << seed << ", source " << q;
            for (const std::int32_t k : ks) {
                ringflow::setcapacities(t.graph, t.agenttable[w], k);
                const ReferenceWorker entry = t.agenttable[w];
                std::vector<int> want(n);
                // The entry for l = q is filled but not compared, since the sink lists below leave
                // the source out.
                for (int l = 0; l < n; ++l) want[l] = oracle::mincutbrute(m, q, l, k);
                std::vector<int> forward, backward, shuffled;
                for (int l = 0; l < n; ++l)
                    if (l != q) forward.push_back(l);
                backward.assign(forward.rbegin(), forward.rend());
                shuffled = forward;
                randomgraphs::shuffle(shuffled, rng);
                // A trace left by one call would show in the calls after it. Three orders change
                // which sinks follow one another, while the expected flow of each sink stays the
                // same.
                for (const auto* order : {&forward, &backward, &shuffled}) {
                    for (const int l : *order) {
                        const std::int32_t got = ringflow::maxflow(t.graph, t.agenttable[w], q, l);
                        ++calls;
                        if (got > 0) ++positiveflows;
                        if (got > 2) ++multipathflows;
                        // The message prints the matrix, so a failing network can be rebuilt
                        // without the generator.
                        ASSERT_EQ(got, want[l]) << "seed " << seed << ", n " << n << ", copy " << w << ", source "
                                                << q << ", sink " << l << ", K " << k << "\n"
                                                << oracle::matrixcsv(m);
                        // Checked after each call and not once per order, so that the sink that
                        // left a trace is the one named.
                        ASSERT_EQ(copydiff(entry, t.agenttable[w], false), "")
                            << "seed " << seed << ", source " << q << ", sink " << l << ", K " << k;
                    }
                }
            }
        }
        // No flow is computed on the bystander, so its parent slots have to be unchanged too.
        ASSERT_EQ(copydiff(bystanderstate, t.agenttable[bystander], true), "") << "seed " << seed;
    }
    // The networks are not degenerate: many flows are positive, and a fair
    // share needs three or more augmenting paths.
    EXPECT_GT(positiveflows, calls / 10);
    // A flow above 2 needs at least three augmenting paths. Without such a share the test could
    // pass while later paths were hardly tried.
    EXPECT_GT(multipathflows, calls / 50);
}

// Larger random networks against the simple augmenting-path flow; two
// copies searched in turn, each from its own source.
TEST(MaxFlow, RandomLargerNetworksAgainstSimpleFlow) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        std::mt19937_64 rng(seed * 7919);
        const int n = randomgraphs::between(rng, 30, 80);
        // The density falls with the size, between 2 / n and 12 / n: for 50 agents it lies between
        // 0.04 and 0.24.
        const double density = (2.0 + 10.0 * randomgraphs::unit(rng)) / n;
        const int clusters = randomgraphs::between(rng, 1, 3);
        const oracle::Matrix m =
            randomgraphs::randomgraph(seed + 5000, n, density, clusters, 0.1, randomgraphs::between(rng, 0, 3));
        Tables t = tablesof(m);
        const std::vector<int> klist = randomgraphs::randomklist(seed, 4);
        for (int pair = 0; pair < 2; ++pair) {
            // The two draws are made in this order, which keeps the sources of a seed repeatable.
            // They may turn out equal, and the copies then have to give equal flows.
            const int q5 = randomgraphs::between(rng, 0, n - 1), q11 = randomgraphs::between(rng, 0, n - 1);
            ringflow::hopdistances(t.graph, t.agenttable[5], q5);
            ringflow::hopdistances(t.graph, t.agenttable[11], q11);
            for (const int k : klist) {
                ringflow::setcapacities(t.graph, t.agenttable[5], k);
                ringflow::setcapacities(t.graph, t.agenttable[11], k);
                const ReferenceWorker entry5 = t.agenttable[5], entry11 = t.agenttable[11];
                // The calls alternate between the copies for every sink, so working space shared
                // between them would upset one of the two flows.
                for (int l = 0; l < n; ++l) {
                    if (l != q5) {
                        ASSERT_EQ(ringflow::maxflow(t.graph, t.agenttable[5], q5, l), oracle::maxflowsimple(m, q5, l, k))
                            << "seed " << seed << ", source " << q5 << ", sink " << l << ", K " << k;
                    }
                    if (l != q11) {
                        ASSERT_EQ(ringflow::maxflow(t.graph, t.agenttable[11], q11, l), oracle::maxflowsimple(m, q11, l, k))
                            << "seed " << seed << ", source " << q11 << ", sink " << l << ", K " << k;
                    }
                }
                // Compared once per K, after all sinks, and before the next setcapacities rewrites
                // the capacities and would hide a change.
                ASSERT_EQ(copydiff(entry5, t.agenttable[5], false), "") << "seed " << seed;
                ASSERT_EQ(copydiff(entry11, t.agenttable[11], false), "") << "seed " << seed;
            }
        }
    }
}

TEST(ReferenceRow, FlowsOfEveryKAndPartner) {
    // The run-back network, a second cluster 6-7 with a self-loop at 6, and
    // agent 8 linked only to itself.
    oracle::Matrix m = runbacknetwork();
    for (auto& row : m) row.resize(9, 0);
    // The rows are already nine wide, so adding three rows of nine makes the matrix square again.
    m.resize(9, std::vector<int>(9, 0));
    m[6][7] = m[7][6] = m[6][6] = m[8][8] = 1;
    Tables t = tablesof(m);
    // Not sorted and with 15 twice: results belong to the position in this list, and a repeated K
    // has to get its flows again.
    const Ints kvalues = {25, -1, 5, 15, 1000, 0, -2, 15};
    const int n = 9, w = 7;
    for (int q = 0; q < n; ++q) {
        // The buffer is the caller's and must hold one flow for every K and agent, here 8 * 9 =
        // 72. Filling it with -99, which no flow can be, makes an entry that was not written stand
        // out.
        Ints rowflows(kvalues.size() * n, -99);
        ringflow::referencerow(t.graph, t.agenttable[w], kvalues, q, rowflows.data());
        // The flows of one K lie together: the flow for K number r to partner l stands at r * n +
        // l, so for r = 2 and l = 4 at 22. The source's own entry must be written as 0.
        for (std::size_t r = 0; r < kvalues.size(); ++r)
            for (int l = 0; l < n; ++l)
                EXPECT_EQ(rowflows[r * n + l], l == q ? 0 : oracle::mincutbrute(m, q, l, kvalues[r]))
                    << "source " << q << ", partner " << l << ", K " << kvalues[r];
        // The copy must still hold the distances from q when the row is done, so the next source
        // has to replace them.
        const std::vector<int> d = oracle::distances(m, q);
        EXPECT_EQ(distancesof(t, w), Ints(d.begin(), d.end())) << "source " << q;
    }
}
