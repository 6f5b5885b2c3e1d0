// A row of the result store through a checkpoint's bytes and back: the store
// it goes into is, row for row, the store that storerow filled, flows too
// large for a byte and average lines included; bytes cut short or naming a
// row of another network are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "workers/checkpoint.h"
#include "workers/results.h"

namespace {

using ringflow::ResultStore;

// A store of n agents and numks K values with every row stored from random
// flows, some of them beyond a byte; distances are 1 for every partner.
void fillstore(ResultStore& store, std::int32_t n, std::int32_t numks, bool averagemode, std::uint64_t seed) {
    ringflow::allocatestore(store, n, numks, averagemode ? 1 : 0);
    std::mt19937_64 rng(seed);
    std::vector<std::int32_t> rowflows(static_cast<std::size_t>(numks) * n), distance(n, 1);
    for (std::int32_t q = 0; q < n; ++q) {
        for (std::int32_t& f : rowflows) f = rng() % 20 == 0 ? 255 + static_cast<std::int32_t>(rng() % 1000) : rng() % 60;
        ringflow::storerow(store, q, rowflows.data(), distance.data());
    }
}

// Row q of the store as the numbers it holds, for comparison.
std::string rownumbers(const ResultStore& store, std::int32_t q) {
    std::string text;
    for (std::int32_t r = 0; r < store.numks; ++r) {
        if (store.averagemode) {
            const ringflow::AverageLine line = ringflow::averageline(store, r, q);
            for (const std::int64_t value : {line.distsum, line.flowsum, std::int64_t{line.posflow}}) {
                text += std::to_string(value);
                text += ',';
            }
            for (const std::int32_t c : line.numflows) {
                text += std::to_string(c);
                text += ',';
            }
        } else {
            for (std::int32_t i = 0; i < store.numagents - 1; ++i) {
                text += std::to_string(store.flows[store.bilateralrow(r, q) + i]);
                text += ',';
            }
        }
        text += ";";
    }
    if (!store.averagemode)
        for (const ringflow::LargeFlow& f : store.largeflows[q])
            for (const std::int32_t value : {f.r, f.l, f.flow}) {
                text += std::to_string(value);
                text += ':';
            }
    return text;
}

TEST(CheckpointRows, EveryRowComesBackAsStored) {
    struct Case {
        std::int32_t n, numks;
        bool averagemode;
        const char* why;
    };
    for (const Case& c : {Case{2, 1, false, "the smallest network with a partner"},
                          Case{37, 3, false, "flows beyond a byte in many rows"},
                          Case{37, 3, true, "average lines"}, Case{1, 2, true, "one agent: lines without partners"}}) {
        SCOPED_TRACE(c.why);
        ResultStore from, into;
        fillstore(from, c.n, c.numks, c.averagemode, 7);
        ringflow::allocatestore(into, c.n, c.numks, c.averagemode ? 1 : 0);
        std::string bytes;
        std::size_t expected = 0;
        for (std::int32_t q = c.n - 1; q >= 0; --q) {
            ringflow::putcheckpointrow(from, q, bytes);
            expected += ringflow::checkpointrowsize(from, q);
            EXPECT_EQ(bytes.size(), expected) << "the size told for row " << q;
        }
        std::size_t pos = 0;
        for (std::int32_t q = c.n - 1; q >= 0; --q) {
            std::int32_t got = -1;
            ASSERT_TRUE(ringflow::takecheckpointrow(into, bytes, pos, got));
            EXPECT_EQ(got, q);
            EXPECT_EQ(rownumbers(into, q), rownumbers(from, q)) << "row " << q;
        }
        EXPECT_EQ(pos, bytes.size());
    }
}

TEST(CheckpointRows, BytesThatHoldNoRowOfTheStoreAreRefused) {
    ResultStore from, small;
    fillstore(from, 10, 2, false, 3);
    ringflow::allocatestore(small, 5, 2, 0);
    std::string row;
    ringflow::putcheckpointrow(from, 7, row);
    struct Case {
        std::string bytes;
        ResultStore* into;
        const char* why;
    };
    ResultStore same;
    ringflow::allocatestore(same, 10, 2, 0);
    for (const Case& c : {Case{row.substr(0, row.size() - 1), &same, "cut short"},
                          Case{row.substr(0, 3), &same, "not even its agent"},
                          Case{row, &small, "agent 7 of a network of 5"}}) {
        SCOPED_TRACE(c.why);
        std::size_t pos = 0;
        std::int32_t q = 0;
        EXPECT_FALSE(ringflow::takecheckpointrow(*c.into, c.bytes, pos, q));
    }
}

}  // namespace
