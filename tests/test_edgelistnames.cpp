// The agents of an edge list of names, read in small chunks by many
// threads, so that each thread meets its own share of the labels, some of
// its chunks numbers only: the agents are the distinct labels in the order
// of their bytes, and the rows those of the distinct links, whatever the
// threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "network/edgelist.h"
#include "network/network.h"
#include "support/e2e.h"
#include "support/edgelistread.h"

namespace {

class EdgeListNames : public e2e::Fixture {};

}  // namespace

TEST_F(EdgeListNames, ManyThreadsGiveTheLabelsInTheOrderOfTheirBytes) {
    // Lines of numbers first (the threads' first chunks hold no name), then
    // names and numbers mixed; labels repeat across the whole file.
    std::string text;
    std::vector<std::pair<std::string, std::string>> links;
    std::uint64_t x = 99;
    auto next = [&x] {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return x >> 33;
    };
    auto labelof = [](std::uint64_t v, bool named) {
        return named && v % 3 != 0 ? "agent_" + std::to_string(v % 700) : std::to_string(v % 900);
    };
    for (int i = 0; i < 20000; ++i) {
        const bool named = i >= 5000;
        links.emplace_back(labelof(next(), named), labelof(next(), named));
        text += links.back().first + (i % 2 == 0 ? " " : "\t") + links.back().second + "\n";
    }
    std::set<std::string> distinct;
    for (const auto& [a, b] : links) distinct.insert({a, b});
    const std::vector<std::string> expectedlabels(distinct.begin(), distinct.end());  // by bytes
    std::map<std::string, std::int32_t> agentof;
    for (std::size_t i = 0; i < expectedlabels.size(); ++i) agentof[expectedlabels[i]] = static_cast<std::int32_t>(i);
    std::vector<std::set<std::int32_t>> rows(expectedlabels.size());
    for (const auto& [a, b] : links)
        if (a != b) {
            rows[static_cast<std::size_t>(agentof[a])].insert(agentof[b]);
            rows[static_cast<std::size_t>(agentof[b])].insert(agentof[a]);
        }
    std::vector<std::int32_t> expectedhead;
    for (const std::set<std::int32_t>& row : rows) expectedhead.insert(expectedhead.end(), row.begin(), row.end());

    write("names.edges", text);
    for (const int threads : {1, 3, 15}) {
        const edgelistread::EdgeListRead read = edgelistread::readplain(path("names.edges").string(), threads, 4096);
        ASSERT_EQ(read.numagents, static_cast<std::int32_t>(expectedlabels.size())) << threads << " threads";
        std::vector<std::string> got;
        for (std::int32_t a = 0; a < read.numagents; ++a) got.emplace_back(read.labels.label(a));
        EXPECT_EQ(got, expectedlabels) << threads << " threads";
        EXPECT_EQ(read.graph.head, expectedhead) << threads << " threads";
    }
}
