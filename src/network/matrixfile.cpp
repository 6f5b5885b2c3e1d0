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
#include "platform/platform.h"

namespace ringflow {

namespace {

// The first (i, j) in row-major order at which the links are not symmetric,
// or false. Linear in the number of links: each row's neighbours are compared
// with the agents that list the row's agent, both in ascending order.
bool firstasymmetry(const MatrixRows& rows, std::int32_t& row, std::int32_t& column) {
    const auto n = static_cast<std::int32_t>(rows.numcolumns);
    std::vector<std::int64_t> firstin(static_cast<std::size_t>(n) + 1, 0);
    for (std::int32_t j : rows.columns) ++firstin[static_cast<std::size_t>(j) + 1];
    for (std::int32_t a = 0; a < n; ++a) firstin[a + 1] += firstin[a];
    std::vector<std::int32_t> listedby(rows.columns.size());
    std::vector<std::int64_t> fill(firstin.begin(), firstin.end() - 1);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int64_t s = rows.rowstart[i]; s < rows.rowstart[i + 1]; ++s)
            listedby[fill[rows.columns[s]]++] = i;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int64_t a = rows.rowstart[i], aend = rows.rowstart[i + 1];
        std::int64_t b = firstin[i], bend = firstin[i + 1];
        while (a < aend || b < bend) {
            if (a < aend && b < bend && rows.columns[a] == listedby[b]) {
                ++a;
                ++b;
                continue;
            }
            row = i;
            if (a >= aend) column = listedby[b];
            else if (b >= bend) column = rows.columns[a];
            else column = std::min(rows.columns[a], listedby[b]);
            return true;
        }
    }
    return false;
}

}  // namespace

namespace {

// The rows of a matrix file and its agent count when it is a square matrix
// with symmetric links, else -1 after one message.
std::int32_t readsquarerows(const std::string& path, const RowReading& how, MatrixRows& rows) {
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
    std::int32_t row = 0, column = 0;
    if (firstasymmetry(rows, row, column)) {
        std::printf("Matrix is not symmetric in line %d, column %d!\n", row, column);
        return -1;
    }
    return static_cast<std::int32_t>(rows.numcolumns);
}

RowReading readingwith(int numthreads) {
    RowReading how;
    how.numthreads = numthreads > 0 ? numthreads : filethreads();
    return how;
}

}  // namespace

std::int32_t readmatrix(const std::string& path, Graph& graph, FileFingerprint& fingerprint, const RowReading& how,
                        EntryNotes* notes) {
    graph = Graph{};
    fingerprint = FileFingerprint{};
    if (notes != nullptr) *notes = EntryNotes{};
    MatrixRows rows;
    const std::int32_t n = readsquarerows(path, how, rows);
    if (n < 0) return -1;
    fingerprint = rows.fingerprint;
    if (notes != nullptr) *notes = rows.notes;
    graph = buildgraph(n, std::move(rows.rowstart), std::move(rows.columns));
    return n;
}

std::int32_t readmatrix(const std::string& path, Graph& graph, FileFingerprint& fingerprint, int numthreads,
                        EntryNotes* notes) {
    return readmatrix(path, graph, fingerprint, readingwith(numthreads), notes);
}

std::int32_t checkmatrix(const std::string& path, FileFingerprint* fingerprint, int numthreads, EntryNotes* notes) {
    MatrixRows rows;
    const std::int32_t n = readsquarerows(path, readingwith(numthreads), rows);
    if (fingerprint != nullptr) *fingerprint = n < 0 ? FileFingerprint{} : rows.fingerprint;
    if (notes != nullptr) *notes = n < 0 ? EntryNotes{} : rows.notes;
    return n;
}

}  // namespace ringflow
