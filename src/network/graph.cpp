// Building the job's graph (graph.h) from a reader's lists of neighbours.
//
// Back slots are found in one pass: agents are walked in ascending order,
// and since the links are symmetric, the agents that list agent j are
// exactly j's neighbours, met in ascending order; the k-th of them to be met
// is the one at j's place k.
#include "network/graph.h"

#include <algorithm>

namespace ringflow {

namespace {

// Removes every self-loop from the lists, keeping the order of the rest.
void dropselfloops(std::int32_t numagents, std::vector<std::int64_t>& start, std::vector<std::int32_t>& head) {
    std::int64_t kept = 0, from = 0;
    for (std::int32_t a = 0; a < numagents; ++a) {
        const std::int64_t end = start[a + 1];
        start[a] = kept;
        for (; from < end; ++from)
            if (head[from] != a) head[kept++] = head[from];
    }
    start[numagents] = kept;
    head.resize(static_cast<std::size_t>(kept));
    head.shrink_to_fit();
}

}  // namespace

Graph buildgraph(std::int32_t numagents, std::vector<std::int64_t> firststart, std::vector<std::int32_t> neighbours) {
    Graph g;
    g.numagents = numagents;
    g.start = std::move(firststart);
    g.head = std::move(neighbours);
    if (g.start.empty()) g.start.assign(static_cast<std::size_t>(numagents) + 1, 0);
    dropselfloops(numagents, g.start, g.head);
    g.backslot.resize(g.head.size());
    std::vector<std::int32_t> listedsofar(static_cast<std::size_t>(numagents), 0);
    for (std::int32_t a = 0; a < numagents; ++a)
        for (std::int64_t e = g.start[a]; e < g.start[a + 1]; ++e) g.backslot[e] = listedsofar[g.head[e]]++;
    return g;
}

Graph graphfromlinks(std::int32_t numagents, const std::vector<std::pair<std::int32_t, std::int32_t>>& links) {
    std::vector<std::pair<std::int32_t, std::int32_t>> arcs;
    arcs.reserve(2 * links.size());
    for (const auto& [a, b] : links) {
        if (a == b) continue;
        arcs.emplace_back(a, b);
        arcs.emplace_back(b, a);
    }
    std::sort(arcs.begin(), arcs.end());
    arcs.erase(std::unique(arcs.begin(), arcs.end()), arcs.end());
    std::vector<std::int64_t> start(static_cast<std::size_t>(numagents) + 1, 0);
    std::vector<std::int32_t> head(arcs.size());
    for (std::size_t i = 0; i < arcs.size(); ++i) {
        ++start[static_cast<std::size_t>(arcs[i].first) + 1];
        head[i] = arcs[i].second;
    }
    for (std::int32_t a = 0; a < numagents; ++a) start[a + 1] += start[a];
    return buildgraph(numagents, std::move(start), std::move(head));
}

}  // namespace ringflow
