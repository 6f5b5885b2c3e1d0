// Benchmark driver for the network file readers: times readnetwork (a
// matrix, or an edge list by its name) on one file with a given number of
// threads, several times, and prints the best and median time, the
// throughput (of the file's bytes) and the file's fingerprint.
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

#include "network/network.h"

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
    MatrixLinks links;
    for (int r = 0; r < repeat; ++r) {
        const auto begin = std::chrono::steady_clock::now();
        if (readnetwork(path, links, threads) < 0) return 1;
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(seconds.begin(), seconds.end());
    const double best = seconds.front(), median = seconds[seconds.size() / 2];
    std::printf("%d agents, %lld link ends, %.1f MB, threads %d: best %.4f s (%.0f MB/s), median %.4f s (%.0f MB/s)\n",
                links.numagents, static_cast<long long>(links.neighbours.size()), megabytes, threads, best,
                megabytes / best, median, megabytes / median);
    std::printf("fingerprint: size %lld, hash %016llx\n", static_cast<long long>(links.fingerprint.size),
                static_cast<unsigned long long>(links.fingerprint.hash));
    return 0;
}
