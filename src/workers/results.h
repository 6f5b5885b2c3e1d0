// Result store and result file of a job; resultfile.cpp holds the file's
// format, its header line and its result lines alike.
//
// Every result has a fixed place in the store, given by its K index, source
// agent and partner, so the file does not depend on which worker computed
// which row. The store holds numbers; the lines are formatted when the file
// is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "measures/measures.h"
#include "network/network.h"
#include "platform/platform.h"
#include "workers/resultcompression.h"

namespace ringflow {

constexpr int NUMFLOWS = 50;

// Header line (without line end) of a result file for the given mode.
std::string headerline(std::int32_t averagemode);

// A job's result file, from its creation at validation to the end of the
// run: held open and locked against other runs (a character device such as
// /dev/null is held open, not locked). Jobs that name one file share one.
struct ResultFile {
    std::string name;      // as the job list gives it
    std::string target;    // the name with symbolic links resolved: where each replacement goes
    HeldFile held;         // the file that validation created, or the replacement of its last job
    bool device = false;   // written directly, never replaced
    Compression compression = Compression::none;  // by the name's ending
    std::string failure;   // why it could not be created or replaced, in the system's words
};

enum class ResultFileStart { created, inuse, unwritable };

// Creates the result file `name`, or replaces an existing one, with the
// header line of the mode: it goes in by the same replacement (a temporary
// file renamed over it) as the job's lines later, so that a file that can
// be written but not replaced is found here. Nothing is changed when
// another run holds it (inuse) or it cannot be written: a directory, a
// FIFO, a socket, a block device, a missing folder, no permission, a
// folder in which no temporary file can be made beside it, or a file that
// cannot be renamed over (another owner's in a folder with the sticky bit,
// a file mounted over its name). Temporary files that an earlier run left
// beside it are removed first.
ResultFileStart createresultfile(const std::string& name, std::int32_t averagemode, ResultFile& file);

// Holds an existing result file as it is, without replacing it: the file
// of a job that the run before finished, which a resumed run keeps. inuse
// or unwritable as createresultfile says; a device is never kept.
ResultFileStart keepresultfile(const std::string& name, ResultFile& file);

// Empties a result file of this run to its header line again (a later job
// that names the same file). False when it cannot be written.
bool writeheader(ResultFile& file, std::int32_t averagemode);

// The numbers of one average line, besides the agent, its cluster and K.
struct AverageLine {
    std::int64_t distsum = 0;   // hop distances of every other agent the source reaches
    std::int64_t flowsum = 0;   // flows to every other agent
    std::int32_t posflow = 0;   // partners reached with a positive flow
    std::int32_t numflows[NUMFLOWS] = {};  // element d - 1: partners with flow exactly d
};

// A bilateral flow that does not fit in its byte: K index, partner, flow.
struct LargeFlow {
    std::int32_t r = 0;
    std::int32_t l = 0;
    std::int32_t flow = 0;
};

struct ResultStore {
    std::int32_t numagents = 0;
    std::int32_t numks = 0;
    bool averagemode = false;
    // Bilateral mode: numks x N x (N - 1) flows, a byte each; position of
    // (r, q, l) is r * N * (N - 1) + q * (N - 1) + (l < q ? l : l - 1). Most
    // flows are small: a flow of 0 to 254 is its own byte, any other is
    // stored as 255 and its value kept in largeflows[q], in order of K
    // index and partner. Each source's list is written by the one worker
    // that computes its row.
    static constexpr std::uint8_t LARGE = 255;
    std::unique_ptr<std::uint8_t[]> flows;
    std::vector<std::vector<LargeFlow>> largeflows;
    // Average mode: per source its lines, one per K index, packed (packaverage):
    // empty until the row is stored, so a job's store grows with the rows it
    // computes, and most counters, being 0, take no room.
    std::vector<std::vector<std::int32_t>> averages;
    // Agents 0 .. N - 1 in the store: their cluster numbers and sizes, the
    // job's own, not a copy (average lines only; set before they are
    // written, and kept while the store is).
    const Clusters* clusters = nullptr;
    // The agents' names in the agent columns, as CSV fields, when the
    // network came as an edge list; the lines give indices without them.
    AgentLabels labels;
    std::size_t longestlabel = 0;

    // Position of the first partner of source q at K index r.
    std::int64_t bilateralrow(std::int32_t r, std::int32_t q) const {
        const std::int64_t n = numagents;
        return r * n * (n - 1) + q * (n - 1);
    }
};

// Allocates the store for a job; throws std::bad_alloc when memory is short.
void allocatestore(ResultStore& store, std::int32_t numagents, std::int32_t numks,
                   std::int32_t averagemode);

// Gives the store the names of the agents of an edge list, each quoted as
// a CSV field where it needs to be.
void storelabels(ResultStore& store, const AgentLabels& labels);

// Stores the results of source q: rowflows[r * N + l] is the flow from q to
// l at K index r (the entry for l = q is not read); distance[l] the hop
// distance of l from q, read where the engine left it (bilateral rows read
// none).
void storerow(ResultStore& store, std::int32_t q, const std::int32_t* rowflows, const std::int32_t* distance);

// The average lines of source q, one per K index, from its row as storerow
// reads it, in a network of `numagents` agents.
std::vector<AverageLine> averagelines(std::int32_t numagents, std::int32_t numks, std::int32_t q,
                                      const std::int32_t* rowflows, const std::int32_t* distance);

// Stores the average lines of source q (numks of them, as averagelines
// gives them) in an average-mode store.
void storeaverages(ResultStore& store, std::int32_t q, const AverageLine* lines);

// The average line of source q at K index r, as storeaverages stored it
// (all zero for a row not stored).
AverageLine averageline(const ResultStore& store, std::int32_t r, std::int32_t q);

// Writes the lines of sources first .. first + count - 1, every K value in
// the K list's order, to a held file. Blocks of consecutive lines are
// formatted by `numthreads` threads at once (0: as many as the machine
// offers, up to a few; all joined before it returns) and written in order
// by the calling thread; with a compression, each block is one gzip member
// or zstd frame. Returns false when writing failed. Throws std::bad_alloc
// when memory is short.
bool writestore(const ResultStore& store, const std::vector<std::int32_t>& kvalues,
                std::int32_t first, std::int32_t count, HeldFile& file, int numthreads = 0,
                Compression compression = Compression::none);

// Adds the lines of sources first .. first + count - 1 to the result file of
// job `jobnumber` (counted from 1), all of them or none: the file is either
// as it was before or holds every line, even if the process is killed at
// any moment. Returns false after its message when it did not write them:
//   "Output filename %s for job %d has changed since it was checked.\n"
//     when the name no longer leads to the file that validation created;
//   "Output filename %s for job %d cannot be written.\n"
//     when the system refused the writing;
//   "Not enough memory for job %d.\n".
// The file is left as it was in every one of these cases, and no
// temporary file is left behind. The lines are formatted by `numthreads`
// threads (0: as writestore chooses).
bool writeresults(ResultFile& file, int jobnumber, const ResultStore& store,
                  const std::vector<std::int32_t>& kvalues, std::int32_t first, std::int32_t count,
                  int numthreads = 0);

}  // namespace ringflow
