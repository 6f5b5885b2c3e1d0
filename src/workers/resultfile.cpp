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
// the platform's line end.
//
// Bilateral flows are held a byte each (see ResultStore). The lines are
// formatted in blocks of consecutive rows by several threads at once and
// written in order, so that the writing goes as fast as the file takes it;
// a bilateral line is put together from pieces copied in fixed sizes.
//
// A compressed result file (see resultcompression.h) holds the same bytes,
// block by block: its header line is one gzip member or zstd frame, and
// each block of lines is compressed into one more by the thread that
// formatted it, so that the compression runs on every thread at once and
// the file is still written in order.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "network/textfields.h"
#include "platform/platform.h"
#include "platform/waitablevalue.h"
#include "workers/results.h"

namespace ringflow {

std::string headerline(std::int32_t averagemode) {
    if (averagemode == 0) return "AGENT1,AGENT2,K,FLOW";
    std::string header = "AGENT,CLUSTERID,CLUSTERSIZE,AVGSD,K,AVGFLOW,NUMPOSFLOW";
    for (int d = 1; d <= NUMFLOWS; ++d) header += ",NUMFLOW" + std::to_string(d);
    return header;
}

namespace {

// The header line as the file holds it: the line itself, or for a
// compressed file one member (frame) that holds it.
std::string headerbytes(const ResultFile& file, std::int32_t averagemode) {
    std::string header = headerline(averagemode) + LINEEND;
    if (file.compression != Compression::none) {
        BlockCompressor compressor(file.compression);
        std::string packed(compressor.bound(header.size()), '\0');
        packed.resize(compressor.compress(header.data(), header.size(), packed.data()));
        header.swap(packed);
    }
    return header;
}

}  // namespace

bool writeheader(ResultFile& file, std::int32_t averagemode) {
    const std::string header = headerbytes(file, averagemode);
    return emptyfile(file.held) && writeheld(file.held, header.data(), header.size());
}

namespace {

// The header line put in by replacement, as the job's lines will be: a
// folder in which no temporary file can be made, and a file that cannot be
// renamed over, are found now, not once the job has been computed, and the
// old file is left as it was.
bool replacewithheader(ResultFile& file, std::int32_t averagemode) {
    const std::string header = headerbytes(file, averagemode);
    const Replacement replaced = replacecontent(file.target, file.held, header.data(), header.size());
    switch (replaced.failedstep) {
    case ReplacementStep::done: return true;
    case ReplacementStep::create:
        file.failure = "no new file can be made in its folder (" + replaced.reason + ")";
        break;
    case ReplacementStep::write: file.failure = "the new file beside it cannot be written (the disk may be full)"; break;
    case ReplacementStep::rename:
        file.failure = "it can be written but not replaced by a new file (" + replaced.reason + ")";
        break;
    }
    return false;
}

}  // namespace

ResultFileStart createresultfile(const std::string& name, std::int32_t averagemode, ResultFile& file) {
    file = ResultFile{};
    const HoldOutcome outcome = holdoutput(name, file.held);
    if (outcome == HoldOutcome::inuse) return ResultFileStart::inuse;
    if (outcome == HoldOutcome::unopenable) return ResultFileStart::unwritable;
    file.name = name;
    file.compression = compressionfor(name);
    file.device = outcome == HoldOutcome::device;
    file.target = file.device ? name : resolvedname(name);
    if (file.device) return writeheader(file, averagemode) ? ResultFileStart::created : ResultFileStart::unwritable;
    removeleftovers(file.target);
    return replacewithheader(file, averagemode) ? ResultFileStart::created : ResultFileStart::unwritable;
}

ResultFileStart keepresultfile(const std::string& name, ResultFile& file) {
    file = ResultFile{};
    const HoldOutcome outcome = holdoutput(name, file.held);
    if (outcome == HoldOutcome::inuse) return ResultFileStart::inuse;
    if (outcome != HoldOutcome::held) {
        file.held.close();
        return ResultFileStart::unwritable;
    }
    file.name = name;
    file.compression = compressionfor(name);
    file.target = resolvedname(name);
    removeleftovers(file.target);
    return ResultFileStart::created;
}

void allocatestore(ResultStore& store, std::int32_t numagents, std::int32_t numks,
                   std::int32_t averagemode) {
    store = ResultStore{};
    store.numagents = numagents;
    store.numks = numks;
    store.averagemode = averagemode != 0;
    if (store.averagemode) {
        store.averages.resize(static_cast<std::size_t>(numagents));
    } else {
        const std::size_t n = static_cast<std::size_t>(numagents);
        const std::size_t entries = static_cast<std::size_t>(numks) * n * (n > 0 ? n - 1 : 0);
        // Entries are written only for the rows a job computes, so the
        // pages of the others need not be touched.
        store.flows = std::make_unique_for_overwrite<std::uint8_t[]>(entries);
        store.largeflows.assign(n, std::vector<LargeFlow>{});
    }
}

void storelabels(ResultStore& store, const AgentLabels& labels) {
    store.labels = AgentLabels{};
    store.longestlabel = 0;
    if (labels.empty()) return;
    const auto n = static_cast<std::int32_t>(labels.start.size() - 1);
    store.labels.start.reserve(labels.start.size());
    store.labels.start.push_back(0);
    for (std::int32_t a = 0; a < n; ++a) {
        const std::string field = csvfield(labels.label(a));
        store.labels.text.insert(store.labels.text.end(), field.begin(), field.end());
        store.labels.start.push_back(static_cast<std::int64_t>(store.labels.text.size()));
        store.longestlabel = std::max(store.longestlabel, field.size());
    }
}

void storerow(ResultStore& store, std::int32_t q, const std::int32_t* rowflows, const std::int32_t* distance) {
    const std::int32_t n = store.numagents;
    if (!store.averagemode) {
        std::vector<LargeFlow>& large = store.largeflows[q];
        large.clear();
        for (std::int32_t r = 0; r < store.numks; ++r) {
            const std::int32_t* row = rowflows + static_cast<std::int64_t>(r) * n;
            std::uint8_t* out = store.flows.get() + store.bilateralrow(r, q);
            for (std::int32_t l = 0; l < n; ++l) {
                if (l == q) continue;
                const std::int32_t flow = row[l];
                const bool small = flow >= 0 && flow < ResultStore::LARGE;
                *out++ = small ? static_cast<std::uint8_t>(flow) : ResultStore::LARGE;
                if (!small) large.push_back({r, l, flow});
            }
        }
        return;
    }
    storeaverages(store, q, averagelines(n, store.numks, q, rowflows, distance).data());
}

std::vector<AverageLine> averagelines(std::int32_t numagents, std::int32_t numks, std::int32_t q,
                                      const std::int32_t* rowflows, const std::int32_t* distance) {
    const std::int32_t n = numagents;
    std::int64_t distsum = 0;
    for (std::int32_t l = 0; l < n; ++l)
        if (l != q && distance[l] >= 0) distsum += distance[l];
    std::vector<AverageLine> lines(static_cast<std::size_t>(numks));
    for (std::int32_t r = 0; r < numks; ++r) {
        const std::int32_t* row = rowflows + static_cast<std::int64_t>(r) * n;
        AverageLine& line = lines[r];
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
    }
    return lines;
}

namespace {

// ---- formatting ----

// The line end, and the longest lines: four 32-bit numbers of at most 11
// characters, or 57 numbers of at most 20, with their commas and the line
// end.
constexpr std::size_t LINEENDSIZE = std::char_traits<char>::length(LINEEND);
static_assert(LINEENDSIZE <= 2, "a line end of one or two characters");
constexpr std::size_t MAXBILATERAL = 4 * 12 + LINEENDSIZE, MAXAVERAGE = 57 * 21 + LINEENDSIZE;

char* putlineend(char* out) {
    std::memcpy(out, LINEEND, 2);  // the string's NUL stands in for a second character
    return out + LINEENDSIZE;
}

// A buffer of text that keeps its memory from one block to the next.
struct Text {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0, size = 0;
    char* reserve(std::size_t need) {
        if (capacity < need) {
            bytes = std::make_unique_for_overwrite<char[]>(need);
            capacity = need;
        }
        return bytes.get();
    }
};

// One block in flight: its text as written to the file and, for a
// compressed file, its lines before compression and a compressor that only
// the thread filling the block uses meanwhile, kept for the next block the
// buffer takes.
struct Block {
    Text text;
    Text lines;
    std::unique_ptr<BlockCompressor> compressor;
};

// A number's decimal digits, for pieces of text copied into every line.
struct Digits {
    char text[24] = {};
    std::size_t size = 0;
    explicit Digits(std::int64_t value) {
        size = static_cast<std::size_t>(std::to_chars(text, text + sizeof text, value).ptr - text);
    }
};

char* putnumber(char* out, std::int64_t value) { return std::to_chars(out, out + 24, value).ptr; }

// The flows 0 .. 254 as the end of a line: their digits and the line end,
// five bytes at most, and how many bytes that is.
struct SmallFlows {
    std::array<std::array<char, 8>, ResultStore::LARGE> text{};
    std::array<std::uint8_t, ResultStore::LARGE> size{};
};

constexpr SmallFlows smallflowtexts() {
    SmallFlows flows;
    for (std::size_t f = 0; f < ResultStore::LARGE; ++f) {
        const std::size_t digits = f >= 100 ? 3 : f >= 10 ? 2 : 1;
        std::size_t v = f;
        for (std::size_t i = digits; i-- > 0; v /= 10) flows.text[f][i] = static_cast<char>('0' + v % 10);
        for (std::size_t i = 0; i < LINEENDSIZE; ++i) flows.text[f][digits + i] = LINEEND[i];
        flows.size[f] = static_cast<std::uint8_t>(digits + LINEENDSIZE);
    }
    return flows;
}

constexpr SmallFlows SMALLFLOWS = smallflowtexts();

// Bilateral lines of source q at K index r: "q,l,K,flow" for every l != q.
// Each line is four copies of fixed size: "q,", the partner's digits, ",K,",
// and the flow with the line end. The partner's digits are counted up from
// line to line inside one 64-bit word, each byte a digit: counting in a
// buffer in memory would make every next copy wait for the byte just
// changed. Networks of 10^8 agents and more, whose partners have more
// digits than a word holds, take the digits from to_chars.
char* putlabel(const ResultStore& store, std::int32_t a, char* out) {
    const std::string_view label = store.labels.label(a);
    std::memcpy(out, label.data(), label.size());
    return out + label.size();
}

// The same lines with the agents' labels in place of q and l.
char* formatlabelled(const ResultStore& store, std::int32_t r, std::int32_t q, std::int32_t k, char* out) {
    const std::int32_t n = store.numagents;
    const std::uint8_t* flow = store.flows.get() + store.bilateralrow(r, q);
    const std::vector<LargeFlow>& large = store.largeflows[q];
    auto nextlarge = std::lower_bound(large.begin(), large.end(), r,
                                      [](const LargeFlow& f, std::int32_t index) { return f.r < index; });
    for (std::int32_t l = 0; l < n; ++l) {
        if (l == q) continue;
        out = putlabel(store, q, out);
        *out++ = ',';
        out = putlabel(store, l, out);
        *out++ = ',';
        out = putnumber(out, k);
        *out++ = ',';
        const std::uint8_t f = *flow++;
        if (f != ResultStore::LARGE) {
            out = putlineend(putnumber(out, f));
        } else {
            out = putlineend(putnumber(out, nextlarge->flow));
            ++nextlarge;
        }
    }
    return out;
}

char* formatbilateral(const ResultStore& store, std::int32_t r, std::int32_t q, std::int32_t k, char* out) {
    const std::int32_t n = store.numagents;
    if (!store.labels.empty()) return formatlabelled(store, r, q, k, out);
    const Digits source(q), kvalue(k);
    char prefix[16] = {}, suffix[16] = {};
    std::memcpy(prefix, source.text, source.size);
    prefix[source.size] = ',';
    suffix[0] = ',';
    std::memcpy(suffix + 1, kvalue.text, kvalue.size);
    suffix[kvalue.size + 1] = ',';
    const std::size_t prefixsize = source.size + 1, suffixsize = kvalue.size + 2;
    const bool partnerdigitsinword = n <= 100000000;
    std::uint64_t partner = '0';  // the digits of l, the first in the lowest byte
    std::size_t partnersize = 1;
    const std::uint8_t* flow = store.flows.get() + store.bilateralrow(r, q);
    const std::vector<LargeFlow>& large = store.largeflows[q];
    auto nextlarge = std::lower_bound(large.begin(), large.end(), r,
                                      [](const LargeFlow& f, std::int32_t index) { return f.r < index; });
    for (std::int32_t l = 0; l < n; ++l) {
        if (l > 0 && partnerdigitsinword) {
            std::size_t shift = 8 * (partnersize - 1);
            partner += std::uint64_t{1} << shift;
            while (((partner >> shift) & 0xFF) == '9' + 1) {
                partner -= std::uint64_t{10} << shift;
                if (shift == 0) {
                    partner = (partner << 8) | '1';
                    ++partnersize;
                    break;
                }
                shift -= 8;
                partner += std::uint64_t{1} << shift;
            }
        }
        if (l == q) continue;
        std::memcpy(out, prefix, 16);
        out += prefixsize;
        if (partnerdigitsinword) {
            std::memcpy(out, &partner, 8);
            out += partnersize;
        } else {
            out = putnumber(out, l);
        }
        std::memcpy(out, suffix, 16);
        out += suffixsize;
        const std::uint8_t f = *flow++;
        if (f != ResultStore::LARGE) {
            std::memcpy(out, SMALLFLOWS.text[f].data(), 8);
            out += SMALLFLOWS.size[f];
        } else {
            out = putlineend(putnumber(out, nextlarge->flow));
            ++nextlarge;
        }
    }
    return out;
}

char* formataverage(const ResultStore& store, std::int32_t r, std::int32_t q, std::int32_t k, char* out) {
    const AverageLine line = averageline(store, r, q);
    if (!store.labels.empty()) {
        out = putlabel(store, q, out);
        *out++ = ',';
    } else {
        out = putnumber(out, q);
        *out++ = ',';
    }
    for (const std::int64_t value : {std::int64_t{store.clusters->clusterof[q]}, std::int64_t{store.clusters->clustersize[q]},
                                     line.distsum, std::int64_t{k}, line.flowsum, std::int64_t{line.posflow}}) {
        out = putnumber(out, value);
        *out++ = ',';
    }
    for (const std::int32_t counter : line.numflows) {
        out = putnumber(out, counter);
        *out++ = ',';
    }
    return putlineend(out - 1);
}

// The text of rows begin .. end - 1, a row being the lines of one K index
// and one source: row t holds K index t / count and source first + t % count.
void formatrows(const ResultStore& store, const std::vector<std::int32_t>& kvalues, std::int32_t first,
                std::int32_t count, std::int64_t begin, std::int64_t end, Text& text) {
    const std::size_t labelroom = 2 * store.longestlabel;  // labels longer than the indices they stand for
    const std::size_t rowtext = store.averagemode ? MAXAVERAGE + labelroom
                                                  : static_cast<std::size_t>(store.numagents - 1) * (MAXBILATERAL + labelroom);
    // Room for a copy of 16 bytes past the end of the last line.
    char* const start = text.reserve(static_cast<std::size_t>(end - begin) * rowtext + 16);
    char* out = start;
    for (std::int64_t t = begin; t < end; ++t) {
        const auto r = static_cast<std::int32_t>(t / count);
        const auto q = static_cast<std::int32_t>(first + t % count);
        out = store.averagemode ? formataverage(store, r, q, kvalues[r], out)
                                : formatbilateral(store, r, q, kvalues[r], out);
    }
    text.size = static_cast<std::size_t>(out - start);
}

// ---- writing in order ----

// Writes blocks 0 .. numblocks - 1 to the file in order: `numthreads`
// threads format them at once, each block into one of twice as many
// buffers, and the calling thread writes the buffers in block order, each as
// soon as its block is formatted, so that it rarely waits. Block b goes to
// buffer b % numslots once the block before it in that buffer is written:
// freefor[slot] names the block that the buffer may take next, filled[slot]
// the block it holds, plus 1. Each is a word of its own, so a hand-over
// wakes only the threads it may concern. Without a thread to spare, the
// calling thread formats too.
template <class FormatBlock>
bool writeinorder(std::int64_t numblocks, int numthreads, HeldFile& file, const FormatBlock& formatblock) {
    const auto writetext = [&file](const Block& block) {
        return writeheld(file, block.text.bytes.get(), block.text.size);
    };
    const auto helpers = static_cast<int>(std::min<std::int64_t>(numthreads, numblocks));
    const auto numslots = static_cast<std::int64_t>(2 * std::max(helpers, 1));
    std::vector<Block> slots(static_cast<std::size_t>(numslots));
    std::vector<WaitableValue> freefor(static_cast<std::size_t>(numslots));
    std::vector<WaitableValue> filled(static_cast<std::size_t>(numslots));
    for (std::int64_t s = 0; s < numslots; ++s) freefor[static_cast<std::size_t>(s)].store(s);
    std::atomic<std::int64_t> nextblock{0};
    std::atomic<bool> stop{false};
    std::mutex failurelock;
    std::exception_ptr failure;
    // Ends the writing: every waiting thread wakes and returns.
    const auto halt = [&] {
        stop = true;
        for (std::size_t s = 0; s < slots.size(); ++s) {
            freefor[s].wake();
            filled[s].wake();
        }
    };
    const auto format = [&] {
        for (std::int64_t b = nextblock++; b < numblocks; b = nextblock++) {
            const auto slot = static_cast<std::size_t>(b % numslots);
            freefor[slot].waituntil([&] { return stop || freefor[slot].load() == b; });
            if (stop) return;
            try {
                formatblock(b, slots[slot]);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(failurelock);
                if (!failure) failure = std::current_exception();
                halt();
                return;
            }
            filled[slot].store(b + 1);
        }
    };
    bool ok = true;
    {
        std::vector<std::jthread> threads;
        if (helpers > 1) {
            for (int t = 0; t < helpers; ++t) {
                try {
                    threads.emplace_back(format);
                } catch (const std::system_error&) {
                    break;  // those started format every block
                }
            }
        }
        if (threads.empty()) {
            for (std::int64_t b = 0; b < numblocks && ok; ++b) {
                formatblock(b, slots[0]);
                ok = writetext(slots[0]);
            }
            return ok;
        }
        for (std::int64_t b = 0; b < numblocks && ok && !stop; ++b) {
            const auto slot = static_cast<std::size_t>(b % numslots);
            filled[slot].waituntil([&] { return stop || filled[slot].load() == b + 1; });
            if (stop) break;
            ok = writetext(slots[slot]);
            freefor[slot].store(b + numslots);
        }
        if (!ok) halt();
    }
    if (failure) std::rethrow_exception(failure);
    return ok && !stop;
}

}  // namespace

bool writestore(const ResultStore& store, const std::vector<std::int32_t>& kvalues,
                std::int32_t first, std::int32_t count, HeldFile& file, int numthreads,
                Compression compression) {
    const std::int64_t numrows = static_cast<std::int64_t>(store.numks) * count;
    if (numrows <= 0) return true;
    if (numthreads <= 0) numthreads = filethreads();
    // Blocks of up to 1 MiB of text, fewer bytes when the store is small, so
    // that the buffers of the blocks in flight stay a small part of it.
    const std::int64_t linesperrow = store.averagemode ? 1 : std::max<std::int64_t>(store.numagents - 1, 1);
    const std::int64_t rowtext = linesperrow * (store.averagemode ? 200 : 16);
    const std::int64_t storebytes =
        static_cast<std::int64_t>(store.numks) * store.numagents * (store.averagemode ? sizeof(AverageLine) : linesperrow);
    const std::int64_t blocktext = std::clamp<std::int64_t>(storebytes / (16 * numthreads), 64 << 10, 1 << 20);
    const std::int64_t rowsperblock = std::max<std::int64_t>(blocktext / rowtext, 1);
    const std::int64_t numblocks = (numrows + rowsperblock - 1) / rowsperblock;
    // A few megabytes are formatted sooner than threads are started;
    // compressing them takes some ten times as long.
    const std::int64_t alone = std::int64_t{4} << (compression == Compression::none ? 20 : 16);
    if (numrows * rowtext < alone) numthreads = 1;
    return writeinorder(numblocks, numthreads, file, [&](std::int64_t b, Block& block) {
        const std::int64_t begin = b * rowsperblock;
        const std::int64_t end = std::min(begin + rowsperblock, numrows);
        if (compression == Compression::none) {
            formatrows(store, kvalues, first, count, begin, end, block.text);
            return;
        }
        formatrows(store, kvalues, first, count, begin, end, block.lines);
        if (!block.compressor) block.compressor = std::make_unique<BlockCompressor>(compression);
        char* out = block.text.reserve(block.compressor->bound(block.lines.size));
        block.text.size = block.compressor->compress(block.lines.bytes.get(), block.lines.size, out);
    });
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
                   std::int32_t first, std::int32_t count, int numthreads) {
    if (!file.held.isopen() || !stillthesame(file)) return Written::changed;
    if (file.device)
        return writestore(store, kvalues, first, count, file.held, numthreads, file.compression) ? Written::ok
                                                                                               : Written::unwritable;
    TemporaryFile replacement;  // removed again on every way out but the rename
    if (!replacement.create(file.target, file.held)) return Written::unwritable;
    if (!copyheld(file.held, replacement.file()) || !writestore(store, kvalues, first, count, replacement.file(), numthreads, file.compression) ||
        !syncheld(replacement.file()))
        return Written::unwritable;
    return replacement.replace(file.target, file.held) ? Written::ok : Written::unwritable;
}

}  // namespace

bool writeresults(ResultFile& file, int jobnumber, const ResultStore& store,
                  const std::vector<std::int32_t>& kvalues, std::int32_t first, std::int32_t count,
                  int numthreads) {
    Written written = Written::unwritable;
    try {
        written = writelines(file, store, kvalues, first, count, numthreads);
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
