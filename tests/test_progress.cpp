// The progress line, end to end. On a terminal every progress line is
// preceded by the cursor's move to the start of the line above ("\x1b[1A\r"),
// so each one overwrites the one before (the first overwrites the empty
// line that ends the job banner), and shows besides the share of the
// network the job's rows done, the time and, once there is one, the time
// left; the job's last line shows every row done and is followed by the
// line that closes the job (the line's text from its numbers, and the
// estimate: test_progressestimate.cpp). Written to a file or a pipe, the
// lines simply follow one another, without any escape sequence, and show
// the share alone.
//
// The percentage is (row + 1) * 100 / number of agents, so it counts rows of
// the whole network, not of the job's range; row 0 never prints, and a row
// claimed after a higher row was announced prints nothing. A job of one row
// therefore prints at most one line, whose text is known exactly.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/graphs.h"
#include "support/oracle.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view upandback = "\x1b[1A\r";

std::string pathmatrix(int n) { return oracle::matrixcsv(graphs::pathgraph(n)); }

// The banner of a job over the path of n agents as it shows: on a terminal,
// where standard error shares the screen, with the job-start line about the
// network above the empty line that the progress line takes.
std::string banner(int job, int count, bool terminal, int n) {
    if (!terminal) return e2e::banner(job, count);
    return "\nCurrent job: " + std::to_string(job) + " out of " + std::to_string(count) + "\nm.csv: " +
           std::to_string(n) + (n == 1 ? " agent, " : " agents, ") + std::to_string(n - 1) +
           (n - 1 == 1 ? " link, " : " links, ") + "1 cluster\n\n";
}

std::string progress(const std::string& value, bool terminal) {
    return (terminal ? std::string(upandback) : std::string()) + value + " percent of job done\n";
}

// A progress line on a terminal, padded with blanks to the longest line
// of its job: the share, the rows done of the job's rows, the time, and
// possibly the time left.
const std::regex terminalline(
    R"(\x1b\[1A\r([0-9]+\.[0-9][0-9]) percent of job done, ([0-9,]+)/([0-9,]+) rows in [0-9]+:[0-5][0-9]:[0-5][0-9](, [0-9]+:[0-5][0-9]:[0-5][0-9] left)? *)");

// What a job shows on a terminal after its banner: progress lines, the
// last with `rows` of `rows` done and the share `last`, then "Job N done in
// H:MM:SS; results in FILE". Returns the shares of the lines in turn, or
// fails the test.
std::vector<std::string> terminaljob(const std::vector<std::string>& lines, int job, const std::string& resultfile,
                                     const std::string& last, int rows) {
    std::vector<std::string> shares;
    EXPECT_GE(lines.size(), 2u);
    if (lines.size() < 2) return shares;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(lines[i], m, terminalline)) << lines[i];
        if (m.empty()) continue;
        shares.push_back(m[1]);
        if (i + 2 == lines.size()) {
            EXPECT_EQ(m[1], last) << lines[i];
            EXPECT_EQ(m[2], std::to_string(rows)) << lines[i];
            EXPECT_FALSE(m[4].matched) << "no time left once every row is done: " << lines[i];
        }
        EXPECT_EQ(m[3], std::to_string(rows)) << lines[i];
    }
    const std::regex closing("Job " + std::to_string(job) + " done in [0-9]+:[0-5][0-9]:[0-5][0-9]; results in " +
                             resultfile);
    EXPECT_TRUE(std::regex_match(lines.back(), closing)) << lines.back();
    return shares;
}

// The lines of `text` from `from` up to the next line that starts with
// "Current job" or the end.
std::vector<std::string> jobshown(const std::string& text, std::size_t& from) {
    std::vector<std::string> lines;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(from, end - from);
        if (line.empty() || line.starts_with("Current job")) break;
        lines.push_back(line);
        from = end + 1;
    }
    return lines;
}

// A terminal turns each "\n" into "\r\n"; a lone "\r" stays.
std::string fromterminal(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        plain += text[i];
    }
    return plain;
}

// The three ways to run: into a file, into a pipe, on a terminal.
enum class Out { file, pipe, terminal };

const char* describe(Out out) { return out == Out::file ? "file" : out == Out::pipe ? "pipe" : "terminal"; }
void PrintTo(Out out, std::ostream* os) { *os << describe(out); }

// Every test runs once per way; on a machine without util-linux script the
// terminal runs are skipped, and say so.
class Progress : public e2e::Fixture, public testing::WithParamInterface<Out> {
protected:
    void SetUp() override {
        e2e::Fixture::SetUp();
        if (GetParam() == Out::terminal && !fs::exists("/usr/bin/script"))
            GTEST_SKIP() << "/usr/bin/script (util-linux) not found: no terminal to run the program on";
        // Under an MPI launcher the program's terminal is the launcher's,
        // which tells nothing of where its output goes: the lines follow
        // one another.
        if (GetParam() == Out::terminal) E2E_SKIP_UNDER_MPI("the progress line is rewritten only on a terminal of the program's own");
        // A Windows build rewrites its progress line through the console
        // API, and a pseudo-terminal is no console to it.
        if (GetParam() == Out::terminal) E2E_SKIP_ON_WINDOWS("no pseudo-terminal is a console to a Windows program");
    }

    e2e::RunResult runas(Out out) {
        switch (out) {
            case Out::file: return run();
            case Out::pipe: return runcommand(e2e::viashell("\"$@\" | cat"));
            case Out::terminal: {
                // util-linux script: -q no banner, -f flush at once, -e its
                // own exit status is the program's, -c the command.
                std::string command;
                for (const std::string& word : e2e::programcommand()) command += (command.empty() ? "" : " ") + word;
                e2e::RunResult r = runcommand({"/usr/bin/script", "-qfec", command, "/dev/null"});
                r.out = fromterminal(r.out);
                return r;
            }
        }
        return {};
    }
};

struct OneRow {
    int n, row;
    std::string shown;  // empty: no progress line
};

TEST_P(Progress, OneRowJobShowsItsRowOfTheWholeNetwork) {
    const Out out = GetParam();
    for (const OneRow& c : std::vector<OneRow>{{3, 0, ""},
                                               {3, 1, "66.67"},
                                               {3, 2, "100.00"},
                                               {6, 1, "33.33"},
                                               {7, 3, "57.14"},
                                               {100, 10, "11.00"},
                                               {100, 19, "20.00"},
                                               {400, 1, "0.50"},
                                               {600, 5, "1.00"},
                                               {600, 59, "10.00"},
                                               {1, 0, ""}}) {
        clear();
        write("m.csv", pathmatrix(c.n));
        write("klist.csv", "5\n");
        write("joblist.csv", e2e::joblist("0", {"m.csv,r.csv," + std::to_string(c.row) + ",1"}));
        SCOPED_TRACE(std::to_string(c.n) + " agents, row " + std::to_string(c.row));
        const e2e::RunResult r = runas(out);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(e2e::withoutsummaries(r.err), "");
        const bool terminal = out == Out::terminal;
        if (!terminal) {
            EXPECT_EQ(r.out, e2e::validated(1) + banner(1, 1, terminal, c.n) +
                                 (c.shown.empty() ? "" : progress(c.shown, terminal)));
            continue;
        }
        // On a terminal the job's row 0 shows too, as the one row done.
        const std::string head = e2e::validated(1) + banner(1, 1, terminal, c.n);
        ASSERT_EQ(r.out.substr(0, head.size()), head);
        std::size_t from = head.size();
        const std::string last = c.shown.empty() ? (c.n == 1 ? "100.00" : "33.33") : c.shown;
        terminaljob(jobshown(r.out, from), 1, "r.csv", last, 1);
        EXPECT_EQ(from, r.out.size());
    }
}

// Each job starts its progress anew: job 2's row 1 is announced although
// job 1 went up to row 2.
TEST_P(Progress, EveryJobStartsAgain) {
    const Out out = GetParam();
    write("m.csv", pathmatrix(3));
    write("klist.csv", "5\n");
    write("joblist.csv", e2e::joblist("0", {"m.csv,a.csv,2,1", "m.csv,b.csv,1,1", "m.csv,c.csv,0,1"}));
    const bool terminal = out == Out::terminal;
    const e2e::RunResult r = runas(out);
    EXPECT_EQ(r.status, 0);
    if (!terminal) {
        EXPECT_EQ(r.out, e2e::validated(3) + banner(1, 3, terminal, 3) + progress("100.00", terminal) +
                             banner(2, 3, terminal, 3) + progress("66.67", terminal) + banner(3, 3, terminal, 3));
        return;
    }
    // On a terminal each job also ends with its own line, and job 3's row 0
    // shows as its one row done.
    std::size_t from = 0;
    const std::vector<std::string> shares{"100.00", "66.67", "33.33"};
    const std::vector<std::string> files{"a.csv", "b.csv", "c.csv"};
    for (int job = 1; job <= 3; ++job) {
        const std::string head = (job == 1 ? e2e::validated(3) : std::string()) + banner(job, 3, terminal, 3);
        ASSERT_EQ(r.out.substr(from, head.size()), head) << "job " << job;
        from += head.size();
        terminaljob(jobshown(r.out, from), job, files[job - 1], shares[job - 1], 1);
    }
    EXPECT_EQ(from, r.out.size());
}

// Over several rows, which rows get announced depends on the workers'
// timing; what holds always: only rows of the range, in increasing order,
// the last row of the range among them, and on a terminal each line
// preceded by the cursor move and nothing else in between.
TEST_P(Progress, RangeOfRowsShowsIncreasingShareOfTheNetwork) {
    const Out out = GetParam();
    struct Range {
        int n, start, length;
    };
    for (const Range& c : std::vector<Range>{{100, 10, 10}, {3, 0, 3}, {40, 0, 40}, {250, 200, 50}}) {
        clear();
        write("m.csv", pathmatrix(c.n));
        write("klist.csv", "5,10\n");
        write("joblist.csv",
              e2e::joblist("0", {"m.csv,r.csv," + std::to_string(c.start) + "," + std::to_string(c.length)}));
        std::vector<std::string> allowed;
        for (int row = std::max(c.start, 1); row < c.start + c.length; ++row) {
            char text[32];
            std::snprintf(text, sizeof text, "%4.2f", (row + 1) * 100.0 / c.n);
            allowed.emplace_back(text);
        }
        SCOPED_TRACE(std::to_string(c.n) + " agents from " + std::to_string(c.start));
        const bool terminal = out == Out::terminal;
        const e2e::RunResult r = runas(out);
        EXPECT_EQ(r.status, 0);
        const std::string head = e2e::validated(1) + banner(1, 1, terminal, c.n);
        ASSERT_EQ(r.out.substr(0, head.size()), head);
        if (terminal) {
            // The shares only grow, and the job's last line shows the last
            // row of the range and every row done.
            std::size_t from = head.size();
            const std::vector<std::string> shown = terminaljob(jobshown(r.out, from), 1, "r.csv", allowed.back(), c.length);
            EXPECT_EQ(from, r.out.size());
            for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_LE(std::stod(shown[i - 1]), std::stod(shown[i]));
            // Row 0 of a range that starts there shows too, as rows are done.
            char first[32];
            std::snprintf(first, sizeof first, "%4.2f", (c.start + 1) * 100.0 / c.n);
            for (const std::string& share : shown)
                EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), share) != allowed.end() || share == first)
                    << share << " is not a row of the range";
            continue;
        }
        const std::vector<std::string> lines = e2e::splitlines(r.out.substr(head.size()));
        ASSERT_FALSE(lines.empty());
        std::size_t next = 0;  // index into allowed: values must increase
        for (const std::string& line : lines) {
            EXPECT_EQ(line.starts_with(upandback), terminal) << line;
            EXPECT_TRUE(e2e::isprogress(line)) << line;
            const std::string value = e2e::progressvalues(line + "\n").at(0);
            auto it = std::find(allowed.begin() + static_cast<std::ptrdiff_t>(next), allowed.end(), value);
            ASSERT_NE(it, allowed.end()) << value << " is not a later row of the range";
            next = static_cast<std::size_t>(it - allowed.begin()) + 1;
        }
        EXPECT_EQ(e2e::progressvalues(lines.back() + "\n").at(0), allowed.back());
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\x1b'), terminal ? std::ssize(lines) : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, Progress, testing::Values(Out::file, Out::pipe, Out::terminal),
                         [](const testing::TestParamInfo<Out>& info) { return std::string(describe(info.param)); });

}  // namespace
