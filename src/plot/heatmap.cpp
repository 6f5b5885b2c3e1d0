// The heat map's numbers: who reaches whom at one K of a bilateral file.
//
// The order of the agents decides what the map shows. Clusters come one
// after the other, largest first (ties: the lower number), agents alone
// last. Within a cluster the agents follow a search from its lowest agent
// that always goes on with the agent joined most strongly to those placed
// so far: the one whose flows to and from them, at the map's K, add up to
// the most (ties: the lower agent; a maximum adjacency order). Its first
// steps are those of a breadth-first walk over the pairs with a positive
// flow, but it finishes a tightly knit block of agents before it crosses
// the few paths to the next, so that such blocks show as squares on the
// diagonal whatever their agents' numbers. A plain breadth-first walk
// interleaves the blocks from its second level on. With a grouping file
// the agents are ordered by group instead, in that order within a group.
//
// Over HEATCELLS agents a side, consecutive agents of that order share a
// cell: positions i * n / cells to (i + 1) * n / cells, and a cell shows
// the mean flow of its source-partner pairs (a source is not its own
// partner).
#include <algorithm>
#include <map>

#include "plot/plot.h"

namespace ringflow {

namespace {

// The agents of each cluster in search order, clusters largest first.
std::vector<std::int32_t> flowordering(const ResultSummary& summary) {
    const FlowMatrix& heat = summary.heat;
    const std::size_t n = heat.numcolumns;
    std::vector<std::int64_t> rowof(n, -1);
    for (std::size_t s = 0; s < summary.sources.size(); ++s)
        rowof[static_cast<std::size_t>(summary.sources[s])] = static_cast<std::int64_t>(s);
    // The flow between two agents, both ways, as far as the file holds it.
    auto joined = [&](std::int32_t a, std::int32_t b) {
        double flow = 0;
        if (rowof[a] >= 0) flow += heat.at(static_cast<std::size_t>(rowof[a]), static_cast<std::size_t>(b));
        if (rowof[b] >= 0) flow += heat.at(static_cast<std::size_t>(rowof[b]), static_cast<std::size_t>(a));
        return flow;
    };
    std::map<std::int32_t, std::vector<std::int32_t>> members;  // ascending agents per cluster
    for (std::size_t a = 0; a < n; ++a) members[summary.agentcluster[a]].push_back(static_cast<std::int32_t>(a));
    std::vector<const std::vector<std::int32_t>*> clusters;
    for (const auto& [id, agents] : members) clusters.push_back(&agents);
    std::stable_sort(clusters.begin(), clusters.end(), [](const auto* a, const auto* b) {
        if ((a->size() > 1) != (b->size() > 1)) return a->size() > 1;
        return a->size() > 1 && a->size() > b->size();
    });
    std::vector<std::int32_t> order;
    order.reserve(n);
    for (const std::vector<std::int32_t>* agents : clusters) {
        // pull[i]: the flow between agent i of the cluster and those placed;
        // -1 once it is placed itself.
        const std::size_t m = agents->size();
        std::vector<double> pull(m, 0);
        for (std::size_t placed = 0; placed < m; ++placed) {
            std::size_t next = m;
            for (std::size_t i = 0; i < m; ++i)
                if (pull[i] >= 0 && (next == m || pull[i] > pull[next])) next = i;
            const std::int32_t agent = (*agents)[next];
            order.push_back(agent);
            pull[next] = -1;
            for (std::size_t i = 0; i < m; ++i)
                if (pull[i] >= 0) pull[i] += joined(agent, (*agents)[i]);
        }
    }
    return order;
}

// Cell bounds over `count` positions: one per position up to HEATCELLS.
std::vector<std::size_t> celledges(std::size_t count) {
    const std::size_t cells = std::min(count, HEATCELLS);
    std::vector<std::size_t> edges;
    for (std::size_t i = 0; i <= cells; ++i) edges.push_back(cells == 0 ? 0 : i * count / cells);
    return edges;
}

// Runs of equal keys along an order.
template <typename Key, typename Name>
std::vector<HeatSpan> spansof(std::size_t count, Key key, Name name) {
    std::vector<HeatSpan> spans;
    for (std::size_t i = 0; i < count; ++i) {
        if (spans.empty() || key(i) != key(spans.back().first)) spans.push_back({name(i), i, i});
        spans.back().last = i + 1;
    }
    return spans;
}

}  // namespace

HeatmapFigure makeheatmap(const ResultSummary& summary, const AgentGroups* groups) {
    HeatmapFigure map;
    if (summary.mode != ResultMode::bilateral) return map;
    const FlowMatrix& heat = summary.heat;
    if (!heat.kept) {
        map.missing = summary.heatmissing;
        return map;
    }
    map.drawn = true;
    map.k = heat.k;
    map.reacheseveryone = heat.reacheseveryone;
    const std::size_t n = heat.numcolumns;
    map.columns = flowordering(summary);

    // Group of each agent: its group's number, or the groups' count for none.
    std::vector<std::int32_t> groupof;
    if (groups != nullptr) {
        map.grouped = true;
        const auto none = static_cast<std::int32_t>(groups->names.size());
        groupof.assign(n, none);
        for (const AgentGroups::Entry& entry : groups->entries) groupof[static_cast<std::size_t>(entry.number)] = entry.group;
        std::stable_sort(map.columns.begin(), map.columns.end(),
                         [&](std::int32_t a, std::int32_t b) { return groupof[a] < groupof[b]; });
    }
    std::vector<std::int64_t> rowof(n, -1);
    for (std::size_t s = 0; s < summary.sources.size(); ++s) rowof[static_cast<std::size_t>(summary.sources[s])] = static_cast<std::int64_t>(s);
    for (std::int32_t a : map.columns)
        if (rowof[a] >= 0) map.rows.push_back(static_cast<std::size_t>(rowof[a]));

    map.rowedges = celledges(map.rows.size());
    map.columnedges = celledges(n);
    const std::size_t rowcells = map.numrowcells(), columncells = map.numcolumncells();
    // The cell of each column position, then the sums row by row.
    std::vector<std::size_t> cellofcolumn(n);
    for (std::size_t c = 0; c < columncells; ++c)
        for (std::size_t p = map.columnedges[c]; p < map.columnedges[c + 1]; ++p) cellofcolumn[p] = c;
    std::vector<double> sums(rowcells * columncells, 0);
    std::vector<std::uint64_t> pairs(rowcells * columncells, 0);
    for (std::size_t rc = 0; rc < rowcells; ++rc)
        for (std::size_t rp = map.rowedges[rc]; rp < map.rowedges[rc + 1]; ++rp) {
            const std::size_t row = map.rows[rp];
            const std::int32_t source = summary.sources[row];
            for (std::size_t p = 0; p < n; ++p) {
                const std::int32_t partner = map.columns[p];
                if (partner == source) continue;
                const std::size_t cell = rc * columncells + cellofcolumn[p];
                sums[cell] += heat.at(row, static_cast<std::size_t>(partner));
                ++pairs[cell];
            }
        }
    map.means.assign(rowcells * columncells, -1);
    for (std::size_t cell = 0; cell < sums.size(); ++cell)
        if (pairs[cell] > 0) {
            map.means[cell] = sums[cell] / static_cast<double>(pairs[cell]);
            map.top = std::max(map.top, map.means[cell]);
        }

    auto clustername = [&](std::int32_t agent) {
        const std::int32_t id = summary.agentcluster[agent];
        return "cluster " + std::to_string(id);
    };
    auto groupname = [&](std::int32_t agent) {
        const std::int32_t g = groupof[agent];
        return g < static_cast<std::int32_t>(groups->names.size()) ? groups->names[g] : std::string("no group");
    };
    // Agents alone in their cluster share one span.
    std::map<std::int32_t, std::size_t> clustersize;
    for (std::int32_t id : summary.agentcluster) ++clustersize[id];
    auto alone = [&](std::int32_t agent) { return clustersize[summary.agentcluster[agent]] == 1; };
    auto keyof = [&](std::int32_t agent) {
        return groups != nullptr ? groupof[agent] : alone(agent) ? -1 : summary.agentcluster[agent];
    };
    auto nameof = [&](std::int32_t agent) {
        return groups != nullptr ? groupname(agent) : alone(agent) ? std::string("agents alone") : clustername(agent);
    };
    map.columnspans = spansof(
        n, [&](std::size_t p) { return keyof(map.columns[p]); }, [&](std::size_t p) { return nameof(map.columns[p]); });
    map.rowspans = spansof(
        map.rows.size(), [&](std::size_t p) { return keyof(summary.sources[map.rows[p]]); },
        [&](std::size_t p) { return nameof(summary.sources[map.rows[p]]); });
    return map;
}

}  // namespace ringflow
