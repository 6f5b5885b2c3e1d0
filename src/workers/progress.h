// The progress of a job as a terminal shows it: the job's own rows done,
// the time since the job started and an estimate of the time left, and the
// line that closes the job. Written to a file or a pipe, the progress line
// stays the share of the network's rows started, alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ringflow {

using ProgressClock = std::chrono::steady_clock;

// Between two refreshes of the terminal line, at least this much time:
// rows may finish by the thousand a second.
constexpr auto PROGRESSREFRESH = std::chrono::milliseconds(250);

// The measured costs of a job's rows, by the degree of their agents, from
// which the time left is estimated, since a row's flows take longer the
// more links its source has, though not in proportion. Rows fall into bins
// by their degree plus one, eight bins to each doubling: bin b holds
// 2^(b/8) <= degree + 1 < 2^((b+1)/8), so the rows of one bin differ in
// degree by less than a tenth (below degree 11, one degree a bin or none).
constexpr int COSTBINSPEROCTAVE = 8;
constexpr int COSTBINS = 33 * COSTBINSPEROCTAVE;

struct RowCosts {
    std::int64_t left[COSTBINS] = {};     // rows that this run still computes
    std::int64_t timed[COSTBINS] = {};    // rows done whose computing time was measured
    double seconds[COSTBINS] = {};        // their computing time, in all
    std::int64_t untimed[COSTBINS] = {};  // rows done without a time (another process computed them)
};

// The bin of a row whose agent has `degree` links.
int costbin(std::int64_t degree);

// The estimate of the time left, in seconds, when `elapsed` seconds of
// computing have done the rows that `costs` counts as done: each row still
// to come is expected to cost the mean of its bin's measured rows, or, in
// a bin without any, what c x (degree + 1)^p gives, fitted to the measured
// bins (p = 1 while only one bin is measured); the rows left then take the
// elapsed time scaled by their expected cost over that of the rows done.
// So on a network whose hubs come first, where the first tenth of the rows
// can take half the time, the estimate holds, while one from the share of
// rows alone would be several times too long. Negative when no estimate
// can be made yet (no row's time measured).
double estimateleft(double elapsed, const RowCosts& costs);

// The numbers that the terminal's progress line shows.
struct ProgressFigures {
    std::int32_t shownrow = 0;     // highest row started; the share of the network's rows counts it
    std::int32_t numagents = 0;
    std::int64_t rowsdone = 0;     // of the job's own rows
    std::int64_t jobrows = 0;
    double elapsed = 0;            // seconds since the job started
    double left = -1;              // seconds still to go; negative: no estimate yet
};

// The terminal's progress line, without its line end, for example
// "29.41 percent of job done, 41,200/100,000 rows in 0:12:05, 0:28:40 left":
// the text of the plain progress line, the job's rows done of its rows, the
// time since the job started and, once there is one, the estimate of the
// time left. It stays within 80 columns up to a million rows and ten hours,
// since the line is rewritten in place only while it takes one line of the
// terminal.
std::string progresstext(const ProgressFigures& figures);

// The line that ends a job on a terminal, without its line end:
// "Job 3 done in 0:41:07; results in wormnet-average.csv".
std::string closingtext(int jobnumber, const std::string& resultfile, double seconds);

// Seconds as hours, minutes and seconds, "H:MM:SS" (rounded down to the
// second; hours as many digits as they take).
std::string clocktext(double seconds);

// A count with its digits grouped by thousands: "41,200".
std::string groupedcount(std::int64_t count);

// What the progress of a job holds between two lines: kept by the workers
// under `consolelock` (workers.h).
struct JobProgress {
    // Rows of the job done: the one counter of them. startprogress presets
    // it with the rows of the job's range that are claimed already when its
    // workers start (rows that this run does not compute, such as those of
    // a job taken up again), and each row stored adds one.
    std::int64_t rowsdone = 0;
    std::int64_t jobrows = 0;
    RowCosts costs;  // of the rows that this run computes
    ProgressClock::time_point jobstart;   // the job's banner
    ProgressClock::time_point rowsstart;  // its workers started
    ProgressClock::time_point lastshown;
    bool shown = false;       // a terminal line has been shown in this job
    std::size_t widest = 0;   // the longest line shown in this job: shorter ones are padded to it
};

struct JobShare;

// At a job's start, before its workers exist: the job's rows are
// first .. first + count - 1, and those already claimed count as done.
// Takes the time of the workers' start.
void startprogress(JobShare& share, std::int32_t first, std::int32_t count);

// Row q of the job has been stored, after `seconds` of computing (negative:
// not measured here): counts it done and, on a terminal, refreshes the
// progress line (at most every PROGRESSREFRESH). Takes `consolelock`.
void rowstored(JobShare& share, std::int32_t q, double seconds);

// Shows the terminal's progress line over the line above the cursor, padded
// to the longest line of the job so that nothing of a longer one stays;
// unless `always`, not sooner than PROGRESSREFRESH after the last one. Call
// with `consolelock` held, on a terminal only.
void showprogress(JobShare& share, bool always);

// After the job's result file is written: on a terminal, its progress line
// as it ends and the line that closes the job. Nothing elsewhere.
void closeprogress(JobShare& share, int jobnumber, const std::string& resultfile);

}  // namespace ringflow
