// The result lines of a complete graph, worked out by hand: every other
// agent is one hop from the source, so K = 5 opens only the source's own
// links (flow 1 to each partner) and K = 10 or more opens every link
// (flow n - 1); below 5 nothing is open. One cluster, 0, of all n agents.
// For the tests that stop and rerun long jobs on such a network.
#pragma once

#include <string>
#include <vector>

namespace completeresults {

inline int flow(int n, int k) { return k < 5 ? 0 : k < 10 ? 1 : n - 1; }

// Numbers joined by commas after `text`, each with a comma before it.
inline void appendnumbers(std::string& text, const std::vector<long long>& numbers) {
    for (const long long number : numbers) {
        text += ',';
        text += std::to_string(number);
    }
}

// The lines (without header) of sources first .. first + count - 1 at the
// K values in order.
inline std::string lines(int n, const std::vector<int>& kvalues, bool averagemode, int first, int count) {
    std::string text;
    for (const int k : kvalues) {
        const int f = flow(n, k);
        for (int q = first; q < first + count; ++q) {
            if (averagemode) {
                text += std::to_string(q);
                appendnumbers(text, {0, n, n - 1, k, static_cast<long long>(n - 1) * f, f > 0 ? n - 1 : 0});
                for (int d = 1; d <= 50; ++d) appendnumbers(text, {d == f ? n - 1 : 0});
                text += '\n';
                continue;
            }
            std::string tail;
            appendnumbers(tail, {k, f});
            tail += '\n';
            for (int l = 0; l < n; ++l) {
                if (l == q) continue;
                text += std::to_string(q);
                appendnumbers(text, {l});
                text += tail;
            }
        }
    }
    return text;
}

// The K list file's line for the K values.
inline std::string klistline(const std::vector<int>& kvalues) {
    std::string line;
    for (const int k : kvalues) {
        if (!line.empty()) line += ',';
        line += std::to_string(k);
    }
    line += '\n';
    return line;
}

// A job line over sources first .. first + count - 1 (count -1: to the end).
inline std::string jobline(const std::string& network, const std::string& result, int first, int count) {
    std::string line = network;
    line += ',';
    line += result;
    appendnumbers(line, {first, count});
    return line;
}

}  // namespace completeresults
