// The rows an edge list is built into when its agents are many: several
// agents a range of rows, links crossing between ranges, given twice, in
// both directions and as `a a` lines, read on one thread and on several.
// The expected rows and opposite arcs come from a plain set of pairs.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "network/edgelist.h"

namespace {

struct RowsCase {
    int numlabels;  // labels drawn from 0, 7, 14, ... below 7 * numlabels
    int numlines;
    int threads;
    std::size_t chunkbytes;
};

TEST(EdgeListRows, ManyAgentsGiveTheRowsOfTheDistinctLinks) {
    const RowsCase cases[] = {
        {5000, 20000, 1, 4 << 20},
        {5000, 20000, 4, 4096},
        {40000, 60000, 7, 8192},
        {300, 50000, 3, 1000},  // every agent linked to many: long rows full of repeats
    };
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "ringflow_test_edgelistrows.edges";
    for (const RowsCase& c : cases) {
        std::mt19937_64 random(static_cast<std::uint64_t>(c.numlabels * 31 + c.threads));
        std::uniform_int_distribution<int> pick(0, c.numlabels - 1);
        std::set<std::int64_t> values;
        std::set<std::pair<std::int64_t, std::int64_t>> arcs;
        {
            std::ofstream out(file, std::ios::binary);
            for (int i = 0; i < c.numlines; ++i) {
                const std::int64_t a = 7 * pick(random);
                const std::int64_t b = i % 50 == 0 ? a : 7 * pick(random);
                out << a << (i % 3 == 0 ? "\t" : " ") << b << "\n";
                values.insert(a);
                values.insert(b);
                if (a != b) {
                    arcs.emplace(a, b);
                    arcs.emplace(b, a);
                }
            }
        }
        std::map<std::int64_t, std::int32_t> agentof;
        for (const std::int64_t v : values) agentof.emplace(v, static_cast<std::int32_t>(agentof.size()));

        ringflow::Graph graph;
        ringflow::AgentLabels labels;
        ringflow::FileFingerprint fingerprint;
        ringflow::EdgeListReading how;
        how.numthreads = c.threads;
        how.chunkbytes = c.chunkbytes;
        ASSERT_EQ(ringflow::readedgelist(file.string(), false, graph, labels, fingerprint, how),
                  static_cast<std::int32_t>(values.size()))
            << c.numlabels << " labels, " << c.threads << " threads";

        std::vector<std::vector<std::int32_t>> expected(values.size());
        for (const auto& [a, b] : arcs) expected[static_cast<std::size_t>(agentof[a])].push_back(agentof[b]);
        ASSERT_EQ(graph.numarcs(), static_cast<std::int64_t>(arcs.size()));
        for (std::int32_t a = 0; a < graph.numagents; ++a) {
            const std::vector<std::int32_t> row(graph.head.begin() + graph.start[a], graph.head.begin() + graph.start[a + 1]);
            ASSERT_EQ(row, expected[static_cast<std::size_t>(a)]) << "agent " << a << ", " << c.threads << " threads";
            for (std::int64_t e = graph.start[a]; e < graph.start[a + 1]; ++e) {
                const std::int64_t back = graph.reversearc(e);
                ASSERT_GE(back, graph.start[graph.head[e]]);
                ASSERT_LT(back, graph.start[graph.head[e] + 1]);
                ASSERT_EQ(graph.head[back], a) << "opposite of arc " << e;
            }
        }
    }
    std::filesystem::remove(file);
}

}  // namespace
