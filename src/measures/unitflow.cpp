// Augmenting paths on a unit-capacity undirected graph.
//
// Paths of one to three links are taken first without any search: in the
// rings around a source most link-disjoint paths are of this kind. Longer
// paths come in phases: a bidirectional breadth-first search grows one side
// or the other by a whole level until the two sides meet, and a blocking
// flow then takes as many shortest paths over those levels as it can. When
// either side's frontier runs dry, its marks are one side of a minimum cut.
#include "measures/unitflow.h"

#include <algorithm>
#include <limits>

namespace ringflow {

void FlowScratch::resize(std::int32_t numagents, std::int64_t numarcs) {
    const auto n = static_cast<std::size_t>(numagents);
    flow.assign(static_cast<std::size_t>(numarcs), 0);
    touched.clear();
    marks.assign(n, SearchMarks{0, 0, 0, 0});
    forwardqueue.assign(n, 0);
    backwardqueue.assign(n, 0);
    current.assign(n, 0);
    currentstamp.assign(n, 0);
    path = std::make_unique_for_overwrite<std::int64_t[]>(n);
    sourcearc.assign(n, -1);
    stamp = 0;
}

void FlowScratch::fit(std::int32_t numagents, std::int64_t numarcs) {
    if (marks.size() >= static_cast<std::size_t>(numagents) && flow.size() >= static_cast<std::size_t>(numarcs)) return;
    resize(std::max<std::int32_t>(numagents, static_cast<std::int32_t>(marks.size())),
           std::max<std::int64_t>(numarcs, static_cast<std::int64_t>(flow.size())));
}

void nextstamp(FlowScratch& sc) {
    if (sc.stamp == std::numeric_limits<std::int32_t>::max()) {
        std::fill(sc.marks.begin(), sc.marks.end(), FlowScratch::SearchMarks{0, 0, 0, 0});
        std::fill(sc.currentstamp.begin(), sc.currentstamp.end(), 0);
        sc.stamp = 0;
    }
    ++sc.stamp;
}

template <class G>
void clearflow(FlowScratch& sc, const G& g) {
    for (const std::int64_t e : sc.touched) {
        sc.flow[e] = 0;
        sc.flow[g.reverse(e)] = 0;
    }
    sc.touched.clear();
}

template <class G>
void marksourcearcs(FlowScratch& sc, const G& g, const std::int64_t* openend, std::int32_t s) {
    const std::int64_t first = g.start[s];
    for (std::int64_t e = first; e < openend[s]; ++e) sc.sourcearc[g.head[e]] = static_cast<std::int32_t>(e - first);
}

template <class G>
void clearsourcearcs(FlowScratch& sc, const G& g, std::int32_t s) {
    for (std::int64_t e = g.start[s]; e < g.start[s + 1]; ++e) sc.sourcearc[g.head[e]] = -1;
}

template <class G>
std::int32_t augmentshort(FlowScratch& sc, const G& g, const std::int64_t* openend,
                          std::int32_t s, std::int32_t t, std::int32_t flow, std::int32_t bound) {
    if (flow >= bound) return flow;
    // The source's arc to x, or -1.
    const std::int64_t sourcestart = g.start[s], sourceend = openend[s];
    auto sourcearcto = [&](std::int32_t x) -> std::int64_t {
        const std::int32_t place = sc.sourcearc[x];
        return place < 0 ? -1 : sourcestart + place;
    };
    const std::int64_t direct = sourcearcto(t);
    if (direct >= 0 && direct < sourceend && sc.flow[direct] < 1) {
        push(sc, g, direct);
        if (++flow >= bound) return flow;
    }
    for (std::int64_t j = g.start[t]; j < openend[t]; ++j) {
        const std::int32_t x = g.head[j];
        const std::int64_t second = g.reverse(j);  // x -> t
        if (sc.flow[second] >= 1) continue;
        const std::int64_t first = sourcearcto(x);  // s -> x
        if (first < 0 || first >= sourceend || sc.flow[first] >= 1) continue;
        push(sc, g, first);
        push(sc, g, second);
        if (++flow >= bound) return flow;
    }
    // Three-link paths s-x-y-t, one per residual link y-t: for each such y
    // the first x on its list that the source reaches.
    for (std::int64_t j = g.start[t]; j < openend[t]; ++j) {
        const std::int32_t y = g.head[j];
        const std::int64_t third = g.reverse(j);  // y -> t
        if (sc.flow[third] >= 1 || y == s) continue;
        for (std::int64_t e = g.start[y], end = openend[y]; e < end; ++e) {
            // e is y -> x; the path needs x -> y, whose flow is -flow[e].
            if (sc.flow[e] <= -1) continue;
            const std::int32_t x = g.head[e];
            const std::int64_t first = sourcearcto(x);
            if (first < 0 || first >= sourceend || sc.flow[first] >= 1 || x == t) continue;
            push(sc, g, first);
            push(sc, g, g.reverse(e));
            push(sc, g, third);
            if (++flow >= bound) return flow;
            break;
        }
    }
    return flow;
}

namespace {

// Blocking flow over the levels of the last search: a depth-first walk from
// s over residual arcs that go one forward level further, and from an agent
// that the backward search has reached, one backward level nearer to t.
// Every walk that reaches t is pushed at once; an agent from which no walk
// goes on is passed over from then on (its current arc is at its end).
template <class G>
std::int32_t blockingflow(FlowScratch& sc, const G& g, const std::int64_t* openend, std::int32_t s,
                          std::int32_t t, std::int32_t wanted, std::int32_t lastforwardlevel) {
    const std::int32_t stamp = sc.stamp;
    const FlowScratch::SearchMarks* marks = sc.marks.data();
    const std::int8_t* flow = sc.flow.data();
    std::int32_t found = 0;
    auto endof = [&](std::int32_t u) { return openend[u]; };
    auto admissible = [&](std::int32_t u, std::int64_t e) {
        if (flow[e] >= 1) return false;
        const std::int32_t v = g.head[e];
        // An agent of the last forward level leads on only when the backward
        // search has reached it.
        const FlowScratch::SearchMarks& mu = marks[u];
        const FlowScratch::SearchMarks& mv = marks[v];
        return mu.backwardmark == stamp
                   ? (mv.backwardmark == stamp && mv.backwardlevel == mu.backwardlevel - 1)
                   : (mv.forwardmark == stamp && mv.forwardlevel == mu.forwardlevel + 1 &&
                      (mv.forwardlevel < lastforwardlevel || mv.backwardmark == stamp));
    };
    auto reached = [&](const std::int64_t* path, std::int32_t depth) {
        for (std::int32_t i = 0; i < depth; ++i) push(sc, g, path[i]);
        return ++found < wanted;
    };
    walkpaths(sc, g, s, t, endof, admissible, reached);
    return found;
}

// One side of the bidirectional search: its queue, the frontier being
// grown, queue[begin .. end), and that frontier's arcs.
struct SearchSide {
    std::int32_t* queue;
    std::int32_t begin = 0, end = 1;
    std::int64_t volume = 0;  // arcs of the frontier's agents
};

// Grows one side by a level. The forward side follows arcs u -> v with
// residual capacity (flow[e] < 1); the backward side arcs v -> u with
// residual capacity, that is flow[reverse(e)] < 1, or flow[e] > -1. Returns
// true when an agent of the new level is marked by the other side too.
template <bool forward, class G>
bool growlevel(SearchSide& side, FlowScratch::SearchMarks* marks, const G& g, const std::int64_t* openend,
               const std::int8_t* flow, std::int32_t stamp) {
    using Marks = FlowScratch::SearchMarks;
    constexpr std::int32_t Marks::*mark = forward ? &Marks::forwardmark : &Marks::backwardmark;
    constexpr std::int32_t Marks::*level = forward ? &Marks::forwardlevel : &Marks::backwardlevel;
    constexpr std::int32_t Marks::*othermark = forward ? &Marks::backwardmark : &Marks::forwardmark;
    bool met = false;
    std::int32_t next = side.end;
    std::int64_t volume = 0;
    for (std::int32_t i = side.begin; i < side.end; ++i) {
        const std::int32_t u = side.queue[i];
        for (std::int64_t e = g.start[u], end = openend[u]; e < end; ++e) {
            if (forward ? flow[e] >= 1 : flow[e] <= -1) continue;
            const std::int32_t v = g.head[e];
            Marks& mv = marks[v];
            if (mv.*mark == stamp) continue;
            mv.*mark = stamp;
            mv.*level = marks[u].*level + 1;
            met |= mv.*othermark == stamp;
            side.queue[next++] = v;
            volume += openend[v] - g.start[v];
        }
    }
    side.begin = side.end;
    side.end = next;
    side.volume = volume;
    return met;
}

}  // namespace

template <class G>
std::int32_t augmentpaths(FlowScratch& sc, const G& g, const std::int64_t* openend, std::int32_t s,
                          std::int32_t t, std::int32_t wanted, SearchResult& result) {
    nextstamp(sc);
    const std::int32_t stamp = sc.stamp;
    FlowScratch::SearchMarks* marks = sc.marks.data();
    SearchSide forwardside{sc.forwardqueue.data()};
    SearchSide backwardside{sc.backwardqueue.data()};
    marks[s].forwardmark = stamp;
    marks[s].forwardlevel = 0;
    forwardside.queue[0] = s;
    forwardside.volume = openend[s] - g.start[s];
    marks[t].backwardmark = stamp;
    marks[t].backwardlevel = 0;
    backwardside.queue[0] = t;
    backwardside.volume = openend[t] - g.start[t];
    const std::int8_t* flow = sc.flow.data();
    // The side with fewer arcs to scan grows, until the two meet or one runs
    // dry.
    while (true) {
        if (forwardside.begin == forwardside.end) {
            result = SearchResult::forwardcut;
            sc.cutsize = forwardside.end;
            return 0;
        }
        if (backwardside.begin == backwardside.end) {
            result = SearchResult::backwardcut;
            sc.cutsize = backwardside.end;
            return 0;
        }
        const bool met = forwardside.volume <= backwardside.volume
                             ? growlevel<true>(forwardside, marks, g, openend, flow, stamp)
                             : growlevel<false>(backwardside, marks, g, openend, flow, stamp);
        if (met) break;
    }
    result = SearchResult::found;
    const std::int32_t lastforwardlevel = marks[forwardside.queue[forwardside.end - 1]].forwardlevel;
    return blockingflow(sc, g, openend, s, t, wanted, lastforwardlevel);
}

template <class G>
std::int32_t augmentto(FlowScratch& sc, const G& g, const std::int64_t* openend, std::int32_t s,
                       std::int32_t t, std::int32_t flow, std::int32_t bound, SearchResult& result) {
    result = SearchResult::found;
    flow = augmentshort(sc, g, openend, s, t, flow, bound);
    while (flow < bound) {
        const std::int32_t found = augmentpaths(sc, g, openend, s, t, bound - flow, result);
        if (found == 0) break;
        flow += found;
    }
    return flow;
}

// The searches over both widths of arcs.
#define RINGFLOW_UNITFLOW_FOR(G)                                                                                  \
    template void clearflow(FlowScratch&, const G&);                                                              \
    template void marksourcearcs(FlowScratch&, const G&, const std::int64_t*, std::int32_t);                      \
    template void clearsourcearcs(FlowScratch&, const G&, std::int32_t);                                          \
    template std::int32_t augmentshort(FlowScratch&, const G&, const std::int64_t*, std::int32_t, std::int32_t,   \
                                       std::int32_t, std::int32_t);                                               \
    template std::int32_t augmentpaths(FlowScratch&, const G&, const std::int64_t*, std::int32_t, std::int32_t,   \
                                       std::int32_t, SearchResult&);                                              \
    template std::int32_t augmentto(FlowScratch&, const G&, const std::int64_t*, std::int32_t, std::int32_t,      \
                                    std::int32_t, std::int32_t, SearchResult&);
RINGFLOW_UNITFLOW_FOR(FlowGraph)
RINGFLOW_UNITFLOW_FOR(WideFlowGraph)
#undef RINGFLOW_UNITFLOW_FOR

}  // namespace ringflow
