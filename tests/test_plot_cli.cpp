// ringflow-plot end to end: the command line, the files it writes and the
// ones it must leave alone, and a well-formed picture of the bundled
// example. The result file is fingerprinted around every run (it is an
// input), and no temporary file may be left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "plot/plot.h"
#include "support/e2e.h"
#include "support/oracle.h"
#include "support/pathfiles.h"
#include "support/randomgraphs.h"

namespace {

namespace fs = std::filesystem;

const std::string PLOT = RINGFLOW_PLOT_BINARY;

using pathfiles::PATHFILE;

bool havexmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

class PlotCommand : public e2e::Fixture {
protected:
    e2e::RunResult plot(std::vector<std::string> args) {
        args.insert(args.begin(), PLOT);
        return runcommand(args);
    }
    // Names in the working folder, so a stray temporary file shows.
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(dir())) all.push_back(entry.path().filename().string());
        std::sort(all.begin(), all.end());
        return all;
    }
    // One line on standard error, pointing to --help.
    void expectrefusal(const e2e::RunResult& r) {
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
};

TEST_F(PlotCommand, HelpAndVersion) {
    e2e::RunResult help = plot({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: ringflow-plot RESULTFILE [-o PICTURE.svg]\n", 0), 0u) << help.out;
    EXPECT_EQ(plot({"-h"}).out, help.out);
    e2e::RunResult version = plot({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("ringflow-plot [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
}

TEST_F(PlotCommand, WrongArgumentsAreRefusedInOneLine) {
    write("r.csv", PATHFILE);
    watch("r.csv");
    const std::vector<std::vector<std::string>> cases = {
        {},                            // no result file
        {"--bogus"},                   // an unknown option
        {"r.csv", "--bogus"},
        {"r.csv", "other.csv"},        // two result files
        {"r.csv", "-o"},               // -o without its name
        {"r.csv", "-o", "a.svg", "-o", "b.svg"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        expectrefusal(plot(args));
        EXPECT_EQ(names(), (std::vector<std::string>{"r.csv"}));
    }
}

TEST_F(PlotCommand, DefaultNameIsTheResultFilesWithSvg) {
    write("run.csv", PATHFILE);
    watch("run.csv");
    e2e::RunResult r = plot({"run.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(names(), (std::vector<std::string>{"run.csv", "run.svg"}));
    const std::string svg = read("run.svg");
    EXPECT_NE(svg.find("Flows in run.csv (3 agents, 2 K values)"), std::string::npos);
}

TEST_F(PlotCommand, CarriageReturnLineEndsReadAlike) {
    std::string windows;
    for (char c : PATHFILE) {
        if (c == '\n') windows += '\r';
        windows += c;
    }
    write("unix.csv", PATHFILE);
    write("windows.csv", windows);
    ASSERT_EQ(plot({"unix.csv", "-o", "a.svg"}).status, 0);
    ASSERT_EQ(plot({"windows.csv", "-o", "b.svg"}).status, 0);
    std::string a = read("a.svg"), b = read("b.svg");
    a.replace(a.find("unix.csv"), 8, "NAME");
    b.replace(b.find("windows.csv"), 11, "NAME");
    // The file name also stands in the <title>.
    a.replace(a.find("unix.csv"), 8, "NAME");
    b.replace(b.find("windows.csv"), 11, "NAME");
    EXPECT_EQ(a, b);
}

TEST_F(PlotCommand, TheResultFileIsNeverThePicture) {
    write("r.svg", PATHFILE);  // a result file whose name ends in .svg
    write("r.csv", PATHFILE);
    watch("r.svg");
    watch("r.csv");
    ASSERT_EQ(::link(path("r.csv").c_str(), path("hard.svg").c_str()), 0);
    fs::create_symlink("r.csv", path("soft.svg"));
    watch("hard.svg");
    const std::vector<std::vector<std::string>> cases = {
        {"r.svg"},                        // its default picture name is itself
        {"r.csv", "-o", "r.csv"},         // not a .svg name
        {"r.csv", "-o", "./r.csv"},
        {"r.csv", "-o", "hard.svg"},      // a hard link of the result file
        {"r.csv", "-o", "soft.svg"},      // a symbolic link to it
        {"r.csv", "-o", "."},             // a folder
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        e2e::RunResult r = plot(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
        EXPECT_EQ(names(), (std::vector<std::string>{"hard.svg", "r.csv", "r.svg", "soft.svg"}));
    }
    EXPECT_EQ(read("r.csv"), PATHFILE);
}

TEST_F(PlotCommand, AnInputOfTheRunIsNotReplaced) {
    // A matrix file and a job list beside the results: -o may not name them.
    write("r.csv", PATHFILE);
    write("net.csv", "0,1\n1,0\n");
    write("joblist.csv", "1\n0\nnet.csv,r.csv,0,-1\n");
    write("klist.csv", "5,15\n");
    watch("r.csv");
    for (const std::string name : {"net.csv", "joblist.csv", "klist.csv"}) {
        e2e::RunResult r = plot({"r.csv", "-o", name});
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_NE(r.err.find("must end in .svg"), std::string::npos) << r.err;
    }
}

TEST_F(PlotCommand, FaultyFilesLeaveNoPictureAndKeepAnEarlierOne) {
    struct Case {
        std::string text;
        std::string message;  // on standard error
    };
    const std::vector<Case> cases = {
        {"AGENT,K,FLOW\n0,5,1\n", "r.csv, line 1: the first line is not the header"},
        {"AGENT1,AGENT2,K,FLOW\n0,1,5,1\n0,2,5,zero\n", "r.csv, line 3: field \"zero\" is not a whole number"},
        {PATHFILE.substr(0, PATHFILE.size() - 1), "r.csv, line 13: the line has no line end"},
        {"", "r.csv: the file is empty"},
    };
    write("earlier.svg", "<svg/>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        write("r.csv", c.text);
        e2e::RunResult r = plot({"r.csv"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(exists("r.svg"));
        r = plot({"r.csv", "-o", "earlier.svg"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(read("earlier.svg"), "<svg/>");
        EXPECT_EQ(names(), (std::vector<std::string>{"earlier.svg", "r.csv"}));
    }
    EXPECT_EQ(plot({"missing.csv", "-o", "m.svg"}).status, 2);
    EXPECT_FALSE(exists("m.svg"));
}

TEST_F(PlotCommand, AnEarlierPictureIsReplacedWhole) {
    write("r.csv", PATHFILE);
    write("r.svg", "<svg/>");
    ASSERT_EQ(plot({"r.csv"}).status, 0);
    EXPECT_NE(read("r.svg").find("Flows in r.csv"), std::string::npos);
    EXPECT_EQ(names(), (std::vector<std::string>{"r.csv", "r.svg"}));
}

TEST_F(PlotCommand, PictureOfTheExampleIsWellFormed) {
    // The bundled example run by ringflow itself, then drawn.
    for (const std::string name : {"joblist.csv", "klist.csv", "karate.csv"})
        fs::copy_file(fs::path(RINGFLOW_EXAMPLES) / name, path(name));
    ASSERT_EQ(run().status, 0);
    watch("karate-average.csv");
    e2e::RunResult r = plot({"karate-average.csv", "-o", "pictures/../karate.svg"});
    // The folder "pictures" does not exist, so that name cannot be written.
    EXPECT_EQ(r.status, 1) << r.err;
    r = plot({"karate-average.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = read("karate-average.svg");
    EXPECT_NE(svg.find("Flows in karate-average.csv (34 agents, 5 K values)"), std::string::npos);
    EXPECT_NE(svg.find("Cluster 0: 34 agents, every one a source in this file"), std::string::npos);
    for (const std::string k : {"5", "10", "15", "20", "1000"})
        EXPECT_NE(svg.find("class=\"kbox\" data-k=\"" + k + "\""), std::string::npos) << k;
    // The first ten agents' file: part of the network.
    r = plot({"karate-first-ten.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read("karate-first-ten.svg").find("10 sources (agents 0 to 9)"), std::string::npos);
    if (!havexmllint()) GTEST_SKIP() << "xmllint not found (Debian: libxml2-utils): well-formedness not checked";
    for (const std::string name : {"karate-average.svg", "karate-first-ten.svg"}) {
        const std::string command = "xmllint --noout '" + path(name).string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
    }
}

// The same random networks run by ringflow in both modes: the picture's
// numbers from the bilateral file (flows summed by ringflow-plot, clusters
// found from the flows) and from the average file (sums and clusters of
// ringflow) must agree, and the clusters must be the network's own,
// computed here by a plain search.
TEST_F(PlotCommand, BothModesGiveTheSameNumbers) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        clear();
        const oracle::Matrix m = randomgraphs::randomgraph(seed, 16, 0.35, 3, 0.1, 2);
        std::vector<int> ks = randomgraphs::randomklist(seed, 4);
        ks.push_back(5);  // a K that opens every source's own links
        std::string klist;
        for (int k : ks) {
            if (!klist.empty()) klist += ',';
            klist += std::to_string(k);
        }
        write("net.csv", oracle::matrixcsv(m));
        write("klist.csv", klist + "\n");
        write("joblist.csv", "1\n0\nnet.csv,bilateral.csv,0,-1\n");
        ASSERT_EQ(run().status, 0);
        write("joblist.csv", "1\n1\nnet.csv,average.csv,0,-1\n");
        ASSERT_EQ(run().status, 0);

        ringflow::ResultSummary bilateral, average;
        ringflow::ReadFault fault;
        ASSERT_TRUE(ringflow::readresults(path("bilateral.csv").string(), bilateral, fault)) << fault.message;
        ASSERT_TRUE(ringflow::readresults(path("average.csv").string(), average, fault)) << fault.message;
        EXPECT_TRUE(bilateral.clustersexact);
        const oracle::Clusters truth = oracle::clusters(m);
        for (std::size_t q = 0; q < m.size(); ++q) {
            EXPECT_EQ(bilateral.clusterid[q], truth.id[q]) << q;
            EXPECT_EQ(bilateral.clustersize[q], truth.size[truth.id[q]]) << q;
        }
        EXPECT_EQ(bilateral.clusterid, average.clusterid);
        EXPECT_EQ(bilateral.kvalues, average.kvalues);
        const ringflow::PictureFigures a = ringflow::makefigures(bilateral), b = ringflow::makefigures(average);
        ASSERT_EQ(a.clusters.size(), b.clusters.size());
        for (std::size_t c = 0; c < a.clusters.size(); ++c) {
            EXPECT_EQ(a.clusters[c].id, b.clusters[c].id);
            EXPECT_EQ(a.clusters[c].meanflows, b.clusters[c].meanflows);
            EXPECT_EQ(a.clusters[c].share, b.clusters[c].share);
            EXPECT_EQ(a.clusters[c].countslargest, b.clusters[c].countslargest);
            EXPECT_EQ(a.clusters[c].countsmiddle, b.clusters[c].countsmiddle);
        }
        EXPECT_EQ(a.rest.numalone, b.rest.numalone);
        EXPECT_EQ(a.rest.numclusters, b.rest.numclusters);
    }
}

}  // namespace
