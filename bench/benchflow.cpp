// Benchmark driver: runs the fast flow engine and the reference search on
// the same matrix file and K values in one process, with twelve worker
// threads each (or --threads), checks that their flows are identical, and
// prints each engine's time, the ratio and the peak memory.
//
//   benchflow MATRIX.csv K1,K2,... [--first N] [--rows COUNT] [--fast-only] [--threads T]
//
// --first N    use the network of the first N agents only (the leading N x N
//              block of the matrix)
// --rows COUNT compute only the first COUNT source rows (for networks on
//              which the reference search would take hours)
// --fast-only  time the fast engine alone
// --threads T  T worker threads, each on its own copy of the tables
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "measures/fastflow.h"
#include "measures/measures.h"
#include "network/network.h"
#include "network/textfields.h"
#include "platform/platform.h"

using namespace ringflow;

namespace {

double peakmegabytes() {
    return static_cast<double>(peakmemorybytes()) / (1024.0 * 1024.0);
}

// Runs `rows` rows on one thread per copy of the tables; returns the
// seconds taken. flows[q * numks * N + r * N + l].
template <class RowFunction>
double runrows(int workers, std::int32_t rows, std::size_t rowsize, std::vector<std::int32_t>& flows, RowFunction row) {
    std::atomic<std::int32_t> nextrow{0};
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            for (std::int32_t q = nextrow++; q < rows; q = nextrow++) row(q, w, flows.data() + q * rowsize);
        });
    }
    for (std::thread& t : threads) t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: benchflow MATRIX.csv K1,K2,... [--first N] [--rows COUNT] [--fast-only] [--threads T]\n");
        return 2;
    }
    const std::string path = argv[1];
    std::vector<std::int32_t> kvalues;
    {
        std::size_t pos = 0;
        std::string_view field;
        const std::string klist = argv[2];
        while (nextfield(klist, pos, field)) kvalues.push_back(readinteger(field));
    }
    std::int32_t first = -1, rows = -1, workers = 12;
    bool fastonly = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--first") == 0 && i + 1 < argc) first = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) rows = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--fast-only") == 0) fastonly = true;
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) workers = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "benchflow: unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    Graph graph;
    FileFingerprint fingerprint;
    if (readmatrix(path, graph, fingerprint) < 0) return 1;
    if (first > 0 && first < graph.numagents) {
        // The first agents alone, with the links among them.
        std::vector<std::int64_t> start{0};
        std::vector<std::int32_t> neighbours;
        for (std::int32_t a = 0; a < first; ++a) {
            for (std::int64_t e = graph.start[a]; e < graph.start[a + 1]; ++e)
                if (graph.head[e] < first) neighbours.push_back(graph.head[e]);
            start.push_back(static_cast<std::int64_t>(neighbours.size()));
        }
        graph = buildgraph(first, std::move(start), std::move(neighbours));
    }
    if (workers < 1) {
        std::fprintf(stderr, "benchflow: --threads needs a count of at least 1\n");
        return 2;
    }
    const std::int32_t n = graph.numagents;
    const Clusters clusters = findclusters(graph);
    if (rows < 0 || rows > n) rows = n;
    std::printf("network: %d agents, %lld links, %d clusters; %zu K values; %d rows; %d workers\n", n,
                static_cast<long long>(graph.numarcs() / 2), clusters.count, kvalues.size(), rows, workers);

    const std::size_t rowsize = kvalues.size() * static_cast<std::size_t>(n);
    std::vector<std::int32_t> fastflows(rowsize * static_cast<std::size_t>(rows));
    FastTables fast;
    const auto preparebegin = std::chrono::steady_clock::now();
    preparefast(fast, graph, clusters, kvalues, workers);
    const double preparetime =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - preparebegin).count();
    const double fasttime = runrows(workers, rows, rowsize, fastflows, [&](std::int32_t q, int w, std::int32_t* out) {
        fastrow(fast, kvalues, q, w, out);
    });
    std::printf("fast engine:      %10.3f s (of which %.3f s preparing), peak memory %.1f MB\n",
                preparetime + fasttime, preparetime, peakmegabytes());
    if (fastonly) return 0;

    std::vector<ReferenceWorker> reference = preparereference(graph, workers);
    std::vector<std::int32_t> referenceflows(rowsize * static_cast<std::size_t>(rows));
    const double referencetime =
        runrows(workers, rows, rowsize, referenceflows, [&](std::int32_t q, int w, std::int32_t* out) {
            referencerow(graph, reference[w], kvalues, q, out);
            out[static_cast<std::size_t>(q)] = 0;
        });
    std::printf("reference search: %10.3f s, peak memory %.1f MB\n", referencetime, peakmegabytes());
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < fastflows.size(); ++i) {
        if (fastflows[i] == referenceflows[i]) continue;
        if (mismatches++ < 10) {
            const std::size_t q = i / rowsize, r = (i % rowsize) / n, l = i % n;
            std::printf("MISMATCH source %zu partner %zu K %d: fast %d, reference %d\n", q, l, kvalues[r],
                        fastflows[i], referenceflows[i]);
        }
    }
    std::printf("ratio reference / fast: %.1f\n", referencetime / (preparetime + fasttime));
    std::printf(mismatches == 0 ? "flows identical\n" : "FLOWS DIFFER in %zu entries\n", mismatches);
    return mismatches == 0 ? 0 : 1;
}
