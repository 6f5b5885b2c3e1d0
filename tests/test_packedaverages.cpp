// The average lines of the store, packed by the nonzero counters they hold:
// every line reads back as it was stored, whatever its counters and sums,
// and a row never stored reads as zeros.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "workers/results.h"

namespace {

using ringflow::AverageLine;

// Each pair is (flow value, count), and flow values start at 1: {50, 1} sets numflows[49]. The
// index is not checked, so a flow must lie in 1 to NUMFLOWS.
AverageLine line(std::int64_t distsum, std::int64_t flowsum, std::int32_t posflow,
                 const std::vector<std::pair<int, std::int32_t>>& counters) {
    AverageLine l;
    l.distsum = distsum;
    l.flowsum = flowsum;
    l.posflow = posflow;
    for (const auto& [flow, count] : counters) l.numflows[flow - 1] = count;
    return l;
}

bool same(const AverageLine& a, const AverageLine& b) {
    if (a.distsum != b.distsum || a.flowsum != b.flowsum || a.posflow != b.posflow) return false;
    for (int i = 0; i < ringflow::NUMFLOWS; ++i)
        if (a.numflows[i] != b.numflows[i]) return false;
    return true;
}

TEST(PackedAverages, LinesReadBackAsStored) {
    struct Case {
        std::string why;
        std::vector<AverageLine> lines;  // one per K index of source 1
    };
    // The flowsum with high half 3 and low half 0x80000000 catches a sign slip: were the low half
    // widened as a signed number, joining the halves would give a high half of 2. Likewise
    // 0xffffffff would come back as -1.
    const std::vector<Case> cases = {
        {"all zero: an isolated agent", {line(0, 0, 0, {}), line(0, 0, 0, {})}},
        {"low counters only, lines of different lengths", {line(3, 2, 1, {{2, 1}}), line(3, 55, 3, {{1, 1}, {3, 1}})}},
        {"the last counter set, a gap before it", {line(7, 60, 2, {{1, 1}, {50, 1}}), line(7, 0, 0, {})}},
        {"sums past 32 bits and a high half with its top bit",
         {line(std::int64_t{1} << 40, (std::int64_t{3} << 32) + 0x80000000LL, 2147483647, {{4, 2147483647}}),
          line(0x7fffffffffffffffLL, 0xffffffffLL, 1, {{1, 1}})}},
        {"every counter set", {line(1, 1, 1, {}), line(1, 1, 1, {})}},
    };
    // A copy, since the table is const and the last case is completed below.
    for (Case c : cases) {
        // Only the second line gets its counters, 1 to NUMFLOWS; the first keeps none, so the
        // shortest and longest lines share a row.
        if (c.why == "every counter set")
            for (int i = 0; i < ringflow::NUMFLOWS; ++i) c.lines[1].numflows[i] = i + 1;
        ringflow::ResultStore store;
        ringflow::allocatestore(store, 3, 2, 1);
        // Storing the middle of three sources leaves a neighbour on either side to show a write
        // outside the row.
        ringflow::storeaverages(store, 1, c.lines.data());
        for (std::int32_t r = 0; r < 2; ++r) {
            EXPECT_TRUE(same(ringflow::averageline(store, r, 1), c.lines[r])) << c.why << ", K index " << r;
            EXPECT_TRUE(same(ringflow::averageline(store, r, 0), AverageLine{})) << c.why << ": a row never stored";
            EXPECT_TRUE(same(ringflow::averageline(store, r, 2), AverageLine{})) << c.why << ": a row never stored";
        }
    }
}

TEST(PackedAverages, StoringARowAgainReplacesIt) {
    ringflow::ResultStore store;
    ringflow::allocatestore(store, 2, 1, 1);
    // Its counter reaches flow 50, the second line's only flow 1, so a leftover would show in
    // numflows[49].
    const AverageLine first = line(5, 50, 1, {{50, 1}});
    const AverageLine second = line(1, 1, 1, {{1, 1}});
    ringflow::storeaverages(store, 0, &first);
    ringflow::storeaverages(store, 0, &second);
    EXPECT_TRUE(same(ringflow::averageline(store, 0, 0), second)) << "no counter of the longer line is left";
}

TEST(PackedAverages, RowsTakeTheRoomOfTheirCounters) {
    ringflow::ResultStore store;
    ringflow::allocatestore(store, 1000, 6, 1);
    std::vector<AverageLine> lines(6, line(12, 30, 6, {{1, 1}, {6, 4}}));
    ringflow::storeaverages(store, 7, lines.data());
    // The highest flow counted is 6, so the zero counters for 2 to 5 take room too: 6 x 12 = 72
    // entries.
    EXPECT_EQ(store.averages[7].size(), 6u * (6 + 6)) << "six lines of six counters each, besides the sums";
    EXPECT_TRUE(store.averages[8].empty());
}

}  // namespace
