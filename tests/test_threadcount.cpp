// The worker count: the values of RINGFLOW_THREADS that are taken and those
// that are refused, and the processors of the process's CPU affinity, which
// give the count when the variable is not set.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/commandline.h"
#include "platform/platform.h"

namespace {

TEST(ThreadCount, ValuesOfTheVariable) {
    struct Case {
        const char* value;
        std::optional<std::int32_t> count;  // nothing: refused
        const char* why;
    };
    const std::vector<Case> cases = {
        {"1", 1, "the smallest count"},
        {"12", 12, "a count"},
        {"1024", 1024, "the largest count"},
        {"007", 7, "leading zeros are still a whole number"},
        {"0", std::nullopt, "no worker"},
        {"1025", std::nullopt, "one above the largest"},
        {"99999999999999999999", std::nullopt, "far beyond any count"},
        {"", std::nullopt, "set but empty"},
        {"-4", std::nullopt, "a sign"},
        {"+4", std::nullopt, "a plus sign"},
        {" 4", std::nullopt, "white space before"},
        {"4 ", std::nullopt, "white space after"},
        {"4.0", std::nullopt, "a decimal"},
        {"1e3", std::nullopt, "an exponent"},
        {"four", std::nullopt, "a word"},
        {"0x10", std::nullopt, "hexadecimal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\": " + c.why);
        // A start value that no accepted case expects, so a call that returns true without setting
        // the count fails the comparison.
        std::int32_t count = -1;
        std::string message;
        // The 5 is the number of processors, which matches none of the expected counts: a result
        // of 5 would show that the variable had been passed over.
        const bool taken = ringflow::readthreadcount(c.value, 5, count, message);
        EXPECT_EQ(taken, c.count.has_value());
        if (c.count) {
            EXPECT_EQ(count, *c.count);
            EXPECT_EQ(message, "");
        } else {
            // The whole message is compared, with the refused value quoted as it was given, so
            // that white space or an empty value can be seen, and with its final line feed.
            EXPECT_EQ(message, "ringflow: RINGFLOW_THREADS is " + std::string("\"") + c.value +
                                   "\"; it must be a whole number from 1 to 1024, or unset for one worker per "
                                   "usable processor\n");
        }
    }
}

TEST(ThreadCount, UnsetGivesTheUsableProcessorsUpToTheLargestCount) {
    // Pairs of processors and expected workers: 4096 is cut to 1024, and 0 is raised to 1 so that
    // there is a worker at all.
    for (auto [processors, expected] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {1, 1}, {15, 15}, {1024, 1024}, {4096, 1024}, {0, 1}}) {
        std::int32_t count = -1;
        std::string message;
        // A null pointer means the variable is unset; the empty string is a set value and is
        // refused in the table above.
        EXPECT_TRUE(ringflow::readthreadcount(nullptr, processors, count, message));
        EXPECT_EQ(count, expected) << processors << " processors";
    }
}

#ifdef __linux__
// A thread narrows its own affinity and asks again: the count follows the
// mask, not the machine.
TEST(UsableProcessors, FollowTheAffinityMask) {
    EXPECT_GE(ringflow::usableprocessors(), 1);
    cpu_set_t all;
    // Process id 0 means the calling thread, so this is the mask it may run on now.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    EXPECT_EQ(ringflow::usableprocessors(), static_cast<std::int32_t>(cpus.size()));
    for (std::size_t wanted : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        // A machine or container with fewer processors ends the loop early instead of failing.
        if (wanted > cpus.size()) break;
        std::int32_t seen = 0;
        // The mask is narrowed in a thread of its own because the call changes only the thread
        // that makes it; the test's own thread keeps its full mask for the next round.
        std::thread narrowed([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            // Takes processors from the end of the list: of 0 to 7, two wanted gives 7 and 6.
            for (std::size_t i = 0; i < wanted; ++i) CPU_SET(cpus[cpus.size() - 1 - i], &some);
            // If the mask cannot be set, seen stays 0 and the check below fails.
            if (sched_setaffinity(0, sizeof some, &some) == 0) seen = ringflow::usableprocessors();
        });
        // The join must come before seen is read, as the thread writes it by reference.
        narrowed.join();
        EXPECT_EQ(seen, static_cast<std::int32_t>(wanted));
    }
}
#endif

}  // namespace
