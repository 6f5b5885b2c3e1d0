// A cut proven for one partner bounds the flows of the partners on its far
// side (fastflow.h, step 6c): when the search from q to l ends with a
// minimum cut of c links below l's bound, every agent on l's side of that
// cut is separated from q by the same c links, so its flow from q at this
// K value is at most c. The bound is kept in the row itself, as -c in the
// entry of a partner not yet done (the entries of done partners are their
// flows, and a done partner with open arcs has a flow of at least 1), and
// the partner takes it into its bound when its turn comes. With the lower
// bound, l itself (flow c) and the partners of l's side already done become
// known agents (step 6b) for the rest of that side, which a dense pocket of
// the network then settles by counting instead of by a search each.
//
// Relies on: every agent with open arcs is joined to q by open links (its
// inward arcs open first), so its flow is at least 1 and a positive entry
// is a done partner's; after a cut found from l's side, the search's
// backward queue lists that side (SearchResult).
#pragma once

#include <algorithm>
#include <cstdint>

#include "measures/unitflow.h"

namespace ringflow {

// The cut bound of partner `a` held in its row entry: `bound` lowered to c
// when the entry holds -c.
inline std::int32_t withcutbound(std::int32_t entry, std::int32_t bound) {
    return entry < 0 ? std::min(bound, -entry) : bound;
}

// Records the cut of value `cut` that the last search of `sc` proved
// between q and l, into `row` (the row at this K value): -cut in the entry
// of every agent of l's side that is not done. Only a cut found from l's
// side is recorded: that side is the search's list. When q's side ran dry
// instead, l's side is every other open agent, and listing those would cost
// more than the search did.
inline void recordcut(const FlowScratch& sc, SearchResult result, std::int32_t cut, std::int32_t l, std::int32_t* row) {
    if (result != SearchResult::backwardcut) return;
    for (std::int32_t i = 0; i < sc.cutsize; ++i) {
        const std::int32_t a = sc.backwardqueue[i];
        if (a != l && row[a] <= 0) row[a] = -withcutbound(row[a], cut);
    }
}

}  // namespace ringflow
