// The numbers behind the picture, per cluster and K block.
//
// A source's mean flow is its flow sum over the other agents of its
// cluster, cluster size - 1 of them; its share reached is its count of
// partners with a positive flow over the same number. Both need a cluster
// of at least two agents, so sources alone in their cluster are only
// counted. The clusters drawn are the largest (ties: the lower number);
// the others are summarised. A cluster of two agents is drawn only when it
// is the largest: its one flow per source says all there is. The flow value counts are drawn for the
// largest K value and for the middle one of the smaller distinct values.
// The top agents of a cluster at a K are its sources of the largest flow
// sum, which within one cluster ranks them as their mean flows do.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "plot/plot.h"

namespace ringflow {

namespace {

double quantile(const std::vector<double>& sorted, double p) {
    const double h = static_cast<double>(sorted.size() - 1) * p;
    const auto lo = static_cast<std::size_t>(std::floor(h));
    if (lo + 1 >= sorted.size()) return sorted.back();
    return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

}  // namespace

BoxStats boxstats(std::vector<double> values) {
    BoxStats box;
    if (values.empty()) return box;
    std::sort(values.begin(), values.end());
    box.min = values.front();
    box.max = values.back();
    box.q1 = quantile(values, 0.25);
    box.median = quantile(values, 0.5);
    box.q3 = quantile(values, 0.75);
    double sum = 0;
    for (double v : values) sum += v;
    box.mean = sum / static_cast<double>(values.size());
    return box;
}

PictureFigures makefigures(const ResultSummary& summary, std::size_t maxclusters) {
    PictureFigures figures;
    const std::vector<std::int32_t>& kvalues = summary.kvalues;
    const std::size_t numks = kvalues.size();
    if (numks > 0) {
        figures.largestk = static_cast<std::size_t>(std::max_element(kvalues.begin(), kvalues.end()) - kvalues.begin());
        const std::set<std::int32_t> distinct(kvalues.begin(), kvalues.end());
        if (distinct.size() >= 2) {
            const std::vector<std::int32_t> ascending(distinct.begin(), distinct.end());
            const std::int32_t middle = ascending[(ascending.size() - 1) / 2];
            figures.middlek = static_cast<std::size_t>(std::find(kvalues.begin(), kvalues.end(), middle) - kvalues.begin());
            figures.hasmiddlek = true;
        }
    }

    // The sources of each cluster, by cluster number.
    std::map<std::int32_t, std::vector<std::size_t>> members;
    for (std::size_t s = 0; s < summary.sources.size(); ++s) members[summary.clusterid[s]].push_back(s);
    struct Candidate {
        std::int32_t id;
        std::int64_t size;
    };
    std::vector<Candidate> candidates;
    for (const auto& [id, sources] : members) {
        const std::int64_t size = summary.clustersize[sources.front()];
        if (size > 1) candidates.push_back({id, size});
        else figures.rest.numalone += static_cast<std::int64_t>(sources.size());
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.size > b.size; });

    std::vector<double> restmeans;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const std::vector<std::size_t>& sources = members[candidates[c].id];
        const std::int64_t size = candidates[c].size;
        const auto partners = static_cast<double>(size - 1);
        if (c >= maxclusters || (c > 0 && size < 3)) {
            RestSummary& rest = figures.rest;
            rest.smallest = rest.numclusters == 0 ? size : std::min(rest.smallest, size);
            rest.largest = std::max(rest.largest, size);
            ++rest.numclusters;
            rest.numagents += size;
            rest.numsources += static_cast<std::int64_t>(sources.size());
            for (std::size_t s : sources)
                restmeans.push_back(static_cast<double>(summary.at(figures.largestk, s).flowsum) / partners);
            continue;
        }
        ClusterFigure figure;
        figure.id = candidates[c].id;
        figure.size = size;
        figure.numsources = static_cast<std::int64_t>(sources.size());
        for (std::size_t r = 0; r < numks; ++r) {
            std::vector<double> means;
            std::int64_t reached = 0;
            std::int64_t least = size, most = 0;
            for (std::size_t s : sources) {
                const SourceAtK& at = summary.at(r, s);
                means.push_back(static_cast<double>(at.flowsum) / partners);
                reached += at.posflow;
                least = std::min(least, at.posflow);
                most = std::max(most, at.posflow);
            }
            std::vector<std::size_t> ranked(sources.begin(), sources.end());
            const std::size_t top = std::min(TOPAGENTS, ranked.size());
            std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(top), ranked.end(),
                              [&](std::size_t a, std::size_t b) {
                                  const std::int64_t fa = summary.at(r, a).flowsum, fb = summary.at(r, b).flowsum;
                                  return fa != fb ? fa > fb : a < b;
                              });
            ranked.resize(top);
            figure.topsources.push_back(std::move(ranked));
            figure.meanflowbox.push_back(boxstats(means));
            std::sort(means.begin(), means.end());
            figure.meanflows.push_back(std::move(means));
            figure.share.push_back(static_cast<double>(reached) / (static_cast<double>(sources.size()) * partners));
            figure.shareleast.push_back(static_cast<double>(least) / partners);
            figure.sharemost.push_back(static_cast<double>(most) / partners);
        }
        for (std::size_t s : sources) {
            const FlowCounts& large = summary.at(figures.largestk, s).counts;
            const FlowCounts& middle = summary.at(figures.middlek, s).counts;
            for (int d = 0; d < FLOWBINS; ++d) {
                figure.countslargest[d] += large[d];
                if (figures.hasmiddlek) figure.countsmiddle[d] += middle[d];
            }
        }
        figures.clusters.push_back(std::move(figure));
    }
    figures.rest.meanflowlargestk = boxstats(std::move(restmeans));
    return figures;
}

}  // namespace ringflow
