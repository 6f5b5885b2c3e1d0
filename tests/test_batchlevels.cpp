// The levels of the bit-parallel search where its words are tightest: a
// neighbour's seen word stands for its frontier word, the level's finds are
// told apart in the planes, and only a short level is listed for a
// top-down step. Networks whose shape forces each way: a hub whose many
// leaves make one level too long for the list while the arcs still to be
// reached ask for a top-down step, and a dense core with a long tail, so
// that the sources of one batch lie at very different depths and their
// levels end far apart. Every source's rings must be a plain search's.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "measures/measures.h"
#include "support/manyrings.h"
#include "support/oracle.h"
#include "support/tables.h"

namespace {

void link(oracle::Matrix& m, int a, int b) {
    if (a != b) m[a][b] = m[b][a] = 1;
}

// Agents first .. first + count - 1 linked at random, each to about
// `degree` others, and along a path so that they form one cluster.
void core(oracle::Matrix& m, std::mt19937_64& rng, int first, int count, int degree) {
    std::uniform_int_distribution<int> pick(first, first + count - 1);
    for (int a = first; a + 1 < first + count; ++a) link(m, a, a + 1);
    for (int a = first; a < first + count; ++a)
        for (int i = 0; i < degree / 2; ++i) link(m, a, pick(rng));
}

// Agent 0 with 300 leaves (1 .. 300) and one link into a core of 400
// agents of degree about 16 (301 .. 700): its first level holds 301
// agents, more than an eighth of the cluster and the batch's 64, of few
// arcs against the core's.
oracle::Matrix hubwithleaves() {
    oracle::Matrix m(701, std::vector<int>(701, 0));
    for (int leaf = 1; leaf <= 300; ++leaf) link(m, 0, leaf);
    link(m, 0, 301);
    std::mt19937_64 rng(11);
    core(m, rng, 301, 400, 16);
    return m;
}

// A core of 300 agents of degree about 8 (0 .. 299) and a tail of 400
// agents (300 .. 699) hanging from agent 299.
oracle::Matrix corewithtail() {
    oracle::Matrix m(700, std::vector<int>(700, 0));
    std::mt19937_64 rng(12);
    core(m, rng, 0, 300, 8);
    for (int a = 299; a < 699; ++a) link(m, a, a + 1);
    return m;
}

std::vector<std::int32_t> range(std::int32_t first, std::int32_t count, std::int32_t step) {
    std::vector<std::int32_t> agents;
    for (std::int32_t i = 0; i < count; ++i) agents.push_back(first + i * step);
    return agents;
}

std::vector<std::int32_t> joined(std::vector<std::int32_t> a, const std::vector<std::int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(BatchLevels, RingsOfEverySourceWhateverTheShapeOfItsLevels) {
    struct Case {
        const char* what;
        oracle::Matrix m;
        std::vector<std::int32_t> sources;
    };
    const std::vector<Case> cases = {
        {"hub with leaves, the hub alone", hubwithleaves(), {0}},
        {"hub with leaves, the hub and leaves", hubwithleaves(), {0, 1, 2, 300}},
        {"hub with leaves, the hub and the far core", hubwithleaves(), {0, 650, 700}},
        {"hub with leaves, 64 sources among leaves and core", hubwithleaves(),
         joined(range(1, 32, 9), range(302, 32, 12))},
        {"core with tail, the tail's end alone", corewithtail(), {699}},
        {"core with tail, the tail's end, its middle and the core", corewithtail(), {699, 500, 0, 150}},
        {"core with tail, 63 along the tail and one in the core", corewithtail(), joined(range(305, 63, 6), {7})},
        {"core with tail, 64: 32 along the tail, 32 in the core", corewithtail(),
         joined(range(320, 32, 12), range(3, 32, 9))},
    };
    for (const Case& c : cases) {
        const testtables::Tables tables = testtables::tablesof(c.m);
        ASSERT_EQ(tables.clusters.count, 1) << c.what;
        std::vector<std::int32_t> members(static_cast<std::size_t>(tables.graph.numagents));
        std::iota(members.begin(), members.end(), 0);
        ringflow::ManySourceRings many;
        many.resize(tables.graph.numagents);
        // Twice on the same state: the second search must clear what the
        // first left.
        for (int round = 0; round < 2; ++round) {
            ringflow::searchmanyrings(tables.graph, members.data(), static_cast<std::int32_t>(members.size()),
                                      c.sources.data(), static_cast<std::int32_t>(c.sources.size()), many);
            manyrings::expectrings(c.m, many, members, std::string(c.what) + ", round " + std::to_string(round));
        }
    }
}

}  // namespace
