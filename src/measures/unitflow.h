// Augmenting paths on a unit-capacity undirected graph, the core of the
// fast flow engine.
//
// Every link is a pair of arcs e and reverse(e); a flow of -1, 0 or 1 on
// each (flow[reverse(e)] = -flow[e]), so the residual capacity of an arc is
// 1 - flow[e]. Only the arcs of agent a in [start[a], openend[a]) may be
// used: the arcs open at the current K value form a prefix of each agent's
// list. Flows are kept until clearflow, so a search can go on from the flow
// found at a smaller K value.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace ringflow {

// The arcs a search walks: the graph's offsets, an order of each agent's
// arcs (a row's, or the graph's own), and each arc's opposite arc, held in
// 32 bits while the arcs number fewer than 2^31 (FlowGraph), else in 64
// (WideFlowGraph). The searches below take either.
template <class Arc>
struct ArcOrder {
    std::int32_t numagents = 0;
    const std::int64_t* start = nullptr;   // numagents + 1 offsets
    const std::int32_t* head = nullptr;    // per arc: the agent it leads to
    const Arc* reversearcs = nullptr;      // per arc: the opposite arc
    std::int64_t reverse(std::int64_t e) const { return reversearcs[e]; }
};
using FlowGraph = ArcOrder<std::int32_t>;
using WideFlowGraph = ArcOrder<std::int64_t>;

// Whether the opposite arcs of `numarcs` arcs fit in a FlowGraph.
inline bool narrowarcs(std::int64_t numarcs) { return numarcs < (std::int64_t{1} << 31); }

struct FlowScratch {
    std::vector<std::int8_t> flow;       // per arc
    std::vector<std::int64_t> touched;   // arcs whose flow was changed
    // Per agent: the stamp of the last search from s (forward) and from t
    // (backward) that reached it, and its level in that search; side by
    // side, since a search reads them together.
    struct SearchMarks {
        std::int32_t forwardmark, backwardmark, forwardlevel, backwardlevel;
    };
    std::vector<SearchMarks> marks;
    std::vector<std::int32_t> forwardqueue, backwardqueue;
    std::int32_t cutsize = 0;  // after a proven cut: its marked side, the first agents of that side's queue
    std::vector<std::int64_t> current;       // walks and guided searches: next arc to try
    std::vector<std::int32_t> currentstamp;  // the stamp under which `current` was set
    // Blocking flow: arcs of the walk, as deep as the walk goes (up to an
    // entry per agent). Left uninitialised, so that the pages past the
    // deepest walk are never touched: in memory a walk's depth, not the
    // network's size.
    std::unique_ptr<std::int64_t[]> path;
    // Per agent: the place of the source's arc to it among the source's
    // arcs (an agent's arcs number fewer than 2^31), or -1.
    std::vector<std::int32_t> sourcearc;
    std::int32_t stamp = 0;
    void resize(std::int32_t numagents, std::int64_t numarcs);
    // Grows to at least numagents agents and numarcs arcs (every flow 0 and
    // mark clear, as resize leaves them), or leaves the scratch as it is.
    void fit(std::int32_t numagents, std::int64_t numarcs);
};

// Which side of a proven cut holds the search's marks: after `forwardcut`
// the agents with forwardmark == stamp are the source's side, listed in
// forwardqueue[0 .. cutsize); after `backwardcut` those with backwardmark ==
// stamp are the sink's side, listed in backwardqueue[0 .. cutsize) (the
// marks of `marks`).
enum class SearchResult { found, forwardcut, backwardcut };

// A new stamp for the marks of a search (and of a blocking flow's arcs).
void nextstamp(FlowScratch& sc);

template <class G>
void push(FlowScratch& sc, const G& g, std::int64_t e) {
    ++sc.flow[e];
    --sc.flow[g.reverse(e)];
    sc.touched.push_back(e);
}

// Depth-first walks from `from` to `to` (an agent, or a test that says
// whether an agent ends a walk) with current arcs and dead ends, as in a
// blocking flow: an agent u tries its arcs e in [start[u], endof(u))
// that `admissible(u, e)` accepts, and an agent with none left is a dead end
// for the rest of the walks. Each walk that reaches `to` is handed to
// `reached(path, depth)` (its arcs in order), which pushes it and says
// whether to look for another. The walks end early, before the next step,
// when `giveup()` says so. Uses the current stamp of `sc` for the current
// arcs: call nextstamp first.
struct NeverGiveUp {
    bool operator()() const { return false; }
};
template <class G, class To, class End, class Admissible, class Reached, class GiveUp = NeverGiveUp>
void walkpaths(FlowScratch& sc, const G& g, std::int32_t from, To to, End endof,
               Admissible admissible, Reached reached, GiveUp giveup = GiveUp{}) {
    auto arrived = [&](std::int32_t u) {
        if constexpr (std::is_integral_v<To>) {
            return u == to;
        } else {
            return to(u);
        }
    };
    const std::int32_t stamp = sc.stamp;
    std::int64_t* current = sc.current.data();
    std::int32_t* currentstamp = sc.currentstamp.data();
    std::int64_t* path = sc.path.get();
    std::int32_t depth = 0, u = from;
    while (!giveup()) {
        if (arrived(u)) {
            if (!reached(path, depth)) return;
            depth = 0;
            u = from;
            continue;
        }
        if (currentstamp[u] != stamp) {
            currentstamp[u] = stamp;
            current[u] = g.start[u];
        }
        std::int64_t e = current[u];
        const std::int64_t end = endof(u);
        for (; e < end; ++e) {
            if (!admissible(u, e)) continue;
            const std::int32_t v = g.head[e];
            if (currentstamp[v] == stamp && current[v] >= endof(v)) continue;  // a dead end
            break;
        }
        current[u] = e;
        if (e < end) {
            path[depth++] = e;
            u = g.head[e];
            continue;
        }
        if (u == from) return;
        // Back to the agent the last arc came from.
        --depth;
        u = depth > 0 ? g.head[path[depth - 1]] : from;
        ++current[u];
    }
}

// Resets every flow to 0.
template <class G>
void clearflow(FlowScratch& sc, const G& g);

// Sets and clears `sourcearc` for the source's open arcs.
template <class G>
void marksourcearcs(FlowScratch& sc, const G& g, const std::int64_t* openend, std::int32_t s);
template <class G>
void clearsourcearcs(FlowScratch& sc, const G& g, std::int32_t s);

// Pushes flow along the direct link s-t, then along two-link paths s-x-t,
// then along three-link paths s-x-y-t (one per link y-t) with residual
// capacity, until the flow reaches `bound`. Needs marksourcearcs. Returns
// the new flow value.
template <class G>
std::int32_t augmentshort(FlowScratch& sc, const G& g, const std::int64_t* openend,
                          std::int32_t s, std::int32_t t, std::int32_t flow, std::int32_t bound);

// A depth-first walk from t over residual arcs, toward any agent that
// `arrived` accepts: it goes from u to head[e] when flow may pass the other
// way (flow[reverse(e)] < 1, that is flow[e] > -1) and the current stamp has
// not reached head[e] yet, so no agent but those accepted lies on two of
// its paths. Each path found is pushed, its flow toward t, and `another()`
// says whether to look for the next. Every arc tried counts against
// `left`; the walk gives up once it runs below 0. Uses the current stamp:
// call nextstamp first.
template <class G, class Arrived, class Another>
void residualwalk(FlowScratch& sc, const G& g, const std::int64_t* openend, std::int32_t t,
                  Arrived arrived, std::int64_t& left, Another another) {
    const std::int32_t stamp = sc.stamp;
    const std::int32_t* currentstamp = sc.currentstamp.data();
    const std::int8_t* arcflow = sc.flow.data();
    auto endof = [&](std::int32_t u) { return openend[u]; };
    auto admissible = [&](std::int32_t, std::int64_t e) {
        return --left >= 0 && arcflow[e] > -1 && currentstamp[g.head[e]] != stamp;
    };
    auto reached = [&](const std::int64_t* path, std::int32_t depth) {
        for (std::int32_t i = 0; i < depth; ++i) push(sc, g, g.reverse(path[i]));
        return another();
    };
    walkpaths(sc, g, t, arrived, endof, admissible, reached, [&] { return left < 0; });
}

// Depth-first searches from t to any agent that `arrived` accepts (or to
// that agent), over residual arcs, one path per search: each agent tries its
// open arcs in list order and passes over the agents this search has
// reached. The flow from t to those agents, up to `bound`. When a search
// finds no path, the agents it reached are t's side of a minimum cut and
// `proven` is set; a search that scans more than `budget` arcs gives up.
template <class G, class Arrived>
std::int32_t guidedsearches(FlowScratch& sc, const G& g, const std::int64_t* openend, std::int32_t t,
                            Arrived arrived, std::int32_t flow, std::int32_t bound, std::int64_t budget,
                            bool& proven) {
    proven = false;
    while (flow < bound) {
        nextstamp(sc);
        std::int64_t left = budget;  // arcs this search may still scan
        bool found = false;
        residualwalk(sc, g, openend, t, arrived, left, [&] {
            found = true;
            return false;
        });
        if (!found) {
            proven = left >= 0;
            return flow;
        }
        ++flow;
    }
    return flow;
}

// One depth-first walk from t to agents that `arrived` accepts, over
// residual arcs, taking paths until the flow reaches `bound`: an agent on
// one path is passed over by the rest (an accepted agent ends any number of
// them), so the paths it adds share no agent but t and their ends. Stops
// after `budget` arcs. Returns the new flow value.
template <class G, class Arrived>
std::int32_t disjointwalk(FlowScratch& sc, const G& g, const std::int64_t* openend, std::int32_t t,
                          Arrived arrived, std::int32_t flow, std::int32_t bound, std::int64_t budget) {
    if (flow >= bound) return flow;
    nextstamp(sc);
    std::int64_t left = budget;
    residualwalk(sc, g, openend, t, arrived, left, [&] { return ++flow < bound; });
    return flow;
}

// One phase of augmenting: a bidirectional breadth-first search over
// residual arcs, growing the side whose frontier has fewer arcs to scan,
// until the level in which the two meet is complete; then a blocking flow
// over those levels, up to `wanted` paths. Returns the number of paths
// pushed; when none, the side that ran dry proves a cut (`result`).
template <class G>
std::int32_t augmentpaths(FlowScratch& sc, const G& g, const std::int64_t* openend, std::int32_t s,
                          std::int32_t t, std::int32_t wanted, SearchResult& result);

// Augments from the current flow until it reaches `bound` or a cut is
// proven. Returns the flow value; `result` says how the search ended.
template <class G>
std::int32_t augmentto(FlowScratch& sc, const G& g, const std::int64_t* openend, std::int32_t s,
                       std::int32_t t, std::int32_t flow, std::int32_t bound, SearchResult& result);

}  // namespace ringflow
