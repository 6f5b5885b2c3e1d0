// Benchmark driver for the result file writer: fills a bilateral result
// store of N agents and a number of K values with made-up flows (mostly
// small, one in a thousand of 255 or more), then times, each a few times,
//   - writestore to /dev/null: the formatting alone,
//   - writestore to a file,
//   - a plain write of as many bytes from memory to a file,
// and prints the best of each in GB/s. The plain write is timed before and
// after the others, so that a file system slowing down under the amount
// written shows in it too. With --compression gzip or zstd it then times
// writestore to FILE.gz or FILE.zst as well, and prints the speed in GB/s
// of the uncompressed text and the ratio of the plain size to the
// compressed one.
//
//   benchwrite FILE N NUMKS [--threads T] [--repeat R] [--average] [--compression gzip|zstd]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "workers/results.h"

using namespace ringflow;

namespace {

// The best time of `repeat` runs; `fresh` is removed before each, untimed,
// so that no run pays for emptying the file of the one before.
template <class Body>
double besttime(int repeat, const std::string& fresh, Body body) {
    double best = 1e30;
    for (int i = 0; i < repeat; ++i) {
        std::remove(fresh.c_str());
        const auto begin = std::chrono::steady_clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: benchwrite FILE N NUMKS [--threads T] [--repeat R] [--average] [--compression gzip|zstd]\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::int32_t n = std::atoi(argv[2]), numks = std::atoi(argv[3]);
    int threads = 0, repeat = 3;
    bool average = false;
    std::string packedname;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--average") == 0) average = true;
        else if (std::strcmp(argv[i], "--compression") == 0 && i + 1 < argc) {
            ++i;
            packedname = std::strcmp(argv[i], "gzip") == 0 ? path + ".gz" : std::strcmp(argv[i], "zstd") == 0 ? path + ".zst" : "";
            if (packedname.empty() || !compressionavailable(compressionfor(packedname))) {
                std::fprintf(stderr, "benchwrite: no compression %s in this build\n", argv[i]);
                return 2;
            }
        }
        else {
            std::fprintf(stderr, "benchwrite: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    ResultStore store;
    allocatestore(store, n, numks, average ? 1 : 0);
    Clusters clusters;
    clusters.clusterof.assign(static_cast<std::size_t>(n), 0);
    clusters.clustersize.assign(static_cast<std::size_t>(n), n);
    store.clusters = &clusters;
    std::vector<std::int32_t> kvalues;
    for (std::int32_t r = 0; r < numks; ++r) kvalues.push_back(5 * (r + 1));
    std::vector<std::int32_t> rowflows(static_cast<std::size_t>(numks) * n), distance(static_cast<std::size_t>(n), 1);
    std::mt19937 rng(7);
    for (std::int32_t q = 0; q < n; ++q) {
        for (std::int32_t& f : rowflows) f = rng() % 1000 == 0 ? 255 + static_cast<std::int32_t>(rng() % 5000) : static_cast<std::int32_t>(rng() % 8);
        storerow(store, q, rowflows.data(), distance.data());
    }

    long size = 0;
    const auto writeto = [&](const std::string& name) {
        HeldFile file;
        const HoldOutcome held = holdoutput(name, file);
        if ((held != HoldOutcome::held && held != HoldOutcome::device) ||
            !writestore(store, kvalues, 0, n, file, threads, compressionfor(name)))
            std::exit(1);
    };
    std::remove(path.c_str());
    writeto(path);
    size = static_cast<long>(std::filesystem::file_size(path));
    std::vector<char> bytes(static_cast<std::size_t>(size), '1');
    const std::string plainpath = path + ".plain";
    const auto plainwrite = [&] {
        std::FILE* file = std::fopen(plainpath.c_str(), "wb");
        if (file == nullptr) std::exit(1);
        for (std::size_t at = 0; at < bytes.size(); at += std::size_t{1} << 20)
            std::fwrite(bytes.data() + at, 1, std::min(bytes.size() - at, std::size_t{1} << 20), file);
        std::fclose(file);
    };
    const double plainbefore = besttime(repeat, plainpath, plainwrite);
    const double format = besttime(repeat, "", [&] { writeto("/dev/null"); });
    const double towrite = besttime(repeat, path, [&] { writeto(path); });
    const double plainafter = besttime(repeat, plainpath, plainwrite);
    const double plain = std::min(plainbefore, plainafter);
    std::remove(plainpath.c_str());
    const double gb = static_cast<double>(size) / 1e9;
    std::printf("%.2f GB of text, threads %d: formatting %.3f s (%.2f GB/s), writing %.3f s (%.2f GB/s), "
                "plain write %.3f s (%.2f GB/s)\n",
                gb, threads, format, gb / format, towrite, gb / towrite, plain, gb / plain);
    if (!packedname.empty()) {
        const double packed = besttime(repeat, packedname, [&] { writeto(packedname); });
        const auto packedsize = static_cast<double>(std::filesystem::file_size(packedname));
        std::remove(packedname.c_str());
        std::printf("%s: %.3f s (%.2f GB/s of text), %.3f GB, ratio %.1f\n", packedname.c_str(), packed, gb / packed,
                    packedsize / 1e9, static_cast<double>(size) / packedsize);
    }
    return 0;
}
