// The matrix file and its check.
//
// A matrix file is a square adjacency matrix as comma-separated text, one
// line per agent; the number of fields of the first line is the agent count.
// An entry is a link when its integer reading is exactly 1. The check and the
// load read a file through this one function, so the load always meets the
// rows and fields that the check counted; matrixrows.cpp reads the rows.
//
// Links must be symmetric: the flow search walks every link in both
// directions, so a matrix in which (i, j) is a link and (j, i) is not is
// rejected here, at the first such entry in row-major order.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "network/matrixrows.h"

namespace ringflow {

namespace {

// The first (i, j) in row-major order at which the links are not symmetric,
// or false. Linear in the number of links: each row's neighbours are compared
// with the agents that list the row's agent, both in ascending order.
bool firstasymmetry(const MatrixLinks& links, std::int32_t& row, std::int32_t& column) {
    const std::int32_t n = links.numagents;
    std::vector<std::int64_t> firstin(static_cast<std::size_t>(n) + 1, 0);
    for (std::int32_t j : links.neighbours) ++firstin[static_cast<std::size_t>(j) + 1];
    for (std::int32_t a = 0; a < n; ++a) firstin[a + 1] += firstin[a];
    std::vector<std::int32_t> listedby(links.neighbours.size());
    std::vector<std::int64_t> fill(firstin.begin(), firstin.end() - 1);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int64_t s = links.firstslot[i]; s < links.firstslot[i + 1]; ++s)
            listedby[fill[links.neighbours[s]]++] = i;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int64_t a = links.firstslot[i], aend = links.firstslot[i + 1];
        std::int64_t b = firstin[i], bend = firstin[i + 1];
        while (a < aend || b < bend) {
            if (a < aend && b < bend && links.neighbours[a] == listedby[b]) {
                ++a;
                ++b;
                continue;
            }
            row = i;
            if (a >= aend) column = listedby[b];
            else if (b >= bend) column = links.neighbours[a];
            else column = std::min(links.neighbours[a], listedby[b]);
            return true;
        }
    }
    return false;
}

}  // namespace

std::int32_t readmatrix(const std::string& path, MatrixLinks& links, const RowReading& how) {
    links = MatrixLinks{};
    MatrixRows rows;
    if (!readrows(path, how, rows) || rows.numcolumns == 0) {
        std::printf("No data!\n");
        return -1;
    }
    if (rows.badline >= 0) {
        std::printf("Wrong number of columns in line %lld!\n", static_cast<long long>(rows.badline));
        return -1;
    }
    if (rows.numlines != rows.numcolumns || rows.numcolumns > INT32_MAX) {
        std::printf("Wrong number of rows!\n");
        return -1;
    }
    links = std::move(rows.links);
    links.numagents = static_cast<std::int32_t>(rows.numcolumns);
    links.notes = rows.notes;
    std::int32_t row = 0, column = 0;
    if (firstasymmetry(links, row, column)) {
        std::printf("Matrix is not symmetric in line %d, column %d!\n", row, column);
        links = MatrixLinks{};
        return -1;
    }
    return links.numagents;
}

std::int32_t readmatrix(const std::string& path, MatrixLinks& links, int numthreads) {
    RowReading how;
    how.numthreads = numthreads > 0 ? numthreads : defaultreadthreads();
    return readmatrix(path, links, how);
}

std::int32_t checkmatrix(const std::string& path, FileFingerprint* fingerprint, int numthreads, EntryNotes* notes) {
    MatrixLinks links;
    const std::int32_t n = readmatrix(path, links, numthreads);
    if (fingerprint != nullptr) *fingerprint = links.fingerprint;
    if (notes != nullptr) *notes = links.notes;
    return n;
}

}  // namespace ringflow
