// Pairwise maximum flow: the reference search.
//
// Shortest augmenting paths (Edmonds-Karp) on unit capacities: each open
// link carries one unit in each direction. A breadth-first search from the
// source over arcs with residual capacity fixes its path at the moment the
// sink is reached (the sink's first discoverer, that agent's first
// discoverer, and so on); the level in which the sink is found is expanded
// to its end. Marks are cleared through `flowvisited`, and every capacity
// change is logged so that the call gives each arc its entry value back.
// This search is the yardstick every faster flow search is tested against.
#include <algorithm>
#include <utility>

#include "measures/measures.h"

namespace ringflow {

namespace {

// One breadth-first search over residual arcs. True when it reached the
// sink; the path is then held in the agents' parent slots (the place of each
// one's arc back toward the agent it was reached from).
bool searchpath(const Graph& graph, ReferenceWorker& rw, std::int32_t source, std::int32_t sink) {
    std::vector<AgentRecord>& agents = rw.agents;
    agents[source].visited = 1;
    rw.flowfrontier[0] = source;
    rw.flowvisited[0] = source;
    std::size_t frontiersize = 1, visitedsize = 1;
    bool found = false;
    while (true) {
        std::size_t nextsize = 0;
        for (std::size_t i = 0; i < frontiersize; ++i) {
            const std::int32_t a = rw.flowfrontier[i];
            for (std::int64_t e = graph.start[a]; e < graph.start[a + 1]; ++e) {
                const std::int32_t b = graph.head[e];
                if (rw.capacities[e] <= 0 || agents[b].visited) continue;
                agents[b].visited = 1;
                rw.flowvisited[visitedsize++] = b;
                rw.flownext[nextsize++] = b;
                agents[b].parentslot = graph.backslot[e];
            }
        }
        if (agents[sink].visited) {
            found = true;
            break;
        }
        if (nextsize == 0) break;
        std::swap(rw.flowfrontier, rw.flownext);
        frontiersize = nextsize;
    }
    for (std::size_t i = 0; i < visitedsize; ++i) agents[rw.flowvisited[i]].visited = 0;
    return found;
}

}  // namespace

std::vector<ReferenceWorker> preparereference(const Graph& graph, std::int32_t numworkers) {
    const auto n = static_cast<std::size_t>(graph.numagents);
    std::vector<ReferenceWorker> workers(static_cast<std::size_t>(numworkers));
    for (ReferenceWorker& rw : workers) {
        rw.agents.assign(n, AgentRecord{});
        rw.capacities.assign(graph.head.size(), 0);
        rw.thresholds.assign(graph.head.size(), -1);
        for (auto* v : {&rw.flowvisited, &rw.flowfrontier, &rw.flownext, &rw.distfrontier, &rw.distnext})
            v->assign(n, 0);
    }
    return workers;
}

std::int32_t maxflow(const Graph& graph, ReferenceWorker& rw, std::int32_t source, std::int32_t sink) {
    if (rw.agents[sink].active == 0) return 0;
    std::int32_t total = 0;
    rw.logagents.clear();
    rw.logslots.clear();
    while (searchpath(graph, rw, source, sink)) {
        std::int32_t bottleneck = INT32_MAX;
        for (std::int32_t x = sink; x != source;) {
            const std::int64_t back = graph.start[x] + rw.agents[x].parentslot;
            bottleneck = std::min(bottleneck, rw.capacities[graph.reversearc(back)]);
            x = graph.head[back];
        }
        total += bottleneck;
        for (std::int32_t x = sink; x != source;) {
            const std::int32_t slot = rw.agents[x].parentslot;
            const std::int64_t back = graph.start[x] + slot;
            const std::int32_t p = graph.head[back];
            const std::int32_t forwardslot = graph.backslot[back];
            rw.capacities[back] += bottleneck;
            rw.logagents.push_back(x);
            rw.logslots.push_back(slot);
            rw.capacities[graph.start[p] + forwardslot] -= bottleneck;
            rw.logagents.push_back(p);
            rw.logslots.push_back(forwardslot);
            x = p;
        }
    }
    for (std::size_t i = 0; i < rw.logagents.size(); ++i)
        rw.capacities[graph.start[rw.logagents[i]] + rw.logslots[i]] = 1;
    return total;
}

void referencerow(const Graph& graph, ReferenceWorker& rw, const std::vector<std::int32_t>& kvalues,
                  std::int32_t q, std::int32_t* rowflows) {
    const std::int32_t n = graph.numagents;
    hopdistances(graph, rw, q);
    for (std::size_t r = 0; r < kvalues.size(); ++r) {
        setcapacities(graph, rw, kvalues[r]);
        std::int32_t* row = rowflows + static_cast<std::int64_t>(r) * n;
        for (std::int32_t l = 0; l < n; ++l) row[l] = (l == q) ? 0 : maxflow(graph, rw, q, l);
    }
}

}  // namespace ringflow
