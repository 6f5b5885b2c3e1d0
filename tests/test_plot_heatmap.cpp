// The heat map of who reaches whom: which K it shows, the flows it keeps
// and pools, the order of its agents, and the grouping file.
//
// Hand cases use the path 0 - 1 - 2 with agent 3 alone: at K = 5 agent 0
// does not reach agent 2 (flow 0), at K = 15 every pair of the path has
// flow 1. The planted-block cases run ringflow on a network whose blocks
// are dealt to random agent numbers, so only the map's own order can bring
// a block's agents together.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "plot/plot.h"
#include "support/blocknetworks.h"
#include "support/e2e.h"
#include "support/oracle.h"
#include "support/pathfiles.h"
#include "support/svgshapes.h"

namespace {

namespace fs = std::filesystem;
using ringflow::ReadFault;
using ringflow::ResultSummary;

const std::string PLOT = RINGFLOW_PLOT_BINARY;

using pathfiles::pathflow;

// Every agent a source.
std::string allsources(int n, const std::vector<int>& kvalues, const std::function<int(int, int, int)>& flow) {
    std::vector<int> sources;
    for (int q = 0; q < n; ++q) sources.push_back(q);
    return pathfiles::bilateralfile(n, sources, kvalues, flow);
}

TEST(HeatmapBlock, TheKShownByDefaultOrAsChosen) {
    struct Row {
        std::vector<int> kvalues;
        ringflow::HeatRequest request;
        int k;              // the K block kept, its value
        std::size_t block;  // and its place
        bool everyone;      // every source reaches its whole cluster there
        const char* why;
    };
    const std::vector<Row> rows = {
        {{5, 15}, {}, 5, 0, false, "K = 15 reaches every partner, K = 5 does not"},
        {{15, 5}, {}, 5, 1, false, "the same in the other order"},
        {{5, 15, 5}, {}, 5, 0, false, "a repeated K: its first block"},
        {{15}, {}, 15, 0, true, "every K reaches everyone: the smallest"},
        {{20, 15}, {}, 15, 1, true, "every K reaches everyone: the smallest, though later"},
        {{5, 15}, {true, 15}, 15, 1, true, "chosen"},
        {{5, 15, 15}, {true, 15}, 15, 1, true, "chosen, repeated: its first block"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ResultSummary summary;
        ReadFault fault;
        ASSERT_TRUE(ringflow::readresulttext(allsources(4, row.kvalues, pathflow), summary, fault, row.request))
            << fault.message;
        ASSERT_TRUE(summary.heat.kept);
        EXPECT_EQ(summary.heat.k, row.k);
        EXPECT_EQ(summary.heat.block, row.block);
        EXPECT_EQ(summary.heat.reacheseveryone, row.everyone);
        ASSERT_EQ(summary.heat.numcolumns, 4u);
        for (int q = 0; q < 4; ++q)
            for (int l = 0; l < 4; ++l)
                EXPECT_EQ(summary.heat.at(q, l), q == l ? 0 : pathflow(row.k, q, l)) << q << "->" << l;
    }
}

TEST(HeatmapBlock, AChosenKTheFileLacksIsAFault) {
    ResultSummary summary;
    ReadFault fault;
    EXPECT_FALSE(ringflow::readresulttext(allsources(4, {5, 15}, pathflow), summary, fault, {true, 10}));
    EXPECT_EQ(fault.line, 0);
    EXPECT_EQ(fault.message, "the heat map's K = 10 is not among the file's K values (5, 15)");
}

// Flows worked out by hand: at K = 5 the order starts at agent 0, takes
// agent 1 (flow 1 both ways), then 2 (joined to 1); agent 3 is alone and
// last. Every cell is one pair.
TEST(HeatmapFigure, OrderAndCellsOfAPath) {
    ResultSummary summary;
    ReadFault fault;
    ASSERT_TRUE(ringflow::readresulttext(allsources(4, {5, 15}, pathflow), summary, fault)) << fault.message;
    const ringflow::HeatmapFigure map = ringflow::makeheatmap(summary, nullptr);
    ASSERT_TRUE(map.drawn);
    EXPECT_EQ(map.columns, (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(map.numrowcells(), 4u);
    EXPECT_EQ(map.means[0 * 4 + 0], -1);  // a source is not its own partner
    EXPECT_EQ(map.means[0 * 4 + 1], 1);
    EXPECT_EQ(map.means[0 * 4 + 2], 0);
    EXPECT_EQ(map.top, 1);
    ASSERT_EQ(map.columnspans.size(), 2u);
    EXPECT_EQ(map.columnspans[0].name, "cluster 0");
    EXPECT_EQ(map.columnspans[1].name, "agents alone");
}

TEST(GroupFile, Lines) {
    struct Row {
        std::string text;
        std::int64_t line;  // 0: read
        std::string message;
    };
    const std::vector<Row> rows = {
        {"agent,group\n0,a\n1,\"b, the second\"\n2,a\r\n", 0, ""},
        {"0,a\n\n1,b", 0, ""},
        {"0,a\n1\n", 2, "the line has 1 fields, not the two of \"agent,group\""},
        {"0,a,b\n", 1, "the line has 3 fields, not the two of \"agent,group\""},
        {"0,\"a\n", 1, "a quoted field does not end where its quote closes"},
        {",a\n", 1, "the agent is empty"},
        {"0,a\n0,b\n", 2, "agent \"0\" has a group already, on line 1"},
        {"agent,group\n", 1, "the grouping file names no agent"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ringflow::AgentGroups groups;
        ReadFault fault;
        const bool read = ringflow::readgrouptext(row.text, groups, fault);
        EXPECT_EQ(read, row.line == 0) << fault.message;
        if (row.line != 0) {
            EXPECT_EQ(fault.line, row.line);
            EXPECT_EQ(fault.message, row.message);
        }
    }
    ringflow::AgentGroups groups;
    ReadFault fault;
    ASSERT_TRUE(ringflow::readgrouptext("agent,group\n0,a\n1,\"b, the second\"\n2,a\r\n", groups, fault));
    EXPECT_EQ(groups.names, (std::vector<std::string>{"a", "b, the second"}));
    ASSERT_EQ(groups.entries.size(), 3u);
    EXPECT_EQ(groups.entries[2].agent, "2");
    EXPECT_EQ(groups.entries[2].group, 0);
    EXPECT_EQ(groups.entries[2].line, 4);
}

// The agents of a grouping file found in the network: by number in a file
// that numbers its agents, by label in one that names them.
TEST(GroupFile, AgentsFoundInTheNetwork) {
    ResultSummary numbered, named;
    ReadFault fault;
    ASSERT_TRUE(ringflow::readresulttext(allsources(3, {5}, pathflow), numbered, fault)) << fault.message;
    ASSERT_TRUE(ringflow::readresulttext("AGENT1,AGENT2,K,FLOW\nx,\"y, z\",5,1\n\"y, z\",x,5,1\n", named, fault))
        << fault.message;
    struct Row {
        std::string text;
        const ResultSummary* summary;
        std::int64_t line;  // 0: found
        std::string message;
        std::vector<std::int32_t> numbers;
    };
    const std::vector<Row> rows = {
        {"0,a\n2,b\n", &numbered, 0, "", {0, 2}},
        {"0,a\n3,b\n", &numbered, 2, "agent 3 is not in the network: the result file has 3 agents (0 to 2)", {}},
        {"0,a\nx,b\n", &numbered, 2, "agent \"x\" is not an agent number", {}},
        {"-1,a\n", &numbered, 1, "agent \"-1\" is not an agent number", {}},
        {"\"y, z\",a\nx,b\n", &named, 0, "", {1, 0}},
        {"x,a\n0,b\n", &named, 2, "agent \"0\" is not in the network: no agent of the result file has that label", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ringflow::AgentGroups groups;
        ASSERT_TRUE(ringflow::readgrouptext(row.text, groups, fault)) << fault.message;
        const bool found = ringflow::checkgroups(groups, *row.summary, fault);
        EXPECT_EQ(found, row.line == 0);
        if (!found) {
            EXPECT_EQ(fault.line, row.line);
            EXPECT_EQ(fault.message, row.message);
            continue;
        }
        std::vector<std::int32_t> numbers;
        for (const auto& entry : groups.entries) numbers.push_back(entry.number);
        EXPECT_EQ(numbers, row.numbers);
    }
}

// --- planted blocks, run by ringflow --------------------------------------

std::vector<int> numbers(const std::string& text) {
    std::vector<int> out;
    std::istringstream in(text);
    for (int v; in >> v;) out.push_back(v);
    return out;
}

struct Drawn {
    std::vector<int> columns, rows;
    int k = 0;
    std::vector<svgshapes::Element> cells;
    std::string svg;
};

Drawn heatmapof(const std::string& svg) {
    Drawn d;
    d.svg = svg;
    const std::size_t at = svg.find("<g class=\"heatmap\"");
    if (at == std::string::npos) return d;
    const auto a = svgshapes::attributesof(svg.substr(at, svg.find('>', at) - at));
    d.columns = numbers(a.at("data-columns"));
    d.rows = numbers(a.at("data-rows"));
    d.k = std::stoi(a.at("data-k"));
    for (svgshapes::Element& e : svgshapes::shapes(svg, "rect"))
        if (e.attribute("class") == "heatcell") d.cells.push_back(std::move(e));
    return d;
}

class PlantedBlocks : public e2e::Fixture {
protected:
    // The network run in bilateral mode; its flows read back from the file.
    void runnetwork(const blocknetworks::BlockNetwork& net, const std::string& klist) {
        write("net.csv", oracle::matrixcsv(net.links));
        write("klist.csv", klist + "\n");
        write("joblist.csv", "1\n0\nnet.csv,flows.csv,0,-1\n");
        const e2e::RunResult r = run();
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::map<std::pair<int, int>, int> flowsat(int k) {
        std::map<std::pair<int, int>, int> flows;
        for (const std::string& line : e2e::splitlines(read("flows.csv"))) {
            int q, l, kk, f;
            if (std::sscanf(line.c_str(), "%d,%d,%d,%d", &q, &l, &kk, &f) == 4 && kk == k) flows[{q, l}] = f;
        }
        return flows;
    }
    Drawn draw(std::vector<std::string> args) {
        args.insert(args.begin(), {PLOT, "flows.csv", "-o", "map.svg"});
        const e2e::RunResult r = runcommand(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return heatmapof(read("map.svg"));
    }
};

// How many times the block changes along an order.
int blockchanges(const std::vector<int>& order, const std::vector<int>& block) {
    int changes = 0;
    for (std::size_t i = 1; i < order.size(); ++i) changes += block[order[i]] != block[order[i - 1]];
    return changes;
}

// The most agents of block `b` one after the other along an order.
int longestrun(const std::vector<int>& order, const std::vector<int>& block, int b) {
    int longest = 0, run = 0;
    for (int a : order) {
        run = block[a] == b ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

TEST_F(PlantedBlocks, ShowAsSquaresOnTheDiagonal) {
    struct Row {
        int numblocks, blocksize;
        double inside;
        const char* why;
    };
    for (const Row& row : {Row{3, 40, 0.3, "one cell per pair"}, Row{3, 90, 0.15, "270 agents pooled into 200 cells"}}) {
        SCOPED_TRACE(row.why);
        clear();
        const blocknetworks::BlockNetwork net = blocknetworks::blocknetwork(11, row.numblocks, row.blocksize, row.inside, 0.002);
        const int n = row.numblocks * row.blocksize;
        runnetwork(net, "5,10,15,20,25,30,35,40");
        const Drawn d = draw({"--k", "20"});
        EXPECT_EQ(d.k, 20);
        std::vector<int> all(n);
        for (int i = 0; i < n; ++i) all[i] = i;
        ASSERT_EQ(std::set<int>(d.columns.begin(), d.columns.end()), std::set<int>(all.begin(), all.end()));
        EXPECT_EQ(d.rows, d.columns);  // every agent a source
        // The agents' numbers do not show the blocks; the map's order does.
        EXPECT_GT(blockchanges(all, net.block), n / 2);
        // Each block in one run, but for a straggler or two placed next to
        // the bridge that brought them.
        for (int b = 0; b < row.numblocks; ++b) EXPECT_GE(longestrun(d.columns, net.block, b), row.blocksize - 2) << b;

        // Each cell: the mean flow of its pairs, from the file.
        const std::size_t cells = std::min<std::size_t>(n, ringflow::HEATCELLS);
        auto edge = [&](std::size_t i) { return i * static_cast<std::size_t>(n) / cells; };
        const std::map<std::pair<int, int>, int> flows = flowsat(20);
        double inside = 0, across = 0;
        int numinside = 0, numacross = 0;
        std::set<std::pair<int, int>> drawncells;
        for (const svgshapes::Element& cell : d.cells) {
            const auto r = static_cast<std::size_t>(cell.number("data-row")), c = static_cast<std::size_t>(cell.number("data-col"));
            drawncells.insert({static_cast<int>(r), static_cast<int>(c)});
            double sum = 0;
            int pairs = 0;
            std::set<int> blocks;
            for (std::size_t i = edge(r); i < edge(r + 1); ++i)
                for (std::size_t j = edge(c); j < edge(c + 1); ++j) {
                    const int q = d.rows[i], l = d.columns[j];
                    if (q == l) continue;
                    sum += flows.at({q, l});
                    ++pairs;
                    blocks.insert(net.block[q] * row.numblocks + net.block[l]);
                }
            ASSERT_GT(pairs, 0);
            EXPECT_NEAR(cell.number("data-flow"), sum / pairs, 0.0006) << r << "," << c;
            if (blocks.size() == 1) {
                const bool same = *blocks.begin() % (row.numblocks + 1) == 0;
                (same ? inside : across) += sum / pairs;
                ++(same ? numinside : numacross);
            }
        }
        // A cell left out has no flow at all.
        for (std::size_t r = 0; r < cells; ++r)
            for (std::size_t c = 0; c < cells; ++c) {
                if (drawncells.count({static_cast<int>(r), static_cast<int>(c)})) continue;
                for (std::size_t i = edge(r); i < edge(r + 1); ++i)
                    for (std::size_t j = edge(c); j < edge(c + 1); ++j)
                        if (d.rows[i] != d.columns[j]) {
                            EXPECT_EQ(flows.at({d.rows[i], d.columns[j]}), 0);
                        }
            }
        // The cells within a block are much darker than those across.
        ASSERT_GT(numinside, 0);
        const double meaninside = inside / numinside;
        const double meanacross = numacross > 0 ? across / numacross : 0;
        EXPECT_GT(meaninside, 4 * meanacross) << meaninside << " against " << meanacross;
    }
}

// The default K is the largest of the file at which some source does not
// reach its whole cluster: at K an agent d links away is reached when the
// link into it, threshold 5 (2d - 1), is open.
TEST_F(PlantedBlocks, DefaultKIsTheLargestThatLeavesSomeoneOut) {
    const blocknetworks::BlockNetwork net = blocknetworks::blocknetwork(5, 3, 30, 0.3, 0.003);
    std::vector<int> ks;
    for (int k = 5; k <= 100; k += 5) ks.push_back(k);
    std::string klist;
    for (int k : ks) {
        if (!klist.empty()) klist += ',';
        klist += std::to_string(k);
    }
    runnetwork(net, klist);
    int farthest = 0;
    for (int q = 0; q < static_cast<int>(net.links.size()); ++q)
        for (int d : oracle::distances(net.links, q)) farthest = std::max(farthest, d);
    int expected = ks.front();
    for (int k : ks)
        if (5 * (2 * farthest - 1) > k) expected = k;
    ASSERT_LT(expected, ks.back());  // the case has a K that reaches everyone
    const Drawn d = draw({});
    EXPECT_EQ(d.k, expected);
    std::string words;  // the picture's texts, its wrapped lines joined
    for (const svgshapes::Element& text : svgshapes::texts(d.svg)) words += text.content + " ";
    const std::string why = std::to_string(expected) + " is the largest K of the file at which not every source";
    EXPECT_NE(words.find(why), std::string::npos);
}

TEST_F(PlantedBlocks, AGroupingFileOrdersByItsGroups) {
    const blocknetworks::BlockNetwork net = blocknetworks::blocknetwork(3, 3, 30, 0.3, 0.003);
    runnetwork(net, "5,15,25");
    const std::vector<std::string> names = {"\"north, upper\"", "south", "east"};
    // The groups named in the order east, north, south by their first line;
    // agent 0 is left out and falls into "no group".
    std::string groups = "agent,group\n";
    for (int g : {2, 0, 1})
        for (int a = 1; a < 90; ++a)
            if (net.block[a] == g) groups += std::to_string(a) + "," + names[g] + "\n";
    write("groups.csv", groups);
    watch("groups.csv");
    const Drawn d = draw({"--groups", "groups.csv"});
    ASSERT_EQ(d.columns.size(), 90u);
    EXPECT_EQ(d.columns.back(), 0);
    std::vector<int> expected;
    for (int g : {2, 0, 1})
        for (int a : d.columns)
            if (a != 0 && net.block[a] == g) expected.push_back(a);
    expected.push_back(0);
    EXPECT_EQ(d.columns, expected);
    for (const std::string label : {">east<", ">north, upper<", ">south<"})
        EXPECT_NE(d.svg.find(label), std::string::npos) << label;
}

TEST_F(PlantedBlocks, FaultsOfTheHeatMapsArgumentsNameTheirLine) {
    const blocknetworks::BlockNetwork net = blocknetworks::blocknetwork(3, 2, 5, 0.6, 0.0);
    runnetwork(net, "5,15");
    write("groups.csv", "0,a\n1,b\n99,a\n");
    write("twice.csv", "0,a\n0,b\n");
    watch("groups.csv");
    watch("twice.csv");
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Row> rows = {
        {{"--groups", "groups.csv"},
         "groups.csv, line 3: agent 99 is not in the network: the result file has 10 agents (0 to 9); nothing written"},
        {{"--groups", "twice.csv"}, "twice.csv, line 2: agent \"0\" has a group already, on line 1; nothing written"},
        {{"--groups", "missing.csv"}, "missing.csv: cannot be opened for reading; nothing written"},
        {{"--k", "10"}, "flows.csv: the heat map's K = 10 is not among the file's K values (5, 15); nothing written"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        std::vector<std::string> args = {PLOT, "flows.csv"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const e2e::RunResult r = runcommand(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "ringflow-plot: " + row.message + "\n");
        EXPECT_FALSE(exists("flows.svg"));
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--k"}, {"--k", "x"}, {"--k", "5", "--k", "5"}, {"--k", "99999999999"}, {"--groups"}}) {
        std::vector<std::string> all = {PLOT, "flows.csv"};
        all.insert(all.end(), args.begin(), args.end());
        const e2e::RunResult r = runcommand(all);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("(see ringflow-plot --help)"), std::string::npos) << r.err;
    }
    // An average file has no pairs to map.
    write("joblist.csv", "1\n1\nnet.csv,average.csv,0,-1\n");
    ASSERT_EQ(run().status, 0);
    const e2e::RunResult r = runcommand({PLOT, "average.csv", "--k", "5"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(exists("average.svg"));
}

}  // namespace
