// Clusters: the sets of agents joined to one another by links.
//
// One hop-distance search (distances alone) on copy 0 from the lowest agent not yet assigned
// finds its cluster; clusters are thus numbered in the order of their lowest
// agent, and agent 0 is always in cluster 0. The numbers and sizes are
// written into every copy, where the workers read them.
#include "measures/measures.h"

namespace ringflow {

std::int32_t findclusters(NetworkTables& tables) {
    const std::int32_t n = tables.network.numagents;
    std::vector<AgentRecord>& agents0 = tables.agenttable[0].agents;
    std::int32_t numclusters = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        if (agents0[i].clusterid != -1) continue;
        leveldistances(tables, i, 0);
        std::int32_t count = 0;
        for (std::int32_t j = i; j < n; ++j) {
            if (agents0[j].distance >= 0 && agents0[j].clusterid == -1) {
                for (AgentCopy& copy : tables.agenttable) copy.agents[j].clusterid = numclusters;
                ++count;
            }
        }
        for (std::int32_t j = i; j < n; ++j)
            if (agents0[j].clusterid == numclusters)
                for (AgentCopy& copy : tables.agenttable) copy.agents[j].clustersize = count;
        ++numclusters;
    }
    return numclusters;
}

}  // namespace ringflow
