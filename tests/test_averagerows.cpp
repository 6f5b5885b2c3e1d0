// The average lines of a row, as the ranks of an MPI run send them in place
// of the row's flows and distances: computed from the row, packed and
// unpacked whole, and stored where storerow stores them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "workers/results.h"
#include "workers/rowchunks.h"

namespace {

using Ints = std::vector<std::int32_t>;

// Source 1 of four agents, two K values: flows to agents 0, 2, 3 (the
// entry of the source itself is never read), distances 1, 2 and -1 (agent
// 3 not reached).
const Ints ROW = {2, 99, 0, 0,  /* K index 0 */
                  3, 99, 1, 51 /* K index 1 */};
const Ints DISTANCE = {1, 0, 2, -1};

TEST(AverageRows, LinesByHand) {
    const std::vector<ringflow::AverageLine> lines = ringflow::averagelines(4, 2, 1, ROW.data(), DISTANCE.data());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].distsum, 3) << "distances 1 and 2; the unreached agent adds nothing";
    EXPECT_EQ(lines[0].flowsum, 2);
    EXPECT_EQ(lines[0].posflow, 1);
    EXPECT_EQ(lines[0].numflows[1], 1) << "one partner with flow 2";
    EXPECT_EQ(lines[1].flowsum, 55);
    EXPECT_EQ(lines[1].posflow, 3);
    EXPECT_EQ(lines[1].numflows[0], 1);
    EXPECT_EQ(lines[1].numflows[2], 1);
    int counted = 0;
    for (const std::int32_t c : lines[1].numflows) counted += c;
    EXPECT_EQ(counted, 2) << "a flow of 51 lies beyond the counted flows";
}

TEST(AverageRows, PackedStoredAsStorerowStoresThem) {
    ringflow::ResultStore direct, packed;
    ringflow::allocatestore(direct, 4, 2, 1);
    ringflow::allocatestore(packed, 4, 2, 1);
    ringflow::storerow(direct, 1, ROW.data(), DISTANCE.data());

    std::vector<unsigned char> bytes;
    ringflow::packaverages(bytes, 1, ringflow::averagelines(4, 2, 1, ROW.data(), DISTANCE.data()));
    ringflow::packaverages(bytes, 2, ringflow::averagelines(4, 2, 2, ROW.data(), DISTANCE.data()));
    std::vector<ringflow::AverageLine> lines(2);
    std::size_t pos = 0;
    std::int32_t q = -1;
    ASSERT_TRUE(ringflow::unpackaverages(bytes, pos, q, lines));
    EXPECT_EQ(q, 1);
    ringflow::storeaverages(packed, q, lines.data());
    for (std::int32_t r = 0; r < 2; ++r) {
        const ringflow::AverageLine a = ringflow::averageline(direct, r, 1);
        const ringflow::AverageLine b = ringflow::averageline(packed, r, 1);
        EXPECT_EQ(a.distsum, b.distsum);
        EXPECT_EQ(a.flowsum, b.flowsum);
        EXPECT_EQ(a.posflow, b.posflow);
        for (int d = 0; d < ringflow::NUMFLOWS; ++d) EXPECT_EQ(a.numflows[d], b.numflows[d]) << "K index " << r;
    }
    ASSERT_TRUE(ringflow::unpackaverages(bytes, pos, q, lines));
    EXPECT_EQ(q, 2);
    EXPECT_FALSE(ringflow::unpackaverages(bytes, pos, q, lines)) << "nothing is left";
    bytes.pop_back();
    pos = 0;
    ASSERT_TRUE(ringflow::unpackaverages(bytes, pos, q, lines));
    EXPECT_FALSE(ringflow::unpackaverages(bytes, pos, q, lines)) << "the second row lacks a byte";
}

}  // namespace
