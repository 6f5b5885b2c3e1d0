// The rows of a matrix file, read in one pass: the fields of every line, the
// columns of its links, and the file's fingerprint.
//
// A large file is cut into slices of consecutive bytes that several threads
// read and scan at once, each through a file handle of its own; a line
// belongs to the slice in which it starts, so the slice that starts it
// reads on past the slice's end to finish it. The pieces are joined in file
// order afterwards, so the result is the same whatever the number of
// threads and slices. A small file is read on the calling thread alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/network.h"

namespace ringflow {

// How a matrix file is read. Every setting changes the speed only, never
// the result.
struct RowReading {
    int numthreads = 1;                          // threads that read slices, the caller's included
    std::int64_t slicebytes = 16 << 20;          // largest slice
    std::int64_t parallelfrom = 8 << 20;         // files smaller than this are read on one thread
    std::int64_t blockbytes = 1 << 18;           // bytes asked of the file at a time (a multiple of 8)
};

// What one pass over a matrix file found.
struct MatrixRows {
    std::int64_t numcolumns = 0;  // fields of the first line; 0 when there is none
    std::int64_t numlines = 0;    // lines of the file, up to and including the first bad one
    std::int64_t badline = -1;    // first line whose number of fields is not numcolumns, or -1
    // The rows' links when the file holds numcolumns lines of numcolumns
    // fields and no bad line, else empty: row a's columns are
    // columns[rowstart[a] .. rowstart[a + 1]), ascending.
    std::vector<std::int64_t> rowstart;
    std::vector<std::int32_t> columns;
    FileFingerprint fingerprint;
    // The entries neither "0" nor "1" of the lines read, up to a bad line.
    EntryNotes notes;
};

// Reads the rows of the file at `path`. Returns false when it cannot be
// opened. Throws std::bad_alloc when memory is short.
bool readrows(const std::string& path, const RowReading& how, MatrixRows& rows);

// readmatrix with every setting of the reading given.
std::int32_t readmatrix(const std::string& path, Graph& graph, FileFingerprint& fingerprint, const RowReading& how,
                        EntryNotes* notes = nullptr);

// The fingerprint of bytes held in memory, as readrows takes it of a file.
FileFingerprint fingerprintof(const char* bytes, std::int64_t size);

// The fingerprint in parts, for a reader that hashes a file as it goes: the
// sum of the mixed words of `size` bytes at file offset `offset` (a multiple
// of 8), and the fingerprint of a file whose parts add up to `sum`.
std::uint64_t wordsum(const char* bytes, std::int64_t size, std::int64_t offset);
FileFingerprint fingerprintfrom(std::uint64_t sum, std::int64_t size);

}  // namespace ringflow
