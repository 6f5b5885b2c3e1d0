// An all-gather among threads that stand in for the ranks of an MPI run,
// for the tests of the flow tree the ranks share.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace testranks {

// An all-gather among `ranks` threads: each hands its part and gets every
// part, in rank order, once all have handed theirs.
struct Rendezvous {
    explicit Rendezvous(int count) : ranks(count), parts(static_cast<std::size_t>(count)) {}
    int ranks;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<std::int32_t>> parts;
    std::vector<std::int32_t> all;
    int arrived = 0;
    int round = 0;
    std::int32_t gathers = 0;

    std::vector<std::int32_t> gather(int rank, const std::vector<std::int32_t>& mine) {
        std::unique_lock<std::mutex> guard(lock);
        const int myround = round;
        parts[static_cast<std::size_t>(rank)] = mine;
        if (++arrived == ranks) {
            all.clear();
            for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
            arrived = 0;
            ++round;
            ++gathers;
            changed.notify_all();
            return all;
        }
        changed.wait(guard, [&] { return round != myround; });
        return all;
    }
};

}  // namespace testranks
