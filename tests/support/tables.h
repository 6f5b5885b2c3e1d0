// The program's network tables for a network given as a 0/1 matrix, built
// straight from the matrix, so that a test of the measures does not depend
// on the matrix file reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "measures/measures.h"
#include "network/network.h"
#include "oracle.h"

namespace testtables {

// Copies of the mutable state that the tests build, as many as a run of
// twelve workers has.
constexpr std::int32_t TESTCOPIES = 12;

// The links of a symmetric 0/1 matrix (a diagonal 1 is a self-loop), each
// agent's neighbours in column order, as the matrix file reader lists them.
inline ringflow::MatrixLinks linksof(const oracle::Matrix& m) {
    ringflow::MatrixLinks links;
    links.numagents = static_cast<std::int32_t>(m.size());
    links.firstslot.push_back(0);
    for (std::size_t a = 0; a < m.size(); ++a) {
        for (std::size_t b = 0; b < m.size(); ++b)
            if (m[a][b] == 1) links.neighbours.push_back(static_cast<std::int32_t>(b));
        links.firstslot.push_back(static_cast<std::int64_t>(links.neighbours.size()));
    }
    return links;
}

// The tables of a matrix, ready for both engines' searches.
inline ringflow::NetworkTables tablesof(const oracle::Matrix& m) {
    ringflow::NetworkTables tables;
    ringflow::buildtables(linksof(m), tables, TESTCOPIES);
    ringflow::preparereference(tables);
    return tables;
}

}  // namespace testtables
