// Hop distances, link thresholds and the links open at a K value, for the
// reference search; and the rings around a source, for the fast engine
// (searchrings, a direction-optimizing breadth-first search).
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

namespace {

// The hop distances alone, into the agent records.
void leveldistances(const Graph& graph, ReferenceWorker& rw, std::int32_t source) {
    for (AgentRecord& rec : rw.agents) rec.distance = -1;
    rw.agents[source].distance = 0;
    rw.distfrontier[0] = source;
    std::size_t frontiersize = 1;
    std::int32_t level = 0;
    while (frontiersize > 0) {
        std::size_t nextsize = 0;
        for (std::size_t i = 0; i < frontiersize; ++i) {
            const std::int32_t a = rw.distfrontier[i];
            for (std::int64_t e = graph.start[a]; e < graph.start[a + 1]; ++e) {
                const std::int32_t b = graph.head[e];
                if (rw.agents[b].distance == -1) {
                    rw.agents[b].distance = level + 1;
                    rw.distnext[nextsize++] = b;
                }
            }
        }
        std::swap(rw.distfrontier, rw.distnext);
        frontiersize = nextsize;
        ++level;
    }
}

}  // namespace

void RingLevels::resize(std::int32_t numagents) {
    distance.assign(static_cast<std::size_t>(numagents), -1);
    order.assign(static_cast<std::size_t>(numagents), 0);
    levelstart.clear();
    levelstart.reserve(static_cast<std::size_t>(numagents) + 1);
}

namespace {

// Switches between the two ways of growing a ring, as in the direction-
// optimizing search of Beamer, Asanovic and Patterson (SC 2012): bottom-up
// once the arcs of the newest ring exceed 1/15 of those not yet looked at,
// top-down again once a ring holds fewer than 1/18 of the cluster's agents
// and is smaller than the one before.
constexpr std::int64_t BOTTOMUPARCDIVISOR = 15;
constexpr std::int32_t TOPDOWNAGENTDIVISOR = 18;

// Top-down: the agents of the next ring are the new heads of the newest
// ring's arcs. Returns the arcs of the agents found.
std::int64_t topdownstep(const std::int64_t* start, const std::int32_t* head, RingLevels& rings,
                         std::int32_t begin, std::int32_t end, std::int32_t& next) {
    std::int32_t* distance = rings.distance.data();
    std::int32_t* order = rings.order.data();
    const std::int32_t level = distance[order[begin]] + 1;
    std::int64_t scout = 0;
    for (std::int32_t i = begin; i < end; ++i) {
        const std::int32_t u = order[i];
        for (std::int64_t e = start[u]; e < start[u + 1]; ++e) {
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
// neighbours lies in the newest ring. The cluster's members are looked at
// in order, those reached passed over by their distance: a pass over
// two arrays in order, where a list of the agents not yet reached would
// cost a worker 4 bytes per agent of the network.
void bottomupstep(const std::int64_t* start, const std::int32_t* head, const std::int32_t* members,
                  std::int32_t size, RingLevels& rings, std::int32_t level, std::int32_t& next) {
    std::int32_t* distance = rings.distance.data();
    std::int32_t* order = rings.order.data();
    for (std::int32_t i = 0; i < size; ++i) {
        const std::int32_t u = members[i];
        if (distance[u] >= 0) continue;
        for (std::int64_t e = start[u]; e < start[u + 1]; ++e) {
            if (distance[head[e]] == level) {
                distance[u] = level + 1;
                order[next++] = u;
                break;
            }
        }
    }
}

}  // namespace

void searchrings(const Graph& graph, const std::int32_t* members, std::int32_t size, std::int64_t clusterarcs,
                 std::int32_t source, RingLevels& rings) {
    const std::int64_t* start = graph.start.data();
    const std::int32_t* head = graph.head.data();
    std::fill(rings.distance.begin(), rings.distance.end(), -1);
    rings.distance[source] = 0;
    rings.order[0] = source;
    rings.levelstart.assign(1, 0);
    std::int32_t begin = 0, end = 1, level = 0;
    std::int64_t unexplored = clusterarcs;
    std::int64_t scout = start[source + 1] - start[source];
    bool bottomup = false;
    while (begin < end) {
        rings.levelstart.push_back(end);
        std::int32_t next = end;
        if (!bottomup && scout > unexplored / BOTTOMUPARCDIVISOR) bottomup = true;
        if (bottomup) {
            bottomupstep(start, head, members, size, rings, level, next);
            if (next - end < end - begin && next - end <= size / TOPDOWNAGENTDIVISOR) {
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

void hopdistances(const Graph& graph, ReferenceWorker& rw, std::int32_t source) {
    leveldistances(graph, rw, source);
    for (std::int32_t a = 0; a < graph.numagents; ++a) {
        const std::int32_t da = rw.agents[a].distance;
        for (std::int64_t e = graph.start[a]; e < graph.start[a + 1]; ++e) {
            const std::int32_t db = rw.agents[graph.head[e]].distance;
            rw.thresholds[e] = (da < 0 || db < 0) ? -1 : THRESHOLDFACTOR * (da + db);
        }
    }
}

void setcapacities(const Graph& graph, ReferenceWorker& rw, std::int32_t k) {
    for (std::int32_t a = 0; a < graph.numagents; ++a) {
        std::int32_t active = 0;
        for (std::int64_t e = graph.start[a]; e < graph.start[a + 1]; ++e) {
            const bool open = rw.thresholds[e] <= k;
            rw.capacities[e] = open ? 1 : 0;
            active |= open ? 1 : 0;
        }
        rw.agents[a].active = active;
    }
}

}  // namespace ringflow
