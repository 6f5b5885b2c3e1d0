// Small test networks as 0/1 matrices: from a list of links, and the path,
// the ring and the complete network of n agents. oracle::matrixcsv gives a
// matrix's file text.
#pragma once

#include <utility>
#include <vector>

#include "oracle.h"

namespace graphs {

// Agents 0 .. n - 1 with the given links, each both ways; no self-loops.
inline oracle::Matrix linked(int n, const std::vector<std::pair<int, int>>& links) {
    oracle::Matrix m(n, std::vector<int>(n, 0));
    for (const auto& [a, b] : links) m[a][b] = m[b][a] = 1;
    return m;
}

// 0 - 1 - ... - (n - 1).
inline oracle::Matrix pathgraph(int n) {
    std::vector<std::pair<int, int>> links;
    for (int i = 0; i + 1 < n; ++i) links.emplace_back(i, i + 1);
    return linked(n, links);
}

// The path closed by the link (n - 1) - 0.
inline oracle::Matrix cyclegraph(int n) {
    std::vector<std::pair<int, int>> links;
    for (int i = 0; i < n; ++i) links.emplace_back(i, (i + 1) % n);
    return linked(n, links);
}

// Every two agents linked.
inline oracle::Matrix completegraph(int n) {
    oracle::Matrix m(n, std::vector<int>(n, 1));
    for (int i = 0; i < n; ++i) m[i][i] = 0;
    return m;
}

}  // namespace graphs
