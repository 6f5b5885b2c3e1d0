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

namespace ringflow {

constexpr int NUMFLOWS = 50;

// Header line (without line end) of a result file for the given mode.
std::string headerline(std::int32_t averagemode);

// Creates the result file `path` (or empties it) with the header line of the
// mode. Returns false when it cannot be written.
bool writeheader(const std::string& path, std::int32_t averagemode);

// The numbers of one average line, besides the agent, its cluster and K.
struct AverageLine {
    std::int64_t distsum = 0;   // hop distances of every other agent the source reaches
    std::int64_t flowsum = 0;   // flows to every other agent
    std::int32_t posflow = 0;   // partners reached with a positive flow
    std::int32_t numflows[NUMFLOWS] = {};  // element d - 1: partners with flow exactly d
};

struct ResultStore {
    std::int32_t numagents = 0;
    std::int32_t numks = 0;
    bool averagemode = false;
    // Bilateral mode: numks x N x (N - 1) flows; position of (r, q, l) is
    // r * N * (N - 1) + q * (N - 1) + (l < q ? l : l - 1).
    std::unique_ptr<std::int32_t[]> flows;
    // Average mode: numks x N lines; position of (r, q) is r * N + q.
    std::vector<AverageLine> averages;
    // Agents 0 .. N - 1 in the store: their cluster numbers and sizes.
    std::vector<std::int32_t> clusterid, clustersize;

    // Position of the first partner of source q at K index r.
    std::int64_t bilateralrow(std::int32_t r, std::int32_t q) const {
        const std::int64_t n = numagents;
        return r * n * (n - 1) + q * (n - 1);
    }
    std::int64_t averageposition(std::int32_t r, std::int32_t q) const {
        return static_cast<std::int64_t>(r) * numagents + q;
    }
};

// Allocates the store for a job; throws std::bad_alloc when memory is short.
void allocatestore(ResultStore& store, std::int32_t numagents, std::int32_t numks,
                   std::int32_t averagemode);

// Stores the results of source q: rowflows[r * N + l] is the flow from q to
// l at K index r (the entry for l = q is not read); distance[l] the hop
// distance of l from q.
void storerow(ResultStore& store, std::int32_t q, const std::int32_t* rowflows,
              const std::vector<std::int32_t>& distance);

// Appends the lines of sources first .. first + count - 1, every K value in
// the K list's order, to an open file. Returns false when writing failed.
bool writestore(const ResultStore& store, const std::vector<std::int32_t>& kvalues,
                std::int32_t first, std::int32_t count, std::FILE* file);

// Appends the lines of sources first .. first + count - 1 to the result file
// `path` of job `jobnumber` (counted from 1), which writeheader created.
// Returns false after the message "Output filename ... cannot be written."
// when the file cannot be opened, written or closed.
bool writeresults(const std::string& path, int jobnumber, const ResultStore& store,
                  const std::vector<std::int32_t>& kvalues, std::int32_t first, std::int32_t count);

}  // namespace ringflow
