// A second, deliberately naive computation of everything ringflow reports,
// written without reference to the program's own code, for the tests to
// compare against. Slow on purpose: plain loops over the adjacency matrix.
//
// Conventions: a link is a pair a != b with m[a][b] == 1; a diagonal 1 is a
// self-loop and never carries flow. For source q, a link's threshold is
// 5 * (d(a) + d(b)) when both ends are reached from q, else -1, and at a
// given K the link is open when its threshold <= K. The flow from q to l is
// the largest number of link-disjoint q-l paths over open links (each link
// used once, in either direction). The flow from an agent to itself is 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oracle {

using Matrix = std::vector<std::vector<int>>;

// Hop distances from q by breadth-first search over all links; -1 where
// unreachable.
inline std::vector<int> distances(const Matrix& m, int q) {
    const int n = static_cast<int>(m.size());
    std::vector<int> d(n, -1);
    std::vector<int> queue{q};
    d[q] = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int x = queue[head];
        for (int y = 0; y < n; ++y) {
            if (m[x][y] != 0 && d[y] < 0) {
                d[y] = d[x] + 1;
                queue.push_back(y);
            }
        }
    }
    return d;
}

// The integer reading of a number field: C-locale white space skipped, an
// optional sign, the decimal digits up to the first other character; no
// digits read 0; values past the signed 32-bit range give the nearest bound.
// Done on the digit string, so that no arithmetic can overflow.
inline std::int32_t integer(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && std::string_view(" \t\n\v\f\r").find(field[i]) != std::string_view::npos) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    std::string digits;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') digits += field[i++];
    const std::size_t nonzero = digits.find_first_not_of('0');
    if (nonzero == std::string::npos) return 0;
    digits.erase(0, nonzero);
    const std::string bound = negative ? "2147483648" : "2147483647";
    const bool beyond = digits.size() > bound.size() || (digits.size() == bound.size() && digits > bound);
    if (beyond) return negative ? INT32_MIN : INT32_MAX;
    long long value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return static_cast<std::int32_t>(negative ? -value : value);
}

inline int threshold(const std::vector<int>& d, int a, int b) {
    if (d[a] < 0 || d[b] < 0) return -1;
    return 5 * (d[a] + d[b]);
}

// Gold standard: the smallest number of open links crossing any cut S with
// q in S and l not in S, by trying every S. Exponential; keep N <= ~16.
inline int mincutbrute(const Matrix& m, int q, int l, int k) {
    if (q == l) return 0;
    const int n = static_cast<int>(m.size());
    const std::vector<int> d = distances(m, q);
    std::vector<std::pair<int, int>> open;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            if (m[a][b] != 0 && threshold(d, a, b) <= k) open.emplace_back(a, b);

    // Agents other than q and l, whose side of the cut is free.
    std::vector<int> others;
    for (int x = 0; x < n; ++x)
        if (x != q && x != l) others.push_back(x);

    const std::uint64_t subsets = std::uint64_t{1} << others.size();
    int best = static_cast<int>(open.size());
    std::vector<char> inside(n, 0);
    for (std::uint64_t mask = 0; mask < subsets; ++mask) {
        for (std::size_t i = 0; i < others.size(); ++i)
            inside[others[i]] = static_cast<char>((mask >> i) & 1U);
        inside[q] = 1;
        inside[l] = 0;
        int crossing = 0;
        for (const auto& [a, b] : open)
            if (inside[a] != inside[b]) ++crossing;
        if (crossing < best) best = crossing;
    }
    return best;
}

namespace detail {

// Residual capacities, n * n, row-major: 1 both ways for every open link.
inline std::vector<int> opencapacity(const Matrix& m, const std::vector<int>& d, int k) {
    const int n = static_cast<int>(m.size());
    std::vector<int> cap(static_cast<std::size_t>(n) * n, 0);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            if (a != b && m[a][b] != 0 && threshold(d, a, b) <= k)
                cap[static_cast<std::size_t>(a) * n + b] = 1;
    return cap;
}

// Ford-Fulkerson: repeatedly find any augmenting path by depth-first search
// (explicit stack) and push one unit along it. Consumes cap.
inline int augmentall(std::vector<int>& cap, int n, int q, int l) {
    if (q == l) return 0;
    int flow = 0;
    std::vector<int> parent(n);
    std::vector<int> stack;
    for (;;) {
        std::fill(parent.begin(), parent.end(), -1);
        parent[q] = q;
        stack.assign(1, q);
        while (!stack.empty() && parent[l] < 0) {
            const int x = stack.back();
            stack.pop_back();
            for (int y = 0; y < n; ++y) {
                if (parent[y] < 0 && cap[static_cast<std::size_t>(x) * n + y] > 0) {
                    parent[y] = x;
                    stack.push_back(y);
                }
            }
        }
        if (parent[l] < 0) return flow;
        for (int y = l; y != q; y = parent[y]) {
            const int x = parent[y];
            --cap[static_cast<std::size_t>(x) * n + y];
            ++cap[static_cast<std::size_t>(y) * n + x];
        }
        ++flow;
    }
}

}  // namespace detail

// Max flow on an N x N residual matrix; fine up to a few hundred agents.
inline int maxflowsimple(const Matrix& m, int q, int l, int k) {
    const int n = static_cast<int>(m.size());
    std::vector<int> cap = detail::opencapacity(m, distances(m, q), k);
    return detail::augmentall(cap, n, q, l);
}

// Connected components, numbered in order of their lowest agent.
// id[x] is agent x's cluster; size[c] is the number of agents in cluster c
// (so an agent's cluster size is size[id[x]]); count is the number of
// clusters.
struct Clusters {
    std::vector<int> id, size;
    int count;
};

inline Clusters clusters(const Matrix& m) {
    const int n = static_cast<int>(m.size());
    Clusters c{std::vector<int>(n, -1), {}, 0};
    for (int start = 0; start < n; ++start) {
        if (c.id[start] >= 0) continue;
        const std::vector<int> d = distances(m, start);
        int members = 0;
        for (int x = 0; x < n; ++x) {
            if (d[x] >= 0) {
                c.id[x] = c.count;
                ++members;
            }
        }
        c.size.push_back(members);
        ++c.count;
    }
    return c;
}

// One source's line in average mode at a given K.
//   distsum   sum of d(x) over x != q with d(x) >= 0
//   flowsum   sum of the flows from q to every other agent
//   posflow   number of partners with flow > 0
//   numflows  numflows[f - 1] = number of partners with flow exactly f, f = 1..50
struct AverageLine {
    long long distsum, flowsum;
    int posflow;
    int numflows[50];
};

inline AverageLine averageline(const Matrix& m, int q, int k) {
    const int n = static_cast<int>(m.size());
    const std::vector<int> d = distances(m, q);
    const std::vector<int> cap = detail::opencapacity(m, d, k);
    AverageLine line{};
    for (int x = 0; x < n; ++x) {
        if (x == q) continue;
        if (d[x] >= 0) line.distsum += d[x];
        std::vector<int> residual = cap;
        const int f = detail::augmentall(residual, n, q, x);
        line.flowsum += f;
        if (f > 0) ++line.posflow;
        if (f >= 1 && f <= 50) ++line.numflows[f - 1];
    }
    return line;
}

// The matrix as ringflow reads it: entries joined by commas, "\n" after
// each row.
inline std::string matrixcsv(const Matrix& m) {
    std::string text;
    for (const auto& row : m) {
        for (std::size_t j = 0; j < row.size(); ++j) {
            if (j > 0) text += ',';
            text += std::to_string(row[j]);
        }
        text += '\n';
    }
    return text;
}

// A matrix of the test data folder, read without the program's own parsing:
// plain 0/1 fields, "\n" line ends. Only the test programs know where that
// folder is.
#ifdef RINGFLOW_TESTDATA
inline Matrix loadtestmatrix(const std::string& name) {
    std::ifstream in(std::string(RINGFLOW_TESTDATA) + "/" + name);
    Matrix m;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<int> row;
        std::size_t start = 0;
        while (start <= line.size()) {
            std::size_t end = line.find(',', start);
            if (end == std::string::npos) end = line.size();
            row.push_back(line.compare(start, end - start, "1") == 0 ? 1 : 0);
            start = end + 1;
        }
        m.push_back(row);
    }
    return m;
}
#endif

}  // namespace oracle
