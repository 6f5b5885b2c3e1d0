// The result-file reader of ringflow-plot on any bytes, and what it hands
// to the picture.
//
//   byte 0      bit 0: a chosen K for the heat map, then K = (byte >> 1) - 20
//   the rest    the result file's bytes (and, read once more, a grouping
//               file's)
//
// What must hold: a file refused gets a message of printable text (the
// file's own bytes only ever shown escaped); a file read gives one SourceAtK
// per K block and source, sources distinct (ascending where numbered), a cluster per source and, in
// bilateral mode, per agent; the heat map's flows hold a row per source and
// a column per agent, with as many positive flows in a row as that source's
// count of partners reached in that block, summing to no more than its flow
// sum; and the figures, the heat map and the SVG text are made without
// fault, the SVG whole.
#include <cstdint>
#include <set>
#include <string>

#include "fuzzsupport.h"
#include "plot/plot.h"

namespace {

bool printable(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    ringflow::HeatRequest request;
    request.chosen = (data[0] & 1) != 0;
    request.k = (data[0] >> 1) - 20;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    ringflow::ResultSummary summary;
    ringflow::ReadFault fault;
    if (!ringflow::readresulttext(text, summary, fault, request)) {
        FUZZCHECK(!fault.message.empty() && printable(fault.message), "message \"%s\"", fault.message.c_str());
        FUZZCHECK(fault.line >= 0, "line %lld", static_cast<long long>(fault.line));
        return 0;
    }
    const std::size_t numsources = summary.sources.size(), numks = summary.kvalues.size();
    FUZZCHECK(numsources > 0 && numks > 0, "%zu sources, %zu K blocks", numsources, numks);
    FUZZCHECK(summary.atk.size() == numsources * numks, "%zu SourceAtK", summary.atk.size());
    FUZZCHECK(summary.clusterid.size() == numsources && summary.clustersize.size() == numsources, "clusters");
    for (std::size_t s = 1; s < numsources && summary.labels.empty(); ++s)
        FUZZCHECK(summary.sources[s - 1] < summary.sources[s], "sources out of order at %zu", s);
    FUZZCHECK(std::set<std::int32_t>(summary.sources.begin(), summary.sources.end()).size() == numsources,
              "a source twice");
    if (summary.mode == ringflow::ResultMode::bilateral) {
        FUZZCHECK(summary.agentcluster.size() == static_cast<std::size_t>(summary.numagents), "agent clusters");
        const ringflow::FlowMatrix& heat = summary.heat;
        FUZZCHECK(heat.kept || !summary.heatmissing.empty(), "no heat map and no reason");
        if (request.chosen && heat.kept) FUZZCHECK(heat.k == request.k, "K %d kept for %d", heat.k, request.k);
        if (heat.kept) {
            FUZZCHECK(heat.numcolumns == static_cast<std::size_t>(summary.numagents), "columns");
            FUZZCHECK(heat.flows.size() == numsources * heat.numcolumns, "flows");
            FUZZCHECK(heat.block < numks && summary.kvalues[heat.block] == heat.k, "block");
            for (std::size_t s = 0; s < numsources; ++s) {
                std::int64_t positive = 0, sum = 0;
                for (std::size_t l = 0; l < heat.numcolumns; ++l) {
                    positive += heat.at(s, l) > 0;
                    sum += heat.at(s, l);
                }
                const ringflow::SourceAtK& at = summary.at(heat.block, s);
                FUZZCHECK(positive == at.posflow && sum <= at.flowsum, "row %zu: %lld positive, sum %lld", s,
                          static_cast<long long>(positive), static_cast<long long>(sum));
                FUZZCHECK(heat.at(s, static_cast<std::size_t>(summary.sources[s])) == 0, "a source's flow to itself");
            }
        }
    }
    const ringflow::PictureFigures figures = ringflow::makefigures(summary);
    ringflow::AgentGroups groups;
    ringflow::ReadFault groupfault;
    const bool grouped = ringflow::readgrouptext(text, groups, groupfault) &&
                         ringflow::checkgroups(groups, summary, groupfault);
    if (!grouped) FUZZCHECK(printable(groupfault.message), "message \"%s\"", groupfault.message.c_str());
    const ringflow::HeatmapFigure map = ringflow::makeheatmap(summary, grouped ? &groups : nullptr);
    if (map.drawn) {
        FUZZCHECK(map.columns.size() == static_cast<std::size_t>(summary.numagents), "map columns");
        FUZZCHECK(std::set<std::int32_t>(map.columns.begin(), map.columns.end()).size() == map.columns.size(),
                  "an agent twice in the map's order");
        FUZZCHECK(map.rows.size() == numsources, "map rows");
        FUZZCHECK(map.numrowcells() <= ringflow::HEATCELLS && map.numcolumncells() <= ringflow::HEATCELLS, "cells");
    }
    const std::string svg = ringflow::svgpicture(summary, figures, "fuzz.csv", &map, request.chosen);
    FUZZCHECK(svg.size() > 8 && svg.compare(svg.size() - 7, 7, "</svg>\n") == 0, "an SVG cut short");
    return 0;
}
