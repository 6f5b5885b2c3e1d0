// Gzip edge lists smaller than the pieces inflated on several threads, or
// a little larger, whose text may be hundreds of times their bytes: the
// buffers sized by the file grow as the text needs, and the network is
// that of the plain text, on one thread and on several.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "network/edgelist.h"
#include "network/network.h"
#include "support/e2e.h"
#include "support/gzipbytes.h"

namespace {

using gzipbytes::gzipped;

// `lines` lines: links among `agents` agents, drawn from `seed`.
std::string links(std::int64_t lines, std::int32_t agents, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<std::int32_t> agent(0, agents - 1);
    std::string text;
    for (std::int64_t i = 0; i < lines; ++i) text += std::to_string(agent(random)) + ' ' + std::to_string(agent(random)) + '\n';
    return text;
}

std::string repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

class EdgeListGzipSmallFiles : public e2e::Fixture {};

}  // namespace

TEST_F(EdgeListGzipSmallFiles, SameNetworkAsThePlainText) {
    struct Case {
        std::vector<std::string> members;  // the text of each member
        const char* why;
    };
    std::vector<std::string> manyrandom;
    for (int i = 0; i < 14; ++i) manyrandom.push_back(links(30000, 50000, static_cast<std::uint64_t>(i) + 7));
    std::vector<std::string> manyrepeated;
    for (int i = 0; i < 40; ++i) manyrepeated.push_back(repeated(std::to_string(i) + ' ' + std::to_string(i + 1) + '\n', 200000));
    const Case cases[] = {
        {{"1 2\n"}, "one line"},
        {{"1 2\n", "2 3\n", "3 1\n"}, "three members of a line each"},
        {{repeated("1 2\n2 3\n", 400000)}, "one member, its text a thousand times its bytes"},
        {manyrepeated, "40 members, each text far more than 16 times the file"},
        {manyrandom, "14 members, the file a little larger than a piece (2.3 MB)"},
    };
    for (const Case& c : cases) {
        std::string text, bytes;
        for (const std::string& m : c.members) {
            text += m;
            bytes += gzipped(m, 6);
        }
        write("n.edges", text);
        write("n.txt.gz", bytes);
        ringflow::FileFingerprint fingerprint;
        ringflow::EdgeListReading plainhow;
        ringflow::Graph plain;
        ringflow::AgentLabels plainlabels;
        const std::int32_t n = ringflow::readedgelist(path("n.edges").string(), false, plain, plainlabels, fingerprint, plainhow);
        ASSERT_GT(n, 0) << c.why;
        for (const int threads : {1, 3, 15}) {
            ringflow::EdgeListReading how;
            how.numthreads = threads;
            ringflow::Graph graph;
            ringflow::AgentLabels labels;
            testing::internal::CaptureStdout();
            const std::int32_t got = ringflow::readedgelist(path("n.txt.gz").string(), true, graph, labels, fingerprint, how);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.why;
            ASSERT_EQ(got, n) << c.why << ", " << threads << " threads";
            EXPECT_EQ(graph.start, plain.start) << c.why << ", " << threads << " threads";
            EXPECT_EQ(graph.head, plain.head) << c.why << ", " << threads << " threads";
            EXPECT_EQ(graph.backslot, plain.backslot) << c.why << ", " << threads << " threads";
            EXPECT_EQ(labels.text, plainlabels.text) << c.why << ", " << threads << " threads";
        }
    }
}
