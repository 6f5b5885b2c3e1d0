// The network of one job as the workers compute on it.
//
// The links are held once, read-only, for every worker: for each agent its
// neighbours in ascending order (its slots) and, for each slot, the slot at
// which the neighbour lists the agent back. Each worker owns a copy of the
// per-agent records and per-slot capacities and thresholds that its searches
// change, so workers never share mutable state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ringflow {

// A file's size and a 64-bit hash of its bytes, taken in the same pass that
// reads it, so that a file rewritten between two readings can be told from
// the one first read.
struct FileFingerprint {
    std::int64_t size = -1;  // -1: no fingerprint taken
    std::uint64_t hash = 0;
    bool operator==(const FileFingerprint&) const = default;
};

// The agents' names when the network came as an edge list: agent a's
// label is text[start[a] .. start[a + 1]). Empty for a matrix file, whose
// agents go by their indices.
struct AgentLabels {
    std::vector<char> text;
    std::vector<std::int64_t> start;  // numagents + 1 offsets, or none
    bool empty() const { return start.empty(); }
    std::string_view label(std::int32_t a) const {
        return {text.data() + start[a], static_cast<std::size_t>(start[a + 1] - start[a])};
    }
};

// The links read from a matrix file, in row order: agent a's neighbours are
// neighbours[firstslot[a] .. firstslot[a + 1]), ascending.
struct MatrixLinks {
    std::int32_t numagents = 0;
    std::vector<std::int64_t> firstslot;
    std::vector<std::int32_t> neighbours;
    FileFingerprint fingerprint;  // of the file the links were read from
    AgentLabels labels;           // of an edge list's agents; none for a matrix
};

// Shared, read-only adjacency of a job's network.
struct Network {
    std::int32_t numagents = 0;
    std::int64_t numlinks = 0;              // slots in all: a link between two agents counts twice
    std::vector<std::int64_t> firstslot;    // numagents + 1 offsets into the slot arrays
    std::vector<std::int32_t> neighbours;   // per slot: the agent at the other end
    std::vector<std::int32_t> backslots;    // per slot: the slot at which that agent lists this one
    std::int32_t degree(std::int32_t a) const {
        return static_cast<std::int32_t>(firstslot[a + 1] - firstslot[a]);
    }
};

// One agent in one worker's copy.
struct AgentRecord {
    std::int32_t degree = 0;
    std::int32_t distance = -1;     // hop distance from the current source; -1: not reached
    std::int32_t clusterid = -1;    // -1 until assigned
    std::int32_t clustersize = 0;
    std::int32_t active = 0;        // 1 when some slot of the agent is open at the current K
    std::int32_t parentslot = 0;    // own slot back toward the agent the flow search came from
    std::int32_t visited = 0;       // 1 while the current flow search has reached the agent
};

// One worker's copy: its agent records, and per slot (indexed like
// Network::neighbours) the residual capacity and the threshold, which only
// the reference search reads and which stay empty until it is prepared.
struct AgentCopy {
    std::vector<AgentRecord> agents;
    std::vector<std::int32_t> capacities;
    std::vector<std::int32_t> thresholds;
};

// One worker's scratch arrays for the searches.
struct WorkerScratch {
    std::vector<std::int32_t> flowvisited, flowfrontier, flownext;
    std::vector<std::int32_t> distfrontier, distnext;
    // Restore log of one flow call: it grows during a call as needed, so
    // memory stays proportional to the network.
    std::vector<std::int32_t> logagents, logslots;
};

// A job's network tables: the shared adjacency, and one copy of the mutable
// state and one scratch set for each worker.
struct NetworkTables {
    Network network;
    std::vector<AgentCopy> agenttable;
    std::vector<WorkerScratch> scratch;
};

// Reads a matrix file. Returns its agent count when it is a square matrix
// with symmetric links (and fills `links`, the file's fingerprint
// included), else prints one message and returns -1. A large file is read
// by `numthreads` threads (0: as many as the machine offers, up to a few),
// all joined before it returns. Throws std::bad_alloc when memory is short.
std::int32_t readmatrix(const std::string& path, MatrixLinks& links, int numthreads = 0);

// The check of a matrix file before any job runs: the agent count, or -1
// after one message. The same reading as readmatrix; when `fingerprint` is
// given it receives the file's fingerprint (size -1 when the check fails).
std::int32_t checkmatrix(const std::string& path, FileFingerprint* fingerprint = nullptr, int numthreads = 0);

// Whether a network file of this name is an edge list (`.edges`,
// `.edgelist`, `.el`, `.ncol`, or `.gz` after any name but `.csv`), and
// whether it is gzip-compressed. Every other file is a matrix.
bool isedgelistname(const std::string& path);
bool isgzipname(const std::string& path);

// Reads a job's network file, a matrix or an edge list by its name, as
// readmatrix and readedgelist do: the agent count, or -1 after one message.
std::int32_t readnetwork(const std::string& path, MatrixLinks& links, int numthreads = 0);

// The check of a network file before any job runs, as checkmatrix.
std::int32_t checknetwork(const std::string& path, FileFingerprint* fingerprint = nullptr, int numthreads = 0);

// Builds the tables of a network from its links for `numcopies` workers:
// shared adjacency with back slots, `numcopies` copies with every cluster
// unassigned and no agent marked (without the per-slot capacities and
// thresholds), and as many scratch sets.
void buildtables(const MatrixLinks& links, NetworkTables& tables, std::int32_t numcopies);

// Reads the K values from the first line of a K list file, in file order.
// Returns false when the file cannot be opened.
bool readklist(const std::string& path, std::vector<std::int32_t>& kvalues);

// What a user should be told about a K list file, one text (without line
// end) per line of warning: each field of the first line that is not a plain
// whole number, with the value it is read as, an empty field, a first line
// without any K value, and a later line that holds values, which are not
// read. Nothing when the file reads cleanly or cannot be opened. The values
// that readklist gives are the same either way.
std::vector<std::string> klistwarnings(const std::string& path);

}  // namespace ringflow
