// Gzip edge lists of many members, larger than the pieces that are
// inflated on several threads: the same network as the plain text, and the
// same fault in the same line, however the members fall into pieces and
// whatever in the compressed bytes looks like the start of a member.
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

// `lines` random links among `agents` agents; with `magic`, some labels
// hold the bytes a member starts with, so that a member stored without
// compression seems to start anywhere.
std::string randomlinks(std::int64_t lines, std::int32_t agents, std::uint64_t seed, bool magic) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<std::int32_t> agent(0, agents - 1);
    std::string text;
    for (std::int64_t i = 0; i < lines; ++i) {
        text += std::to_string(agent(random));
        if (magic && i % 1000 == 0) text += std::string("\x1f\x8b\x08\x00", 4);
        text += ' ' + std::to_string(agent(random)) + '\n';
    }
    return text;
}

std::int64_t linesin(const std::string& text) {
    std::int64_t n = 0;
    for (const char c : text) n += c == '\n';
    return n;
}

struct Read {
    std::int32_t n = -1;
    std::string printed;
    ringflow::Graph graph;
    ringflow::AgentLabels labels;
};

Read readfile(const std::string& path, int threads) {
    Read r;
    ringflow::EdgeListReading how;
    how.numthreads = threads;
    ringflow::FileFingerprint fingerprint;
    testing::internal::CaptureStdout();
    r.n = ringflow::readedgelist(path, ringflow::isgzipname(path), r.graph, r.labels, fingerprint, how);
    r.printed = testing::internal::GetCapturedStdout();
    return r;
}

class EdgeListGzipMembers : public e2e::Fixture {
protected:
    std::string write(const std::string& name, const std::string& content) {
        e2e::Fixture::write(name, content);
        return path(name).string();
    }
};

}  // namespace

TEST_F(EdgeListGzipMembers, SameNetworkAsThePlainText) {
    // Members of 20,000 lines; each text some 10 MB, each file several pieces.
    auto membersof = [](const std::vector<std::string>& parts, auto level) {
        std::string bytes;
        for (std::size_t i = 0; i < parts.size(); ++i) bytes += gzipped(parts[i], level(i));
        return bytes;
    };
    std::vector<std::string> numbers, named;
    std::string numbertext, namedtext, bigmembers;
    for (int i = 0; i < 50; ++i) {
        numbers.push_back(randomlinks(20000, 300000, static_cast<std::uint64_t>(i) + 1, false));
        named.push_back(randomlinks(20000, 2000, static_cast<std::uint64_t>(i) + 1, true));
        numbertext += numbers.back();
        namedtext += named.back();
    }
    for (std::size_t from = 0; from < numbertext.size(); from += numbertext.size() / 3 + 1)
        bigmembers += gzipped(numbertext.substr(from, numbertext.size() / 3 + 1), 6);
    struct Case {
        const std::string& text;
        std::string bytes;
        const char* why;
    };
    const Case cases[] = {
        {numbertext, membersof(numbers, [](std::size_t) { return 6; }), "many members"},
        {namedtext, membersof(named, [](std::size_t) { return 0; }), "stored members with false starts inside them"},
        {namedtext, membersof(named, [](std::size_t i) { return i % 2 == 0 ? 0 : 1; }), "stored and compressed in turn"},
        {numbertext, gzipped(numbertext, 6), "one member longer than many pieces"},
        {numbertext, bigmembers, "three members, each longer than a piece"},
    };
    for (const Case& c : cases) {
        const Read plain = readfile(write("n.edges", c.text), 1);
        ASSERT_GT(plain.n, 0) << plain.printed;
        const std::string path = write("n.txt.gz", c.bytes);
        for (const int threads : {1, 2, 5, 15}) {
            const Read r = readfile(path, threads);
            EXPECT_EQ(r.printed, "") << c.why;
            ASSERT_EQ(r.n, plain.n) << c.why << ", " << threads << " threads";
            EXPECT_EQ(r.graph.start, plain.graph.start) << c.why << ", " << threads << " threads";
            EXPECT_EQ(r.graph.head, plain.graph.head) << c.why << ", " << threads << " threads";
            EXPECT_EQ(r.labels.text, plain.labels.text) << c.why << ", " << threads << " threads";
        }
    }
}

// A fault after member k: the line after the text of members 0 .. k.
TEST_F(EdgeListGzipMembers, FaultsInTheLineAfterTheWholeMembers) {
    std::vector<std::string> members;
    std::vector<std::int64_t> linesbefore{0};  // lines of the members before member i
    for (int i = 0; i < 40; ++i) {
        const std::string part = randomlinks(15000 + 100 * i, 50000, static_cast<std::uint64_t>(i) + 100, false);
        members.push_back(gzipped(part, i % 3 == 0 ? 0 : 6));
        linesbefore.push_back(linesbefore.back() + linesin(part));
    }
    auto join = [&](std::size_t from, std::size_t to) {
        std::string bytes;
        for (std::size_t i = from; i < to; ++i) bytes += members[i];
        return bytes;
    };
    struct Case {
        std::string bytes, message;
    };
    const std::string k = std::to_string(linesbefore[26] + 1);
    const std::string last = std::to_string(linesbefore[40] + 1);
    const Case cases[] = {
        {join(0, 26) + members[26].substr(0, members[26].size() - 4),
         "ends inside its gzip data in line " + std::to_string(linesbefore[27] + 1)},
        {join(0, 40).substr(0, join(0, 40).size() - 4), "ends inside its gzip data in line " + last},
        {join(0, 26) + "junk" + join(26, 40), "has corrupt gzip data in line " + k},
        {join(0, 26) + std::string(5000, '\0') + join(26, 40), "has corrupt gzip data in line " + k},
        {join(0, 40) + "\x1f", "ends inside its gzip data in line " + last},
    };
    for (const Case& c : cases) {
        const std::string path = write("f.gz", c.bytes);
        for (const int threads : {1, 3, 15}) {
            const Read r = readfile(path, threads);
            EXPECT_EQ(r.n, -1) << c.message;
            EXPECT_EQ(r.printed, "Edge list " + path + " " + c.message + "!\n") << threads << " threads";
        }
    }
}

// A bit flipped inside a middle member: wherever zlib notices it, the
// threads report the line that one thread reports.
TEST_F(EdgeListGzipMembers, ABrokenMemberAsOneThreadSeesIt) {
    std::string bytes;
    for (int i = 0; i < 30; ++i) {
        std::string member = gzipped(randomlinks(20000, 50000, static_cast<std::uint64_t>(i) + 200, false), 6);
        if (i == 17) member[member.size() / 2] = static_cast<char>(member[member.size() / 2] ^ 0x24);
        bytes += member;
    }
    const std::string path = write("b.gz", bytes);
    const Read one = readfile(path, 1);
    ASSERT_EQ(one.n, -1);
    ASSERT_NE(one.printed.find("corrupt gzip data in line"), std::string::npos) << one.printed;
    for (const int threads : {2, 7, 15}) EXPECT_EQ(readfile(path, threads).printed, one.printed) << threads << " threads";
}
