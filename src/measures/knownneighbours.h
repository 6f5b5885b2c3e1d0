// Step 6b without a flow: whether partner l reaches the known agents by
// `bound` link-disjoint paths of one or two links, counted, not pushed.
//
// A path of one link is an open link from l to a known agent; a path of
// two links goes from l over an open link to an agent x that is not known,
// then over an open link of x to a known agent. The paths of different
// first links share no link: a one-link path ends at a known agent, a
// two-link path passes an unknown x first, and two two-link paths start at
// different x (the graph has no parallel links), so their second links
// differ too. Hence every open link of l that leads to a known agent, or
// to an agent with an open link to one, is a path of its own, and when
// there are `bound` of them the flow from l to the known agents reaches
// `bound` (fastflow.h, step 6b).
//
// In a dense network most of a partner's open links lead to agents whose
// flow is already settled, or to agents one link from them; counting those
// spares the flow, its marks and its clearing that a walk would need.
// Relies on: `known(u)` false for l itself; the arcs of agent a open at the
// current K value are [start[a], openend[a]), and a link is open at both
// ends or at neither.
#pragma once

#include <cstdint>

namespace ringflow {

template <class G, class Known>
bool twolinkstoknown(const G& g, const std::int64_t* openend, std::int32_t l, std::int32_t bound,
                     const Known& known) {
    std::int64_t spare = openend[l] - g.start[l] - bound;  // open links of l that may find no path
    if (spare < 0) return false;
    for (std::int64_t e = g.start[l], end = openend[l]; e < end; ++e) {
        const std::int32_t x = g.head[e];
        if (known(x)) continue;
        bool onward = false;
        for (std::int64_t f = g.start[x], xend = openend[x]; f < xend && !onward; ++f) onward = known(g.head[f]);
        if (!onward && --spare < 0) return false;
    }
    return true;
}

}  // namespace ringflow
