// The average lines of the result store, packed: a source's lines take the
// room of their nonzero counters, not of all fifty.
//
// Per source q, store.averages[q] holds for each K index in turn:
//   distance sum and flow sum (two 32-bit halves each, low half first), the
//   positive-flow count, m (the counters up to the last nonzero one) and
//   the first m counters (flow 1 .. m).
// An empty list is a row not stored yet: its lines read as all zero. On a
// sparse network a line is some ten words instead of fifty-five, and the
// rows a job never computes take nothing past the empty list.
#include <algorithm>
#include <utility>

#include "workers/results.h"

namespace ringflow {

namespace {

void puttwohalves(std::vector<std::int32_t>& out, std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    out.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
    out.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32)));
}

std::int64_t taketwohalves(const std::int32_t* in) {
    const std::uint64_t low = static_cast<std::uint32_t>(in[0]);
    const std::uint64_t high = static_cast<std::uint32_t>(in[1]);
    return static_cast<std::int64_t>(low | (high << 32));
}

}  // namespace

void storeaverages(ResultStore& store, std::int32_t q, const AverageLine* lines) {
    std::vector<std::int32_t> packed;
    packed.reserve(static_cast<std::size_t>(store.numks) * 8);
    for (std::int32_t r = 0; r < store.numks; ++r) {
        const AverageLine& line = lines[r];
        std::int32_t used = NUMFLOWS;
        while (used > 0 && line.numflows[used - 1] == 0) --used;
        puttwohalves(packed, line.distsum);
        puttwohalves(packed, line.flowsum);
        packed.push_back(line.posflow);
        packed.push_back(used);
        packed.insert(packed.end(), line.numflows, line.numflows + used);
    }
    packed.shrink_to_fit();
    store.averages[static_cast<std::size_t>(q)] = std::move(packed);
}

AverageLine averageline(const ResultStore& store, std::int32_t r, std::int32_t q) {
    AverageLine line;
    const std::vector<std::int32_t>& packed = store.averages[static_cast<std::size_t>(q)];
    if (packed.empty()) return line;
    const std::int32_t* at = packed.data();
    for (std::int32_t i = 0; i < r; ++i) at += 6 + at[5];
    line.distsum = taketwohalves(at);
    line.flowsum = taketwohalves(at + 2);
    line.posflow = at[4];
    const std::int32_t used = at[5];
    std::copy(at + 6, at + 6 + used, line.numflows);
    return line;
}

}  // namespace ringflow
