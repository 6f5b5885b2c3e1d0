// ringflow-plot: turns one result file of ringflow into a standalone SVG
// picture (see plot.h for what it shows and how it reads the file).
//
//   ringflow-plot RESULTFILE [-o PICTURE.svg]
//
// The whole file is read, and checked, before anything is written; a file
// that is not a result file, or one with a faulty line, gets a message
// naming the line and exit status 2, and no picture.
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
    "\n"
    "  -o PICTURE.svg  the picture's name (default: RESULTFILE with its extension\n"
    "                  replaced by .svg). It must end in .svg and may not be the\n"
    "                  result file itself; an earlier picture of that name is\n"
    "                  replaced only once the new one is complete.\n"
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

int print(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fputs("ringflow-plot: cannot write to standard output\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string resultpath, picturepath;
    bool haveresult = false, havepicture = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") return print(USAGE);
        if (argument == "--version") return print(std::string("ringflow-plot ") + RINGFLOW_VERSION + "\n");
        if (argument == "-o") {
            if (havepicture) return refuse("-o is given twice");
            if (i + 1 >= argc) return refuse("-o needs the picture's name after it");
            picturepath = argv[++i];
            havepicture = true;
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
    if (!ringflow::readresults(resultpath, summary, fault)) {
        if (fault.line > 0)
            std::fprintf(stderr, "ringflow-plot: %s, line %lld: %s; nothing written\n", resultpath.c_str(),
                         static_cast<long long>(fault.line), fault.message.c_str());
        else
            std::fprintf(stderr, "ringflow-plot: %s: %s; nothing written\n", resultpath.c_str(), fault.message.c_str());
        return 2;
    }
    const ringflow::PictureFigures figures = ringflow::makefigures(summary);
    const std::string name = ringflow::picturefilename(resultpath);
    const std::string writefault = ringflow::writepicture(picturepath, ringflow::svgpicture(summary, figures, name));
    if (!writefault.empty()) {
        std::fprintf(stderr, "ringflow-plot: %s: %s\n", picturepath.c_str(), writefault.c_str());
        return 1;
    }
    return 0;
}
