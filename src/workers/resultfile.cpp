// Result lines and the result file.
//
// A result file is created with its header line when the job list is
// validated, and the job's lines are appended once the job is done.
//
// Bilateral lines: "q,l,K,flow". Average lines: q, its cluster number and
// size, the distance sum, K, the flow sum, the positive-flow count and the 50
// counters of partners with flow 1 .. 50: 57 numbers. Lines follow the K
// list's order, then the source, then (bilateral) the partner. The file is
// written through a large buffer, numbers formatted with to_chars.
#include <charconv>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "workers/results.h"

namespace ringflow {

std::string headerline(std::int32_t averagemode) {
    if (averagemode == 0) return "AGENT1,AGENT2,K,FLOW";
    std::string header = "AGENT,CLUSTERID,CLUSTERSIZE,AVGSD,K,AVGFLOW,NUMPOSFLOW";
    for (int d = 1; d <= NUMFLOWS; ++d) header += ",NUMFLOW" + std::to_string(d);
    return header;
}

bool writeheader(const std::string& path, std::int32_t averagemode) {
    // Text mode: each line ends with the platform's line end.
    std::FILE* file = openfile(path, "w");
    if (file == nullptr) return false;
    const std::string header = headerline(averagemode) + "\n";
    const bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    return (std::fclose(file) == 0) && ok;
}

void allocatestore(ResultStore& store, std::int32_t numagents, std::int32_t numks,
                   std::int32_t averagemode) {
    store = ResultStore{};
    store.numagents = numagents;
    store.numks = numks;
    store.averagemode = averagemode != 0;
    if (store.averagemode) {
        store.averages.resize(static_cast<std::size_t>(numks) * static_cast<std::size_t>(numagents));
    } else {
        const std::size_t n = static_cast<std::size_t>(numagents);
        const std::size_t entries = static_cast<std::size_t>(numks) * n * (n > 0 ? n - 1 : 0);
        // Entries are written only for the rows a job computes, so the
        // pages of the others need not be touched.
        store.flows = std::make_unique_for_overwrite<std::int32_t[]>(entries);
    }
}

void storerow(ResultStore& store, std::int32_t q, const std::int32_t* rowflows,
              const std::vector<std::int32_t>& distance) {
    const std::int32_t n = store.numagents;
    if (!store.averagemode) {
        for (std::int32_t r = 0; r < store.numks; ++r) {
            const std::int32_t* row = rowflows + static_cast<std::int64_t>(r) * n;
            std::int32_t* out = store.flows.get() + store.bilateralrow(r, q);
            if (q > 0) std::memcpy(out, row, sizeof(std::int32_t) * static_cast<std::size_t>(q));
            if (q + 1 < n)
                std::memcpy(out + q, row + q + 1, sizeof(std::int32_t) * static_cast<std::size_t>(n - q - 1));
        }
        return;
    }
    std::int64_t distsum = 0;
    for (std::int32_t l = 0; l < n; ++l)
        if (l != q && distance[l] >= 0) distsum += distance[l];
    for (std::int32_t r = 0; r < store.numks; ++r) {
        const std::int32_t* row = rowflows + static_cast<std::int64_t>(r) * n;
        AverageLine line;
        line.distsum = distsum;
        for (std::int32_t l = 0; l < n; ++l) {
            if (l == q) continue;
            const std::int32_t flow = row[l];
            if (flow > 0) {
                ++line.posflow;
                if (flow <= NUMFLOWS) ++line.numflows[flow - 1];
            }
            line.flowsum += flow;
        }
        store.averages[store.averageposition(r, q)] = line;
    }
}

namespace {

// Output buffer that is flushed to the file whenever it runs full.
class LineWriter {
public:
    explicit LineWriter(std::FILE* file) : file_(file), buffer_(bufsize) {}
    void number(std::int64_t value) {
        if (used_ + 24 > buffer_.size()) flush();
        auto result = std::to_chars(buffer_.data() + used_, buffer_.data() + buffer_.size(), value);
        used_ = static_cast<std::size_t>(result.ptr - buffer_.data());
    }
    void put(char c) {
        if (used_ + 1 > buffer_.size()) flush();
        buffer_[used_++] = c;
    }
    bool flush() {
        if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) ok_ = false;
        used_ = 0;
        return ok_;
    }

private:
    static constexpr std::size_t bufsize = std::size_t{1} << 20;
    std::FILE* file_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

}  // namespace

bool writestore(const ResultStore& store, const std::vector<std::int32_t>& kvalues,
                std::int32_t first, std::int32_t count, std::FILE* file) {
    LineWriter out(file);
    const std::int32_t n = store.numagents;
    for (std::int32_t r = 0; r < store.numks; ++r) {
        const std::int32_t k = kvalues[r];
        for (std::int32_t q = first; q < first + count; ++q) {
            if (store.averagemode) {
                const AverageLine& line = store.averages[store.averageposition(r, q)];
                out.number(q);
                out.put(',');
                out.number(store.clusterid[q]);
                out.put(',');
                out.number(store.clustersize[q]);
                out.put(',');
                out.number(line.distsum);
                out.put(',');
                out.number(k);
                out.put(',');
                out.number(line.flowsum);
                out.put(',');
                out.number(line.posflow);
                for (std::int32_t counter : line.numflows) {
                    out.put(',');
                    out.number(counter);
                }
                out.put('\n');
                continue;
            }
            const std::int32_t* flows = store.flows.get() + store.bilateralrow(r, q);
            for (std::int32_t l = 0; l < n; ++l) {
                if (l == q) continue;
                out.number(q);
                out.put(',');
                out.number(l);
                out.put(',');
                out.number(k);
                out.put(',');
                out.number(*flows++);
                out.put('\n');
            }
        }
    }
    return out.flush();
}

bool writeresults(const std::string& path, int jobnumber, const ResultStore& store,
                  const std::vector<std::int32_t>& kvalues, std::int32_t first, std::int32_t count) {
    bool ok = false;
    // The file must still be the one validation created: a removed file is
    // not made anew without its header line. Text mode: each line ends with
    // the platform's line end.
    if (std::FILE* file = openfile(path, "r+")) {
        ok = std::fseek(file, 0, SEEK_END) == 0;
        ok = ok && writestore(store, kvalues, first, count, file);
        ok = (std::fclose(file) == 0) && ok;
    }
    if (!ok) std::printf("Output filename %s for job %d cannot be written.\n", path.c_str(), jobnumber);
    return ok;
}

}  // namespace ringflow
