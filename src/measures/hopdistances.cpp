// Hop distances, link thresholds and the links open at a K value.
//
// A breadth-first level search from the source over all links, whatever
// their capacities. The two ends of a link are at most one level apart, so a
// link between levels d and d + 1 gets threshold 10d + 5 and a link within
// level d gets 10d: K = 5 opens the source's own links, and each further step
// of 5 the next ring. A threshold of -1 marks a link outside the source's
// cluster.
#include <algorithm>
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

void RingLevels::resize(std::int32_t numagents) {
    distance.assign(static_cast<std::size_t>(numagents), -1);
    order.assign(static_cast<std::size_t>(numagents), 0);
    unreached.assign(static_cast<std::size_t>(numagents), 0);
    levelstart.clear();
    levelstart.reserve(static_cast<std::size_t>(numagents) + 1);
}

namespace {

// Switches between the two ways of growing a ring, as in the direction-
// optimizing search of Beamer, Asanovic and Patterson (SC 2012): bottom-up
// once the arcs of the newest ring exceed 1/15 of those not yet looked at,
// top-down again once a ring holds fewer than 1/18 of the cluster's agents
// and is smaller than the one before.
constexpr std::int64_t TOPDOWNSHARE = 15;
constexpr std::int32_t BOTTOMUPSHARE = 18;

// Top-down: the agents of the next ring are the new heads of the newest
// ring's arcs. Returns the arcs of the agents found.
std::int64_t topdownstep(const std::int32_t* start, const std::int32_t* head, RingLevels& rings,
                         std::int32_t begin, std::int32_t end, std::int32_t& next) {
    std::int32_t* distance = rings.distance.data();
    std::int32_t* order = rings.order.data();
    const std::int32_t level = distance[order[begin]] + 1;
    std::int64_t scout = 0;
    for (std::int32_t i = begin; i < end; ++i) {
        const std::int32_t u = order[i];
        for (std::int32_t e = start[u]; e < start[u + 1]; ++e) {
            const std::int32_t v = head[e];
            if (distance[v] >= 0) continue;
            distance[v] = level;
            order[next++] = v;
            scout += start[v + 1] - start[v];
        }
    }
    return scout;
}

// Bottom-up: an agent not yet reached joins the next ring when one of its
// neighbours lies in the newest ring. The agents not yet reached are kept
// in a list that each step shortens; the first step takes them from the
// cluster's members.
void bottomupstep(const std::int32_t* start, const std::int32_t* head, const std::int32_t* members,
                  std::int32_t size, RingLevels& rings, std::int32_t level, std::int32_t& next,
                  std::int32_t& unreachedsize) {
    std::int32_t* distance = rings.distance.data();
    std::int32_t* order = rings.order.data();
    std::int32_t* unreached = rings.unreached.data();
    const std::int32_t* candidates = unreachedsize < 0 ? members : unreached;
    const std::int32_t count = unreachedsize < 0 ? size : unreachedsize;
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t u = candidates[i];
        if (distance[u] >= 0) continue;
        bool found = false;
        for (std::int32_t e = start[u]; e < start[u + 1]; ++e) {
            if (distance[head[e]] == level) {
                found = true;
                break;
            }
        }
        if (found) {
            distance[u] = level + 1;
            order[next++] = u;
        } else {
            unreached[kept++] = u;
        }
    }
    unreachedsize = kept;
}

}  // namespace

void searchrings(const std::int32_t* start, const std::int32_t* head, const std::int32_t* members,
                 std::int32_t size, std::int64_t clusterarcs, std::int32_t source, RingLevels& rings) {
    std::fill(rings.distance.begin(), rings.distance.end(), -1);
    rings.distance[source] = 0;
    rings.order[0] = source;
    rings.levelstart.assign(1, 0);
    std::int32_t begin = 0, end = 1, level = 0;
    std::int64_t unexplored = clusterarcs;
    std::int64_t scout = start[source + 1] - start[source];
    bool bottomup = false;
    std::int32_t unreachedsize = -1;  // the list of agents not yet reached is built by the first bottom-up step
    while (begin < end) {
        rings.levelstart.push_back(end);
        std::int32_t next = end;
        if (!bottomup && scout > unexplored / TOPDOWNSHARE) bottomup = true;
        if (bottomup) {
            bottomupstep(start, head, members, size, rings, level, next, unreachedsize);
            if (next - end < end - begin && next - end <= size / BOTTOMUPSHARE) {
                bottomup = false;
                scout = 1;
            }
        } else {
            unexplored -= scout;
            scout = topdownstep(start, head, rings, begin, end, next);
        }
        begin = end;
        end = next;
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
