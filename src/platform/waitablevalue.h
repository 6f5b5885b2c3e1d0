// A value that threads wait on until it takes one they need: the start
// gate of a job's workers, the hand-over of the result writer's buffers,
// the flow tree's count of cuts taken and the count of a job's workers that
// have ended. A waiting thread sleeps on a lock and
// a condition variable. Not std::atomic::wait: where the C++ library has no
// futex to wait on (mingw-w64 on Windows) its atomic waits can miss a
// notification and leave a thread waiting for good.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ringflow {

class WaitableValue {
public:
    explicit WaitableValue(std::int64_t value = 0) : value_(value) {}
    WaitableValue(const WaitableValue&) = delete;
    WaitableValue& operator=(const WaitableValue&) = delete;

    std::int64_t load() const { return value_.load(std::memory_order_acquire); }

    // Sets the value and wakes every thread waiting on it.
    void store(std::int64_t value) {
        value_.store(value, std::memory_order_release);
        wake();
    }

    // Wakes every waiting thread to test its condition again: for a
    // condition that holds more than the value (a run called off).
    void wake() {
        // A thread between its last test and its sleep holds the lock, so
        // taking it here means that thread is asleep or sees the change.
        { const std::lock_guard<std::mutex> lock(mutex_); }
        changed_.notify_all();
    }

    // Adds to the value and wakes every thread waiting on it.
    void add(std::int64_t delta) {
        value_.fetch_add(delta, std::memory_order_acq_rel);
        wake();
    }

    // Returns once done() holds; done() reads the value with load().
    template <class Done>
    void waituntil(Done done) {
        if (done()) return;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, done);
    }

    // The same for at most `limit`, for a condition that a change of the
    // value does not alone decide (a flag a signal handler sets); returns
    // done().
    template <class Duration, class Done>
    bool waitfor(Duration limit, Done done) {
        if (done()) return true;
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, done);
    }

private:
    std::atomic<std::int64_t> value_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace ringflow
