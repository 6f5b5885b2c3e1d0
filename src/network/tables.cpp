// The network tables of a job and the K list.
//
// Back slots are found in one pass: rows are walked in ascending order, and
// since the links are symmetric, the agents that list agent j are exactly
// j's neighbours, met in ascending order; the k-th of them to be met is the
// one in j's slot k.
#include <fstream>

#include "network/network.h"
#include "network/textfields.h"

namespace ringflow {

void buildtables(const MatrixLinks& links, NetworkTables& tables) {
    const std::int32_t n = links.numagents;
    Network& net = tables.network;
    net.numagents = n;
    net.firstslot = links.firstslot;
    net.neighbours = links.neighbours;
    net.numlinks = static_cast<std::int64_t>(net.neighbours.size());
    net.backslots.assign(net.neighbours.size(), -1);
    std::vector<std::int32_t> listedsofar(static_cast<std::size_t>(n), 0);
    for (std::int32_t a = 0; a < n; ++a)
        for (std::int64_t s = net.firstslot[a]; s < net.firstslot[a + 1]; ++s)
            net.backslots[s] = listedsofar[net.neighbours[s]]++;

    tables.agenttable.assign(NUMWORKERS, AgentCopy{});
    for (AgentCopy& copy : tables.agenttable) {
        copy.agents.assign(static_cast<std::size_t>(n), AgentRecord{});
        for (std::int32_t a = 0; a < n; ++a) copy.agents[a].degree = net.degree(a);
        copy.capacities.assign(net.neighbours.size(), 0);
        copy.thresholds.assign(net.neighbours.size(), -1);
    }
    tables.scratch.assign(NUMWORKERS, WorkerScratch{});
    for (WorkerScratch& sc : tables.scratch) {
        for (auto* v : {&sc.flowvisited, &sc.flowfrontier, &sc.flownext, &sc.distfrontier, &sc.distnext})
            v->assign(static_cast<std::size_t>(n), 0);
        sc.logagents.clear();
        sc.logslots.clear();
    }
}

bool readklist(const std::string& path, std::vector<std::int32_t>& kvalues) {
    kvalues.clear();
    if (!canreadfile(path)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    if (!readline(in, line)) return !in.bad();
    std::size_t pos = 0;
    std::string_view field;
    while (nextfield(line, pos, field)) kvalues.push_back(readinteger(field));
    return !in.bad();
}

}  // namespace ringflow
