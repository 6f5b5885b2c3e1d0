// One job run for a program that links the library.
//
// The job is loaded as a job of the job list is (buildjob), its rows outside
// the range claimed from the start, and its workers started behind the start
// gate. The calling thread does not join them at once: it waits on the count
// of workers still running, waking every 50 ms to let the caller see the
// progress and call the job off, which the workers notice before their next
// row. Nothing is printed: the caller shows the progress itself.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "control/libraryjob.h"
#include "control/runstate.h"
#include "control/sequencing.h"

namespace ringflow {

namespace {

// The workers of the job and the count of those still running; every worker
// is joined when it goes, whatever ends the job.
struct LibraryWorkers {
    JobShare& share;
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable finished;
    std::int32_t running = 0;
    bool opened = false;  // the start gate let the workers run

    explicit LibraryWorkers(JobShare& s) : share(s) {}
    ~LibraryWorkers() {
        share.calledoff.store(true);
        if (!opened) share.startgate.open(-1);
        for (std::thread& t : threads) t.join();
    }
    void open() {
        opened = true;
        share.startgate.open(1);
    }
    LibraryWorkers(const LibraryWorkers&) = delete;
    LibraryWorkers& operator=(const LibraryWorkers&) = delete;

    void start(std::int32_t count) {
        threads.reserve(static_cast<std::size_t>(count));
        for (std::int32_t w = 0; w < count; ++w) {
            {
                std::lock_guard<std::mutex> guard(lock);
                ++running;
            }
            try {
                threads.emplace_back([this, w] {
                    workerthread(share, w);
                    std::lock_guard<std::mutex> guard(lock);
                    --running;
                    finished.notify_all();
                });
            } catch (...) {
                std::lock_guard<std::mutex> guard(lock);
                --running;
                throw;
            }
        }
    }

    // Waits up to 50 ms for the last worker to end; true once none runs.
    bool waitawhile() {
        std::unique_lock<std::mutex> guard(lock);
        return finished.wait_for(guard, std::chrono::milliseconds(50), [this] { return running == 0; });
    }
};

}  // namespace

LibraryJobEnd runlibraryjob(Graph&& graph, std::vector<std::int32_t> kvalues, const LibraryJob& job,
                            const std::function<bool(std::int32_t)>& watch, ResultStore& store,
                            Clusters& clusters) {
    RunState rs;
    rs.numjobs = 1;
    rs.averagemode = job.averagemode ? 1 : 0;
    rs.numworkers = job.numworkers;
    JobRecord record;
    record.startagent = job.first;
    record.length = job.count;
    rs.jobs.push_back(record);
    JobShare& share = rs.share;
    try {
        share.kvalues = std::move(kvalues);
        buildjob(rs, std::move(graph), true);
    } catch (const std::bad_alloc&) {
        return LibraryJobEnd::outofmemory;
    }
    for (std::int32_t q = job.first; q < job.first + job.count; ++q) share.rowclaimed[q] = 0;
    share.printprogress = false;
    share.calledoff.store(false);
    share.outofmemory.store(false);
    share.startgate.close();
    bool calledoff = false;
    {
        LibraryWorkers workers(share);
        workers.start(jobworkers(rs));
        workers.open();
        while (!workers.waitawhile()) {
            std::int32_t started = 0;
            {
                std::lock_guard<std::mutex> guard(share.consolelock);
                started = share.progressrow >= job.first ? share.progressrow - job.first + 1 : 0;
            }
            if (!watch(started)) {
                calledoff = true;
                break;
            }
        }
    }
    if (calledoff) return LibraryJobEnd::calledoff;
    if (share.outofmemory.load()) return LibraryJobEnd::outofmemory;
    clusters = std::move(share.clusters);
    store = std::move(share.resultlines);
    store.clusters = &clusters;
    return LibraryJobEnd::done;
}

}  // namespace ringflow
