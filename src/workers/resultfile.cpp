// Result lines and the result file.
//
// A result file is created with its header line when the job list is
// validated, and the job's lines are added once the job is done. The run
// holds it open and locked from its creation to its end.
//
// All of a job's lines or none: the lines are not appended to the file in
// place, where a full disk, a size limit, a kill or a power cut could leave
// part of them. A temporary file beside it receives the file's present
// content (its header and the lines of earlier jobs that share it) and then
// the job's lines; once they are all on the disk, it is renamed over the
// result file in one step. Until then the result file is untouched, and on
// any failure the temporary file is removed again. A character device is
// written directly: it has no content to keep and cannot be replaced.
//
// Before it writes, the job makes sure that the name still leads to the file
// that validation created: a result file swapped for another file, a link
// to an input included, is reported and never written. Since the lines
// reach the name by a rename, no file that the name may lead to meanwhile
// is ever written into.
//
// Bilateral lines: "q,l,K,flow". Average lines: q, its cluster number and
// size, the distance sum, K, the flow sum, the positive-flow count and the 50
// counters of partners with flow 1 .. 50: 57 numbers. Lines follow the K
// list's order, then the source, then (bilateral) the partner, and end with
// the platform's line end. The file is written through a large buffer,
// numbers formatted with to_chars.
#include <charconv>
#include <cstdio>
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

bool writeheader(ResultFile& file, std::int32_t averagemode) {
    const std::string header = headerline(averagemode) + LINEEND;
    return emptyfile(file.held) && writeheld(file.held, header.data(), header.size());
}

ResultFileStart createresultfile(const std::string& name, std::int32_t averagemode, ResultFile& file) {
    file = ResultFile{};
    const HoldOutcome outcome = holdoutput(name, file.held);
    if (outcome == HoldOutcome::inuse) return ResultFileStart::inuse;
    if (outcome == HoldOutcome::unopenable) return ResultFileStart::unwritable;
    file.name = name;
    file.device = outcome == HoldOutcome::device;
    file.target = file.device ? name : resolvedname(name);
    if (!file.device) {
        // The job's lines will need a temporary file beside it: a folder in
        // which none can be made (one that is not writable) is found now,
        // not once the job has been computed.
        TemporaryFile probe;
        if (!probe.create(file.target, file.held)) return ResultFileStart::unwritable;
    }
    return writeheader(file, averagemode) ? ResultFileStart::created : ResultFileStart::unwritable;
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
    explicit LineWriter(HeldFile& file) : file_(file), buffer_(bufsize) {}
    void number(std::int64_t value) {
        if (used_ + 24 > buffer_.size()) flush();
        auto result = std::to_chars(buffer_.data() + used_, buffer_.data() + buffer_.size(), value);
        used_ = static_cast<std::size_t>(result.ptr - buffer_.data());
    }
    void put(char c) {
        if (used_ + 1 > buffer_.size()) flush();
        buffer_[used_++] = c;
    }
    void endline() {
        for (const char* c = LINEEND; *c != '\0'; ++c) put(*c);
    }
    bool flush() {
        if (used_ > 0 && ok_ && !writeheld(file_, buffer_.data(), used_)) ok_ = false;
        used_ = 0;
        return ok_;
    }

private:
    static constexpr std::size_t bufsize = std::size_t{1} << 20;
    HeldFile& file_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

}  // namespace

bool writestore(const ResultStore& store, const std::vector<std::int32_t>& kvalues,
                std::int32_t first, std::int32_t count, HeldFile& file) {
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
                out.endline();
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
                out.endline();
            }
        }
    }
    return out.flush();
}

namespace {

enum class Written { ok, changed, unwritable };

// The name, and the place where the replacement goes, must still lead to
// the held file.
bool stillthesame(const ResultFile& file) {
    const auto held = fileidentity(file.held);
    if (!held) return false;
    const auto named = fileidentity(file.name);
    const auto target = fileidentity(file.target);
    return named && *named == *held && target && *target == *held;
}

Written writelines(ResultFile& file, const ResultStore& store, const std::vector<std::int32_t>& kvalues,
                   std::int32_t first, std::int32_t count) {
    if (!file.held.isopen() || !stillthesame(file)) return Written::changed;
    if (file.device) return writestore(store, kvalues, first, count, file.held) ? Written::ok : Written::unwritable;
    TemporaryFile replacement;  // removed again on every way out but the rename
    if (!replacement.create(file.target, file.held)) return Written::unwritable;
    if (!copyheld(file.held, replacement.file()) || !writestore(store, kvalues, first, count, replacement.file()) ||
        !syncheld(replacement.file()))
        return Written::unwritable;
    return replacement.replace(file.target, file.held) ? Written::ok : Written::unwritable;
}

}  // namespace

bool writeresults(ResultFile& file, int jobnumber, const ResultStore& store,
                  const std::vector<std::int32_t>& kvalues, std::int32_t first, std::int32_t count) {
    Written written = Written::unwritable;
    try {
        written = writelines(file, store, kvalues, first, count);
    } catch (const std::bad_alloc&) {
        std::printf("Not enough memory for job %d.\n", jobnumber);
        return false;
    }
    if (written == Written::changed)
        std::printf("Output filename %s for job %d has changed since it was checked.\n", file.name.c_str(), jobnumber);
    else if (written == Written::unwritable)
        std::printf("Output filename %s for job %d cannot be written.\n", file.name.c_str(), jobnumber);
    return written == Written::ok;
}

}  // namespace ringflow
