// RINGFLOW_TERMINAL=1: under an MPI launcher, which gives rank 0 a terminal
// of its own wherever the launcher's output goes, it tells rank 0 that the
// output reaches a terminal, and rank 0 shows the terminal's progress line,
// counting the rows of every rank, and the closing line of each job. A
// process that knows where its output goes (no launcher) takes no notice
// of it: written to a file, its lines stay the plain ones.
#include <regex>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/graphs.h"
#include "support/oracle.h"

namespace {

class RelayedTerminal : public e2e::Fixture {};

TEST_F(RelayedTerminal, RankZeroShowsEveryRanksRowsOnlyWhenTold) {
    // 60 agents on a path, two jobs: the ranks share each job's rows.
    write("m.csv", oracle::matrixcsv(graphs::pathgraph(60)));
    write("klist.csv", "5,10\n");
    write("joblist.csv", e2e::joblist("1", {"m.csv,a.csv,0,60", "m.csv,b.csv,20,30"}));
    setenvironment("RINGFLOW_TERMINAL", "1");
    const e2e::RunResult r = run();
    ASSERT_EQ(r.status, 0);
    if (!e2e::mpiprogram()) {
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
        EXPECT_EQ(r.out.find("Job 1 done"), std::string::npos);
        for (const std::string& line : e2e::splitlines(r.out)) {
            if (line.find("percent") != std::string::npos) {
                EXPECT_TRUE(e2e::isprogress(line)) << line;
            }
        }
        return;
    }
    // The last progress line of each job shows all its rows, whichever rank
    // computed them, right before the job's closing line.
    const std::vector<std::string> lines = e2e::splitlines(r.out);
    struct Ending {
        std::string last, closing;
    };
    const std::vector<Ending> endings{
        {"100.00 percent of job done, 60/60 rows in ", "Job 1 done in [0-9]+:[0-9]{2}:[0-9]{2}; results in a.csv"},
        {"83.33 percent of job done, 30/30 rows in ", "Job 2 done in [0-9]+:[0-9]{2}:[0-9]{2}; results in b.csv"}};
    std::size_t at = 0;
    for (const Ending& e : endings) {
        const std::regex closing(e.closing);
        while (at < lines.size() && !std::regex_match(lines[at], closing)) ++at;
        ASSERT_LT(at, lines.size()) << e.closing << "\n" << r.out;
        ASSERT_GT(at, 0u);
        EXPECT_TRUE(lines[at - 1].starts_with("\x1b[1A\r" + e.last)) << lines[at - 1];
        ++at;
    }
}

}  // namespace
