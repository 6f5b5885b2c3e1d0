// A job's network file: a matrix or an edge list, told by its name.
//
// The name alone decides, so that a job list that names matrix files reads
// them as it always has, whatever they hold.
#include <cstdio>

#include "network/edgelist.h"
#include "network/matrixrows.h"

namespace ringflow {

namespace {

bool endswith(const std::string& name, const char* suffix) {
    const std::string_view s(suffix);
    return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
}

}  // namespace

bool isgzipname(const std::string& path) { return endswith(path, ".gz"); }

bool isedgelistname(const std::string& path) {
    if (isgzipname(path)) return !endswith(path.substr(0, path.size() - 3), ".csv");
    for (const char* suffix : {".edges", ".edgelist", ".el", ".ncol"})
        if (endswith(path, suffix)) return true;
    return false;
}

std::int32_t readnetwork(const std::string& path, MatrixLinks& links, int numthreads) {
    if (!isedgelistname(path)) return readmatrix(path, links, numthreads);
    EdgeListReading how;
    how.numthreads = numthreads > 0 ? numthreads : defaultreadthreads();
    return readedgelist(path, isgzipname(path), links, how);
}

std::int32_t checknetwork(const std::string& path, FileFingerprint* fingerprint, int numthreads) {
    MatrixLinks links;
    const std::int32_t n = readnetwork(path, links, numthreads);
    if (fingerprint != nullptr) *fingerprint = links.fingerprint;
    return n;
}

}  // namespace ringflow
