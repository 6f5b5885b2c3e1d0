// The rings around many sources of one cluster at once: a bit-parallel
// multi-source breadth-first search, as in M. Then et al., The more the
// merrier: efficient multi-source graph traversal, PVLDB 8(4) (2014).
//
// Bit s of an agent's words stands for source s. One level of the search
// turns the frontier words into the next ones:
//   next[v] = (OR of frontier[u] over the neighbours u of v) & ~seen[v],
// and the distance of v from source s is the level at which bit s of v was
// first set. A level is grown top-down (each agent of the frontier ORs its
// word into its neighbours' next words) while the frontier's arcs are few
// against those of the agents not yet reached from every source, else
// bottom-up (each such agent gathers its neighbours' frontier words and
// stops once every source has reached it). Either way the traversal of the
// cluster is shared by all the sources, and bottom-up its accesses run over
// the agents in order: a row of 64 sources costs about as much as a few
// single searches.
//
// The distances are kept as bit planes: levelbits[p][v] holds bit p of v's
// distance from every source, so the planes grow with the largest distance
// (its bits) and a source's distances are gathered on demand (ringsof).
// Only the words of the cluster's agents are written or read.
#include <algorithm>
#include <utility>

#include "measures/measures.h"

namespace ringflow {

namespace {

// Top-down while the frontier's arcs are fewer than 1/TOPDOWNARCDIVISOR of
// those of the agents still to be reached from some source.
constexpr std::int64_t TOPDOWNARCDIVISOR = 8;

// The largest distance the planes can hold (levelbits' planes are at most
// 31, that of a distance in 32 bits).
constexpr std::int32_t MAXPLANES = 31;

void topdownlevel(const std::int64_t* start, const std::int32_t* head, const std::int32_t* members,
                  std::int32_t size, const std::uint64_t* frontier, const std::uint64_t* seen,
                  std::uint64_t* next) {
    for (std::int32_t i = 0; i < size; ++i) {
        const std::int32_t u = members[i];
        const std::uint64_t word = frontier[u];
        if (word == 0) continue;
        for (std::int64_t e = start[u]; e < start[u + 1]; ++e) {
            const std::int32_t v = head[e];
            next[v] |= word & ~seen[v];
        }
    }
}

void bottomuplevel(const std::int64_t* start, const std::int32_t* head, const std::int32_t* members,
                   std::int32_t size, std::uint64_t all, const std::uint64_t* frontier, const std::uint64_t* seen,
                   std::uint64_t* next) {
    for (std::int32_t i = 0; i < size; ++i) {
        const std::int32_t v = members[i];
        const std::uint64_t had = seen[v];
        if (had == all) continue;
        std::uint64_t gathered = had;
        for (std::int64_t e = start[v]; e < start[v + 1]; ++e) {
            gathered |= frontier[head[e]];
            if (gathered == all) break;
        }
        next[v] = gathered & ~had;
    }
}

// Per source, how many agents a level found: bit-sliced counters, one
// word per bit of the counts, so that adding a frontier word adds one to
// the count of each source whose bit it has.
struct LevelCounts {
    std::uint64_t bits[32] = {};
    void add(std::uint64_t word) {
        for (int i = 0; word != 0; ++i) {
            const std::uint64_t carry = bits[i] & word;
            bits[i] ^= word;
            word = carry;
        }
    }
    std::int32_t countof(std::int32_t s) const {
        std::int32_t count = 0;
        for (int i = 0; i < 31; ++i) count |= static_cast<std::int32_t>((bits[i] >> s) & 1) << i;
        return count;
    }
};

// A plane for bit p of the distances, cleared over the cluster.
void addplane(ManySourceRings& many, const std::int32_t* members, std::int32_t size, std::int32_t p) {
    if (static_cast<std::int32_t>(many.levelbits.size()) <= p)
        many.levelbits.emplace_back(many.seen.size(), 0);
    std::uint64_t* plane = many.levelbits[p].data();
    for (std::int32_t i = 0; i < size; ++i) plane[members[i]] = 0;
}

}  // namespace

void ManySourceRings::resize(std::int32_t numagents) {
    const std::size_t n = static_cast<std::size_t>(numagents);
    seen.assign(n, 0);
    frontier.assign(n, 0);
    next.assign(n, 0);
    levelbits.clear();
    planes = 0;
    lastlevel = 0;
    sources.clear();
}

void searchmanyrings(const Graph& graph, const std::int32_t* members, std::int32_t size, const std::int32_t* sources,
                     std::int32_t count, ManySourceRings& many) {
    const std::int64_t* start = graph.start.data();
    const std::int32_t* head = graph.head.data();
    std::uint64_t* seen = many.seen.data();
    std::uint64_t* frontier = many.frontier.data();
    std::uint64_t* next = many.next.data();
    const std::uint64_t all = count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    many.sources.assign(sources, sources + count);
    for (std::int32_t i = 0; i < size; ++i) {
        const std::int32_t v = members[i];
        seen[v] = frontier[v] = next[v] = 0;
    }
    std::int64_t frontierarcs = 0, openarcs = 0;
    for (std::int32_t i = 0; i < size; ++i) openarcs += start[members[i] + 1] - start[members[i]];
    for (std::int32_t s = 0; s < count; ++s) {
        const std::int32_t q = sources[s];
        seen[q] |= std::uint64_t{1} << s;
        frontier[q] |= std::uint64_t{1} << s;
        frontierarcs += start[q + 1] - start[q];
    }
    many.planes = 0;
    many.ringsizes.assign(static_cast<std::size_t>(MANYSOURCES), 0);
    for (std::int32_t s = 0; s < count; ++s) many.ringsizes[s] = 1;
    std::int32_t level = 0;
    while (frontierarcs > 0) {
        if (frontierarcs * TOPDOWNARCDIVISOR < openarcs)
            topdownlevel(start, head, members, size, frontier, seen, next);
        else
            bottomuplevel(start, head, members, size, all, frontier, seen, next);
        ++level;
        // The distances of the new level, in the planes of its bits; the
        // old frontier's words are cleared to become the next level's.
        while (many.planes < MAXPLANES && (level >> many.planes) != 0) addplane(many, members, size, many.planes++);
        std::uint64_t* setplanes[MAXPLANES];
        std::int32_t numset = 0;
        for (std::int32_t p = 0; p < many.planes; ++p)
            if (((level >> p) & 1) != 0) setplanes[numset++] = many.levelbits[p].data();
        LevelCounts counts;
        frontierarcs = 0;
        openarcs = 0;
        for (std::int32_t i = 0; i < size; ++i) {
            const std::int32_t v = members[i];
            const std::uint64_t found = next[v];
            frontier[v] = 0;
            const std::int64_t degree = start[v + 1] - start[v];
            if (found != 0) {
                seen[v] |= found;
                frontierarcs += degree;
                for (std::int32_t p = 0; p < numset; ++p) setplanes[p][v] |= found;
                counts.add(found);
            }
            if (seen[v] != all) openarcs += degree;
        }
        for (std::int32_t s = 0; s < MANYSOURCES; ++s)
            many.ringsizes.push_back(s < count ? counts.countof(s) : 0);
        std::swap(frontier, next);
    }
    // The last level found nothing (and left every frontier and next word
    // of the cluster cleared): the largest distance is the one before.
    many.lastlevel = std::max(level - 1, 0);
}

namespace {

// Each member's distance from source s, gathered from the planes, into
// `distance`, and each member in its ring's place of `order`, by `place`
// (the next place of each ring); P planes, or `planes` when P is 0.
template <int P>
void placemembers(const std::vector<std::vector<std::uint64_t>>& levelbits, std::int32_t planes,
                  const std::int32_t* members, std::int32_t size, std::int32_t s, std::int32_t* distance,
                  std::int32_t* order, std::int32_t* place) {
    const std::int32_t numplanes = P > 0 ? P : planes;
    const std::uint64_t* plane[MAXPLANES];
    for (std::int32_t p = 0; p < numplanes; ++p) plane[p] = levelbits[p].data();
    for (std::int32_t i = 0; i < size; ++i) {
        const std::int32_t v = members[i];
        std::int32_t d = 0;
        for (std::int32_t p = 0; p < numplanes; ++p) d |= static_cast<std::int32_t>((plane[p][v] >> s) & 1) << p;
        distance[v] = d;
        order[place[d]++] = v;
    }
}

}  // namespace

std::int64_t ringsof(ManySourceRings& many, const std::int32_t* members, std::int32_t size, std::int32_t s,
                     RingLevels& rings) {
    // Agents outside the cluster are not reached; a cluster of every agent
    // leaves none.
    if (static_cast<std::size_t>(size) < rings.distance.size())
        std::fill(rings.distance.begin(), rings.distance.end(), -1);
    // Ring d holds order[levelstart[d] .. levelstart[d + 1]); the last
    // ring of this source is its last non-empty one.
    std::int32_t last = many.lastlevel;
    while (last > 0 && many.ringsizes[static_cast<std::size_t>(last) * MANYSOURCES + s] == 0) --last;
    rings.levelstart.assign(static_cast<std::size_t>(last) + 2, 0);
    std::int64_t distancesum = 0;
    for (std::int32_t d = 0; d <= last; ++d) {
        const std::int32_t ring = many.ringsizes[static_cast<std::size_t>(d) * MANYSOURCES + s];
        rings.levelstart[d + 1] = rings.levelstart[d] + ring;
        distancesum += static_cast<std::int64_t>(d) * ring;
    }
    std::vector<std::int32_t>& place = many.ringcount;
    place.assign(rings.levelstart.begin(), rings.levelstart.end());
    std::int32_t* distance = rings.distance.data();
    std::int32_t* order = rings.order.data();
    switch (many.planes) {
        case 1: placemembers<1>(many.levelbits, 1, members, size, s, distance, order, place.data()); break;
        case 2: placemembers<2>(many.levelbits, 2, members, size, s, distance, order, place.data()); break;
        case 3: placemembers<3>(many.levelbits, 3, members, size, s, distance, order, place.data()); break;
        case 4: placemembers<4>(many.levelbits, 4, members, size, s, distance, order, place.data()); break;
        case 5: placemembers<5>(many.levelbits, 5, members, size, s, distance, order, place.data()); break;
        default: placemembers<0>(many.levelbits, many.planes, members, size, s, distance, order, place.data());
    }
    return distancesum;
}

}  // namespace ringflow
