// The job run for a program that links the library: the numbers of a small
// network worked out by hand, the range, both modes, a job called off by
// its caller, and the agent order of labelled links.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "control/libraryjob.h"
#include "network/network.h"

namespace ringflow {
namespace {

// A triangle 0-1-2 with a tail 2-3. From 0: links 0-1 and 0-2 open at 5,
// 1-2 at 10, 2-3 at 15.
Graph trianglewithtail() { return graphfromlinks(4, {{0, 1}, {1, 2}, {2, 0}, {2, 3}}); }

const auto neverstop = [](std::int32_t) { return true; };

TEST(LibraryJob, AverageLinesOfARange) {
    ResultStore store;
    Clusters clusters;
    LibraryJob job{0, 2, true, 3};
    ASSERT_EQ(runlibraryjob(trianglewithtail(), {5, 10, 15}, job, neverstop, store, clusters), LibraryJobEnd::done);
    struct Case { std::int32_t r, q; std::int64_t flowsum, distsum; std::int32_t posflow; };
    for (const Case c : {Case{0, 0, 2, 4, 2},    // K 5: one path to 1 and to 2
                         Case{1, 0, 4, 4, 2},    // K 10: two to 1 and to 2
                         Case{2, 0, 5, 4, 3},    // K 15: and one to 3
                         Case{0, 1, 2, 4, 2}, Case{2, 1, 5, 4, 3}}) {
        const AverageLine line = averageline(store, c.r, c.q);
        EXPECT_EQ(line.flowsum, c.flowsum) << c.r << " " << c.q;
        EXPECT_EQ(line.distsum, c.distsum) << c.r << " " << c.q;
        EXPECT_EQ(line.posflow, c.posflow) << c.r << " " << c.q;
    }
    EXPECT_EQ(store.clusters->clustersize[3], 4);
}

TEST(LibraryJob, BilateralFlowsOfOneSource) {
    ResultStore store;
    Clusters clusters;
    LibraryJob job{2, 1, false, 1};
    ASSERT_EQ(runlibraryjob(trianglewithtail(), {5, 10}, job, neverstop, store, clusters), LibraryJobEnd::done);
    // From 2 (partners 0, 1, 3): K 5 one path each; K 10 two to 0 and 1.
    const std::uint8_t* k5 = store.flows.get() + store.bilateralrow(0, 2);
    const std::uint8_t* k10 = store.flows.get() + store.bilateralrow(1, 2);
    EXPECT_EQ(std::vector<int>(k5, k5 + 3), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(std::vector<int>(k10, k10 + 3), (std::vector<int>{2, 2, 1}));
}

TEST(LibraryJob, CalledOffByItsCaller) {
    // A ring of 4,000 agents at 20 K values: each row short, the job far
    // longer than the 50 ms before the caller is first asked.
    std::vector<std::pair<std::int32_t, std::int32_t>> links;
    const std::int32_t n = 4000;
    for (std::int32_t a = 0; a < n; ++a) links.emplace_back(a, (a + 1) % n);
    std::vector<std::int32_t> ks;
    for (std::int32_t k = 1; k <= 20; ++k) ks.push_back(k * 5);
    ResultStore store;
    Clusters clusters;
    std::atomic<int> asked{0};
    LibraryJob job{0, n, true, 2};
    const auto stop = [&](std::int32_t started) {
        ++asked;
        EXPECT_LT(started, n);
        return false;
    };
    EXPECT_EQ(runlibraryjob(graphfromlinks(n, links), ks, job, stop, store, clusters), LibraryJobEnd::calledoff);
    EXPECT_EQ(asked.load(), 1);
    // Run to its end, the same job asks again and again.
    asked = 0;
    const auto count = [&](std::int32_t) { return ++asked > 0; };
    EXPECT_EQ(runlibraryjob(graphfromlinks(n, links), ks, job, count, store, clusters), LibraryJobEnd::done);
    EXPECT_GT(asked.load(), 1);
}

TEST(LibraryJob, LabelOrder) {
    struct Case { std::vector<std::string> labels, order; };
    for (const Case& c : {
             Case{{"10", "9", "-3", "9"}, {"-3", "9", "10"}},
             Case{{"b", "10", "9", "a"}, {"10", "9", "a", "b"}},
             Case{{"7", "007", "-0", "0"}, {"-0", "0", "007", "7"}},
             Case{{"-5", "-40", "3"}, {"-40", "-5", "3"}},
             Case{{"99999999999999999999", "100000000000000000000", "5"}, {"5", "99999999999999999999", "100000000000000000000"}},
             Case{{"-", "1"}, {"-", "1"}},
             Case{{"\xc3\xa9", "z"}, {"z", "\xc3\xa9"}},
             Case{{}, {}},
         })
        EXPECT_EQ(labelorder(c.labels), c.order);
}

}  // namespace
}  // namespace ringflow
