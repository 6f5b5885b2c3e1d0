// The flow tree kept from one job to the next of the same network.
//
// Two jobs read the same network when they name the same file (by its
// identity: they share its lock) and validation read the same bytes in
// both (the fingerprint); each job's load holds the file to those bytes
// again. A cluster's tree depends on nothing but the network, so whatever
// the jobs' ranges and K lists, a tree built for one job serves every later
// job of the network for the clusters it covers, and is extended by those
// it lacks (preparefast). A network's tree is kept only while a later job
// reads the network: one tree is two 32-bit numbers per agent.
#include "control/runstate.h"
#include "control/sequencing.h"

namespace ringflow {

std::vector<std::int32_t> jobnetworks(const RunState& rs) {
    std::vector<std::int32_t> network(static_cast<std::size_t>(rs.numjobs));
    for (std::int32_t j = 0; j < rs.numjobs; ++j) {
        network[j] = j;
        const JobRecord& job = rs.jobs[j];
        if (job.matrixlock < 0) continue;
        for (std::int32_t earlier = 0; earlier < j; ++earlier)
            if (rs.jobs[earlier].matrixlock == job.matrixlock && rs.jobs[earlier].matrixprint == job.matrixprint) {
                network[j] = network[earlier];
                break;
            }
    }
    return network;
}

namespace {

bool laterjobreads(const RunState& rs, std::int32_t network) {
    for (std::int32_t later = rs.currentjob + 1; later < static_cast<std::int32_t>(rs.jobnetwork.size()); ++later)
        if (rs.jobnetwork[later] == network) return true;
    return false;
}

}  // namespace

KeptTree* kepttree(RunState& rs) {
    if (rs.jobnetwork.size() != static_cast<std::size_t>(rs.numjobs)) return nullptr;
    const std::int32_t network = rs.jobnetwork[rs.currentjob];
    const auto kept = rs.keptrees.find(network);
    if (kept != rs.keptrees.end()) return &kept->second;
    if (!laterjobreads(rs, network)) return nullptr;
    return &rs.keptrees[network];
}

void releasekepttrees(RunState& rs) {
    for (auto kept = rs.keptrees.begin(); kept != rs.keptrees.end();) {
        if (laterjobreads(rs, kept->first)) ++kept;
        else kept = rs.keptrees.erase(kept);
    }
}

}  // namespace ringflow
