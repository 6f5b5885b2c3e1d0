// Random test networks and K lists. Only std::mt19937_64 (whose output
// sequence the standard fixes) and our own conversions are used, so the
// same seed gives the same graph with every standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "oracle.h"

namespace randomgraphs {

// Uniform integer in [0, bound), bound > 0, without modulo bias.
inline std::uint64_t below(std::mt19937_64& rng, std::uint64_t bound) {
    const std::uint64_t reject = (0 - bound) % bound;  // 2^64 mod bound
    for (;;) {
        const std::uint64_t x = rng();
        if (x >= reject) return x % bound;
    }
}

// Uniform integer in [lo, hi].
inline int between(std::mt19937_64& rng, int lo, int hi) {
    return lo + static_cast<int>(below(rng, static_cast<std::uint64_t>(hi - lo) + 1));
}

// Uniform real in [0, 1) from the top 53 bits.
inline double unit(std::mt19937_64& rng) {
    return static_cast<double>(rng() >> 11) * (1.0 / 9007199254740992.0);
}

// Fisher-Yates, spelled out because std::shuffle's use of the generator
// differs between libraries.
inline void shuffle(std::vector<int>& v, std::mt19937_64& rng) {
    for (std::size_t i = v.size(); i > 1; --i) {
        const std::size_t j = static_cast<std::size_t>(below(rng, i));
        std::swap(v[i - 1], v[j]);
    }
}

// n agents: `isolated` of them with no links at all (no self-loop either),
// the rest dealt into `clusters` groups (every group gets an agent while
// agents last). Links only join two agents of the same group, each such
// pair with probability `density`; each grouped agent has a self-loop with
// probability `selfloopchance`. Agents are shuffled, so neither groups nor
// isolated agents sit in blocks. A sparse group may itself fall apart, so
// the graph has at least min(clusters, n - isolated) + isolated components
// when density is low, exactly that many when density is 1.
inline oracle::Matrix randomgraph(std::uint64_t seed, int n, double density, int clusters,
                                  double selfloopchance, int isolated) {
    std::mt19937_64 rng(seed);
    if (n < 0) n = 0;
    if (clusters < 1) clusters = 1;
    if (isolated < 0) isolated = 0;
    if (isolated > n) isolated = n;

    std::vector<int> agent(n);
    for (int i = 0; i < n; ++i) agent[i] = i;
    shuffle(agent, rng);

    // group[agent] = -1 for isolated agents.
    std::vector<int> group(n, -1);
    for (int i = isolated; i < n; ++i) group[agent[i]] = (i - isolated) % clusters;

    oracle::Matrix m(n, std::vector<int>(n, 0));
    for (int a = 0; a < n; ++a) {
        if (group[a] < 0) continue;
        if (unit(rng) < selfloopchance) m[a][a] = 1;
        for (int b = a + 1; b < n; ++b) {
            if (group[b] == group[a] && unit(rng) < density) m[a][b] = m[b][a] = 1;
        }
    }
    return m;
}

// K values as a job list might carry them: negatives, 0, small values,
// multiples of 5, other values up to 60, and 1000. Unsorted, with
// duplicates.
inline std::vector<int> randomklist(std::uint64_t seed, int count) {
    std::mt19937_64 rng(seed);
    std::vector<int> ks;
    for (int i = 0; i < count; ++i) {
        switch (below(rng, 6)) {
            case 0: ks.push_back(between(rng, -7, -1)); break;
            case 1: ks.push_back(0); break;
            case 2: ks.push_back(between(rng, 1, 4)); break;
            case 3: ks.push_back(5 * between(rng, 1, 12)); break;
            case 4: ks.push_back(between(rng, 0, 60)); break;
            default: ks.push_back(1000); break;
        }
    }
    return ks;
}

}  // namespace randomgraphs
