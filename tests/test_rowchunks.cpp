// Rows handed out in chunks and the packed results of rows, as the ranks of
// an MPI run use them (the runs themselves are tested in tests/mpi).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "workers/rowchunks.h"

namespace {

using ringflow::RowChunk;

// One row to pack and the size it should take. The width is chosen for the whole row by its
// largest value plus one, so a single big flow widens every entry: {0, 255, 2, 1} needs 256 for
// its second value and takes 8 + 4 * 2 = 16 bytes, where 254 in its place would give 12.
struct PackCase {
    std::vector<std::int32_t> flows;
    std::size_t bytes;  // packed size: 8 header bytes, then each value in the row's width
    std::string why;
};

TEST(PackedRows, RoundTripInTheNarrowestWidth) {
    for (const PackCase& c : std::vector<PackCase>{
             {{0, 1, 2, 254}, 8 + 4 * 1, "every value plus one below 256: one byte"},
             {{0, 255, 2, 1}, 8 + 4 * 2, "a flow of 255 needs two bytes"},
             {{0, 65535, 3, 0}, 8 + 4 * 4, "65535 plus one needs four bytes"},
             {{0, 1, 70000, 2}, 8 + 4 * 4, "a large flow"},
         }) {
        SCOPED_TRACE(c.why);
        std::vector<unsigned char> packed;
        ringflow::packrow(packed, 7, c.flows);
        EXPECT_EQ(packed.size(), c.bytes);
        // The row is unpacked into a vector already of the right length. No case contains -5, so
        // an entry that unpackrow left untouched would fail the comparison below; q starts at -1
        // for the same reason.
        std::vector<std::int32_t> flows(c.flows.size(), -5);
        std::size_t pos = 0;
        std::int32_t q = -1;
        ASSERT_TRUE(ringflow::unpackrow(packed, pos, q, flows));
        EXPECT_EQ(pos, packed.size());
        EXPECT_EQ(q, 7);
        EXPECT_EQ(flows, c.flows);
    }
}

// packrow appends, and each row has its own width, so a reader finds the next row only through the
// pos that unpackrow moves on.
TEST(PackedRows, SeveralRowsFollowEachOtherAndATruncatedRowIsRefused) {
    std::vector<unsigned char> packed;
    ringflow::packrow(packed, 3, std::vector<std::int32_t>{1, 0, 2});
    ringflow::packrow(packed, 0, std::vector<std::int32_t>{0, 300, 1});
    std::vector<std::int32_t> flows(3);
    std::size_t pos = 0;
    std::int32_t q = 0;
    ASSERT_TRUE(ringflow::unpackrow(packed, pos, q, flows));
    EXPECT_EQ(q, 3);
    EXPECT_EQ(flows, (std::vector<std::int32_t>{1, 0, 2}));
    ASSERT_TRUE(ringflow::unpackrow(packed, pos, q, flows));
    EXPECT_EQ(q, 0);
    EXPECT_EQ(flows, (std::vector<std::int32_t>{0, 300, 1}));
    EXPECT_FALSE(ringflow::unpackrow(packed, pos, q, flows)) << "nothing is left";

    // The first row takes 8 + 3 * 1 = 11 bytes and the second 8 + 3 * 2 = 14, as 300 needs two
    // bytes a value. With 24 of the 25 bytes left, the first still unpacks and the second has 13
    // of its 14.
    packed.pop_back();
    pos = 0;
    ASSERT_TRUE(ringflow::unpackrow(packed, pos, q, flows));
    EXPECT_FALSE(ringflow::unpackrow(packed, pos, q, flows)) << "the second row lacks a byte";
}

// Ten rows, the job's range 2 .. 8: rows 0, 1 and 9 are claimed from the
// start, and row 5 by one of rank 0's own workers.
TEST(ChunkClaims, RunsOfFreeRowsFromTheCursor) {
    // The share and the cursor carry over from step to step, so the steps below hold only in this
    // order.
    ringflow::JobShare share;
    share.rowclaimed = {1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::int32_t cursor = 2;
    struct Step {
        std::int32_t count;
        RowChunk expected;
        std::string why;
    };
    for (const Step& s : std::vector<Step>{
             {2, {2, 2}, "two rows from the first free one"},
             {4, {4, 1}, "a chunk ends at a claimed row"},
             {1, {6, 1}, "the claimed row is passed over"},
             {5, {7, 2}, "the range ends at row 9"},
             {3, {9, 0}, "every row of the range is claimed"},
         }) {
        SCOPED_TRACE(s.why);
        // The end, 9, is exclusive: asked for five rows from row 7, the call gives 7 and 8. With
        // no free row left it returns a count of 0, with first at the end.
        const RowChunk chunk = ringflow::claimchunk(share, cursor, 9, s.count);
        EXPECT_EQ(chunk.first, s.expected.first);
        EXPECT_EQ(chunk.count, s.expected.count);
    }
    // The claims are marked in the share itself, so no later call can hand out the same row again.
    EXPECT_EQ(share.rowclaimed, (std::vector<std::int32_t>(10, 1)));
}

TEST(ChunkSizes, AShareOfTheRestInProportionToTheWorkers) {
    struct Size {
        std::int32_t remaining, workers, allworkers, expected;
        std::string why;
    };
    // The expected sizes fit remaining * workers / (3 * allworkers), held between 1 and 16 *
    // workers: 360 * 3 / 36 = 30; 10 * 3 / 36 rounds down to 0 and is raised to 1; 100000 * 3 / 36
    // = 8333 is cut to 16 * 3 = 48. The lower limit holds even when no rows remain, so a size of 1
    // does not mean that a row is left.
    for (const Size& s : std::vector<Size>{
             {360, 3, 12, 30, "a quarter of the workers: a third of a quarter of the rows"},
             {360, 6, 12, 60, "twice the workers, twice the rows"},
             {10, 3, 12, 1, "near the end one row at a time"},
             {0, 3, 12, 1, "never less than one row"},
             {100000, 3, 12, 48, "at most 16 rows a worker"},
         }) {
        SCOPED_TRACE(s.why);
        EXPECT_EQ(ringflow::chunksize(s.remaining, s.workers, s.allworkers), s.expected);
    }
}

}  // namespace
