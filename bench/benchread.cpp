// Benchmark driver for the network file readers: times readnetwork (a
// matrix, or an edge list by its name) on one file with a given number of
// threads, several times, and prints the best and median time, the
// throughput (of the file's bytes), the file's fingerprint and a digest of
// the graph read (its rows and back slots), to hold two builds to the same
// graph.
//
//   benchread NETWORK [--threads T] [--repeat R]
//
// --threads T  reading threads (default: as readmatrix chooses)
// --repeat R   readings to time (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "network/edgelist.h"
#include "network/matrixrows.h"
#include "network/network.h"
#include "platform/platform.h"

using namespace ringflow;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: benchread NETWORK [--threads T] [--repeat R]\n");
        return 2;
    }
    const std::string path = argv[1];
    int threads = 0, repeat = 5;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "benchread: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    std::error_code ec;
    const double megabytes = static_cast<double>(std::filesystem::file_size(path, ec)) / 1e6;
    std::vector<double> seconds;
    Graph graph;
    AgentLabels labels;
    FileFingerprint fingerprint;
    const bool edges = isedgelistname(path);
    std::vector<EdgeListTimes> steps(static_cast<std::size_t>(repeat));
    for (int r = 0; r < repeat; ++r) {
        const auto begin = std::chrono::steady_clock::now();
        if (edges) {
            EdgeListReading how;
            how.numthreads = threads > 0 ? threads : filethreads();
            how.times = &steps[static_cast<std::size_t>(r)];
            if (readedgelist(path, isgzipname(path), graph, labels, fingerprint, how) < 0) return 1;
        } else if (readnetwork(path, graph, labels, fingerprint, threads) < 0) {
            return 1;
        }
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    if (edges) {
        // The steps of the fastest reading.
        const auto fastest = std::min_element(seconds.begin(), seconds.end()) - seconds.begin();
        const EdgeListTimes& t = steps[static_cast<std::size_t>(fastest)];
        const double text = static_cast<double>(t.textbytes) / 1e6;
        std::printf("steps: parse %.3f s (%.0f MB/s of text), agents %.3f s, links %.3f s (back slots %.3f s); text %.1f MB, whole %.0f MB/s of text\n",
                    t.parse, text / t.parse, t.agents, t.links, t.backslots, text, text / seconds[static_cast<std::size_t>(fastest)]);
    }
    std::sort(seconds.begin(), seconds.end());
    const double best = seconds.front(), median = seconds[seconds.size() / 2];
    std::printf("%d agents, %lld arcs, %.1f MB, threads %d: best %.4f s (%.0f MB/s), median %.4f s (%.0f MB/s)\n",
                graph.numagents, static_cast<long long>(graph.numarcs()), megabytes, threads, best,
                megabytes / best, median, megabytes / median);
    std::printf("fingerprint: size %lld, hash %016llx\n", static_cast<long long>(fingerprint.size),
                static_cast<unsigned long long>(fingerprint.hash));
    std::uint64_t digest = 0xcbf29ce484222325ULL;
    auto mix = [&digest](std::uint64_t v) { digest = (digest ^ v) * 0x100000001b3ULL; };
    for (const std::int64_t s : graph.start) mix(static_cast<std::uint64_t>(s));
    for (const std::int32_t h : graph.head) mix(static_cast<std::uint32_t>(h));
    for (const std::int32_t b : graph.backslot) mix(static_cast<std::uint32_t>(b));
    std::printf("graph: digest %016llx\n", static_cast<unsigned long long>(digest));
    return 0;
}
