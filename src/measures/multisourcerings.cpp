// The rings around many sources of one cluster at once: a bit-parallel
// multi-source breadth-first search, as in M. Then et al., The more the
// merrier: efficient multi-source graph traversal, PVLDB 8(4) (2014).
//
// Bit s of an agent's words stands for source s. One level of the search
// finds, for every agent v, the sources that reach it at the level:
//   found[v] = (OR of seen[u] over the neighbours u of v) & ~seen[v],
// with `seen` as the level before left it. A neighbour's seen word serves
// for its frontier word: a source that has not reached v has reached no
// neighbour of v before the last level, so a neighbour it has reached is
// one of the last level. A level is grown top-down (each agent of the last
// level ORs its word into its neighbours') while the last level's arcs are
// few against those of the agents not yet reached from every source, else
// bottom-up (each such agent gathers its neighbours' words and stops once
// every source has reached it). Either way the traversal of the cluster is
// shared by all the sources, and bottom-up its accesses run over the agents
// in order: a row of 64 sources costs about as much as a few single
// searches.
//
// The distances are kept as bit planes: levelbits[p][v] holds bit p of v's
// distance from every source, so the planes grow with the largest distance
// (its bits) and a source's distances are gathered on demand (ringsof).
// The level's finds go straight into the planes of its set bits, and at
// the level's end the planes tell them apart: an agent not reached from s
// before has bit s clear in every plane, and no distance below the level
// has every bit of the level set, so bit s of v is found at the level
// exactly when it is set in all of those planes and not in seen[v]. The
// batch so holds one word per agent besides the planes, and the agents of
// the last level for a top-down step in a short list (`levelagents`).
// Only the words of the cluster's agents are written or read.
#include <algorithm>
#include <utility>

#include "measures/measures.h"

namespace ringflow {

namespace {

// Top-down while the last level's arcs are fewer than 1/TOPDOWNARCDIVISOR
// of those of the agents still to be reached from some source.
constexpr std::int64_t TOPDOWNARCDIVISOR = 8;

// The list of the last level's agents holds at most 1/LEVELLISTDIVISOR of
// the cluster (and MANYSOURCES more); a longer level is grown bottom-up.
constexpr std::int32_t LEVELLISTDIVISOR = 8;

// The largest distance the planes can hold (levelbits' planes are at most
// 31, that of a distance in 32 bits).
constexpr std::int32_t MAXPLANES = 31;

// The planes of the set bits of one level, written as the level finds.
struct LevelPlanes {
    std::uint64_t* plane[MAXPLANES];
    std::int32_t count = 0;
    void add(std::int32_t v, std::uint64_t found) const {
        for (std::int32_t p = 0; p < count; ++p) plane[p][v] |= found;
    }
    std::uint64_t found(std::int32_t v) const {
        std::uint64_t word = plane[0][v];
        for (std::int32_t p = 1; p < count; ++p) word &= plane[p][v];
        return word;
    }
};

void topdownlevel(const std::int64_t* start, const std::int32_t* head, const std::vector<std::int32_t>& levelagents,
                  const std::uint64_t* seen, const LevelPlanes& planes) {
    for (const std::int32_t u : levelagents) {
        const std::uint64_t word = seen[u];
        for (std::int64_t e = start[u]; e < start[u + 1]; ++e) {
            const std::int32_t v = head[e];
            const std::uint64_t found = word & ~seen[v];
            if (found != 0) planes.add(v, found);
        }
    }
}

void bottomuplevel(const std::int64_t* start, const std::int32_t* head, const std::int32_t* members,
                   std::int32_t size, std::uint64_t all, const std::uint64_t* seen, const LevelPlanes& planes) {
    for (std::int32_t i = 0; i < size; ++i) {
        const std::int32_t v = members[i];
        const std::uint64_t had = seen[v];
        if (had == all) continue;
        std::uint64_t gathered = had;
        for (std::int64_t e = start[v]; e < start[v + 1]; ++e) {
            gathered |= seen[head[e]];
            if (gathered == all) break;
        }
        if (gathered != had) planes.add(v, gathered & ~had);
    }
}

// Per source, how many agents a level found: bit-sliced counters, one
// word per bit of the counts, so that adding a level's word adds one to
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
    seen.assign(static_cast<std::size_t>(numagents), 0);
    levelbits.clear();
    levelagents.clear();
    planes = 0;
    lastlevel = 0;
    sources.clear();
}

void searchmanyrings(const Graph& graph, const std::int32_t* members, std::int32_t size, const std::int32_t* sources,
                     std::int32_t count, ManySourceRings& many) {
    const std::int64_t* start = graph.start.data();
    const std::int32_t* head = graph.head.data();
    std::uint64_t* seen = many.seen.data();
    const std::uint64_t all = count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    many.sources.assign(sources, sources + count);
    for (std::int32_t i = 0; i < size; ++i) seen[members[i]] = 0;
    std::int64_t frontierarcs = 0, openarcs = 0;
    for (std::int32_t i = 0; i < size; ++i) openarcs += start[members[i] + 1] - start[members[i]];
    std::vector<std::int32_t>& levelagents = many.levelagents;
    const std::size_t listlimit = static_cast<std::size_t>(size / LEVELLISTDIVISOR + MANYSOURCES);
    levelagents.clear();
    for (std::int32_t s = 0; s < count; ++s) {
        const std::int32_t q = sources[s];
        seen[q] |= std::uint64_t{1} << s;
        frontierarcs += start[q + 1] - start[q];
        levelagents.push_back(q);
    }
    bool listed = true;
    many.planes = 0;
    many.ringsizes.assign(static_cast<std::size_t>(MANYSOURCES), 0);
    for (std::int32_t s = 0; s < count; ++s) many.ringsizes[s] = 1;
    std::int32_t level = 0;
    while (frontierarcs > 0) {
        ++level;
        // The planes of the new level's bits, each cleared over the cluster
        // when the distances first reach it.
        while (many.planes < MAXPLANES && (level >> many.planes) != 0) addplane(many, members, size, many.planes++);
        LevelPlanes planes;
        for (std::int32_t p = 0; p < many.planes; ++p)
            if (((level >> p) & 1) != 0) planes.plane[planes.count++] = many.levelbits[p].data();
        if (listed && frontierarcs * TOPDOWNARCDIVISOR < openarcs)
            topdownlevel(start, head, levelagents, seen, planes);
        else
            bottomuplevel(start, head, members, size, all, seen, planes);
        // The level's finds join `seen`, and its agents the list while it
        // is short.
        LevelCounts counts;
        frontierarcs = 0;
        openarcs = 0;
        levelagents.clear();
        listed = true;
        for (std::int32_t i = 0; i < size; ++i) {
            const std::int32_t v = members[i];
            const std::uint64_t had = seen[v];
            if (had == all) continue;
            const std::uint64_t found = planes.found(v) & ~had;
            const std::int64_t degree = start[v + 1] - start[v];
            if (found != 0) {
                seen[v] = had | found;
                frontierarcs += degree;
                counts.add(found);
                if (listed && levelagents.size() < listlimit)
                    levelagents.push_back(v);
                else
                    listed = false;
            }
            if ((had | found) != all) openarcs += degree;
        }
        for (std::int32_t s = 0; s < MANYSOURCES; ++s)
            many.ringsizes.push_back(s < count ? counts.countof(s) : 0);
    }
    // The last level found nothing: the largest distance is the one before.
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
