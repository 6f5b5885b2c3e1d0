// Rows handed out in chunks, for a job whose rows are shared by several
// processes: the process that writes the result file claims chunks of rows
// for the others from the job's row claims, and each other process computes
// the rows of the chunks it is given on worker threads of its own and sends
// back their results, packed.
//
// Nothing here sends or receives: job control carries the chunks and the
// packed results between the processes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "workers/workers.h"

namespace ringflow {

// Rows first .. first + count - 1; count 0: no rows are left.
struct RowChunk {
    std::int32_t first = 0;
    std::int32_t count = 0;
};

// The size of the next chunk for a process of `workers` threads, when
// `remaining` rows are left and the processes have `allworkers` threads in
// all: a share of the remaining rows in proportion to its threads, a third of
// it so that the last chunks are small and no process is left computing long
// after the others; at least one row, at most 16 per thread.
std::int32_t chunksize(std::int32_t remaining, std::int32_t workers, std::int32_t allworkers);

// Claims up to `count` consecutive free rows, from the first free row at or
// after `cursor` and before `end`, under `rowlock`, and moves `cursor`
// past them. A count of 0 in the result: every row up to `end` is claimed.
RowChunk claimchunk(JobShare& share, std::int32_t& cursor, std::int32_t end, std::int32_t count);

// Packed results of bilateral rows: for each row its number, the byte width
// of its values, and then the numks x N flows as storerow reads them, each
// plus one in that width. The processes of a run share their byte order.
void packrow(std::vector<unsigned char>& out, std::int32_t q, std::span<const std::int32_t> rowflows);

// Reads the next packed row at `pos` into q and rowflows (sized as packrow
// read it), moving `pos` past it. False when the bytes at `pos` do not hold
// a whole row of this size.
bool unpackrow(const std::vector<unsigned char>& in, std::size_t& pos, std::int32_t& q,
               std::vector<std::int32_t>& rowflows);

// Packed results of average rows: for each row its number and its average
// lines, one per K index, as their numbers (the processes of a run share
// the lines' layout), far fewer bytes than the row's flows and distances.
void packaverages(std::vector<unsigned char>& out, std::int32_t q, const std::vector<AverageLine>& lines);

// Reads the next packed average row at `pos` into q and lines (sized as
// packaverages read them), moving `pos` past it; false when the bytes at
// `pos` do not hold a whole one.
bool unpackaverages(const std::vector<unsigned char>& in, std::size_t& pos, std::int32_t& q,
                    std::vector<AverageLine>& lines);

// The local side of a process that computes chunks for another: the rows
// given to it and not yet taken, and the packed results not yet sent. Its
// own thread (the one that talks to the writing process) adds chunks and
// takes the results; the workers take rows and add results.
struct ChunkQueue {
    std::mutex lock;
    std::condition_variable rowsready;  // a row was added, or no more will come
    std::condition_variable resultsready;  // results were added, or a worker ended
    std::deque<std::int32_t> rows;
    bool exhausted = false;             // no further rows will be added
    std::vector<unsigned char> results;
    int runningworkers = 0;
    bool averagemode = false;           // rows go as their average lines

    // Adds the rows of a chunk; a chunk of no rows says that no more will come.
    void addchunk(const RowChunk& chunk);
};

// Body of worker w of a process that computes chunks: takes rows until the
// queue is exhausted and empty, computes each on its own engine state and
// packs its results (its flows, or in average mode its average lines), by
// the one row loop of every worker (computerows). Counts itself out of
// runningworkers as it ends.
void chunkworker(JobShare& share, ChunkQueue& queue, int w);

}  // namespace ringflow
