// An edge list read as a job reads it, for the tests of the edge-list
// reader: the graph, the agents' labels, the file's fingerprint, and the
// number of agents (negative when the file is refused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "network/edgelist.h"

namespace edgelistread {

struct EdgeListRead {
    ringflow::Graph graph;
    ringflow::AgentLabels labels;
    ringflow::FileFingerprint fingerprint;
    std::int32_t numagents = -1;
};

// The plain edge list at `path`, parsed on `threads` threads in chunks of
// `chunkbytes` (0: the reader's own).
inline EdgeListRead readplain(const std::string& path, int threads, std::size_t chunkbytes = 0) {
    EdgeListRead read;
    ringflow::EdgeListReading how;
    how.numthreads = threads;
    if (chunkbytes > 0) how.chunkbytes = chunkbytes;
    read.numagents = ringflow::readedgelist(path, false, read.graph, read.labels, read.fingerprint, how);
    return read;
}

}  // namespace edgelistread
