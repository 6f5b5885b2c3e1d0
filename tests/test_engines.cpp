// The fast flow engine against the reference search: on many seeded random
// networks and K lists, in both modes, whole jobs give result files that are
// identical byte for byte. The reference search is itself held to an
// independent minimum cut in test_measures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "control/joblist.h"
#include "control/runstate.h"
#include "control/sequencing.h"
#include "measures/fastflow.h"
#include "measures/measures.h"
#include "network/network.h"
#include "support/oracle.h"
#include "support/randomgraphs.h"
#include "support/tables.h"
#include "support/textfiles.h"

namespace {

namespace fs = std::filesystem;

// Fewer cases under the sanitizers, where every flow costs far more.
int scaled(int count) {
    const char* scale = std::getenv("RINGFLOW_TEST_SCALE");
    return (scale != nullptr && std::string(scale) == "small") ? std::max(1, count / 5) : count;
}

using textfiles::readfile;
using textfiles::writefile;

std::string joblistcsv(int mode) {
    std::string text = "1\n";
    text += std::to_string(mode);
    text += "\nm.csv,out.csv,0,-1\n";
    return text;
}

std::string klistcsv(const std::vector<int>& kvalues) {
    std::string text;
    for (std::size_t i = 0; i < kvalues.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(kvalues[i]);
    }
    text += '\n';
    return text;
}

class Engines : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ringflow-engines-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }

    // Runs joblist.csv of the current directory with one engine and returns
    // the result file's bytes.
    static std::string run(ringflow::FlowEngine engine) {
        auto rs = std::make_unique<ringflow::RunState>();
        rs->engine = engine;
        ::testing::internal::CaptureStdout();
        int status = ringflow::readjoblist(*rs);
        if (status == 0) status = ringflow::runjobs(*rs);
        const std::string console = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0) << console;
        return readfile("out.csv");
    }

    fs::path dir_, old_;
};

struct Shape {
    int agents;
    double density;
    int clusters;
    double selfloops;
    int isolated;
};

TEST_F(Engines, ResultFilesIdenticalOnRandomNetworks) {
    const Shape shapes[] = {
        {12, 0.5, 1, 0.2, 1},  {20, 0.25, 2, 0.1, 2}, {30, 0.15, 3, 0.1, 3},
        {25, 0.6, 1, 0.3, 0},  {40, 0.08, 1, 0.0, 0}, {35, 0.3, 4, 0.2, 5},
        {16, 1.0, 2, 0.5, 1},  {45, 0.12, 2, 0.05, 4},
    };
    const int cases = scaled(240);
    for (int c = 0; c < cases; ++c) {
        const Shape& shape = shapes[c % std::size(shapes)];
        const std::uint64_t seed = 7919u * static_cast<std::uint64_t>(c) + 13u;
        const oracle::Matrix m =
            randomgraphs::randomgraph(seed, shape.agents, shape.density, shape.clusters, shape.selfloops, shape.isolated);
        const std::vector<int> kvalues = randomgraphs::randomklist(seed + 1, 2 + c % 7);
        const int mode = (c % 3 == 0) ? 0 : (c % 3 == 1 ? 1 : -1);
        writefile("m.csv", oracle::matrixcsv(m));
        writefile("klist.csv", klistcsv(kvalues));
        writefile("joblist.csv", joblistcsv(mode));
        const std::string reference = run(ringflow::FlowEngine::reference);
        const std::string fast = run(ringflow::FlowEngine::fast);
        ASSERT_EQ(fast, reference) << "case " << c << ", seed " << seed << ", mode " << mode << ", K list "
                                   << klistcsv(kvalues) << oracle::matrixcsv(m);
    }
}

// The real networks shipped with the tests, with the K values researchers use.
TEST_F(Engines, ResultFilesIdenticalOnRealNetworks) {
    for (const char* name : {"karate.csv", "lesmis.csv", "hartford.csv"}) {
        fs::copy_file(fs::path(RINGFLOW_TESTDATA) / name, "m.csv", fs::copy_options::overwrite_existing);
        writefile("klist.csv", "30,5,10,15,20,25,1000,10,-1,0\n");
        for (int mode : {0, 1}) {
            writefile("joblist.csv", joblistcsv(mode));
            const std::string reference = run(ringflow::FlowEngine::reference);
            EXPECT_EQ(run(ringflow::FlowEngine::fast), reference) << name << " mode " << mode;
        }
    }
}

// Larger and denser networks, where the flows are long and the searches
// need their blocking flows and warm starts: every row of the fast engine
// equals the reference search.
TEST(EngineRows, EqualOnMediumNetworks) {
    struct Medium {
        int agents;
        double density;
        int clusters;
    };
    const Medium media[] = {{150, 0.05, 1}, {120, 0.15, 2}, {200, 0.03, 3}, {90, 0.4, 1}};
    const std::vector<std::int32_t> kvalues = {30, 5, 15, 10, 25, 20, 35, 1000, 15};
    const auto count = static_cast<std::size_t>(scaled(static_cast<int>(std::size(media))));
    for (std::size_t c = 0; c < count; ++c) {
        const oracle::Matrix m = randomgraphs::randomgraph(101 + c, media[c].agents, media[c].density,
                                                           media[c].clusters, 0.1, 2);
        testtables::Tables tables = testtables::tablesof(m);
        ringflow::FastTables fast;
        ringflow::preparefast(fast, tables.graph, tables.clusters, kvalues, testtables::TESTCOPIES);
        const std::int32_t n = tables.graph.numagents;
        std::vector<std::int32_t> expected(kvalues.size() * n), actual(kvalues.size() * n);
        for (std::int32_t q = 0; q < n; ++q) {
            ringflow::referencerow(tables.graph, tables.agenttable[3], kvalues, q, expected.data());
            for (std::size_t r = 0; r < kvalues.size(); ++r) expected[r * n + q] = 0;
            ringflow::fastrow(fast, kvalues, q, 7, actual.data());
            ASSERT_EQ(actual, expected) << "network " << c << ", source " << q;
        }
    }
}

// A network grown by preferential attachment: each new agent links to
// `links` earlier agents chosen with probability growing with their degree,
// so a few hubs gather most links.
oracle::Matrix preferentialgraph(std::uint64_t seed, int n, int links) {
    std::mt19937_64 rng(seed);
    oracle::Matrix m(n, std::vector<int>(n, 0));
    std::vector<int> ends;  // every link's two ends: an agent appears once per link
    for (int a = 0; a < n; ++a) {
        for (int j = 0; j < links && j < a; ++j) {
            const int b = ends.empty() ? 0 : ends[randomgraphs::below(rng, ends.size())];
            if (b == a || m[a][b] == 1) continue;
            m[a][b] = m[b][a] = 1;
            ends.push_back(a);
            ends.push_back(b);
        }
        if (a > 0 && ends.empty()) {
            m[a][0] = m[0][a] = 1;
            ends.push_back(a);
            ends.push_back(0);
        }
    }
    return m;
}

// Sparse networks whose rings open slowly: at the small K values of these
// lists only a small part of each cluster is open, and the K value that
// opens a whole cluster is reached late or not at all. Every row of the fast
// engine equals the reference search's, and the hop distances it leaves in
// its copy are those of a plain breadth-first search.
TEST(EngineRows, EqualWhereTheOpenRingsAreASmallPart) {
    struct Sparse {
        const char* what;
        oracle::Matrix m;
    };
    const std::vector<Sparse> networks = {
        {"random, degree about 3, three clusters", randomgraphs::randomgraph(31, 240, 3.0 / 80, 3, 0.05, 4)},
        {"random, degree about 2, one cluster", randomgraphs::randomgraph(32, 200, 2.2 / 200, 1, 0.0, 0)},
        {"preferential attachment, two links per agent", preferentialgraph(33, 220, 2)},
        {"preferential attachment, three links per agent", preferentialgraph(34, 180, 3)},
    };
    const std::vector<std::vector<std::int32_t>> klists = {
        {5}, {10, 5}, {15, 5, 25, 15}, {30, 20, 10, 35}, {45, 1000, 5, -1}, {0, 4, 3},
    };
    const auto count = static_cast<std::size_t>(scaled(static_cast<int>(networks.size())));
    for (std::size_t c = 0; c < count; ++c) {
        const oracle::Matrix& m = networks[c].m;
        testtables::Tables tables = testtables::tablesof(m);
        const std::int32_t n = tables.graph.numagents;
        for (const std::vector<std::int32_t>& kvalues : klists) {
            ringflow::FastTables fast;
            ringflow::preparefast(fast, tables.graph, tables.clusters, kvalues, testtables::TESTCOPIES);
            std::vector<std::int32_t> expected(kvalues.size() * n), actual(kvalues.size() * n);
            for (std::int32_t q = static_cast<std::int32_t>(c); q < n; q += 3) {
                ringflow::referencerow(tables.graph, tables.agenttable[3], kvalues, q, expected.data());
                ringflow::fastrow(fast, kvalues, q, 7, actual.data());
                ASSERT_EQ(actual, expected) << networks[c].what << ", source " << q << ", K list "
                                            << klistcsv(std::vector<int>(kvalues.begin(), kvalues.end()));
                const std::vector<int> distance = oracle::distances(m, q);
                for (std::int32_t l = 0; l < n; ++l)
                    ASSERT_EQ(fast.workers[7].rings.distance[l], distance[l]) << networks[c].what << ", " << q;
            }
        }
    }
}

// The tree's cuts run on several threads and are taken in the agents'
// order, a cut being computed again when an earlier one has moved its agent
// under another parent: the tree is the one of a single thread, however
// many threads share the cuts.
TEST(FlowTree, SameTreeOnAnyNumberOfThreads) {
    const std::vector<oracle::Matrix> networks = {
        randomgraphs::randomgraph(41, 300, 0.02, 3, 0.1, 5),
        randomgraphs::randomgraph(42, 120, 0.3, 2, 0.2, 1),
        preferentialgraph(43, 400, 3),
        randomgraphs::randomgraph(44, 200, 0.006, 1, 0.0, 0),
    };
    for (std::size_t c = 0; c < networks.size(); ++c) {
        testtables::Tables tables = testtables::tablesof(networks[c]);
        ringflow::FastTables fast;
        ringflow::preparefast(fast, tables.graph, tables.clusters, {1000}, testtables::TESTCOPIES);
        const std::int32_t n = tables.graph.numagents;
        std::vector<ringflow::FlowScratch> scratch(12);
        for (ringflow::FlowScratch& sc : scratch) sc.resize(n, tables.graph.numarcs());
        std::vector<std::int32_t> parent, weight;
        ringflow::flowtree(fast, {&scratch[0]}, parent, weight);
        for (std::size_t threads : {2, 5, 12}) {
            std::vector<ringflow::FlowScratch*> scratches;
            for (std::size_t i = 0; i < threads; ++i) scratches.push_back(&scratch[i]);
            std::vector<std::int32_t> parentn, weightn;
            ringflow::flowtree(fast, scratches, parentn, weightn);
            EXPECT_EQ(parentn, parent) << "network " << c << ", " << threads << " threads";
            EXPECT_EQ(weightn, weight) << "network " << c << ", " << threads << " threads";
        }
    }
}

}  // namespace
