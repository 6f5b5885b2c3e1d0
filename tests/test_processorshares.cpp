// The processors of one machine shared out among the ranks of an MPI run
// that run on it, each given the processors it may run on: ranks that may
// all use every processor divide them, ranks bound to processors of their
// own keep theirs, and a rank always gets at least one.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace {

using Lists = std::vector<std::vector<std::int32_t>>;

std::vector<std::int32_t> range(std::int32_t first, std::int32_t count) {
    std::vector<std::int32_t> list;
    for (std::int32_t c = first; c < first + count; ++c) list.push_back(c);
    return list;
}

TEST(ProcessorShares, ByWhatEachRankMayUse) {
    struct Case {
        Lists lists;
        std::int32_t fallback;
        std::vector<std::int32_t> shares;
        const char* why;
    };
    const Case cases[] = {
        {{range(0, 15)}, 15, {15}, "one rank keeps the machine"},
        {{range(0, 15), range(0, 15), range(0, 15), range(0, 15)}, 15, {4, 4, 4, 3}, "15 among 4: the first get one more"},
        {{range(0, 8), range(0, 8)}, 8, {4, 4}, "an even split"},
        {{{0}, {1}, {2}, {3}}, 1, {1, 1, 1, 1}, "bound to a core each: each keeps its own"},
        {{range(0, 8), range(0, 8), range(8, 8), range(8, 8)}, 8, {4, 4, 4, 4}, "two ranks bound to each socket of 8"},
        {{range(0, 4), range(0, 16)}, 16, {4, 12}, "one bound to four, the other may use all: it takes the rest"},
        {{range(0, 2), range(0, 2), range(0, 2)}, 2, {1, 1, 1}, "more ranks than processors: at least one each"},
        {{{3, 7}, {7, 9}}, 2, {2, 1}, "3 and 9 to their only users, then 7 to the first among equals"},
        {{{0, 1, 2}, {2}}, 3, {2, 1}, "the processor the second rank is bound to stays its own"},
        {{range(0, 6), {}}, 6, {3, 3}, "a list unknown: the fallback divided among all"},
        {{{}, {}, {}}, 8, {3, 3, 2}, "no list known"},
    };
    for (const Case& c : cases) EXPECT_EQ(ringflow::processorshares(c.lists, c.fallback), c.shares) << c.why;
}

// The lists the system gives: ascending, as many as the usable count.
TEST(ProcessorShares, UsableListMatchesTheCount) {
    const std::vector<std::int32_t> list = ringflow::usableprocessorlist();
    if (list.empty()) GTEST_SKIP() << "the system does not tell which processors";
    EXPECT_EQ(static_cast<std::int32_t>(list.size()), ringflow::usableprocessors());
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1], list[i]);
}

}  // namespace
