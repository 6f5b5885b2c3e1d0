// A job's graph and the reference search's worker states for a network
// given as a 0/1 matrix, built straight from the matrix, so that a test of
// the measures does not depend on the matrix file reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measures/measures.h"
#include "network/graph.h"
#include "oracle.h"

namespace testtables {

// Worker states that the tests build, as many as a run of twelve workers has.
constexpr std::int32_t TESTCOPIES = 12;

// The graph of a symmetric 0/1 matrix (a diagonal 1 is a self-loop, which
// the graph drops), each agent's neighbours in column order, as the matrix
// file reader lists them.
inline ringflow::Graph graphof(const oracle::Matrix& m) {
    std::vector<std::int64_t> start{0};
    std::vector<std::int32_t> neighbours;
    for (std::size_t a = 0; a < m.size(); ++a) {
        for (std::size_t b = 0; b < m.size(); ++b)
            if (m[a][b] == 1) neighbours.push_back(static_cast<std::int32_t>(b));
        start.push_back(static_cast<std::int64_t>(neighbours.size()));
    }
    return ringflow::buildgraph(static_cast<std::int32_t>(m.size()), std::move(start), std::move(neighbours));
}

// A matrix's graph, its clusters and a reference search state per worker.
struct Tables {
    ringflow::Graph graph;
    ringflow::Clusters clusters;
    std::vector<ringflow::ReferenceWorker> agenttable;
};

inline Tables tablesof(const oracle::Matrix& m) {
    Tables t;
    t.graph = graphof(m);
    t.clusters = ringflow::findclusters(t.graph);
    t.agenttable = ringflow::preparereference(t.graph, TESTCOPIES);
    return t;
}

}  // namespace testtables
