// The progress of a job on a terminal: the rows done, the time and the
// estimate of the time left, and the closing line of the job.
//
// The estimate expects each row still to come to cost what the rows of
// like degree finished in this run cost (progress.h tells how), and scales
// the time since the workers started by the rows' expected cost left over
// that of the rows done, so that however many workers share the rows, and
// however busy the machine, the ratio holds. Rows that a resumed job had
// done before count in the rows done but not in the estimate.
//
// The terminal line is refreshed as rows are started (as the plain line)
// and as they are stored, no more often than every PROGRESSREFRESH; a job
// shows its last line, whatever the time since the one before, once its
// result file is written, followed by the closing line.
#include "workers/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/platform.h"
#include "workers/workers.h"

namespace ringflow {

int costbin(std::int64_t degree) {
    const double weight = static_cast<double>(std::max<std::int64_t>(degree, 0)) + 1;
    // The bin's lower bound, in exact powers, settles a logarithm that
    // rounds across it.
    int b = static_cast<int>(std::floor(std::log2(weight) * COSTBINSPEROCTAVE));
    if (std::exp2(static_cast<double>(b) / COSTBINSPEROCTAVE) > weight) --b;
    else if (std::exp2(static_cast<double>(b + 1) / COSTBINSPEROCTAVE) <= weight) ++b;
    return std::clamp(b, 0, COSTBINS - 1);
}

namespace {

// The degree plus one that stands for bin b: the geometric middle of its
// range.
double binweight(int b) { return std::exp2((b + 0.5) / COSTBINSPEROCTAVE); }

// The mean cost of a row of bin b, measured where its bin has timed rows,
// else from c x weight^p, fitted by least squares to the logarithms of the
// measured bins' means, each counted as often as it has rows.
struct CostModel {
    double logc = 0, p = 1;
    bool any = false;
};

double meancost(const RowCosts& costs, int b) {
    return std::max(costs.seconds[b], 1e-9) / static_cast<double>(costs.timed[b]);
}

CostModel fitcosts(const RowCosts& costs) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    int bins = 0;
    for (int b = 0; b < COSTBINS; ++b) {
        if (costs.timed[b] == 0) continue;
        const double rows = static_cast<double>(costs.timed[b]);
        const double x = std::log(binweight(b)), y = std::log(meancost(costs, b));
        n += rows;
        sx += rows * x;
        sy += rows * y;
        sxx += rows * x * x;
        sxy += rows * x * y;
        ++bins;
    }
    CostModel model;
    if (bins == 0) return model;
    model.any = true;
    const double spread = sxx - sx * sx / n;
    if (bins > 1 && spread > 0) model.p = std::clamp((sxy - sx * sy / n) / spread, 0.0, 2.0);
    model.logc = (sy - model.p * sx) / n;
    return model;
}

}  // namespace

double estimateleft(double elapsed, const RowCosts& costs) {
    const CostModel model = fitcosts(costs);
    if (!model.any) return -1;
    double done = 0, left = 0;
    for (int b = 0; b < COSTBINS; ++b) {
        const double expected =
            costs.timed[b] > 0 ? meancost(costs, b) : std::exp(model.logc + model.p * std::log(binweight(b)));
        done += costs.timed[b] > 0 ? costs.seconds[b] : 0;
        done += static_cast<double>(costs.untimed[b]) * expected;
        left += static_cast<double>(costs.left[b]) * expected;
    }
    if (!(done > 0)) return -1;
    return elapsed * left / done;
}

std::string clocktext(double seconds) {
    const std::int64_t whole = seconds > 0 ? static_cast<std::int64_t>(std::floor(seconds)) : 0;
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(whole / 3600),
                  static_cast<int>(whole / 60 % 60), static_cast<int>(whole % 60));
    return text;
}

std::string groupedcount(std::int64_t count) {
    const std::string digits = std::to_string(count < 0 ? -count : count);
    std::string text = count < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string progresstext(const ProgressFigures& figures) {
    char share[64];
    std::snprintf(share, sizeof share, "%4.2f percent of job done",
                  (figures.shownrow + 1) * 100.0 / std::max(figures.numagents, 1));
    std::string text = std::string(share) + ", " + groupedcount(figures.rowsdone) + "/" +
                       groupedcount(figures.jobrows) + " rows in " + clocktext(figures.elapsed);
    if (figures.left >= 0 && figures.rowsdone < figures.jobrows) text += ", " + clocktext(figures.left) + " left";
    return text;
}

std::string closingtext(int jobnumber, const std::string& resultfile, double seconds) {
    return "Job " + std::to_string(jobnumber) + " done in " + clocktext(seconds) + "; results in " + resultfile;
}

namespace {

double secondsbetween(ProgressClock::time_point from, ProgressClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

void startprogress(JobShare& share, std::int32_t first, std::int32_t count) {
    JobProgress& progress = share.progress;
    progress.jobrows = count;
    progress.rowsdone = 0;
    progress.costs = RowCosts{};
    for (std::int32_t q = first; q < first + count; ++q) {
        if (share.rowclaimed[q] != 0) ++progress.rowsdone;
        else ++progress.costs.left[costbin(share.graph.degree(q))];
    }
    progress.shown = false;
    progress.widest = 0;
    progress.rowsstart = ProgressClock::now();
}

void showprogress(JobShare& share, bool always) {
    JobProgress& progress = share.progress;
    const ProgressClock::time_point now = ProgressClock::now();
    if (!always && progress.shown && now - progress.lastshown < PROGRESSREFRESH) return;
    ProgressFigures figures;
    figures.shownrow = share.progressrow;
    figures.numagents = share.graph.numagents;
    figures.rowsdone = progress.rowsdone;
    figures.jobrows = progress.jobrows;
    figures.elapsed = secondsbetween(progress.jobstart, now);
    figures.left = estimateleft(secondsbetween(progress.rowsstart, now), progress.costs);
    std::string text = progresstext(figures);
    progress.widest = std::max(progress.widest, text.size());
    text.resize(progress.widest, ' ');
    cursortolineabove();
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    progress.shown = true;
    progress.lastshown = now;
}

void rowstored(JobShare& share, std::int32_t q, double seconds) {
    std::lock_guard<std::mutex> lock(share.consolelock);
    JobProgress& progress = share.progress;
    ++progress.rowsdone;
    const int b = costbin(share.graph.degree(q));
    if (progress.costs.left[b] > 0) --progress.costs.left[b];
    if (seconds >= 0) {
        ++progress.costs.timed[b];
        progress.costs.seconds[b] += seconds;
    } else {
        ++progress.costs.untimed[b];
    }
    if (share.terminal && share.printprogress) showprogress(share, false);
}

void closeprogress(JobShare& share, int jobnumber, const std::string& resultfile) {
    if (!share.terminal || !share.printprogress) return;
    std::lock_guard<std::mutex> lock(share.consolelock);
    showprogress(share, true);
    const double seconds = secondsbetween(share.progress.jobstart, ProgressClock::now());
    std::printf("%s\n", closingtext(jobnumber, resultfile, seconds).c_str());
    std::fflush(stdout);
}

}  // namespace ringflow
