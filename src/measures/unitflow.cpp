// Augmenting paths on a unit-capacity undirected graph.
//
// Paths of one and two links are taken first without any search: in the
// rings around a source most link-disjoint paths are of this kind. Longer
// paths come from a bidirectional breadth-first search, which stops at the
// first agent reached from both ends; when either end's frontier runs dry,
// its marks are one side of a minimum cut.
#include "measures/unitflow.h"

#include <algorithm>
#include <limits>

namespace ringflow {

void FlowScratch::resize(std::int32_t numagents, std::int32_t numarcs) {
    const auto n = static_cast<std::size_t>(numagents);
    flow.assign(static_cast<std::size_t>(numarcs), 0);
    touched.clear();
    fmark.assign(n, 0);
    bmark.assign(n, 0);
    fpar.assign(n, -1);
    bpar.assign(n, -1);
    fqueue.assign(n, 0);
    bqueue.assign(n, 0);
    sourcearc.assign(n, -1);
    stamp = 0;
}

void push(FlowScratch& sc, const FlowGraph& g, std::int32_t e) {
    ++sc.flow[e];
    --sc.flow[g.rev[e]];
    sc.touched.push_back(e);
}

void clearflow(FlowScratch& sc, const FlowGraph& g) {
    for (std::int32_t e : sc.touched) {
        sc.flow[e] = 0;
        sc.flow[g.rev[e]] = 0;
    }
    sc.touched.clear();
}

void marksourcearcs(FlowScratch& sc, const FlowGraph& g, const std::int32_t* openend, std::int32_t s) {
    for (std::int32_t e = g.start[s]; e < openend[s]; ++e) sc.sourcearc[g.nbr[e]] = e;
}

void clearsourcearcs(FlowScratch& sc, const FlowGraph& g, std::int32_t s) {
    for (std::int32_t e = g.start[s]; e < g.start[s + 1]; ++e) sc.sourcearc[g.nbr[e]] = -1;
}

std::int32_t augmentshort(FlowScratch& sc, const FlowGraph& g, const std::int32_t* openend,
                          std::int32_t s, std::int32_t t, std::int32_t flow, std::int32_t bound) {
    if (flow >= bound) return flow;
    const std::int32_t direct = sc.sourcearc[t];
    if (direct >= 0 && direct < openend[s] && sc.flow[direct] < 1) {
        push(sc, g, direct);
        if (++flow >= bound) return flow;
    }
    for (std::int32_t j = g.start[t]; j < openend[t]; ++j) {
        const std::int32_t x = g.nbr[j];
        const std::int32_t second = g.rev[j];  // x -> t
        if (sc.flow[second] >= 1) continue;
        const std::int32_t first = sc.sourcearc[x];  // s -> x
        if (first < 0 || first >= openend[s] || sc.flow[first] >= 1) continue;
        push(sc, g, first);
        push(sc, g, second);
        if (++flow >= bound) return flow;
    }
    return flow;
}

namespace {

void nextstamp(FlowScratch& sc) {
    if (sc.stamp == std::numeric_limits<std::int32_t>::max()) {
        std::fill(sc.fmark.begin(), sc.fmark.end(), 0);
        std::fill(sc.bmark.begin(), sc.bmark.end(), 0);
        sc.stamp = 0;
    }
    ++sc.stamp;
}

void pushmeeting(FlowScratch& sc, const FlowGraph& g, std::int32_t s, std::int32_t t, std::int32_t meet) {
    for (std::int32_t x = meet; x != s;) {
        const std::int32_t e = sc.fpar[x];
        push(sc, g, e);
        x = g.nbr[g.rev[e]];
    }
    for (std::int32_t x = meet; x != t;) {
        const std::int32_t e = sc.bpar[x];
        push(sc, g, e);
        x = g.nbr[e];
    }
}

}  // namespace

SearchResult augmentpath(FlowScratch& sc, const FlowGraph& g, const std::int32_t* openend,
                         std::int32_t s, std::int32_t t) {
    nextstamp(sc);
    const std::int32_t stamp = sc.stamp;
    std::int32_t* fmark = sc.fmark.data();
    std::int32_t* bmark = sc.bmark.data();
    const std::int8_t* flow = sc.flow.data();
    fmark[s] = stamp;
    bmark[t] = stamp;
    sc.fqueue[0] = s;
    sc.bqueue[0] = t;
    std::int32_t fbegin = 0, fend = 1, bbegin = 0, bend = 1;
    while (true) {
        if (fbegin == fend) return SearchResult::forwardcut;
        if (bbegin == bend) return SearchResult::backwardcut;
        if (fend - fbegin <= bend - bbegin) {
            std::int32_t next = fend;
            for (std::int32_t i = fbegin; i < fend; ++i) {
                const std::int32_t u = sc.fqueue[i];
                for (std::int32_t e = g.start[u], end = openend[u]; e < end; ++e) {
                    if (flow[e] >= 1) continue;
                    const std::int32_t v = g.nbr[e];
                    if (fmark[v] == stamp) continue;
                    fmark[v] = stamp;
                    sc.fpar[v] = e;
                    if (bmark[v] == stamp) {
                        pushmeeting(sc, g, s, t, v);
                        return SearchResult::found;
                    }
                    sc.fqueue[next++] = v;
                }
            }
            fbegin = fend;
            fend = next;
        } else {
            std::int32_t next = bend;
            for (std::int32_t i = bbegin; i < bend; ++i) {
                const std::int32_t u = sc.bqueue[i];
                for (std::int32_t e = g.start[u], end = openend[u]; e < end; ++e) {
                    // The backward search follows arcs v -> u with residual
                    // capacity: flow[rev[e]] < 1, that is flow[e] > -1.
                    if (flow[e] <= -1) continue;
                    const std::int32_t v = g.nbr[e];
                    if (bmark[v] == stamp) continue;
                    bmark[v] = stamp;
                    sc.bpar[v] = g.rev[e];
                    if (fmark[v] == stamp) {
                        pushmeeting(sc, g, s, t, v);
                        return SearchResult::found;
                    }
                    sc.bqueue[next++] = v;
                }
            }
            bbegin = bend;
            bend = next;
        }
    }
}

std::int32_t augmentto(FlowScratch& sc, const FlowGraph& g, const std::int32_t* openend, std::int32_t s,
                       std::int32_t t, std::int32_t flow, std::int32_t bound, SearchResult& result) {
    result = SearchResult::found;
    flow = augmentshort(sc, g, openend, s, t, flow, bound);
    while (flow < bound) {
        result = augmentpath(sc, g, openend, s, t);
        if (result != SearchResult::found) break;
        ++flow;
    }
    return flow;
}

}  // namespace ringflow
