// ringflow-plot: turns one result file of ringflow into a standalone SVG
// picture (see plot.h for what it shows and how it reads the file).
//
//   ringflow-plot RESULTFILE [-o PICTURE.svg] [--k K] [--groups FILE]
//
// The whole file is read, and checked, before anything is written; a file
// that is not a result file, or one with a faulty line, gets a message
// naming the line and exit status 2, and no picture.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "plot/plot.h"

#ifndef RINGFLOW_VERSION
#error "RINGFLOW_VERSION (the project version) must be defined by the build"
#endif

namespace {

constexpr const char* USAGE =
    "Usage: ringflow-plot RESULTFILE [-o PICTURE.svg]\n"
    "                     [--k K] [--groups FILE]\n"
    "       ringflow-plot --help | -h | --version\n"
    "\n"
    "Draws a result file of ringflow (either mode; the header line tells which)\n"
    "as one standalone SVG picture. For each of the largest clusters of more\n"
    "than one agent, and for each K value in the file's order, it shows\n"
    "  - the distribution over the sources of the mean flow to the other agents\n"
    "    of the cluster (a box per K, one dot per source),\n"
    "  - the share of the partners reached with a positive flow,\n"
    "  - how many source-partner pairs have each flow value (1 to 50, and above\n"
    "    50) at the largest K and at a middle K.\n"
    "A bilateral file names no clusters: agents joined by a positive flow at some\n"
    "K are taken as one cluster, which is exact when every agent is a source\n"
    "and the file has a K of 5 or more.\n"
    "A table names each K's three sources of the highest mean flow (by label\n"
    "where the file names agents by label).\n"
    "A bilateral file whose first K is 5, every agent a source, also shows the\n"
    "mean flow by hop distance (a line per K) and the flow against the pair's\n"
    "smaller degree at the largest K.\n"
    "A bilateral file also gets a heat map of who reaches whom: the flow from\n"
    "each source (row) to each agent (column) at one K, agents ordered by cluster\n"
    "and, within one, from its lowest agent on, each next agent the one with the\n"
    "most flow to those before it; over 200 agents, cells pool neighbouring\n"
    "agents and show their mean flow.\n"
    "\n"
    "  -o PICTURE.svg  the picture's name (default: RESULTFILE with its extension\n"
    "                  replaced by .svg). It must end in .svg and may not be the\n"
    "                  result file itself; an earlier picture of that name is\n"
    "                  replaced only once the new one is complete.\n"
    "  --k K           the heat map's K (default: the largest K of the file at which\n"
    "                  not every source reaches its whole cluster yet)\n"
    "  --groups FILE   order the heat map by a known partition: FILE has one\n"
    "                  \"agent,group\" line per agent (agent numbers from 0)\n"
    "\n"
    "Exit status:\n"
    "  0  the picture was written (or --help, --version)\n"
    "  1  the picture could not be written\n"
    "  2  a wrong argument, a file that is not a whole result file of ringflow\n"
    "     (the message names the line), or a picture name that is refused\n";

// An argument as a message shows it: in double quotes, bytes that are not
// printable ASCII as \xNN.
std::string quoted(std::string_view text) { return ringflow::quotedtext(text); }

int refuse(const std::string& what) {
    std::fprintf(stderr, "ringflow-plot: %s (see ringflow-plot --help)\n", what.c_str());
    return 2;
}

// A file that cannot be read: its fault, with the line when it is one line's.
int unreadable(const std::string& path, const ringflow::ReadFault& fault) {
    if (fault.line > 0)
        std::fprintf(stderr, "ringflow-plot: %s, line %lld: %s; nothing written\n", path.c_str(),
                     static_cast<long long>(fault.line), fault.message.c_str());
    else
        std::fprintf(stderr, "ringflow-plot: %s: %s; nothing written\n", path.c_str(), fault.message.c_str());
    return 2;
}

int print(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fputs("ringflow-plot: cannot write to standard output\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string resultpath, picturepath, groupspath;
    bool haveresult = false, havepicture = false, havegroups = false;
    ringflow::HeatRequest request;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") return print(USAGE);
        if (argument == "--version") return print(std::string("ringflow-plot ") + RINGFLOW_VERSION + "\n");
        if (argument == "-o") {
            if (havepicture) return refuse("-o is given twice");
            if (i + 1 >= argc) return refuse("-o needs the picture's name after it");
            picturepath = argv[++i];
            havepicture = true;
        } else if (argument == "--k") {
            if (request.chosen) return refuse("--k is given twice");
            if (i + 1 >= argc) return refuse("--k needs a K value after it");
            const std::string_view text = argv[++i];
            long long k = 0;
            bool number = !text.empty() && text.size() <= 11;
            for (std::size_t c = 0; c < text.size() && number; ++c) {
                if (c == 0 && text[c] == '-' && text.size() > 1) continue;
                if (text[c] < '0' || text[c] > '9') number = false;
                else k = k * 10 + (text[c] - '0');
            }
            if (text[0] == '-') k = -k;
            if (!number || k < INT32_MIN || k > INT32_MAX) return refuse("--k " + quoted(text) + " is not a K value");
            request.chosen = true;
            request.k = static_cast<std::int32_t>(k);
        } else if (argument == "--groups") {
            if (havegroups) return refuse("--groups is given twice");
            if (i + 1 >= argc) return refuse("--groups needs the grouping file's name after it");
            groupspath = argv[++i];
            havegroups = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            return refuse("unknown option " + quoted(argument));
        } else if (haveresult) {
            return refuse("one result file only; " + quoted(argument) + " is one too many");
        } else {
            resultpath = argv[i];
            haveresult = true;
        }
    }
    if (!haveresult) return refuse("no result file given");
    if (!havepicture) picturepath = ringflow::defaultpicturename(resultpath);

    const std::string refusal = ringflow::picturerefusal(resultpath, picturepath);
    if (!refusal.empty()) {
        std::fprintf(stderr, "ringflow-plot: %s: %s; nothing written\n", picturepath.c_str(), refusal.c_str());
        return 2;
    }
    ringflow::ResultSummary summary;
    ringflow::ReadFault fault;
    if (!ringflow::readresults(resultpath, summary, fault, request)) return unreadable(resultpath, fault);
    if ((request.chosen || havegroups) && summary.mode != ringflow::ResultMode::bilateral)
        return refuse(std::string(request.chosen ? "--k" : "--groups") +
                      " orders the heat map of a bilateral file, and " + quoted(resultpath) + " is in average mode");
    ringflow::AgentGroups groups;
    if (havegroups &&
        (!ringflow::readgroups(groupspath, groups, fault) || !ringflow::checkgroups(groups, summary, fault)))
        return unreadable(groupspath, fault);
    const ringflow::PictureFigures figures = ringflow::makefigures(summary);
    const ringflow::HeatmapFigure heatmap = ringflow::makeheatmap(summary, havegroups ? &groups : nullptr);
    summary.heat = ringflow::FlowMatrix{};
    const std::string name = ringflow::picturefilename(resultpath);
    const std::string writefault = ringflow::writepicture(
        picturepath, ringflow::svgpicture(summary, figures, name, &heatmap, request.chosen));
    if (!writefault.empty()) {
        std::fprintf(stderr, "ringflow-plot: %s: %s\n", picturepath.c_str(), writefault.c_str());
        return 1;
    }
    return 0;
}
