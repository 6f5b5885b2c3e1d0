// The numbers behind ringflow-plot's picture, from small result files whose
// flows are worked out by hand, and the reader's faults.
//
// The network of most cases: the path 0 - 1 - 2 and agent 3 alone, K values
// 5 and 15. At K = 5 each source has its own links open, at K = 15 the path
// is open for every source. Flows:
//   K = 5:  0->1 1, 0->2 0;  1->0 1, 1->2 1;  2->0 0, 2->1 1;  agent 3: none
//   K = 15: every pair of 0, 1, 2 has flow 1;  agent 3: none
// so in cluster {0, 1, 2} (two partners each) the mean flows are 0.5, 1,
// 0.5 at K = 5 and 1, 1, 1 at K = 15, and the shares reached 1/2, 1, 1/2 and
// 1, 1, 1.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plot/plot.h"
#include "support/pathfiles.h"
#include "support/paths.h"

namespace {

using ringflow::ReadFault;
using ringflow::ResultSummary;

const std::string BILATERALHEADER = "AGENT1,AGENT2,K,FLOW\n";

std::string averageheader() {
    std::string h = "AGENT,CLUSTERID,CLUSTERSIZE,AVGSD,K,AVGFLOW,NUMPOSFLOW";
    for (int d = 1; d <= 50; ++d) h += ",NUMFLOW" + std::to_string(d);
    return h + "\n";
}

// An average line: the seven leading numbers, then NUMFLOW1..50 from the
// given (flow value, count) pairs.
std::string averageline(std::vector<long long> lead, std::vector<std::pair<int, int>> counts) {
    std::vector<long long> numflow(50, 0);
    for (auto [d, c] : counts) numflow[d - 1] = c;
    std::string line;
    for (long long v : lead) {
        if (!line.empty()) line += ',';
        line += std::to_string(v);
    }
    for (long long v : numflow) {
        line += ',';
        line += std::to_string(v);
    }
    line += '\n';
    return line;
}

using pathfiles::bilateralfile;

// The path 0 - 1 - 2 (support/paths.h) and agent 3 alone (see the top of
// the file), at K values of 5 and more.
int pathflow(int k, int q, int l) { return (q == 3 || l == 3) ? 0 : paths::pathflow(q, l, k); }

std::string pathbilateral() { return bilateralfile(4, {0, 1, 2, 3}, {5, 15}, pathflow); }

std::string pathaverage() {
    return averageheader() + averageline({0, 0, 3, 3, 5, 1, 1}, {{1, 1}}) + averageline({1, 0, 3, 2, 5, 2, 2}, {{1, 2}}) +
           averageline({2, 0, 3, 3, 5, 1, 1}, {{1, 1}}) + averageline({3, 1, 1, 0, 5, 0, 0}, {}) +
           averageline({0, 0, 3, 3, 15, 2, 2}, {{1, 2}}) + averageline({1, 0, 3, 2, 15, 2, 2}, {{1, 2}}) +
           averageline({2, 0, 3, 3, 15, 2, 2}, {{1, 2}}) + averageline({3, 1, 1, 0, 15, 0, 0}, {});
}

ResultSummary readok(const std::string& text) {
    ResultSummary summary;
    ReadFault fault;
    EXPECT_TRUE(ringflow::readresulttext(text, summary, fault)) << "line " << fault.line << ": " << fault.message;
    return summary;
}

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// --- the path network in both modes --------------------------------------

struct PathCase {
    const char* name;
    std::string text;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class PathFiles : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathFiles, GiveTheHandWorkedNumbers) {
    const ResultSummary summary = readok(GetParam().text);
    EXPECT_EQ(summary.kvalues, (std::vector<std::int32_t>{5, 15}));
    EXPECT_EQ(summary.sources, (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(summary.numagents, 4);
    EXPECT_TRUE(summary.everyagentsource);
    EXPECT_TRUE(summary.clustersexact);
    EXPECT_EQ(summary.clustersize, (std::vector<std::int64_t>{3, 3, 3, 1}));

    const ringflow::PictureFigures figures = ringflow::makefigures(summary);
    ASSERT_EQ(figures.clusters.size(), 1u);
    const ringflow::ClusterFigure& c = figures.clusters[0];
    EXPECT_EQ(c.id, 0);
    EXPECT_EQ(c.size, 3);
    EXPECT_EQ(c.numsources, 3);
    EXPECT_EQ(figures.rest.numalone, 1);  // agent 3
    EXPECT_EQ(figures.rest.numclusters, 0);

    ASSERT_EQ(c.meanflows.size(), 2u);
    EXPECT_EQ(c.meanflows[0], (std::vector<double>{0.5, 0.5, 1.0}));
    EXPECT_EQ(c.meanflows[1], (std::vector<double>{1.0, 1.0, 1.0}));
    // Quartiles of 0.5, 0.5, 1 between order statistics: 0.5, 0.5, 0.75.
    EXPECT_DOUBLE_EQ(c.meanflowbox[0].q1, 0.5);
    EXPECT_DOUBLE_EQ(c.meanflowbox[0].median, 0.5);
    EXPECT_DOUBLE_EQ(c.meanflowbox[0].q3, 0.75);
    EXPECT_DOUBLE_EQ(c.meanflowbox[0].mean, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(c.share[0], 4.0 / 6.0);  // 1 + 2 + 1 of 3 x 2 pairs
    EXPECT_DOUBLE_EQ(c.shareleast[0], 0.5);
    EXPECT_DOUBLE_EQ(c.sharemost[0], 1.0);
    EXPECT_DOUBLE_EQ(c.share[1], 1.0);

    // Largest K 15; the middle of the smaller values is 5.
    EXPECT_EQ(figures.largestk, 1u);
    ASSERT_TRUE(figures.hasmiddlek);
    EXPECT_EQ(figures.middlek, 0u);
    EXPECT_EQ(c.countslargest[0], 6u);  // six pairs with flow 1
    EXPECT_EQ(c.countsmiddle[0], 4u);
    for (int d = 1; d < ringflow::FLOWBINS; ++d) EXPECT_EQ(c.countslargest[d] + c.countsmiddle[d], 0u) << d;
}

INSTANTIATE_TEST_SUITE_P(
    BothModes, PathFiles,
    ::testing::Values(PathCase{"bilateral", pathbilateral()}, PathCase{"average", pathaverage()},
                      PathCase{"bilateralCRLF", crlf(pathbilateral())}, PathCase{"averageCRLF", crlf(pathaverage())},
                      PathCase{"byteordermark", "\xEF\xBB\xBF" + pathbilateral()}),
    [](const auto& info) { return std::string(info.param.name); });

// --- further hand-worked cases ---------------------------------------------

TEST(PlotSummary, FlowsAboveFiftyHaveABarOfTheirOwn) {
    // One source of a 60-agent cluster: 1 partner with flow 1, 2 with flow
    // 3 and 2 above 50 (flows 51 and 60): 118 in all.
    const ResultSummary summary = readok(averageheader() + averageline({0, 0, 60, 100, 20, 118, 5}, {{1, 1}, {3, 2}}));
    EXPECT_FALSE(summary.everyagentsource);
    EXPECT_FALSE(summary.networkexact);
    EXPECT_EQ(summary.numagents, 60);  // at least the agents of its cluster
    const ringflow::PictureFigures figures = ringflow::makefigures(summary);
    ASSERT_EQ(figures.clusters.size(), 1u);
    const ringflow::ClusterFigure& c = figures.clusters[0];
    EXPECT_DOUBLE_EQ(c.meanflows[0][0], 2.0);  // 118 / 59
    EXPECT_DOUBLE_EQ(c.share[0], 5.0 / 59.0);
    EXPECT_EQ(c.countslargest[0], 1u);
    EXPECT_EQ(c.countslargest[2], 2u);
    EXPECT_EQ(c.countslargest[50], 2u);
    EXPECT_FALSE(figures.hasmiddlek);
}

TEST(PlotSummary, BilateralFlowsAboveFiftyAreCountedApart) {
    // Two agents joined by 50 and 70 paths (a multigraph's worth, by hand).
    const ResultSummary summary = readok(BILATERALHEADER + "0,1,5,50\n1,0,5,70\n");
    const ringflow::PictureFigures figures = ringflow::makefigures(summary);
    ASSERT_EQ(figures.clusters.size(), 1u);
    EXPECT_EQ(figures.clusters[0].countslargest[49], 1u);
    EXPECT_EQ(figures.clusters[0].countslargest[50], 1u);
    EXPECT_EQ(figures.clusters[0].meanflows[0], (std::vector<double>{50.0, 70.0}));
}

TEST(PlotSummary, PartOfTheSourcesMayShowASmallerCluster) {
    // The path 0 - 1 - 2 - 3, agent 1 the only source, K = 5: it reaches 0
    // and 2 only, so its cluster looks like {0, 1, 2}, and the picture must
    // not call that certain.
    const ResultSummary summary = readok(bilateralfile(4, {1}, {5}, [](int, int, int l) { return l == 3 ? 0 : 1; }));
    EXPECT_EQ(summary.numagents, 4);
    EXPECT_TRUE(summary.networkexact);
    EXPECT_FALSE(summary.everyagentsource);
    EXPECT_FALSE(summary.clustersexact);
    EXPECT_EQ(summary.clustersize, (std::vector<std::int64_t>{3}));
}

TEST(PlotSummary, NoKOfFiveOrMoreLeavesClustersUncertain) {
    const ResultSummary summary = readok(bilateralfile(3, {0, 1, 2}, {0, 4}, [](int, int, int) { return 0; }));
    EXPECT_FALSE(summary.clustersexact);
    const ringflow::PictureFigures figures = ringflow::makefigures(summary);
    EXPECT_TRUE(figures.clusters.empty());
    EXPECT_EQ(figures.rest.numalone, 3);
}

TEST(PlotSummary, RepeatedKValuesAreBlocksOfTheirOwn) {
    const ResultSummary summary = readok(bilateralfile(4, {0, 1, 2, 3}, {15, 5, 15}, pathflow));
    EXPECT_EQ(summary.kvalues, (std::vector<std::int32_t>{15, 5, 15}));
    const ringflow::PictureFigures figures = ringflow::makefigures(summary);
    EXPECT_EQ(figures.largestk, 0u);  // the first block of the largest value
    EXPECT_EQ(figures.middlek, 1u);
    ASSERT_EQ(figures.clusters.size(), 1u);
    EXPECT_EQ(figures.clusters[0].meanflows.size(), 3u);
}

TEST(PlotSummary, OneSourceWithARepeatedK) {
    // Agent 1 of the path 0 - 1 - 2 - 3 alone, K = 5 twice: the second
    // block starts where the first source's partners start again.
    const ResultSummary summary =
        readok(bilateralfile(4, {1}, {5, 5}, [](int, int, int l) { return l == 3 ? 0 : 1; }));
    EXPECT_EQ(summary.kvalues, (std::vector<std::int32_t>{5, 5}));
    EXPECT_EQ(summary.numagents, 4);
    EXPECT_EQ(summary.atk.size(), 2u);
    EXPECT_EQ(summary.at(1, 0).flowsum, 2);
}

TEST(PlotSummary, LargestClustersDrawnAndTheRestSummarised) {
    // Clusters {0, 1, 2} (a triangle: flow 2 between any two), {3, 4} and
    // {5, 6} (flow 1), agent 7 alone; one cluster drawn.
    auto cluster = [](int a) { return a <= 2 ? 0 : a <= 4 ? 1 : a <= 6 ? 2 : 3 + a; };
    const ResultSummary summary =
        readok(bilateralfile(8, {0, 1, 2, 3, 4, 5, 6, 7}, {5, 10}, [&](int, int q, int l) {
            return cluster(q) != cluster(l) ? 0 : cluster(q) == 0 ? 2 : 1;
        }));
    EXPECT_EQ(summary.clusterid, (std::vector<std::int32_t>{0, 0, 0, 1, 1, 2, 2, 3}));
    const ringflow::PictureFigures figures = ringflow::makefigures(summary, 1);
    ASSERT_EQ(figures.clusters.size(), 1u);
    EXPECT_EQ(figures.clusters[0].size, 3);
    EXPECT_EQ(figures.clusters[0].meanflows[1], (std::vector<double>{2.0, 2.0, 2.0}));
    const ringflow::RestSummary& rest = figures.rest;
    EXPECT_EQ(rest.numclusters, 2);
    EXPECT_EQ(rest.smallest, 2);
    EXPECT_EQ(rest.largest, 2);
    EXPECT_EQ(rest.numagents, 4);
    EXPECT_EQ(rest.numsources, 4);
    EXPECT_DOUBLE_EQ(rest.meanflowlargestk.median, 1.0);
    EXPECT_EQ(rest.numalone, 1);
}

TEST(PlotSummary, PairsAreDrawnOnlyAsTheLargestCluster) {
    // Two pairs: the first is drawn, the second summarised.
    const ResultSummary summary = readok(bilateralfile(4, {0, 1, 2, 3}, {5}, [](int, int q, int l) {
        return q / 2 == l / 2 ? 1 : 0;
    }));
    const ringflow::PictureFigures figures = ringflow::makefigures(summary);
    ASSERT_EQ(figures.clusters.size(), 1u);
    EXPECT_EQ(figures.clusters[0].id, 0);
    EXPECT_EQ(figures.rest.numclusters, 1);
}

TEST(PlotSummary, QuartilesBetweenOrderStatistics) {
    const ringflow::BoxStats box = ringflow::boxstats({4, 1, 3, 2});
    EXPECT_DOUBLE_EQ(box.min, 1);
    EXPECT_DOUBLE_EQ(box.q1, 1.75);
    EXPECT_DOUBLE_EQ(box.median, 2.5);
    EXPECT_DOUBLE_EQ(box.q3, 3.25);
    EXPECT_DOUBLE_EQ(box.max, 4);
    EXPECT_DOUBLE_EQ(box.mean, 2.5);
}

// --- faults ------------------------------------------------------------------

struct FaultCase {
    const char* name;
    std::string text;
    std::int64_t line;    // the line the message must name (0: none)
    const char* words;    // in the message
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ReadFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ReadFaults, NameTheLine) {
    ResultSummary summary;
    ReadFault fault;
    ASSERT_FALSE(ringflow::readresulttext(GetParam().text, summary, fault));
    EXPECT_EQ(fault.line, GetParam().line) << fault.message;
    EXPECT_NE(fault.message.find(GetParam().words), std::string::npos) << fault.message;
}

const std::string P = pathbilateral();  // 2 x 4 x 3 = 24 lines after the header
const std::string TWO = BILATERALHEADER + "0,1,5,1\n0,2,5,0\n1,0,5,1\n1,2,5,1\n2,0,5,0\n2,1,5,1\n";

std::string withoutlast(const std::string& text, std::size_t bytes) { return text.substr(0, text.size() - bytes); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFaults,
    ::testing::Values(
        FaultCase{"empty", "", 0, "empty"},
        FaultCase{"otherheader", "AGENT1,AGENT2,K\n0,1,5\n", 1, "not the header"},
        FaultCase{"matrixfile", "0,1,0\n1,0,1\n", 1, "not the header"},
        FaultCase{"headeronly", BILATERALHEADER, 0, "header line only"},
        FaultCase{"threefields", BILATERALHEADER + "0,1,5\n", 2, "3 numbers"},
        FaultCase{"fivefields", BILATERALHEADER + "0,1,5,1,1\n", 2, "5 numbers"},
        FaultCase{"notanumber", BILATERALHEADER + "0,1,5,x\n", 2, "\"x\" is not a whole number"},
        FaultCase{"blank", BILATERALHEADER + "0, 1,5,1\n", 2, "not a whole number"},
        FaultCase{"emptyfield", BILATERALHEADER + "0,,5,1\n", 2, "not a whole number"},
        FaultCase{"emptyline", BILATERALHEADER + "0,1,5,1\n\n", 3, "empty"},
        FaultCase{"negativeflow", BILATERALHEADER + "0,1,5,-1\n", 2, "FLOW -1"},
        FaultCase{"sameagent", BILATERALHEADER + "0,0,5,1\n", 2, "same agent"},
        // (A file whose first partner is not the next index, or that skips
        // a partner, is read again by label: see test_plot_edgelistlabels.)
        // The last line without its line end, cut in the middle of a number.
        FaultCase{"lastlinecut", withoutlast(P, 2), 25, "cut short"},
        FaultCase{"lastlinenoend", withoutlast(P, 1), 25, "cut short"},
        // Cut right after a line end: agent 2's partner 1 is missing.
        FaultCase{"cutatlineend", withoutlast(TWO, 8), 6, "partner 1 is missing"},
        // The second K block ends after agent 1: agents 2 and 3 missing.
        FaultCase{"blockcut", withoutlast(P, 6 * 9), 19, "those of agent 2 are missing"},
        FaultCase{"sourcemissing", BILATERALHEADER + "0,1,5,1\n1,0,5,1\n0,1,9,1\n", 4, ""},
        FaultCase{"agentoutside", BILATERALHEADER + "0,1,5,1\n2,0,5,1\n", 3, "not in the network"},
        FaultCase{"toolong", BILATERALHEADER + std::string(70000, '1') + "\n", 2, "longer than"},
        FaultCase{"average56", averageheader() + withoutlast(averageline({0, 0, 3, 3, 5, 1, 1}, {{1, 1}}), 3) + "\n", 2,
                  "56 numbers"},
        FaultCase{"posflowbeyond", averageheader() + averageline({0, 0, 3, 3, 5, 3, 3}, {{1, 3}}), 2, "NUMPOSFLOW 3"},
        FaultCase{"countbeyond", averageheader() + averageline({0, 0, 3, 3, 5, 2, 1}, {{1, 2}}), 2,
                  "NUMFLOW1 is 2, more than NUMPOSFLOW 1"},
        FaultCase{"countsbeyond", averageheader() + averageline({0, 0, 3, 3, 5, 2, 1}, {{1, 1}, {2, 1}}), 2,
                  "NUMFLOW1 to NUMFLOW2 add up to 2"},
        FaultCase{"hugecounts", averageheader() + averageline({0, 0, 3, 3, 5, 2, 1}, {{2, 999999999}}), 2,
                  "more than NUMPOSFLOW"},
        FaultCase{"flowsumshort", averageheader() + averageline({0, 0, 3, 3, 5, 1, 2}, {{1, 2}}), 2, "AVGFLOW 1"},
        FaultCase{"clusterchanges",
                  averageheader() + averageline({0, 0, 2, 1, 5, 1, 1}, {{1, 1}}) +
                      averageline({0, 1, 2, 1, 10, 1, 1}, {{1, 1}}),
                  3, "CLUSTERID"},
        FaultCase{"averageblockcut",
                  averageheader() + averageline({0, 0, 2, 1, 5, 1, 1}, {{1, 1}}) +
                      averageline({1, 0, 2, 1, 5, 1, 1}, {{1, 1}}) + averageline({0, 0, 2, 1, 10, 1, 1}, {{1, 1}}),
                  4, "those of agent 1 are missing"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the picture's text --------------------------------------------------------

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

TEST(PlotPicture, HoldsTheTitlesAndOneMarkPerK) {
    const ResultSummary summary = readok(pathbilateral());
    const std::string svg = ringflow::svgpicture(summary, ringflow::makefigures(summary), "path & co.csv");
    EXPECT_NE(svg.find("Flows in path &amp; co.csv (4 agents, 2 K values)"), std::string::npos);
    EXPECT_NE(svg.find("Cluster 0: 3 agents"), std::string::npos);
    EXPECT_NE(svg.find("Mean flow to the other agents of the cluster"), std::string::npos);
    EXPECT_NE(svg.find("Share of partners reached"), std::string::npos);
    EXPECT_NE(svg.find("How many pairs have each flow value"), std::string::npos);
    EXPECT_NE(svg.find("1 source is alone in their cluster"), std::string::npos);
    EXPECT_EQ(occurrences(svg, "class=\"kbox\""), 2u);
    EXPECT_EQ(occurrences(svg, "class=\"kshare\""), 2u);
    EXPECT_EQ(occurrences(svg, "class=\"kbox\" data-k=\"15\""), 1u);
    // Flow values 1 (the highest that occurs) and "over 50", two K values each.
    EXPECT_EQ(occurrences(svg, "class=\"flowbar\""), 4u);
    EXPECT_NE(svg.find("exact here"), std::string::npos);
}

TEST(PlotPicture, EveryDrawnClusterHasItsMarks) {
    // Clusters of 3, 3 and 2 agents; two drawn.
    auto cluster = [](int a) { return a <= 2 ? 0 : a <= 5 ? 1 : 2; };
    const ResultSummary summary =
        readok(bilateralfile(8, {0, 1, 2, 3, 4, 5, 6, 7}, {5, 10, 20}, [&](int, int q, int l) {
            return cluster(q) == cluster(l) ? 1 : 0;
        }));
    const std::string svg = ringflow::svgpicture(summary, ringflow::makefigures(summary, 2), "three.csv");
    EXPECT_EQ(occurrences(svg, "class=\"cluster\""), 2u);
    EXPECT_EQ(occurrences(svg, "class=\"kbox\""), 6u);
    EXPECT_NE(svg.find("Not drawn: 1 further cluster of 2 agents"), std::string::npos);
}

TEST(PlotPicture, NoClusterToDrawSaysSo) {
    const ResultSummary summary = readok(bilateralfile(2, {0, 1}, {5}, [](int, int, int) { return 0; }));
    const std::string svg = ringflow::svgpicture(summary, ringflow::makefigures(summary), "apart.csv");
    EXPECT_EQ(occurrences(svg, "class=\"kbox\""), 0u);
    EXPECT_NE(svg.find("No cluster has more than one agent"), std::string::npos);
}

TEST(PlotPicture, TextIsMadeSafeForXml) {
    EXPECT_EQ(ringflow::xmltext("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&apos;");
    EXPECT_EQ(ringflow::xmltext("caf\xC3\xA9"), "caf\xC3\xA9");             // UTF-8 kept
    EXPECT_EQ(ringflow::xmltext("x\xFFy"), "x\xEF\xBF\xBDy");               // a stray byte
    EXPECT_EQ(ringflow::xmltext("x\x01y"), "x\xEF\xBF\xBDy");               // a control character
    EXPECT_EQ(ringflow::xmltext("\xC3"), "\xEF\xBF\xBD");                   // a cut sequence
    EXPECT_EQ(ringflow::xmltext("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
}

TEST(PlotPicture, DefaultNameReplacesTheExtension) {
    EXPECT_EQ(ringflow::defaultpicturename("karate-average.csv"), "karate-average.svg");
    EXPECT_EQ(ringflow::defaultpicturename("out/run.1.csv"), "out/run.1.svg");
    EXPECT_EQ(ringflow::defaultpicturename("results"), "results.svg");
    EXPECT_EQ(ringflow::defaultpicturename("dir.d/results"), "dir.d/results.svg");
    EXPECT_EQ(ringflow::defaultpicturename(".results"), ".results.svg");
    EXPECT_EQ(ringflow::defaultpicturename("r.svg"), "r.svg");  // refused later: the result file itself
    EXPECT_EQ(ringflow::picturefilename("out/run.csv"), "run.csv");
}

}  // namespace
