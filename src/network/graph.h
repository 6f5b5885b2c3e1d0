// The network of one job: one read-only graph in compressed sparse rows,
// built once by the reader and shared by every worker and both flow engines.
//
// Agent a's arcs are [start[a], start[a + 1]), leading to head[e] in
// ascending order; every link between two agents is a pair of arcs, one in
// each agent's list. The arc opposite e is start[head[e]] + backslot[e]:
// backslot[e] is the place at which head[e] lists the agent e starts from.
// Self-loops are dropped when the graph is built, since they never carry
// flow and never shorten a hop distance. Offsets are 64-bit, so a network
// may hold more than 2^31 arcs; an agent's own list stays below 2^31.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace ringflow {

struct Graph {
    std::int32_t numagents = 0;
    std::vector<std::int64_t> start;     // numagents + 1 offsets into head and backslot
    std::vector<std::int32_t> head;      // per arc: the agent it leads to
    std::vector<std::int32_t> backslot;  // per arc: the opposite arc's place in head[e]'s list

    std::int64_t numarcs() const { return static_cast<std::int64_t>(head.size()); }
    std::int32_t degree(std::int32_t a) const { return static_cast<std::int32_t>(start[a + 1] - start[a]); }
    std::int64_t reversearc(std::int64_t e) const { return start[head[e]] + backslot[e]; }
};

// The graph of `numagents` agents whose neighbours are
// neighbours[firststart[a] .. firststart[a + 1]), ascending for each agent,
// every link listed by both its ends (a self-loop, once, by its agent).
// Takes over the two arrays and drops the self-loops from them in place;
// finds the back slots on `numthreads` threads, in `room` when it is given
// (storage of the caller's that the back slots take over).
// Throws std::bad_alloc when memory is short.
Graph buildgraph(std::int32_t numagents, std::vector<std::int64_t> firststart, std::vector<std::int32_t> neighbours,
                 int numthreads = 1, std::vector<std::int32_t> room = {});

// The graph of a list of links between agents 0 .. numagents - 1, each link
// an unordered pair, in any order; a link listed twice counts once, and
// self-loops are dropped.
Graph graphfromlinks(std::int32_t numagents, const std::vector<std::pair<std::int32_t, std::int32_t>>& links);

}  // namespace ringflow
