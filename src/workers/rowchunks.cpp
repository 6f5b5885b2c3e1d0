// Rows handed out in chunks, and the packed results of rows.
//
// The writing process's own workers claim rows in batches from the row
// claims; the chunks it hands to the other processes are claimed from the
// same claims, so every row is computed once, by whoever claims it first.
// Since the workers claim the lowest free row they meet, the claimed rows
// are always a prefix of the job's range, and a chunk is a run of
// consecutive rows.
//
// A packed value takes 1, 2 or 4 bytes: the least that holds the largest
// value of the row plus one. Flows are bounded by the agents' degrees and
// distances by the network's size, so most rows take one byte a value.
#include "workers/rowchunks.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ringflow {

std::int32_t chunksize(std::int32_t remaining, std::int32_t workers, std::int32_t allworkers) {
    const std::int64_t share =
        static_cast<std::int64_t>(remaining) * workers / (3 * static_cast<std::int64_t>(std::max(allworkers, 1)));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(share, 1, 16 * static_cast<std::int64_t>(workers)));
}

RowChunk claimchunk(JobShare& share, std::int32_t& cursor, std::int32_t end, std::int32_t count) {
    RowChunk chunk;
    std::lock_guard<std::mutex> lock(share.rowlock);
    while (cursor < end && share.rowclaimed[cursor] != 0) ++cursor;
    chunk.first = cursor;
    while (cursor < end && chunk.count < count && share.rowclaimed[cursor] == 0) {
        share.rowclaimed[cursor++] = 1;
        ++chunk.count;
    }
    return chunk;
}

namespace {

template <typename Unsigned>
void putvalues(unsigned char* out, std::span<const std::int32_t> values) {
    for (std::int32_t v : values) {
        const auto packed = static_cast<Unsigned>(v + 1);
        std::memcpy(out, &packed, sizeof packed);
        out += sizeof packed;
    }
}

template <typename Unsigned>
void getvalues(const unsigned char* in, std::vector<std::int32_t>& values) {
    for (std::int32_t& v : values) {
        Unsigned packed;
        std::memcpy(&packed, in, sizeof packed);
        v = static_cast<std::int32_t>(packed) - 1;
        in += sizeof packed;
    }
}

void putvalues(unsigned char* out, std::span<const std::int32_t> values, std::int32_t width) {
    if (width == 1) putvalues<std::uint8_t>(out, values);
    else if (width == 2) putvalues<std::uint16_t>(out, values);
    else putvalues<std::uint32_t>(out, values);
}

void getvalues(const unsigned char* in, std::vector<std::int32_t>& values, std::int32_t width) {
    if (width == 1) getvalues<std::uint8_t>(in, values);
    else if (width == 2) getvalues<std::uint16_t>(in, values);
    else getvalues<std::uint32_t>(in, values);
}

}  // namespace

void packrow(std::vector<unsigned char>& out, std::int32_t q, std::span<const std::int32_t> rowflows) {
    std::int64_t largest = 0;
    for (std::int32_t v : rowflows) largest = std::max<std::int64_t>(largest, v);
    const std::int32_t width = largest + 1 < 256 ? 1 : largest + 1 < 65536 ? 2 : 4;
    std::size_t pos = out.size();
    out.resize(pos + 2 * sizeof(std::int32_t) + rowflows.size() * static_cast<std::size_t>(width));
    std::memcpy(out.data() + pos, &q, sizeof q);
    std::memcpy(out.data() + pos + sizeof q, &width, sizeof width);
    putvalues(out.data() + pos + 2 * sizeof(std::int32_t), rowflows, width);
}

bool unpackrow(const std::vector<unsigned char>& in, std::size_t& pos, std::int32_t& q,
               std::vector<std::int32_t>& rowflows) {
    std::int32_t width = 0;
    if (in.size() - std::min(pos, in.size()) < 2 * sizeof(std::int32_t)) return false;
    std::memcpy(&q, in.data() + pos, sizeof q);
    std::memcpy(&width, in.data() + pos + sizeof q, sizeof width);
    if (width != 1 && width != 2 && width != 4) return false;
    const std::size_t bytes = rowflows.size() * static_cast<std::size_t>(width);
    if (in.size() - pos - 2 * sizeof(std::int32_t) < bytes) return false;
    pos += 2 * sizeof(std::int32_t);
    getvalues(in.data() + pos, rowflows, width);
    pos += bytes;
    return true;
}

void packaverages(std::vector<unsigned char>& out, std::int32_t q, const std::vector<AverageLine>& lines) {
    const std::size_t pos = out.size();
    const std::size_t bytes = lines.size() * sizeof(AverageLine);
    out.resize(pos + sizeof q + bytes);
    std::memcpy(out.data() + pos, &q, sizeof q);
    if (bytes > 0) std::memcpy(out.data() + pos + sizeof q, lines.data(), bytes);
}

bool unpackaverages(const std::vector<unsigned char>& in, std::size_t& pos, std::int32_t& q,
                    std::vector<AverageLine>& lines) {
    const std::size_t bytes = lines.size() * sizeof(AverageLine);
    if (in.size() - std::min(pos, in.size()) < sizeof q + bytes) return false;
    std::memcpy(&q, in.data() + pos, sizeof q);
    if (bytes > 0) std::memcpy(lines.data(), in.data() + pos + sizeof q, bytes);
    pos += sizeof q + bytes;
    return true;
}

void ChunkQueue::addchunk(const RowChunk& chunk) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (chunk.count == 0) exhausted = true;
        for (std::int32_t q = chunk.first; q < chunk.first + chunk.count; ++q) rows.push_back(q);
    }
    rowsready.notify_all();
}

namespace {

// The rows of the chunks in a queue, taken as they come, a batch at a time
// (a share of the rows queued, rowbatchsize); each row's results are packed
// onto the queue's results for job control to send.
struct QueuedRows {
    JobShare& share;
    ChunkQueue& queue;
    int w;
    std::int32_t numagents, numks;
    std::vector<unsigned char> packed;
    std::vector<std::int32_t> batch;
    std::size_t taken = 0;

    bool nextrow(std::int32_t& q) {
        if (taken == batch.size()) {
            batch.clear();
            taken = 0;
            {
                std::unique_lock<std::mutex> guard(queue.lock);
                queue.rowsready.wait(guard, [&] { return !queue.rows.empty() || queue.exhausted; });
                // The queue is topped up chunk by chunk (chunksize keeps the
                // job's end balanced), so a worker may take a whole share.
                const std::size_t size = static_cast<std::size_t>(
                    rowbatchsize(2 * static_cast<std::int64_t>(queue.rows.size()), queue.runningworkers));
                while (!queue.rows.empty() && batch.size() < size) {
                    batch.push_back(queue.rows.front());
                    queue.rows.pop_front();
                }
            }
            if (batch.empty()) return false;
            planrows(share, w, batch.data(), static_cast<std::int32_t>(batch.size()));
        }
        q = batch[taken++];
        return true;
    }
    void keeprow(std::int32_t q, const std::int32_t* rowflows, const std::int32_t* distance) {
        packed.clear();
        if (queue.averagemode)
            packaverages(packed, q, rowlines(share, q, w, rowflows, distance));
        else
            packrow(packed, q, {rowflows, static_cast<std::size_t>(numks) * static_cast<std::size_t>(numagents)});
        {
            std::lock_guard<std::mutex> guard(queue.lock);
            queue.results.insert(queue.results.end(), packed.begin(), packed.end());
        }
        queue.resultsready.notify_one();
    }
};

}  // namespace

void chunkworker(JobShare& share, ChunkQueue& queue, int w) {
    QueuedRows rows{share, queue, w, share.graph.numagents, static_cast<std::int32_t>(share.kvalues.size()), {}, {}, 0};
    computerows(share, w, rows);
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        --queue.runningworkers;
    }
    queue.resultsready.notify_one();
}

}  // namespace ringflow
