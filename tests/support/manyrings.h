// The check of a bit-parallel search's rings against the oracle: every
// source's distances, distance sum and rings, each ring's agents ascending.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "measures/measures.h"
#include "support/oracle.h"

namespace manyrings {

// Holds the rings of every source of the last search to the oracle's
// distances from it.
inline void expectrings(const oracle::Matrix& m, ringflow::ManySourceRings& many,
                        const std::vector<std::int32_t>& members, const std::string& what) {
    const std::int32_t n = static_cast<std::int32_t>(m.size());
    ringflow::RingLevels rings;
    rings.resize(n);
    for (std::size_t s = 0; s < many.sources.size(); ++s) {
        const std::int32_t q = many.sources[s];
        const std::int64_t sum = ringflow::ringsof(many, members.data(), static_cast<std::int32_t>(members.size()),
                                                   static_cast<std::int32_t>(s), rings);
        const std::vector<int> expected = oracle::distances(m, q);
        ASSERT_EQ(std::vector<int>(rings.distance.begin(), rings.distance.end()), expected) << what << ", source " << q;
        std::int64_t expectedsum = 0;
        int farthest = 0;
        for (int d : expected) {
            expectedsum += std::max(d, 0);
            farthest = std::max(farthest, d);
        }
        EXPECT_EQ(sum, expectedsum) << what << ", source " << q;
        // One ring per distance 0 .. farthest, each its agents ascending.
        ASSERT_EQ(rings.levelstart.size(), static_cast<std::size_t>(farthest) + 2) << what << ", source " << q;
        ASSERT_EQ(rings.levelstart.back(), static_cast<std::int32_t>(members.size())) << what;
        for (int d = 0; d <= farthest; ++d) {
            std::vector<std::int32_t> ring;
            for (std::int32_t a : members)
                if (expected[a] == d) ring.push_back(a);
            const std::vector<std::int32_t> got(rings.order.begin() + rings.levelstart[d],
                                                rings.order.begin() + rings.levelstart[d + 1]);
            ASSERT_EQ(got, ring) << what << ", source " << q << ", ring " << d;
        }
    }
}

}  // namespace manyrings
