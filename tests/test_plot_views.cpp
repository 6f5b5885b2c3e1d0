// Flows by hop distance and by the pair's smaller degree: worked out by
// hand on a path, and on random networks run by ringflow against sums made
// here from the result file, the tests' own distances and the degrees.
#include <gtest/gtest.h>

#include <functional>

#include "plot/plot.h"
#include "support/e2e.h"
#include "support/oracle.h"
#include "support/pathfiles.h"
#include "support/randomgraphs.h"
#include "support/svgshapes.h"

namespace {

using ringflow::ReadFault;
using ringflow::ResultSummary;

using pathfiles::pathflow;

TEST(PairViews, OfAPathByHand) {
    ResultSummary summary;
    ReadFault fault;
    ASSERT_TRUE(ringflow::readresulttext(pathfiles::bilateralfile(4, {0, 1, 2, 3}, {5, 15}, pathflow), summary, fault))
        << fault.message;
    const ringflow::PairViews& v = summary.views;
    ASSERT_TRUE(v.kept) << v.missing;
    EXPECT_EQ(v.degree, (std::vector<std::int32_t>{1, 2, 1, 0}));
    ASSERT_EQ(v.pairsbydistance.size(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
        EXPECT_EQ(v.pairsbydistance[r][1], 4u);  // 0-1 and 1-2, both ways
        EXPECT_EQ(v.pairsbydistance[r][2], 2u);  // 0-2, both ways; agent 3 reaches no one
        EXPECT_EQ(v.pairsbydistance[r][3], 0u);
        EXPECT_EQ(v.flowbydistance[r][1], 4u);
    }
    EXPECT_EQ(v.flowbydistance[0][2], 0u);  // K = 5 opens no path of two links
    EXPECT_EQ(v.flowbydistance[1][2], 2u);
    // At K = 15 all six pairs have flow 1 and smaller degree 1.
    ASSERT_EQ(v.degreeflow[1].size(), static_cast<std::size_t>(ringflow::DEGREEBINS * ringflow::FLOWROWS));
    std::uint64_t total = 0;
    for (std::uint64_t c : v.degreeflow[1]) total += c;
    EXPECT_EQ(total, 6u);
    EXPECT_EQ(v.degreeflow[1][0 * ringflow::FLOWROWS + 1], 6u);
}

TEST(PairViews, LeftOutWithoutTheLinks) {
    struct Row {
        std::vector<int> sources, kvalues;
        const char* why;
    };
    for (const Row& row : {Row{{0, 1, 2, 3}, {15, 5}, "the first K is not 5"},
                           Row{{0, 1}, {5, 15}, "not every agent a source"}}) {
        SCOPED_TRACE(row.why);
        ResultSummary summary;
        ReadFault fault;
        ASSERT_TRUE(ringflow::readresulttext(pathfiles::bilateralfile(4, row.sources, row.kvalues, pathflow), summary, fault));
        EXPECT_FALSE(summary.views.kept);
        EXPECT_FALSE(summary.views.missing.empty());
        const std::string svg = ringflow::svgpicture(summary, ringflow::makefigures(summary), "p.csv");
        EXPECT_NE(svg.find("Not drawn: flows by distance and degree are drawn for a file whose first K is 5"),
                  std::string::npos);
    }
}

// Flows at K = 5 one way only, which ringflow never writes: agent 2 has
// no link of its own but is reached from 1; read without fault, and the
// pair with a degree of 0 is left out of the degree view.
TEST(PairViews, LopsidedLinksAreSafe) {
    auto lopsided = [](int k, int q, int l) { return (k == 5 && q == 2) ? 0 : pathflow(k, q, l); };
    ResultSummary summary;
    ReadFault fault;
    ASSERT_TRUE(ringflow::readresulttext(pathfiles::bilateralfile(3, {0, 1, 2}, {5, 15}, lopsided), summary, fault))
        << fault.message;
    ASSERT_TRUE(summary.views.kept);
    EXPECT_EQ(summary.views.degree, (std::vector<std::int32_t>{1, 2, 0}));
    std::uint64_t total = 0;
    for (std::uint64_t c : summary.views.degreeflow[1]) total += c;
    EXPECT_EQ(total, 2u);  // 0 -> 1 and 1 -> 0; every other pair involves agent 2
}

class PairViewsRun : public e2e::Fixture {};

TEST_F(PairViewsRun, AgreeWithSumsFromTheFile) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        clear();
        const oracle::Matrix m = randomgraphs::randomgraph(seed, 24, 0.25, 2, 0.1, 1);
        const int n = static_cast<int>(m.size());
        const std::vector<int> ks = {5, 15, 25, 10};
        write("net.csv", oracle::matrixcsv(m));
        write("klist.csv", "5,15,25,10\n");
        write("joblist.csv", "1\n0\nnet.csv,flows.csv,0,-1\n");
        ASSERT_EQ(run().status, 0);
        ResultSummary summary;
        ReadFault fault;
        ASSERT_TRUE(ringflow::readresults(path("flows.csv").string(), summary, fault)) << fault.message;
        const ringflow::PairViews& v = summary.views;
        ASSERT_TRUE(v.kept) << v.missing;
        // Degrees without self-loops, distances by the tests' own search.
        std::vector<int> degree(n, 0);
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) degree[a] += a != b && m[a][b] != 0;
        std::vector<std::vector<int>> distance;
        for (int q = 0; q < n; ++q) distance.push_back(oracle::distances(m, q));
        for (int a = 0; a < n; ++a) EXPECT_EQ(v.degree[a], degree[a]) << a;
        std::vector<std::array<std::uint64_t, ringflow::MAXHOPS + 1>> flows(ks.size()), pairs(ks.size());
        std::vector<std::vector<std::uint64_t>> degreeflow(ks.size(), std::vector<std::uint64_t>(ringflow::DEGREEBINS * ringflow::FLOWROWS, 0));
        for (const std::string& line : e2e::splitlines(read("flows.csv"))) {
            int q, l, k, f;
            if (std::sscanf(line.c_str(), "%d,%d,%d,%d", &q, &l, &k, &f) != 4) continue;
            const std::size_t r = static_cast<std::size_t>(std::find(ks.begin(), ks.end(), k) - ks.begin());
            const int d = distance[q][l];
            if (d <= 0) continue;
            flows[r][std::min(d, ringflow::MAXHOPS)] += static_cast<std::uint64_t>(f);
            ++pairs[r][std::min(d, ringflow::MAXHOPS)];
            const int smaller = std::min({degree[q], degree[l], ringflow::DEGREEBINS});
            ++degreeflow[r][static_cast<std::size_t>(smaller - 1) * ringflow::FLOWROWS + std::min(f, ringflow::FLOWROWS - 1)];
        }
        for (std::size_t r = 0; r < ks.size(); ++r) {
            EXPECT_EQ(v.flowbydistance[r], flows[r]) << "K = " << ks[r];
            EXPECT_EQ(v.pairsbydistance[r], pairs[r]) << "K = " << ks[r];
            if (r > 0) {
                EXPECT_EQ(v.degreeflow[r], degreeflow[r]) << "K = " << ks[r];
            }
        }
        // The picture's points are those means.
        const std::string svg = ringflow::svgpicture(summary, ringflow::makefigures(summary), "flows.csv");
        int points = 0;
        const std::string marker = "<g class=\"distanceline\" data-k=\"";
        for (std::size_t at = svg.find(marker); at != std::string::npos; at = svg.find(marker, at + 1)) {
            const int k = std::stoi(svg.substr(at + marker.size()));
            const std::size_t r = static_cast<std::size_t>(std::find(ks.begin(), ks.end(), k) - ks.begin());
            ASSERT_LT(r, ks.size());
            for (const svgshapes::Element& dot : svgshapes::shapes(svg.substr(at, svg.find("</g>", at) - at), "circle")) {
                ++points;
                const int d = std::stoi(dot.attribute("data-distance"));
                EXPECT_NEAR(dot.number("data-flow"), static_cast<double>(flows[r][d]) / static_cast<double>(pairs[r][d]),
                            1e-4);
            }
        }
        EXPECT_GT(points, 0);
    }
}

}  // namespace
