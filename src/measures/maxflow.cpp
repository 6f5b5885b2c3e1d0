// Pairwise maximum flow: the reference search.
//
// Shortest augmenting paths (Edmonds-Karp) on unit capacities: each open
// link carries one unit in each direction. A breadth-first search from the
// source over slots with residual capacity fixes its path at the moment the
// sink is reached (the sink's first discoverer, that agent's first
// discoverer, and so on); the level in which the sink is found is expanded
// to its end. Marks are cleared through `flowvisited`, and every capacity
// change is logged so that the call gives each slot its entry value back.
// This search is the yardstick every faster flow search is tested against.
#include <algorithm>
#include <utility>

#include "measures/measures.h"

namespace ringflow {

namespace {

// One breadth-first search over residual slots. True when it reached the
// sink; the path is then held in the parent slots.
bool searchpath(const Network& net, AgentCopy& copy, WorkerScratch& sc, std::int32_t source,
                std::int32_t sink) {
    std::vector<AgentRecord>& agents = copy.agents;
    agents[source].visited = 1;
    sc.flowfrontier[0] = source;
    sc.flowvisited[0] = source;
    std::size_t frontiersize = 1, visitedsize = 1;
    bool found = false;
    while (true) {
        std::size_t nextsize = 0;
        for (std::size_t i = 0; i < frontiersize; ++i) {
            const std::int32_t a = sc.flowfrontier[i];
            for (std::int64_t s = net.firstslot[a]; s < net.firstslot[a + 1]; ++s) {
                const std::int32_t b = net.neighbours[s];
                if (copy.capacities[s] <= 0 || agents[b].visited) continue;
                agents[b].visited = 1;
                sc.flowvisited[visitedsize++] = b;
                sc.flownext[nextsize++] = b;
                agents[b].parentslot = net.backslots[s];
            }
        }
        if (agents[sink].visited) {
            found = true;
            break;
        }
        if (nextsize == 0) break;
        std::swap(sc.flowfrontier, sc.flownext);
        frontiersize = nextsize;
    }
    for (std::size_t i = 0; i < visitedsize; ++i) agents[sc.flowvisited[i]].visited = 0;
    return found;
}

}  // namespace

void preparereference(NetworkTables& tables) {
    const std::size_t numslots = tables.network.neighbours.size();
    for (AgentCopy& copy : tables.agenttable) {
        copy.capacities.assign(numslots, 0);
        copy.thresholds.assign(numslots, -1);
    }
}

std::int32_t maxflow(NetworkTables& tables, std::int32_t source, std::int32_t sink, int w) {
    const Network& net = tables.network;
    AgentCopy& copy = tables.agenttable[w];
    WorkerScratch& sc = tables.scratch[w];
    if (copy.agents[sink].active == 0) return 0;
    std::int32_t total = 0;
    sc.logagents.clear();
    sc.logslots.clear();
    while (searchpath(net, copy, sc, source, sink)) {
        std::int32_t bottleneck = INT32_MAX;
        for (std::int32_t x = sink; x != source;) {
            const std::int64_t ps = net.firstslot[x] + copy.agents[x].parentslot;
            const std::int32_t p = net.neighbours[ps];
            const std::int64_t forward = net.firstslot[p] + net.backslots[ps];
            bottleneck = std::min(bottleneck, copy.capacities[forward]);
            x = p;
        }
        total += bottleneck;
        for (std::int32_t x = sink; x != source;) {
            const std::int32_t slot = copy.agents[x].parentslot;
            const std::int64_t ps = net.firstslot[x] + slot;
            const std::int32_t p = net.neighbours[ps];
            const std::int32_t forwardslot = net.backslots[ps];
            copy.capacities[ps] += bottleneck;
            sc.logagents.push_back(x);
            sc.logslots.push_back(slot);
            copy.capacities[net.firstslot[p] + forwardslot] -= bottleneck;
            sc.logagents.push_back(p);
            sc.logslots.push_back(forwardslot);
            x = p;
        }
    }
    for (std::size_t i = 0; i < sc.logagents.size(); ++i)
        copy.capacities[net.firstslot[sc.logagents[i]] + sc.logslots[i]] = 1;
    return total;
}

void referencerow(NetworkTables& tables, const std::vector<std::int32_t>& kvalues, std::int32_t q,
                  int w, std::int32_t* rowflows) {
    const std::int32_t n = tables.network.numagents;
    hopdistances(tables, q, w);
    for (std::size_t r = 0; r < kvalues.size(); ++r) {
        setcapacities(tables, kvalues[r], w);
        std::int32_t* row = rowflows + static_cast<std::int64_t>(r) * n;
        for (std::int32_t l = 0; l < n; ++l) row[l] = (l == q) ? 0 : maxflow(tables, q, l, w);
    }
}

}  // namespace ringflow
