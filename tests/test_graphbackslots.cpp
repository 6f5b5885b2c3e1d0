// The graph's back slots found on several threads: the same as a plain
// search of each neighbour's list finds, for networks that cross many ranges
// of agents, for hubs whose degree narrows the ranges, and with any number
// of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "network/graph.h"

namespace {

using Links = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Ascending, symmetric lists of the links (repeats and self-loops removed).
void listsof(std::int32_t n, const Links& links, std::vector<std::int64_t>& start, std::vector<std::int32_t>& head) {
    std::vector<std::pair<std::int32_t, std::int32_t>> arcs;
    for (const auto& [a, b] : links)
        if (a != b) {
            arcs.emplace_back(a, b);
            arcs.emplace_back(b, a);
        }
    std::sort(arcs.begin(), arcs.end());
    arcs.erase(std::unique(arcs.begin(), arcs.end()), arcs.end());
    start.assign(static_cast<std::size_t>(n) + 1, 0);
    head.clear();
    for (const auto& [a, b] : arcs) {
        ++start[static_cast<std::size_t>(a) + 1];
        head.push_back(b);
    }
    for (std::int32_t a = 0; a < n; ++a) start[a + 1] += start[a];
}

// The place of a in the list of the agent each arc of a leads to, searched.
std::vector<std::int32_t> searchedbackslots(const std::vector<std::int64_t>& start, const std::vector<std::int32_t>& head) {
    std::vector<std::int32_t> slots(head.size());
    for (std::size_t a = 0; a + 1 < start.size(); ++a)
        for (std::int64_t e = start[a]; e < start[a + 1]; ++e) {
            const auto first = head.begin() + start[head[e]], last = head.begin() + start[head[e] + 1];
            slots[e] = static_cast<std::int32_t>(std::lower_bound(first, last, static_cast<std::int32_t>(a)) - first);
        }
    return slots;
}

Links randomlinks(std::int32_t n, std::int64_t count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<std::int32_t> agent(0, n - 1);
    Links links;
    for (std::int64_t i = 0; i < count; ++i) links.emplace_back(agent(random), agent(random));
    return links;
}

}  // namespace

TEST(GraphBackSlots, SeveralThreadsFindWhatTheSearchFinds) {
    struct Case {
        std::int32_t n;
        Links links;
        const char* why;
    };
    Links hub;  // agent 5 linked to 70,000 others: places need 17 bits
    for (std::int32_t b = 0; b < 70001; ++b) hub.emplace_back(5, b);
    Links hubandrandom = randomlinks(150000, 300000, 3);
    hubandrandom.insert(hubandrandom.end(), hub.begin(), hub.end());
    Links path;  // every link crosses from one range of 2^16 agents into the next
    for (std::int32_t a = 0; a + 1 < 200000; ++a) path.emplace_back(a, a + 1);
    const Case cases[] = {
        {1, {}, "one agent, no link"},
        {5, {}, "agents without links"},
        {7, {{0, 1}, {1, 2}, {2, 0}, {5, 6}}, "a few links, in one range"},
        {200000, path, "a path across four ranges"},
        {300000, randomlinks(300000, 1000000, 1), "random links across five ranges"},
        {70001, hub, "a hub that narrows the ranges"},
        {150000, hubandrandom, "a hub among random links"},
        {100000, randomlinks(1000, 40000, 2), "the last agents without links"},
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> start;
        std::vector<std::int32_t> head;
        listsof(c.n, c.links, start, head);
        const std::vector<std::int32_t> expected = searchedbackslots(start, head);
        for (const int threads : {1, 2, 3, 7, 15}) {
            const ringflow::Graph g = ringflow::buildgraph(c.n, start, head, threads);
            ASSERT_EQ(g.start, start) << c.why;
            ASSERT_EQ(g.head, head) << c.why;
            EXPECT_EQ(g.backslot, expected) << c.why << ", " << threads << " threads";
        }
    }
}
