// Hop distances, link thresholds and the links open at a K value.
//
// A breadth-first level search from the source over all links, whatever
// their capacities. The two ends of a link are at most one level apart, so a
// link between levels d and d + 1 gets threshold 10d + 5 and a link within
// level d gets 10d: K = 5 opens the source's own links, and each further step
// of 5 the next ring. A threshold of -1 marks a link outside the source's
// cluster.
#include <utility>

#include "measures/measures.h"

namespace ringflow {

void leveldistances(NetworkTables& tables, std::int32_t source, int w) {
    const Network& net = tables.network;
    AgentCopy& copy = tables.agenttable[w];
    WorkerScratch& sc = tables.scratch[w];
    for (AgentRecord& rec : copy.agents) rec.distance = -1;
    copy.agents[source].distance = 0;
    sc.distfrontier[0] = source;
    std::size_t frontiersize = 1;
    std::int32_t level = 0;
    while (frontiersize > 0) {
        std::size_t nextsize = 0;
        for (std::size_t i = 0; i < frontiersize; ++i) {
            const std::int32_t a = sc.distfrontier[i];
            for (std::int64_t s = net.firstslot[a]; s < net.firstslot[a + 1]; ++s) {
                const std::int32_t b = net.neighbours[s];
                if (copy.agents[b].distance == -1) {
                    copy.agents[b].distance = level + 1;
                    sc.distnext[nextsize++] = b;
                }
            }
        }
        std::swap(sc.distfrontier, sc.distnext);
        frontiersize = nextsize;
        ++level;
    }
}

void hopdistances(NetworkTables& tables, std::int32_t source, int w) {
    leveldistances(tables, source, w);
    const Network& net = tables.network;
    AgentCopy& copy = tables.agenttable[w];
    for (std::int32_t a = 0; a < net.numagents; ++a) {
        const std::int32_t da = copy.agents[a].distance;
        for (std::int64_t s = net.firstslot[a]; s < net.firstslot[a + 1]; ++s) {
            const std::int32_t db = copy.agents[net.neighbours[s]].distance;
            copy.thresholds[s] = (da < 0 || db < 0) ? -1 : THRESHOLDFACTOR * (da + db);
        }
    }
}

void setcapacities(NetworkTables& tables, std::int32_t k, int w) {
    const Network& net = tables.network;
    AgentCopy& copy = tables.agenttable[w];
    for (std::int32_t a = 0; a < net.numagents; ++a) {
        std::int32_t active = 0;
        for (std::int64_t s = net.firstslot[a]; s < net.firstslot[a + 1]; ++s) {
            const bool open = copy.thresholds[s] <= k;
            copy.capacities[s] = open ? 1 : 0;
            active |= open ? 1 : 0;
        }
        copy.agents[a].active = active;
    }
}

}  // namespace ringflow
