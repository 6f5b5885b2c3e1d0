// The labels of a numbered edge list with many agents, written block by
// block on several threads: labels of every width (negative, one digit to
// ten), with and without gaps between the numbers, each agent's label its
// own number, in order of value. The expected labels come from a plain
// sorted set of the numbers written.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/edgelist.h"

namespace {

struct LabelsCase {
    std::int64_t first;  // the numbers are first + step * i, i < count
    std::int64_t step;
    std::int32_t count;
    int threads;
    const char* why;
};

TEST(EdgeListManyLabels, EveryAgentIsLabelledByItsOwnNumber) {
    const LabelsCase cases[] = {
        {-150000, 1, 300000, 15, "a run across zero: not renumbered"},
        {-150000, 1, 300000, 1, "the same on one thread"},
        {0, 3331, 300000, 15, "gaps: one digit to ten, renumbered"},
        {-999999937, 6667, 300000, 7, "gaps: negative numbers of every width"},
        {5, 2, 70000, 4, "just over one block of agents"},
    };
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "ringflow_test_edgelistmanylabels.edges";
    for (const LabelsCase& c : cases) {
        std::set<std::int64_t> values;
        {
            std::ofstream out(file, std::ios::binary);
            // Each number linked to the one half the run away, written from
            // the end of the run back to its start.
            for (std::int32_t i = c.count - 1; i >= 0; --i) {
                const std::int64_t a = c.first + c.step * i;
                const std::int64_t b = c.first + c.step * ((i + c.count / 2) % c.count);
                out << a << ' ' << b << '\n';
                values.insert(a);
                values.insert(b);
            }
        }
        ringflow::Graph graph;
        ringflow::AgentLabels labels;
        ringflow::FileFingerprint fingerprint;
        ringflow::EdgeListReading how;
        how.numthreads = c.threads;
        how.chunkbytes = 65536;
        ASSERT_EQ(ringflow::readedgelist(file.string(), false, graph, labels, fingerprint, how), c.count) << c.why;
        ASSERT_EQ(values.size(), static_cast<std::size_t>(c.count)) << c.why;
        std::int32_t a = 0;
        for (const std::int64_t v : values) {
            ASSERT_EQ(labels.label(a), std::to_string(v)) << c.why << ": agent " << a;
            ++a;
        }
        // Agent i is linked to agent (i + count / 2) % count and back: one
        // or two arcs each (one when the two ways are the same link).
        for (std::int32_t i = 0; i < c.count; ++i) {
            std::set<std::int32_t> row{(i + c.count / 2) % c.count, (i + c.count - c.count / 2) % c.count};
            const std::vector<std::int32_t> got(graph.head.begin() + graph.start[i], graph.head.begin() + graph.start[i + 1]);
            ASSERT_EQ(got, std::vector<std::int32_t>(row.begin(), row.end())) << c.why << ": agent " << i;
        }
    }
    std::filesystem::remove(file);
}

}  // namespace
