// Path networks, whose flows are known by hand: the three-agent path as a
// matrix file, the flow between two agents of any path, and the bilateral
// result lines of a path at given K values.
//
// On the path 0 - 1 - ... - (n - 1), seen from q the link a-(a+1) has the
// threshold 5 * (|q - a| + |q - a - 1|), and the flow from q to l is 1 once
// every link between the two is open, else 0.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/bilateralline.h"

namespace paths {

// The path 0 - 1 - 2: each end reaches the middle at K = 5 and the far end
// at K = 15 (the threshold of the link between the other two); the middle
// reaches both ends at 5.
inline const char* const PATH3 = "0,1,0\n1,0,1\n0,1,0\n";

inline int pathflow(int q, int l, long long k) {
    for (int a = std::min(q, l); a < std::max(q, l); ++a)
        if (5LL * (std::abs(q - a) + std::abs(q - a - 1)) > k) return 0;
    return 1;
}

// The bilateral lines of sources first .. first + count - 1 of the path of
// n agents at K value k, each with every other agent in order.
inline std::string pathlines(int n, long long k, int first, int count) {
    std::string text;
    for (int q = first; q < first + count; ++q)
        for (int l = 0; l < n; ++l)
            if (l != q)
                text += bilateral::bilateralline(q, l, k, pathflow(q, l, k));
    return text;
}

// The bilateral lines of a job over every agent of the path of n agents,
// the K values in the given order: its result file after the header line.
template <class Number>
std::string pathblocks(int n, const std::vector<Number>& ks) {
    std::string text;
    for (Number k : ks) text += pathlines(n, static_cast<long long>(k), 0, n);
    return text;
}

}  // namespace paths
