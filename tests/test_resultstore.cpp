// The result store and the text written from it: flows of every size
// through the byte store, and the lines formatted on several threads, held
// against lines printed one by one with snprintf from the flows themselves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "workers/results.h"

namespace {

// Every source's flows, rowflows[q][r * N + l], as the workers hand them to
// storerow (the entry for l = q is not read).
using Flows = std::vector<std::vector<std::int32_t>>;

Flows randomflows(std::uint64_t seed, std::int32_t n, std::int32_t numks, const std::vector<std::int32_t>& large) {
    std::mt19937_64 rng(seed);
    Flows flows(static_cast<std::size_t>(n), std::vector<std::int32_t>(static_cast<std::size_t>(numks) * n));
    for (auto& row : flows)
        for (std::int32_t& f : row)
            f = rng() % 50 == 0 ? large[rng() % large.size()] : static_cast<std::int32_t>(rng() % 12);
    return flows;
}

// The text that writestore gives, through a held file of the test's own.
std::string written(const ringflow::ResultStore& store, const std::vector<std::int32_t>& kvalues, std::int32_t first,
                    std::int32_t count, int threads) {
    const std::string path = testing::TempDir() + "ringflow-resultstore-" + std::to_string(::getpid()) + ".csv";
    std::remove(path.c_str());
    std::string text;
    {
        ringflow::HeldFile file;
        EXPECT_EQ(ringflow::holdoutput(path, file), ringflow::HoldOutcome::held);
        EXPECT_TRUE(ringflow::writestore(store, kvalues, first, count, file, threads));
    }
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return text;
}

// The bilateral lines of sources first .. first + count - 1, one snprintf a
// line.
std::string bilateraltext(const Flows& flows, const std::vector<std::int32_t>& kvalues, std::int32_t first,
                          std::int32_t count) {
    const auto n = static_cast<std::int32_t>(flows.size());
    std::string text;
    char line[64];
    for (std::size_t r = 0; r < kvalues.size(); ++r)
        for (std::int32_t q = first; q < first + count; ++q)
            for (std::int32_t l = 0; l < n; ++l) {
                if (l == q) continue;
                std::snprintf(line, sizeof line, "%d,%d,%d,%d%s", q, l, kvalues[r],
                              flows[q][r * static_cast<std::size_t>(n) + l], ringflow::LINEEND);
                text += line;
            }
    return text;
}

ringflow::ResultStore bilateralstore(const Flows& flows, std::int32_t numks) {
    const auto n = static_cast<std::int32_t>(flows.size());
    ringflow::ResultStore store;
    ringflow::allocatestore(store, n, numks, 0);
    const std::vector<std::int32_t> distance(static_cast<std::size_t>(n), 1);
    for (std::int32_t q = 0; q < n; ++q) ringflow::storerow(store, q, flows[q].data(), distance.data());
    return store;
}

}  // namespace

TEST(ResultStore, BilateralFlowsOfEverySize) {
    // One byte holds 0 .. 254; 255 and up (and anything else) go to the
    // large flows of their source, in K and partner order.
    const std::vector<std::int32_t> large = {254, 255, 256, 1000, 65535, 2147483647, -1};
    const Flows flows = randomflows(1, 9, 3, large);
    const std::vector<std::int32_t> kvalues = {10, 5, -7};
    const ringflow::ResultStore store = bilateralstore(flows, 3);
    for (int threads : {1, 2, 5}) {
        EXPECT_EQ(written(store, kvalues, 0, 9, threads), bilateraltext(flows, kvalues, 0, 9)) << threads;
        EXPECT_EQ(written(store, kvalues, 3, 4, threads), bilateraltext(flows, kvalues, 3, 4)) << threads;
    }
}

TEST(ResultStore, BilateralInManyBlocks) {
    // 1,200 agents: partners pass 9, 99 and 999, and the text fills many
    // blocks, so that blocks are formatted out of order and written in order.
    const Flows flows = randomflows(2, 1200, 2, {255, 300, 70000});
    const std::vector<std::int32_t> kvalues = {15, 1000};
    const ringflow::ResultStore store = bilateralstore(flows, 2);
    const std::string want = bilateraltext(flows, kvalues, 0, 1200);
    for (int threads : {1, 3, 8}) EXPECT_TRUE(written(store, kvalues, 0, 1200, threads) == want) << threads;
    EXPECT_TRUE(written(store, kvalues, 990, 20, 4) == bilateraltext(flows, kvalues, 990, 20));
}

TEST(ResultStore, AverageLinesInManyBlocks) {
    // Enough lines (a few megabytes of text) to be formatted on threads.
    const std::int32_t n = 700, numks = 32;
    const Flows flows = randomflows(3, n, numks, {51, 60, 255, 1000});
    std::vector<std::int32_t> kvalues;
    for (std::int32_t r = 0; r < numks; ++r) kvalues.push_back(5 * (r % 7) - 3);
    ringflow::ResultStore store;
    ringflow::allocatestore(store, n, numks, 1);
    ringflow::Clusters clusters;
    clusters.clusterof.assign(n, 0);
    clusters.clustersize.assign(n, 0);
    store.clusters = &clusters;
    std::vector<std::int64_t> distsum(n, 0);
    std::mt19937_64 rng(4);
    for (std::int32_t q = 0; q < n; ++q) {
        clusters.clusterof[q] = q % 3;
        clusters.clustersize[q] = n - q;
        std::vector<std::int32_t> distance(n);
        for (std::int32_t l = 0; l < n; ++l) {
            distance[l] = static_cast<std::int32_t>(rng() % 9) - 1;  // -1: not reached
            if (l != q && distance[l] >= 0) distsum[q] += distance[l];
        }
        ringflow::storerow(store, q, flows[q].data(), distance.data());
    }
    std::string want;
    char number[32];
    for (std::int32_t r = 0; r < numks; ++r)
        for (std::int32_t q = 0; q < n; ++q) {
            std::int64_t sum = 0, positive = 0;
            std::vector<std::int64_t> counters(ringflow::NUMFLOWS, 0);
            for (std::int32_t l = 0; l < n; ++l) {
                if (l == q) continue;
                const std::int32_t f = flows[q][static_cast<std::size_t>(r) * n + l];
                sum += f;
                if (f > 0) ++positive;
                if (f >= 1 && f <= ringflow::NUMFLOWS) ++counters[f - 1];
            }
            std::snprintf(number, sizeof number, "%d,%d,%d,", q, q % 3, n - q);
            want += number;
            std::snprintf(number, sizeof number, "%lld,%d,%lld,%lld", static_cast<long long>(distsum[q]), kvalues[r],
                          static_cast<long long>(sum), static_cast<long long>(positive));
            want += number;
            for (std::int64_t c : counters) {
                want += ',';
                want += std::to_string(c);
            }
            want += ringflow::LINEEND;
        }
    for (int threads : {1, 4}) EXPECT_TRUE(written(store, kvalues, 0, n, threads) == want) << threads;
}

TEST(ResultStore, WriteFailureEndsEveryThread) {
    // A device that takes no byte: the first write fails, and writestore
    // says so after its threads have stopped.
    if (!std::ifstream("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const Flows flows = randomflows(5, 600, 2, {255});
    const ringflow::ResultStore store = bilateralstore(flows, 2);
    for (int threads : {1, 4}) {
        ringflow::HeldFile file;
        ASSERT_EQ(ringflow::holdoutput("/dev/full", file), ringflow::HoldOutcome::device);
        EXPECT_FALSE(ringflow::writestore(store, {5, 10}, 0, 600, file, threads)) << threads;
    }
}
