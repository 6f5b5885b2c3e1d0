// One row of the result store in a checkpoint, and back: the one place that
// knows the checkpoint's layout of a row.
//
// A row is its agent q (32 bits) and then its numbers, every integer
// little-endian as the machines of a run keep it:
//   average mode    per K index: distance sum and flow sum (64 bits), the
//                   positive-flow count and the 50 counters (32 bits each),
//                   as averageline unpacks them from the store
//   bilateral mode  per K index the N - 1 flow bytes of the store, then
//                   the count of flows too large for a byte and each of them
//                   (K index, partner, flow: 32 bits each)
// so the file holds no more than the store's lines do. A row read back is checked
// against the store it goes into: its agent, its partners and its large
// flows must be those of a row of this network.
#include <cstring>
#include <string>
#include <vector>

#include "workers/checkpoint.h"

namespace ringflow {

namespace {

static_assert(sizeof(std::int32_t) == 4 && sizeof(std::int64_t) == 8);

constexpr std::size_t AVERAGEBYTES = 8 + 8 + 4 + 4 * NUMFLOWS;
constexpr std::size_t LARGEBYTES = 12;

std::size_t flowbytes(const ResultStore& store) {
    return store.numagents > 0 ? static_cast<std::size_t>(store.numagents - 1) : 0;
}

}  // namespace

std::size_t checkpointrowsize(const ResultStore& store, std::int32_t q) {
    const auto numks = static_cast<std::size_t>(store.numks);
    if (store.averagemode) return 4 + numks * AVERAGEBYTES;
    return 4 + numks * flowbytes(store) + 4 + store.largeflows[q].size() * LARGEBYTES;
}

void putcheckpointrow(const ResultStore& store, std::int32_t q, std::string& out) {
    putbytes(out, q);
    if (store.averagemode) {
        for (std::int32_t r = 0; r < store.numks; ++r) {
            const AverageLine line = averageline(store, r, q);
            putbytes(out, line.distsum);
            putbytes(out, line.flowsum);
            putbytes(out, line.posflow);
            for (const std::int32_t counter : line.numflows) putbytes(out, counter);
        }
        return;
    }
    for (std::int32_t r = 0; r < store.numks; ++r)
        out.append(reinterpret_cast<const char*>(store.flows.get() + store.bilateralrow(r, q)), flowbytes(store));
    const std::vector<LargeFlow>& large = store.largeflows[q];
    putbytes(out, static_cast<std::uint32_t>(large.size()));
    for (const LargeFlow& flow : large) {
        putbytes(out, flow.r);
        putbytes(out, flow.l);
        putbytes(out, flow.flow);
    }
}

bool takecheckpointrow(ResultStore& store, const std::string& bytes, std::size_t& pos, std::int32_t& q) {
    if (!takebytes(bytes, pos, q) || q < 0 || q >= store.numagents) return false;
    if (store.averagemode) {
        std::vector<AverageLine> lines(static_cast<std::size_t>(store.numks));
        for (AverageLine& line : lines) {
            if (!takebytes(bytes, pos, line.distsum) || !takebytes(bytes, pos, line.flowsum) || !takebytes(bytes, pos, line.posflow))
                return false;
            for (std::int32_t& counter : line.numflows)
                if (!takebytes(bytes, pos, counter)) return false;
        }
        storeaverages(store, q, lines.data());
        return true;
    }
    const std::size_t perk = flowbytes(store);
    if ((bytes.size() - pos) / static_cast<std::size_t>(store.numks > 0 ? store.numks : 1) < perk) return false;
    std::size_t largebytes = 0;
    for (std::int32_t r = 0; r < store.numks; ++r) {
        std::uint8_t* row = store.flows.get() + store.bilateralrow(r, q);
        std::memcpy(row, bytes.data() + pos, perk);
        pos += perk;
        for (std::size_t i = 0; i < perk; ++i) largebytes += row[i] == ResultStore::LARGE ? 1 : 0;
    }
    std::uint32_t count = 0;
    if (!takebytes(bytes, pos, count) || count != largebytes || (bytes.size() - pos) / LARGEBYTES < count) return false;
    std::vector<LargeFlow>& large = store.largeflows[q];
    large.assign(count, LargeFlow{});
    for (LargeFlow& flow : large) {
        takebytes(bytes, pos, flow.r);
        takebytes(bytes, pos, flow.l);
        takebytes(bytes, pos, flow.flow);
        if (flow.r < 0 || flow.r >= store.numks || flow.l < 0 || flow.l >= store.numagents || flow.l == q) return false;
    }
    return true;
}

}  // namespace ringflow
