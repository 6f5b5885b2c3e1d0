// The terminal's progress line: the estimate of the time left, against the
// true time left of simulated jobs whose rows have known costs, the line's
// text from its numbers, and the count of a job's rows done, which starts
// from the rows claimed before its workers start.
//
// A simulated job hands its rows out in order to W workers, each taking the
// next row as it becomes free, as the workers of a job claim rows. At a
// moment t the rows finished by then are timed with their costs, the others
// are left, and the estimate is held against the time from t to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "network/network.h"
#include "workers/progress.h"
#include "workers/workers.h"

namespace {

using ringflow::RowCosts;

struct SimulatedRow {
    std::int64_t degree;
    double cost;  // seconds of one worker
};

struct Simulation {
    std::vector<double> finish;  // per row, when it is done
    double end = 0;
};

Simulation simulate(const std::vector<SimulatedRow>& rows, int workers) {
    Simulation s;
    std::vector<double> free(static_cast<std::size_t>(workers), 0.0);
    for (const SimulatedRow& row : rows) {
        auto worker = std::min_element(free.begin(), free.end());
        *worker += row.cost;
        s.finish.push_back(*worker);
        s.end = std::max(s.end, *worker);
    }
    return s;
}

RowCosts costsat(const std::vector<SimulatedRow>& rows, const Simulation& s, double t) {
    RowCosts costs;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int b = ringflow::costbin(rows[i].degree);
        if (s.finish[i] <= t) {
            ++costs.timed[b];
            costs.seconds[b] += rows[i].cost;
        } else {
            ++costs.left[b];
        }
    }
    return costs;
}

// A deterministic spread of factors around 1 (0.7 .. 1.3), so that rows of
// one degree do not all cost the same.
double noise(std::size_t i) { return 0.7 + 0.6 * static_cast<double>((i * 2654435761u) % 1000) / 999.0; }

// 5,000 rows with their hubs first: degree about 400 / sqrt(i + 1), at
// least 3, as in a preferential-attachment network in its order of growth.
std::vector<SimulatedRow> hubsfirst(double power, bool noisy) {
    std::vector<SimulatedRow> rows;
    for (std::size_t i = 0; i < 5000; ++i) {
        const auto degree = std::max<std::int64_t>(3, static_cast<std::int64_t>(400 / std::sqrt(i + 1.0)));
        const double cost = 1e-3 * std::pow(degree + 1.0, power) * (noisy ? noise(i) : 1.0);
        rows.push_back({degree, cost});
    }
    return rows;
}

std::vector<SimulatedRow> evenrows() {
    std::vector<SimulatedRow> rows;
    for (std::size_t i = 0; i < 3000; ++i) rows.push_back({20, 2e-3 * noise(i)});
    return rows;
}

// Hubs first, then a run of leaves, then hubs again: the late hubs' bin is
// measured by the time it comes.
std::vector<SimulatedRow> hubsatbothends() {
    std::vector<SimulatedRow> rows;
    for (std::size_t i = 0; i < 4000; ++i) {
        const std::int64_t degree = i < 300 || i >= 3700 ? 200 : 4;
        rows.push_back({degree, 1e-4 * std::pow(degree + 1.0, 0.8) * noise(i)});
    }
    return rows;
}

struct EstimateCase {
    std::vector<SimulatedRow> rows;
    int workers;
    double within;  // largest relative error of the estimate, from the moment on
    int fromtenth;  // the first tenth of the run's time at which it holds
    const char* why;
};

// Where the cost grows faster than the degree, the first tenth of the time
// times a few dozen hubs only, whose spread of noise hides the power: the
// estimate holds from a third of the run on.
TEST(TimeLeft, HoldsOnHubFirstNetworksAtEveryTenthOfTheRun) {
    for (const EstimateCase& c : std::vector<EstimateCase>{
             {hubsfirst(0.5, false), 1, 0.05, 1, "cost as the square root of the degree, one worker"},
             {hubsfirst(0.5, true), 12, 0.10, 1, "the same with noise, twelve workers"},
             {hubsfirst(1.0, true), 8, 0.15, 1, "cost in proportion to the degree"},
             {hubsfirst(1.5, true), 8, 0.15, 3, "cost growing faster than the degree"},
             {hubsfirst(0.0, true), 4, 0.05, 1, "every row as costly, whatever its degree"},
             {evenrows(), 6, 0.05, 1, "every agent of one degree"},
             {hubsatbothends(), 6, 0.20, 1, "hubs at both ends, leaves between"},
         }) {
        SCOPED_TRACE(c.why);
        const Simulation s = simulate(c.rows, c.workers);
        for (int tenth = c.fromtenth; tenth <= 9; ++tenth) {
            const double t = s.end * tenth / 10.0;
            const double estimate = ringflow::estimateleft(t, costsat(c.rows, s, t));
            const double truth = s.end - t;
            EXPECT_NEAR(estimate / truth, 1.0, c.within) << "at " << tenth << "0 percent of the time";
        }
    }
}

// The premise of the cases above: on hubs-first rows, the share of rows done
// alone puts the time left far off, which is why the rows' costs are
// measured by degree.
TEST(TimeLeft, ShareOfRowsAloneIsFarOffOnHubsFirst) {
    const std::vector<SimulatedRow> rows = hubsfirst(0.5, false);
    const Simulation s = simulate(rows, 1);
    const double t = s.end / 10;
    const auto done = std::count_if(s.finish.begin(), s.finish.end(), [t](double f) { return f <= t; });
    const double byshare = t * static_cast<double>(std::ssize(rows) - done) / static_cast<double>(done);
    EXPECT_GT(byshare / (s.end - t), 2.0);
    EXPECT_NEAR(ringflow::estimateleft(t, costsat(rows, s, t)) / (s.end - t), 1.0, 0.05);
}

TEST(TimeLeft, CountsRowsDoneElsewhereAtTheCostOfTheirBin) {
    // Bin of degree 10: four rows timed at 1 s each; four more done by
    // another process, untimed; eight left. Elapsed 4 s for the eight done:
    // the eight left take 4 s more.
    RowCosts costs;
    const int b = ringflow::costbin(10);
    costs.timed[b] = 4;
    costs.seconds[b] = 4;
    costs.untimed[b] = 4;
    costs.left[b] = 8;
    EXPECT_DOUBLE_EQ(ringflow::estimateleft(4, costs), 4);
}

TEST(TimeLeft, ExtrapolatesToBinsNotYetMeasured) {
    // Two measured bins whose mean costs are their degrees plus one (bin b
    // stands for 2^((b + 1/2) / 8)): the fitted power is 1, so the row left
    // in bin 0 costs 2^(1/16), and the rows done took as long as their costs.
    const auto weight = [](int b) { return std::exp2((b + 0.5) / 8); };
    RowCosts costs;
    costs.timed[40] = 1;
    costs.seconds[40] = weight(40);
    costs.timed[24] = 2;
    costs.seconds[24] = 2 * weight(24);
    costs.left[0] = 1;
    EXPECT_NEAR(ringflow::estimateleft(weight(40) + 2 * weight(24), costs), std::exp2(1.0 / 16), 1e-9);
    // One measured bin tells no power: the degree's, 1, stands in.
    RowCosts one;
    one.timed[40] = 3;
    one.seconds[40] = 6;
    one.left[32] = 4;
    EXPECT_NEAR(ringflow::estimateleft(6, one), 4 * 2 * weight(32) / weight(40), 1e-9);
}

TEST(TimeLeft, NoneBeforeAnyRowIsTimed) {
    RowCosts costs;
    costs.left[3] = 100;
    EXPECT_LT(ringflow::estimateleft(10, costs), 0);
    costs.untimed[3] = 5;  // done elsewhere, but no cost known
    EXPECT_LT(ringflow::estimateleft(10, costs), 0);
}

TEST(TimeLeft, NothingLeftIsNoTime) {
    RowCosts costs;
    costs.timed[2] = 10;
    costs.seconds[2] = 3;
    EXPECT_EQ(ringflow::estimateleft(7, costs), 0);
}

TEST(CostBins, EightToEachDoublingOfTheDegreePlusOne) {
    struct Case {
        std::int64_t degree;
        int bin;  // floor(8 log2(degree + 1))
    };
    for (const Case& c : std::vector<Case>{{0, 0},
                                           {1, 8},
                                           {2, 12},
                                           {3, 16},
                                           {7, 24},
                                           {346, 67},
                                           {(1 << 20) - 1, 160},
                                           {std::int64_t{1} << 31, 248},
                                           {-1, 0}}) {
        EXPECT_EQ(ringflow::costbin(c.degree), c.bin) << c.degree;
        EXPECT_LT(ringflow::costbin(c.degree), ringflow::COSTBINS);
    }
}

struct LineCase {
    ringflow::ProgressFigures figures;
    std::string text;
    const char* why;
};

TEST(ProgressLine, ShowsRowsTimeAndEstimate) {
    for (const LineCase& c : std::vector<LineCase>{
             {{2940, 10000, 41200, 100000, 725, 1720},
              "29.41 percent of job done, 41,200/100,000 rows in 0:12:05, 0:28:40 left",
              "the job's rows, the network's share"},
             {{0, 3, 0, 1, 0.4, -1}, "33.33 percent of job done, 0/1 rows in 0:00:00", "no estimate yet"},
             {{2, 3, 3, 3, 61, 0}, "100.00 percent of job done, 3/3 rows in 0:01:01", "every row done: no time left shown"},
             {{10, 100, 4, 10, 3599.99, 7200}, "11.00 percent of job done, 4/10 rows in 0:59:59, 2:00:00 left",
              "a job over agents 10 to 19 of 100"},
             {{5, 600, 0, 2, 0, 0.2}, "1.00 percent of job done, 0/2 rows in 0:00:00, 0:00:00 left",
              "an estimate under a second"},
         }) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ringflow::progresstext(c.figures), c.text);
    }
}

TEST(ProgressLine, BeginsWithThePlainLineAndFitsEightyColumns) {
    // The widest line of a million rows and ten hours to either side.
    const ringflow::ProgressFigures figures{999999, 1000000, 999999, 1000000, 35999, 35999};
    const std::string text = ringflow::progresstext(figures);
    EXPECT_EQ(text, "100.00 percent of job done, 999,999/1,000,000 rows in 9:59:59, 9:59:59 left");
    EXPECT_LE(text.size(), 80u);
    char plain[64];
    std::snprintf(plain, sizeof plain, "%4.2f percent of job done", 1234 * 100.0 / 7777);
    EXPECT_TRUE(ringflow::progresstext({1233, 7777, 5, 9, 1, 2}).starts_with(plain));
}

TEST(ProgressLine, ClockAndCounts) {
    struct Clock {
        double seconds;
        const char* text;
    };
    for (const Clock& c : std::vector<Clock>{{0, "0:00:00"}, {59.99, "0:00:59"}, {60, "0:01:00"}, {3600, "1:00:00"},
                                             {2467, "0:41:07"}, {360000, "100:00:00"}, {-3, "0:00:00"}})
        EXPECT_EQ(ringflow::clocktext(c.seconds), c.text) << c.seconds;
    struct Count {
        std::int64_t count;
        const char* text;
    };
    for (const Count& c : std::vector<Count>{{0, "0"}, {999, "999"}, {1000, "1,000"}, {41200, "41,200"},
                                             {100000, "100,000"}, {1000000, "1,000,000"}, {12345678, "12,345,678"}})
        EXPECT_EQ(ringflow::groupedcount(c.count), c.text) << c.count;
}

TEST(ClosingLine, NamesTheJobItsTimeAndItsResultFile) {
    EXPECT_EQ(ringflow::closingtext(3, "wormnet-average.csv", 2467.8), "Job 3 done in 0:41:07; results in wormnet-average.csv");
    EXPECT_EQ(ringflow::closingtext(1, "out/r.csv.gz", 0.2), "Job 1 done in 0:00:00; results in out/r.csv.gz");
}

}  // namespace

namespace {

// A star of 5 agents (agent 0 the hub, degree 4; agents 1 to 4 degree 1)
// whose job covers agents 1 to 4, with agents 2 and 3 claimed already, as a
// job taken up again marks the rows it had done.
ringflow::JobShare& starjob(ringflow::JobShare& share) {
    share.graph = ringflow::graphfromlinks(5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}});
    share.rowclaimed = {1, 0, 1, 1, 0};
    ringflow::startprogress(share, 1, 4);
    return share;
}

TEST(JobProgress, RowsClaimedAtTheStartCountDoneButNotInTheEstimate) {
    ringflow::JobShare share;
    starjob(share);
    EXPECT_EQ(share.progress.rowsdone, 2);
    EXPECT_EQ(share.progress.jobrows, 4);
    const int leaf = ringflow::costbin(1);
    EXPECT_EQ(share.progress.costs.left[leaf], 2);  // rows 1 and 4 are to compute
    ringflow::rowstored(share, 1, 0.5);
    EXPECT_EQ(share.progress.rowsdone, 3);
    EXPECT_EQ(share.progress.costs.left[leaf], 1);
    EXPECT_EQ(share.progress.costs.timed[leaf], 1);
    // The one row left costs what row 1 cost: as long again as so far.
    EXPECT_DOUBLE_EQ(ringflow::estimateleft(2, share.progress.costs), 2);
    ringflow::rowstored(share, 4, -1);  // computed by another process
    EXPECT_EQ(share.progress.rowsdone, 4);
    EXPECT_EQ(share.progress.costs.untimed[leaf], 1);
    EXPECT_EQ(ringflow::estimateleft(3, share.progress.costs), 0);
}

// The rows of a stopped job are passed over, not computed: they move no
// progress line, which would otherwise show the job near its end.
TEST(JobProgress, RowsPassedOverAfterAStopAreNotAnnounced) {
    ringflow::JobShare share;
    starjob(share);
    share.printprogress = false;
    ringflow::announcerow(share, 1);
    EXPECT_EQ(share.progressrow, 1);
    share.calledoff.store(true);
    ringflow::announcerow(share, 4);
    EXPECT_EQ(share.progressrow, 1);
}

}  // namespace
