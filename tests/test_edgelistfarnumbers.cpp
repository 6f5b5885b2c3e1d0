// Numbered edge lists whose numbers lie further apart than 2^32, in some
// chunks or in all: a chunk keeps its ends as offsets from its least only
// when they lie that close, so chunks of both kinds meet in one graph, and
// chunks kept as offsets meet names that turn up later. The expected
// agents and links come from plain sorted sets of the lines written.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/edgelistread.h"

namespace {

struct FarCase {
    std::vector<std::pair<std::string, std::string>> lines;
    const char* why;
};

// Line i of `count` links number small + i to small + (i * 7 + 1) % count;
// every `farevery`-th line (0: none) links instead far + i to -far - i.
std::vector<std::pair<std::string, std::string>> numberlines(std::int32_t count, std::int64_t small, std::int64_t far,
                                                             std::int32_t farevery) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (std::int32_t i = 0; i < count; ++i) {
        if (farevery > 0 && i % farevery == 0)
            lines.emplace_back(std::to_string(far + i), std::to_string(-far - i));
        else
            lines.emplace_back(std::to_string(small + i), std::to_string(small + (i * 7 + 1) % count));
    }
    return lines;
}

TEST(EdgeListFarNumbers, AgentsAndLinksAreThoseOfTheLinesWritten) {
    std::vector<FarCase> cases = {
        {numberlines(20000, 0, 0, 0), "every chunk close: all kept as offsets"},
        {numberlines(20000, 5000000000LL, 0, 0), "close numbers past 2^32"},
        {numberlines(20000, -3, 300000000000000000LL, 1), "every line far: no chunk kept as offsets"},
        {numberlines(20000, 7, 4294967296LL, 997), "a far line now and then: chunks of both kinds"},
        {numberlines(20000, 100, 2147483648LL, 1499), "ends 2^32 + some apart around zero"},
    };
    // Numbers first, then names in the last lines: the chunks kept as
    // offsets are turned into names.
    cases.push_back({numberlines(20000, 9, 4294967296LL, 613), "numbers of both kinds, then names"});
    for (int i = 0; i < 50; ++i) {
        std::string name = "n";
        name += std::to_string(i);
        cases.back().lines.emplace_back(name, std::to_string(9 + i));
    }
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "ringflow_test_edgelistfarnumbers.edges";
    for (const FarCase& c : cases) {
        {
            std::ofstream out(file, std::ios::binary);
            for (const auto& [a, b] : c.lines) out << a << '\t' << b << '\n';
        }
        // The agents in the order of the labels' values when every label is
        // a number, else by their bytes; and each agent's set of neighbours.
        bool numbers = true;
        for (const auto& [a, b] : c.lines) numbers = numbers && a[0] != 'n' && b[0] != 'n';
        auto before = [numbers](const std::string& x, const std::string& y) {
            return numbers ? std::stoll(x) < std::stoll(y) : x < y;
        };
        std::set<std::string, decltype(before)> labelset(before);
        for (const auto& [a, b] : c.lines) {
            labelset.insert(a);
            labelset.insert(b);
        }
        const std::vector<std::string> agents(labelset.begin(), labelset.end());
        std::map<std::string, std::int32_t> agentof;
        for (std::size_t i = 0; i < agents.size(); ++i) agentof[agents[i]] = static_cast<std::int32_t>(i);
        std::vector<std::set<std::int32_t>> rows(agents.size());
        for (const auto& [a, b] : c.lines) {
            if (a == b) continue;
            rows[static_cast<std::size_t>(agentof[a])].insert(agentof[b]);
            rows[static_cast<std::size_t>(agentof[b])].insert(agentof[a]);
        }
        for (const int threads : {1, 3, 15}) {
            const edgelistread::EdgeListRead read = edgelistread::readplain(file.string(), threads, 4096);
            const ringflow::Graph& graph = read.graph;
            ASSERT_EQ(read.numagents, static_cast<std::int32_t>(agents.size())) << c.why << ", threads " << threads;
            for (std::size_t i = 0; i < agents.size(); ++i) {
                const auto a = static_cast<std::int32_t>(i);
                ASSERT_EQ(read.labels.label(a), agents[i]) << c.why << ", threads " << threads << ": agent " << a;
                const std::vector<std::int32_t> got(graph.head.begin() + graph.start[a],
                                                    graph.head.begin() + graph.start[a + 1]);
                ASSERT_EQ(got, std::vector<std::int32_t>(rows[i].begin(), rows[i].end()))
                    << c.why << ", threads " << threads << ": agent " << a;
            }
        }
    }
    std::filesystem::remove(file);
}

}  // namespace
