// The average lines that the workers hand on in average mode, where the
// fast engine counts each row by what its K values open: those stored by
// the job's own workers and those packed by a process that computes chunks
// for another equal the lines of the reference search's whole rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "measures/fastflow.h"
#include "measures/measures.h"
#include "support/randomgraphs.h"
#include "support/tables.h"
#include "workers/results.h"
#include "workers/rowchunks.h"
#include "workers/workers.h"

namespace {

// Runs the fast engine's worker threads on a few random networks and holds each average line, one
// per source and K value, to the line worked out from a full reference row. A job is prepared
// first, then the threads run to their end, and only after the join are results read. One test
// reads the lines from the job's shared store, the other unpacks them from the byte buffer of a
// chunk queue. Both take the same table of networks and the same expected lines.
constexpr int WORKERS = 3;

// A job of average mode over the whole network, with the fast engine.
void preparejob(ringflow::JobShare& share, const oracle::Matrix& m, const std::vector<std::int32_t>& kvalues) {
    share.graph = testtables::graphof(m);
    share.clusters = ringflow::findclusters(share.graph);
    share.kvalues = kvalues;
    share.averagemode = true;
    const std::int32_t n = share.graph.numagents;
    ringflow::preparefast(share.fast, share.graph, share.clusters, kvalues, WORKERS);
    // Each worker gets its own buffer with room for one flow per K value and agent, so threads
    // never share one.
    share.workerflows.assign(WORKERS, std::vector<std::int32_t>(kvalues.size() * static_cast<std::size_t>(n)));
}

// The lines of every source from the reference search's rows.
std::vector<std::vector<ringflow::AverageLine>> referencelines(const ringflow::JobShare& share) {
    const std::int32_t n = share.graph.numagents;
    const auto numks = static_cast<std::int32_t>(share.kvalues.size());
    std::vector<ringflow::ReferenceWorker> reference = ringflow::preparereference(share.graph, 1);
    std::vector<std::int32_t> flows(static_cast<std::size_t>(numks) * n), distance(static_cast<std::size_t>(n));
    std::vector<std::vector<ringflow::AverageLine>> lines;
    for (std::int32_t q = 0; q < n; ++q) {
        ringflow::referencerow(share.graph, reference[0], share.kvalues, q, flows.data());
        // The one reference worker is reused for each source, so its distances are copied out
        // before the next search overwrites them.
        for (std::int32_t l = 0; l < n; ++l) distance[l] = reference[0].agents[l].distance;
        lines.push_back(ringflow::averagelines(n, numks, q, flows.data(), distance.data()));
    }
    return lines;
}

// Equality is exact, with no tolerance, and the whole numflows array is compared as bytes.
bool sameline(const ringflow::AverageLine& a, const ringflow::AverageLine& b) {
    return a.distsum == b.distsum && a.flowsum == b.flowsum && a.posflow == b.posflow &&
           std::memcmp(a.numflows, b.numflows, sizeof a.numflows) == 0;
}

struct Case {
    const char* what;
    oracle::Matrix m;
    std::vector<std::int32_t> kvalues;
};

std::vector<Case> cases() {
    // The K lists differ in order on purpose: ascending, unsorted with 1000 twice, and descending.
    // Lines must therefore match by position in the list, not by K value.
    return {
        {"random, three clusters and lone agents", randomgraphs::randomgraph(91, 120, 0.04, 3, 0.1, 4),
         {5, 10, 15, 20, 25, 30, 1000}},
        {"random, dense", randomgraphs::randomgraph(92, 60, 0.5, 1, 0.0, 0), {1000, 5, 3, 10, 1000}},
        {"random, sparse", randomgraphs::randomgraph(93, 150, 0.015, 2, 0.0, 2), {25, 15}},
    };
}

TEST(CountedLines, StoredByTheJobsWorkers) {
    for (const Case& c : cases()) {
        ringflow::JobShare share;
        preparejob(share, c.m, c.kvalues);
        const std::int32_t n = share.graph.numagents;
        const auto numks = static_cast<std::int32_t>(c.kvalues.size());
        ringflow::allocatestore(share.resultlines, n, numks, 1);
        share.rowclaimed.assign(static_cast<std::size_t>(n), 0);
        // Atomics cannot be copied, so a new vector is built at full size and moved in, where the
        // plain flags above can use assign.
        share.rowinstore = std::vector<std::atomic<std::uint8_t>>(static_cast<std::size_t>(n));
        share.printprogress = false;
        // Opened before the threads start, since this thread goes straight on to join them and
        // would not open it later.
        share.startgate.open(1);
        std::vector<std::thread> threads = ringflow::startthreads(WORKERS, [&share](int w) {
            ringflow::workerthread(share, w);
        });
        ASSERT_EQ(threads.size(), static_cast<std::size_t>(WORKERS));
        for (std::thread& t : threads) t.join();
        const auto expected = referencelines(share);
        for (std::int32_t q = 0; q < n; ++q)
            for (std::int32_t r = 0; r < numks; ++r)
                EXPECT_TRUE(sameline(ringflow::averageline(share.resultlines, r, q), expected[q][r]))
                    << c.what << ", source " << q << ", K " << c.kvalues[r];
    }
}

TEST(CountedLines, PackedByAProcessThatComputesChunks) {
    for (const Case& c : cases()) {
        ringflow::JobShare share;
        preparejob(share, c.m, c.kvalues);
        const std::int32_t n = share.graph.numagents;
        ringflow::ChunkQueue queue;
        queue.averagemode = true;
        // Set before any thread starts, to the same number that startthreads is given below.
        queue.runningworkers = WORKERS;
        // One chunk covers all n sources and an empty one follows it. Both are queued up front
        // because nothing is added once the workers run.
        queue.addchunk({0, n});
        queue.addchunk({0, 0});
        std::vector<std::thread> threads = ringflow::startthreads(WORKERS, [&share, &queue](int w) {
            ringflow::chunkworker(share, queue, w);
        });
        ASSERT_EQ(threads.size(), static_cast<std::size_t>(WORKERS));
        for (std::thread& t : threads) t.join();
        const auto expected = referencelines(share);
        // Rows may be packed in any order by three threads, so each source is ticked off as it is
        // unpacked.
        std::vector<bool> seen(static_cast<std::size_t>(n), false);
        std::size_t pos = 0;
        std::int32_t q = 0;
        std::vector<ringflow::AverageLine> lines(c.kvalues.size());
        while (pos < queue.results.size()) {
            // Stops the test on failure, because q and lines are used right after and the loop
            // ends only if pos moves on.
            ASSERT_TRUE(ringflow::unpackaverages(queue.results, pos, q, lines)) << c.what;
            seen[q] = true;
            for (std::size_t r = 0; r < lines.size(); ++r)
                EXPECT_TRUE(sameline(lines[r], expected[q][r]))
                    << c.what << ", source " << q << ", K " << c.kvalues[r];
        }
        // Counts distinct sources: with 120 agents, one source left out gives 119.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), n) << c.what;
    }
}

}  // namespace
