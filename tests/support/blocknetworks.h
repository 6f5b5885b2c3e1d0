// Networks with planted blocks, for the pictures' tests: agents dealt into
// blocks at random (so a block's agents are not numbered together), links
// inside a block with one chance and across blocks with a much smaller one,
// and a path across the blocks so that the network is one cluster.
#pragma once

#include <random>
#include <vector>

#include "support/oracle.h"
#include "support/randomgraphs.h"

namespace blocknetworks {

struct BlockNetwork {
    oracle::Matrix links;
    std::vector<int> block;  // per agent
};

inline BlockNetwork blocknetwork(std::uint64_t seed, int numblocks, int blocksize, double inside, double across) {
    std::mt19937_64 rng(seed);
    const int n = numblocks * blocksize;
    std::vector<int> agent(n);
    for (int i = 0; i < n; ++i) agent[i] = i;
    randomgraphs::shuffle(agent, rng);
    BlockNetwork net{oracle::Matrix(n, std::vector<int>(n, 0)), std::vector<int>(n, 0)};
    for (int i = 0; i < n; ++i) net.block[agent[i]] = i / blocksize;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            if (randomgraphs::unit(rng) < (net.block[a] == net.block[b] ? inside : across))
                net.links[a][b] = net.links[b][a] = 1;
    // Each block's first agent (in dealing order) linked to the next block's.
    for (int g = 0; g + 1 < numblocks; ++g) {
        const int a = agent[g * blocksize], b = agent[(g + 1) * blocksize];
        net.links[a][b] = net.links[b][a] = 1;
    }
    return net;
}

}  // namespace blocknetworks
