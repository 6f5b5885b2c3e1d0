// The agents of a numbered edge list: numbers that run without a gap from
// the least to the greatest keep their order with no renumbering, wherever
// the run starts; a gap renumbers them. Both give the agents in order of
// value and the same links, on one thread and on several.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "network/edgelist.h"
#include "network/network.h"
#include "support/e2e.h"
#include "support/edgelistread.h"

namespace {

class EdgeListNumbering : public e2e::Fixture {};

}  // namespace

TEST_F(EdgeListNumbering, RunsWithAndWithoutGaps) {
    struct Case {
        std::string text;
        std::vector<std::string> labels;
        std::vector<std::int32_t> head;  // the rows, agent after agent
        const char* why;
    };
    const Case cases[] = {
        {"0 2\n1 2\n", {"0", "1", "2"}, {2, 2, 0, 1}, "a run from 0"},
        {"7 5\n6 6\n", {"5", "6", "7"}, {2, 0}, "a run from 5, 6 without links"},
        {"-2 0\n-1 -2\n", {"-2", "-1", "0"}, {1, 2, 0, 0}, "a run from -2"},
        {"10 2\n3 10\n", {"2", "3", "10"}, {2, 2, 0, 1}, "a gap: renumbered"},
        {"4 4\n", {"4"}, {}, "one agent"},
    };
    for (const Case& c : cases) {
        write("n.edges", c.text);
        for (const int threads : {1, 4}) {
            ringflow::Graph graph;
            ringflow::AgentLabels labels;
            ringflow::FileFingerprint fingerprint;
            ringflow::EdgeListReading how;
            how.numthreads = threads;
            testing::internal::CaptureStdout();
            const std::int32_t n = ringflow::readedgelist(path("n.edges").string(), false, graph, labels, fingerprint, how);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.why;
            ASSERT_EQ(n, static_cast<std::int32_t>(c.labels.size())) << c.why;
            std::vector<std::string> got;
            for (std::int32_t a = 0; a < n; ++a) got.emplace_back(labels.label(a));
            EXPECT_EQ(got, c.labels) << c.why;
            EXPECT_EQ(graph.head, c.head) << c.why << ", " << threads << " threads";
        }
    }
}

// 100,000 agents numbered 1 .. 100,000 (a run), in rows of many ranges: the
// rows of the distinct links, whatever the threads.
TEST_F(EdgeListNumbering, ARunAcrossManyRanges) {
    const std::int32_t n = 100000;
    std::vector<std::set<std::int32_t>> rows(static_cast<std::size_t>(n));
    std::string text;
    std::uint64_t x = 12345;
    for (std::int32_t i = 0; i < 4 * n; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto a = static_cast<std::int32_t>(i < n ? i : (x >> 33) % n);
        const auto b = static_cast<std::int32_t>((x >> 13) % n);
        text += std::to_string(a + 1) + ' ' + std::to_string(b + 1) + '\n';
        if (a != b) {
            rows[static_cast<std::size_t>(a)].insert(b);
            rows[static_cast<std::size_t>(b)].insert(a);
        }
    }
    std::vector<std::int32_t> expected;
    for (const std::set<std::int32_t>& row : rows) expected.insert(expected.end(), row.begin(), row.end());
    write("run.edges", text);
    for (const int threads : {1, 3, 15}) {
        const edgelistread::EdgeListRead read = edgelistread::readplain(path("run.edges").string(), threads);
        const ringflow::Graph& graph = read.graph;
        const ringflow::AgentLabels& labels = read.labels;
        ASSERT_EQ(read.numagents, n);
        EXPECT_EQ(labels.label(0), "1");
        EXPECT_EQ(labels.label(n - 1), "100000");
        EXPECT_EQ(graph.head, expected) << threads << " threads";
        for (std::int32_t a = 0; a < n; ++a)
            for (std::int64_t e = graph.start[a]; e < graph.start[a + 1]; ++e) ASSERT_EQ(graph.head[graph.reversearc(e)], a);
    }
}
