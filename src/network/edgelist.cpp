// Reading an edge list and building its links.
//
// On many threads a plain file is cut into pieces of whole 8-byte words,
// and each parsing thread reads the pieces it takes through a file of its
// own, parses the lines that start in them and sums their words for the
// fingerprint. Otherwise one thread reads the text (inflating a gzip file)
// and cuts it into chunks of whole lines; the parsing threads take the
// chunks as they come.
// Each parsing thread keeps the ends of its links, two per line, as whole
// numbers while every label it has met is one in its plain form (no sign
// but a minus, no leading zero, at most 18 digits); at its first other
// label it turns to a dictionary of its own and the ends become the
// dictionary's numbers. A line `a a` is kept as a link of a with itself:
// it makes a an agent and is dropped when the links are built.
//
// Agents: all threads' numbers, marked in a table over their range when the
// range is small, else sorted; or all threads' dictionaries, sorted in the
// agents' order. Each end is then replaced by its agent, unless the numbers
// run without a gap, when an agent is its number less the least. Links:
// built range by range of agents (see buildlinks), each link held once
// until the rows are written. Peak memory is the ends (16 bytes a line)
// with the buckets of links (8, made from a plain file's first chunk on,
// or while the agents are numbered); then the buckets' room (8) with the
// lower rows (4) and the rows (8 bytes a link); the room then holds the
// messages that turn the lower rows over, and the back slots take it over.
//
// The first faulty line of the file is reported, whichever thread meets it:
// each chunk (or piece) counts its lines and keeps its first fault.
#include "network/edgelist.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "network/gzipinput.h"
#include "network/matrixrows.h"
#include "network/rangework.h"
#include "platform/platform.h"

namespace ringflow {

namespace {

// ---- one parsing thread's links ----

// The labels that one thread has met, each numbered once.
struct Dictionary {
    std::vector<char> text;
    std::vector<std::int64_t> start{0};
    std::vector<std::int32_t> table;  // open addressing: local number + 1, or 0

    std::int64_t size() const { return static_cast<std::int64_t>(start.size()) - 1; }
    std::string_view label(std::int64_t i) const {
        return {text.data() + start[i], static_cast<std::size_t>(start[i + 1] - start[i])};
    }
    static std::uint64_t hashof(std::string_view s) {
        std::uint64_t h = 0xcbf29ce484222325ULL;
        for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        return h ^ (h >> 29);
    }
    void grow() {
        std::vector<std::int32_t> old(std::max<std::size_t>(table.size() * 2, 1024), 0);
        old.swap(table);
        const std::size_t mask = table.size() - 1;
        for (std::int64_t i = 0; i < size(); ++i) {
            std::size_t at = hashof(label(i)) & mask;
            while (table[at] != 0) at = (at + 1) & mask;
            table[at] = static_cast<std::int32_t>(i + 1);
        }
    }
    std::int64_t number(std::string_view s) {
        if (static_cast<std::size_t>(size()) * 2 >= table.size()) grow();
        const std::size_t mask = table.size() - 1;
        std::size_t at = hashof(s) & mask;
        while (table[at] != 0) {
            if (label(table[at] - 1) == s) return table[at] - 1;
            at = (at + 1) & mask;
        }
        if (size() >= INT32_MAX - 1) throw std::bad_alloc();
        text.insert(text.end(), s.begin(), s.end());
        start.push_back(static_cast<std::int64_t>(text.size()));
        table[at] = static_cast<std::int32_t>(size());
        return size() - 1;
    }
};

// One chunk's ends, of exactly the right size, so that no growing vector
// holds twice the room it needs: end i is base + narrow[i] when the
// chunk's ends lie within 2^32 of each other, as they do but for labels
// that are numbers far apart; else wide[i].
struct EndBlock {
    std::int64_t base = 0;
    std::vector<std::uint32_t> narrow;
    std::vector<std::int64_t> wide;
    std::size_t size() const { return narrow.size() + wide.size(); }
};

// The ends of one thread's links, two per line: numbers, or dictionary
// numbers once `named`; a block per chunk.
struct PartLinks {
    std::vector<EndBlock> blocks;
    std::vector<std::int64_t> ends;  // of the chunk being parsed
    bool named = false;
    Dictionary dictionary;
    std::int64_t minvalue = INT64_MAX, maxvalue = INT64_MIN;  // of the numbers while not named
    std::int64_t chunkmin = INT64_MAX, chunkmax = INT64_MIN;  // the same, of the chunk being parsed
};

// The value of a label in its plain whole-number form, or false.
bool plainnumber(std::string_view s, std::int64_t& value) {
    const bool minus = !s.empty() && s[0] == '-';
    const std::string_view digits = s.substr(minus ? 1 : 0);
    if (digits.empty() || digits.size() > 18 || (digits[0] == '0' && (digits.size() > 1 || minus))) return false;
    std::int64_t v = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = minus ? -v : v;
    return true;
}

// Calls work(end) for each end of the part.
template <typename Work>
void eachend(const PartLinks& part, Work work) {
    for (const EndBlock& block : part.blocks) {
        for (const std::uint32_t end : block.narrow) work(block.base + end);
        for (const std::int64_t end : block.wide) work(end);
    }
    for (const std::int64_t end : part.ends) work(end);
}

std::int64_t numendsof(const PartLinks& part) {
    auto count = static_cast<std::int64_t>(part.ends.size());
    for (const EndBlock& block : part.blocks) count += static_cast<std::int64_t>(block.size());
    return count;
}

// Replaces each end by to(end), which lies in [0, 2^32).
template <typename To>
void mapends(PartLinks& part, To to) {
    for (EndBlock& block : part.blocks) {
        for (std::uint32_t& end : block.narrow) end = static_cast<std::uint32_t>(to(block.base + end));
        if (!block.wide.empty()) {
            block.narrow.resize(block.wide.size());
            for (std::size_t i = 0; i < block.wide.size(); ++i) block.narrow[i] = static_cast<std::uint32_t>(to(block.wide[i]));
            block.wide = std::vector<std::int64_t>{};
        }
        block.base = 0;
    }
    for (std::int64_t& end : part.ends) end = to(end);
}

// The chunk's ends, part.ends, as a block of their own; its least and
// greatest numbers go into the part's. Dictionary numbers lie in
// [0, 2^32).
void keepends(PartLinks& part) {
    EndBlock& block = part.blocks.emplace_back();
    const std::int64_t least = part.named ? 0 : part.chunkmin, most = part.named ? 0 : part.chunkmax;
    part.minvalue = std::min(part.minvalue, part.chunkmin);
    part.maxvalue = std::max(part.maxvalue, part.chunkmax);
    part.chunkmin = INT64_MAX;
    part.chunkmax = INT64_MIN;
    if (part.ends.empty()) return;
    if (static_cast<std::uint64_t>(most) - static_cast<std::uint64_t>(least) <= UINT32_MAX) {
        block.base = least;
        block.narrow.resize(part.ends.size());
        for (std::size_t i = 0; i < part.ends.size(); ++i)
            block.narrow[i] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(part.ends[i]) - static_cast<std::uint64_t>(block.base));
    } else {
        block.wide.assign(part.ends.begin(), part.ends.end());
    }
}

void turnnamed(PartLinks& part) {
    char text[24];
    mapends(part, [&](std::int64_t end) {
        const char* stop = std::to_chars(text, text + sizeof text, end).ptr;
        return part.dictionary.number(std::string_view(text, static_cast<std::size_t>(stop - text)));
    });
    part.named = true;
}

void addend(PartLinks& part, std::string_view label) {
    std::int64_t value = 0;
    if (!part.named) {
        if (plainnumber(label, value)) {
            part.chunkmin = std::min(part.chunkmin, value);
            part.chunkmax = std::max(part.chunkmax, value);
            part.ends.push_back(value);
            return;
        }
        turnnamed(part);
    }
    part.ends.push_back(part.dictionary.number(label));
}

// ---- chunks ----

struct ChunkOutcome {
    std::int64_t numlines = 0;
    std::int64_t badline = -1;  // first faulty line in the chunk, from 0
    LineKind fault = LineKind::link;
    bool unreadable = false;  // its bytes could not be read (a plain file's piece)
};

// The usual line of a numbered network, "12 345", read directly: a plain
// whole number (see plainnumber; no sign), a separator, another, then the
// line's end or a separator. False for any other line, which readedgeline
// then reads; both readings agree wherever this one answers.
bool plainnumber(const char*& p, const char* end, std::int64_t& value) {
    const char* const start = p;
    std::int64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9' && p - start < 18) v = v * 10 + (*p++ - '0');
    const std::ptrdiff_t digits = p - start;
    const bool more = p < end && *p >= '0' && *p <= '9';  // a 19th digit: not a plain number
    if (digits == 0 || more || (*start == '0' && digits > 1)) return false;
    value = v;
    return true;
}

bool plainlink(const char* p, const char* end, std::int64_t& first, std::int64_t& second) {
    if (!plainnumber(p, end, first) || p == end) return false;
    if (*p != ' ' && *p != '\t' && *p != ',') return false;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p < end && *p == ',') ++p;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (!plainnumber(p, end, second)) return false;
    return p == end || *p == ' ' || *p == '\t' || *p == ',' || (*p == '\r' && p + 1 == end);
}

void parsechunk(const char* p, const char* const end, PartLinks& part, ChunkOutcome& outcome) {
    std::string firstbuffer, secondbuffer;
    std::string_view first, second;
    std::int64_t line = 0;
    while (p < end) {
        const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* lineend = feed != nullptr ? feed : end;
        std::int64_t a = 0, b = 0;
        if (!part.named && plainlink(p, lineend, a, b)) {
            part.chunkmin = std::min({part.chunkmin, a, b});
            part.chunkmax = std::max({part.chunkmax, a, b});
            part.ends.push_back(a);
            part.ends.push_back(b);
            ++line;
            p = feed != nullptr ? feed + 1 : end;
            continue;
        }
        const LineKind kind = readedgeline(std::string_view(p, static_cast<std::size_t>(lineend - p)), first, second,
                                           firstbuffer, secondbuffer);
        if (kind == LineKind::link) {
            addend(part, first);
            addend(part, second);
        } else if (kind != LineKind::comment && outcome.badline < 0) {
            outcome.badline = line;
            outcome.fault = kind;
        }
        ++line;
        p = feed != nullptr ? feed + 1 : end;
    }
    outcome.numlines = line;
    keepends(part);
    part.ends.clear();
}

// Chunks from the reading thread to the parsing threads.
struct ChunkQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::int64_t, std::vector<char>>> waiting;
    std::vector<std::vector<char>> spare;
    std::size_t limit = 2;
    bool closed = false, failed = false;
};

std::future<std::vector<std::int32_t>> zerosahead(std::int64_t size, bool releasefirst = false);

// ---- a plain file, read in pieces by the parsing threads ----

// A plain file's bytes cut into pieces of `piecebytes`, a multiple of 8, so
// that each piece's words are summed for the fingerprint at their own
// places (see wordsum) and the sums of the pieces add up to the file's.
// The lines of a piece are those whose first byte lies in it; the last one
// runs on into the next pieces up to its line feed.
struct PieceReading {
    std::string path;
    std::int64_t filebytes = 0, piecebytes = 0, numpieces = 0;
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> stop{false};  // a fault met: no piece after it is needed
    std::vector<ChunkOutcome> outcomes;  // a piece each
    std::vector<std::uint64_t> sums;     // a piece each
};

// One parsing thread's work: the next piece, while one is left, read
// through a file of the thread's own with the byte before it (a line starts
// at the piece's first byte when that byte is a line feed) and the rest of
// its last line, then its lines parsed. The thread of the first piece makes
// the links' buckets ahead at the size that its lines foretell.
void parsepieces(PieceReading& reading, PartLinks& part, std::future<std::vector<std::int32_t>>& roomahead) {
    const std::unique_ptr<std::FILE, FileCloser> file(openfile(reading.path, "rb"));
    if (file != nullptr) std::setvbuf(file.get(), nullptr, _IONBF, 0);
    std::vector<char> text;
    auto readon = [&](std::int64_t want) {  // appends the file's next `want` bytes, false when short
        const std::size_t had = text.size();
        text.resize(had + static_cast<std::size_t>(want));
        const std::size_t got = std::fread(text.data() + had, 1, static_cast<std::size_t>(want), file.get());
        text.resize(had + got);
        return got == static_cast<std::size_t>(want);
    };
    for (std::int64_t i; !reading.stop && (i = reading.next++) < reading.numpieces;) {
        ChunkOutcome& outcome = reading.outcomes[static_cast<std::size_t>(i)];
        const std::int64_t start = i * reading.piecebytes;
        const std::int64_t stop = std::min(reading.filebytes, start + reading.piecebytes);
        const std::int64_t from = start > 0 ? start - 1 : 0;
        text.clear();
        if (file == nullptr || !seekfile(file.get(), from) || !readon(stop - from)) {
            outcome.unreadable = true;
            reading.stop = true;
            continue;
        }
        reading.sums[static_cast<std::size_t>(i)] = wordsum(text.data() + (start - from), stop - start, start);
        const auto pieceend = static_cast<std::size_t>(stop - from);  // where the next piece starts, in `text`
        std::size_t begin = 0;  // where the piece's first line starts, in `text`
        if (start > 0) {
            const void* feed = std::memchr(text.data(), '\n', pieceend);
            begin = feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1 : pieceend;
        } else if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
            begin = 3;
        }
        if (begin >= pieceend) continue;  // inside a line that started before
        // The last line that starts in the piece ends at the first line
        // feed from the piece's last byte on.
        std::size_t searched = std::max(begin, pieceend - 1), last = 0;
        for (;;) {
            const void* feed = std::memchr(text.data() + searched, '\n', text.size() - searched);
            if (feed != nullptr) {
                last = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1;
                break;
            }
            searched = text.size();
            const std::int64_t left = reading.filebytes - from - static_cast<std::int64_t>(text.size());
            if (left <= 0) {
                last = text.size();
                break;
            }
            if (!readon(std::min<std::int64_t>(left, 1 << 16))) {
                outcome.unreadable = true;
                break;
            }
        }
        if (outcome.unreadable) {
            reading.stop = true;
            continue;
        }
        parsechunk(text.data() + begin, text.data() + last, part, outcome);
        if (outcome.badline >= 0) reading.stop = true;
        if (i == 0 && outcome.numlines >= 4096) {
            const auto bytes = static_cast<std::int64_t>(last - begin);
            roomahead = zerosahead(2 * (reading.filebytes / bytes * outcome.numlines) * 17 / 16 + 4096);
        }
    }
}

// ---- agents ----

// The labels of the agents whose numbers are `values`, block by block of
// agents on as many threads: each block measures its text, then writes it
// where the blocks before it end.
AgentLabels labelsofvalues(const std::vector<std::int64_t>& values, int numthreads) {
    const std::size_t count = values.size();
    const int blocks = static_cast<int>(std::clamp<std::size_t>(count / 65536, 1, static_cast<std::size_t>(std::max(numthreads, 1))));
    auto blockof = [&](int i) { return count * static_cast<std::size_t>(i) / static_cast<std::size_t>(blocks); };
    AgentLabels labels;
    labels.start = zerosonthreads<std::int64_t>(count + 1, numthreads);
    std::vector<std::int64_t> textstart(static_cast<std::size_t>(blocks) + 1, 0);
    inthreads(blocks, [&](int i) {
        char text[24];
        std::int64_t length = 0;
        for (std::size_t k = blockof(i); k < blockof(i + 1); ++k)
            length += std::to_chars(text, text + sizeof text, values[k]).ptr - text;
        textstart[static_cast<std::size_t>(i) + 1] = length;
    });
    for (int i = 0; i < blocks; ++i) textstart[static_cast<std::size_t>(i) + 1] += textstart[static_cast<std::size_t>(i)];
    labels.text = zerosonthreads<char>(static_cast<std::size_t>(textstart.back()), numthreads);
    inthreads(blocks, [&](int i) {
        char* const text = labels.text.data();
        char* const end = text + labels.text.size();
        std::int64_t at = textstart[static_cast<std::size_t>(i)];
        for (std::size_t k = blockof(i); k < blockof(i + 1); ++k) {
            at = std::to_chars(text + at, end, values[k]).ptr - text;
            labels.start[k + 1] = at;
        }
    });
    return labels;
}

// Replaces every end by its agent when every part holds numbers, or, when
// the numbers are every whole number from the least to the greatest (the
// agents of a numbered network, as a rule), leaves them and sets `base` to
// the least, so that an end's agent is its number less `base`. Returns the
// agents' labels.
AgentLabels numberagents(std::vector<PartLinks>& parts, int numthreads, std::int64_t& base) {
    base = 0;
    std::int64_t lo = INT64_MAX, hi = INT64_MIN, numends = 0;
    for (PartLinks& p : parts) {
        lo = std::min(lo, p.minvalue);
        hi = std::max(hi, p.maxvalue);
        numends += numendsof(p);
    }
    std::vector<std::int64_t> values;  // the agents' numbers, ascending
    auto eachpart = [&](auto work) {
        std::vector<std::thread> threads;
        std::atomic<std::size_t> next{0};
        std::exception_ptr failure;
        std::mutex failuremutex;
        auto run = [&] {
            try {
                for (std::size_t i; (i = next++) < parts.size();) work(parts[i]);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failuremutex);
                failure = std::current_exception();
            }
        };
        const int extra = std::min<int>(numthreads, static_cast<int>(parts.size())) - 1;
        for (int t = 0; t < extra; ++t) threads.emplace_back(run);
        run();
        for (std::thread& t : threads) t.join();
        if (failure) std::rethrow_exception(failure);
    };
    const auto range = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
    if (numends > 0 && range <= static_cast<std::uint64_t>(std::max<std::int64_t>(8 * numends, 1 << 24)) &&
        range < INT32_MAX) {
        // A bit per number of the range, a bitmap per part (small enough
        // to stay in the caches), joined; an agent is the count of set bits
        // before its own.
        const std::size_t words = static_cast<std::size_t>((range + 63) / 64);
        std::vector<std::vector<std::uint64_t>> bitmaps(parts.size());
        std::atomic<std::size_t> index{0};
        eachpart([&](PartLinks& p) {
            std::vector<std::uint64_t> bits(words, 0);
            eachend(p, [&](std::int64_t v) {
                const auto i = static_cast<std::uint64_t>(v - lo);
                bits[i >> 6] |= std::uint64_t{1} << (i & 63);
            });
            bitmaps[index++] = std::move(bits);
        });
        std::vector<std::uint64_t>& bits = bitmaps[0];
        for (std::size_t m = 1; m < bitmaps.size(); ++m) {
            for (std::size_t w = 0; w < words; ++w) bits[w] |= bitmaps[m][w];
            bitmaps[m] = std::vector<std::uint64_t>{};
        }
        std::vector<std::int32_t> before(words);
        std::int32_t count = 0;
        for (std::size_t w = 0; w < words; ++w) {
            before[w] = count;
            count += static_cast<std::int32_t>(std::popcount(bits[w]));
        }
        values = zerosonthreads<std::int64_t>(static_cast<std::size_t>(count), numthreads);
        const int blocks = static_cast<int>(std::clamp<std::size_t>(words / 4096, 1, static_cast<std::size_t>(std::max(numthreads, 1))));
        inthreads(blocks, [&](int i) {
            for (std::size_t w = words * i / blocks; w < words * (i + 1) / blocks; ++w) {
                std::int32_t at = before[w];
                for (std::uint64_t rest = bits[w]; rest != 0; rest &= rest - 1)
                    values[static_cast<std::size_t>(at++)] = lo + static_cast<std::int64_t>(64 * w) + std::countr_zero(rest);
            }
        });
        if (static_cast<std::uint64_t>(count) == range) {
            base = lo;  // every number of the range: no end needs replacing
        } else {
            eachpart([&](PartLinks& p) {
                mapends(p, [&](std::int64_t v) {
                    const auto i = static_cast<std::uint64_t>(v - lo);
                    const std::uint64_t below = bits[i >> 6] & ((std::uint64_t{1} << (i & 63)) - 1);
                    return std::int64_t{before[i >> 6]} + std::popcount(below);
                });
            });
        }
    } else {
        std::vector<std::vector<std::int64_t>> sorted(parts.size());
        std::atomic<std::size_t> index{0};
        eachpart([&](PartLinks& p) {
            std::vector<std::int64_t> own;
            eachend(p, [&](std::int64_t v) { own.push_back(v); });
            std::sort(own.begin(), own.end());
            own.erase(std::unique(own.begin(), own.end()), own.end());
            sorted[index++] = std::move(own);
        });
        for (std::vector<std::int64_t>& s : sorted) {
            std::vector<std::int64_t> merged;
            merged.reserve(values.size() + s.size());
            std::set_union(values.begin(), values.end(), s.begin(), s.end(), std::back_inserter(merged));
            values.swap(merged);
            s = std::vector<std::int64_t>{};
        }
        if (values.size() >= static_cast<std::size_t>(INT32_MAX)) throw std::length_error("agents");
        eachpart([&](PartLinks& p) {
            mapends(p, [&](std::int64_t v) { return std::lower_bound(values.begin(), values.end(), v) - values.begin(); });
        });
    }
    return labelsofvalues(values, numthreads);
}

// Replaces every end by its agent when some part holds names. Each part
// sorts its own labels, the sorted lists are merged pairwise into the
// agents' order, and each part then finds its labels' agents in one walk
// along that order: all of it on the threads but the last merges.
AgentLabels nameagents(std::vector<PartLinks>& parts, int numthreads) {
    const std::size_t numparts = parts.size();
    auto eachof = [numthreads](std::size_t count, auto work) {
        std::atomic<std::size_t> next{0};
        inthreads(static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(numthreads, 1)), std::max<std::size_t>(count, 1))),
                  [&](int) {
                      for (std::size_t i; (i = next++) < count;) work(i);
                  });
    };
    std::atomic<bool> numeric{true};
    eachof(numparts, [&](std::size_t i) {
        PartLinks& p = parts[i];
        if (!p.named) turnnamed(p);
        for (std::int64_t l = 0; l < p.dictionary.size(); ++l)
            if (!iswholenumber(p.dictionary.label(l))) {
                numeric = false;
                return;
            }
    });
    const bool bynumber = numeric;
    const auto before = [bynumber](std::string_view a, std::string_view b) { return labelbefore(a, b, bynumber); };
    // Each part's labels in the agents' order, as its dictionary numbers.
    std::vector<std::vector<std::int32_t>> order(numparts);
    std::vector<std::vector<std::string_view>> lists(numparts);
    eachof(numparts, [&](std::size_t i) {
        const Dictionary& d = parts[i].dictionary;
        std::vector<std::int32_t>& o = order[i];
        o.resize(static_cast<std::size_t>(d.size()));
        for (std::size_t l = 0; l < o.size(); ++l) o[l] = static_cast<std::int32_t>(l);
        std::sort(o.begin(), o.end(), [&](std::int32_t a, std::int32_t b) { return before(d.label(a), d.label(b)); });
        lists[i].reserve(o.size());
        for (const std::int32_t l : o) lists[i].push_back(d.label(l));
    });
    // Pairwise merges, rid of labels in both, until one list is left.
    for (std::size_t step = 1; step < numparts; step *= 2) {
        eachof((numparts + 2 * step - 1) / (2 * step), [&](std::size_t m) {
            const std::size_t a = 2 * step * m, b = a + step;
            if (b >= numparts) return;
            std::vector<std::string_view> merged;
            merged.reserve(lists[a].size() + lists[b].size());
            std::set_union(lists[a].begin(), lists[a].end(), lists[b].begin(), lists[b].end(), std::back_inserter(merged),
                           before);
            lists[a].swap(merged);
            lists[b] = std::vector<std::string_view>{};
        });
    }
    const std::vector<std::string_view> all = numparts > 0 ? std::move(lists[0]) : std::vector<std::string_view>{};
    if (all.size() >= static_cast<std::size_t>(INT32_MAX)) throw std::length_error("agents");
    AgentLabels labels;
    labels.start.reserve(all.size() + 1);
    labels.start.push_back(0);
    for (const std::string_view s : all) {
        labels.text.insert(labels.text.end(), s.begin(), s.end());
        labels.start.push_back(static_cast<std::int64_t>(labels.text.size()));
    }
    eachof(numparts, [&](std::size_t i) {
        PartLinks& p = parts[i];
        std::vector<std::int64_t> agentof(static_cast<std::size_t>(p.dictionary.size()));
        std::size_t at = 0;
        for (const std::int32_t l : order[i]) {
            const std::string_view label = p.dictionary.label(l);
            while (all[at] != label) ++at;  // every label of the part is in `all`, in the same order
            agentof[static_cast<std::size_t>(l)] = static_cast<std::int64_t>(at);
        }
        order[i] = std::vector<std::int32_t>{};
        mapends(p, [&](std::int64_t e) { return agentof[static_cast<std::size_t>(e)]; });
    });
    for (PartLinks& p : parts) p.dictionary = Dictionary{};  // `all` looks into them until here
    return labels;
}

// ---- links ----

// Each agent's neighbours, ascending: agent a's are
// neighbours[firstslot[a] .. firstslot[a + 1]); `room`, as long as
// neighbours or empty, is storage that the back slots take over.
struct RowLinks {
    std::vector<std::int64_t> firstslot;
    std::vector<std::int32_t> neighbours;
    std::vector<std::int32_t> room;
};

// Calls link(a, b) for the agents of each line's two ends in the block,
// an end's agent being the end less `base`.
template <typename Link>
void eachlink(const EndBlock& block, std::int64_t base, Link link) {
    const std::int64_t shift = block.base - base;
    const std::uint32_t* const narrow = block.narrow.data();
    for (std::size_t k = 0; k + 1 < block.narrow.size(); k += 2)
        link(static_cast<std::int32_t>(shift + narrow[k]), static_cast<std::int32_t>(shift + narrow[k + 1]));
    const std::int64_t* const wide = block.wide.data();
    for (std::size_t k = 0; k + 1 < block.wide.size(); k += 2)
        link(static_cast<std::int32_t>(wide[k] - base), static_cast<std::int32_t>(wide[k + 1] - base));
}

// `size` zeros, made on threads of their own (AHEADTHREADS) while the
// caller goes on: a large vector's zeros cost a page fault a page, on one
// thread about as long as a whole pass over the links on all of them.
// With `releasefirst`, freed memory is first given back to the system
// (releasefreememory), which takes a tenth of a second for the parsed
// ends of 100M links.
constexpr int AHEADTHREADS = 4;

std::future<std::vector<std::int32_t>> zerosahead(std::int64_t size, bool releasefirst) {
    return std::async(std::launch::async, [size, releasefirst] {
        if (releasefirst) releasefreememory();
        return zerosonthreads<std::int32_t>(static_cast<std::size_t>(size), AHEADTHREADS);
    });
}

// A vector made ahead, cut to `size` numbers; a fresh one of exactly
// `size`, made on `numthreads` threads, when the one made ahead is
// shorter, or would waste more than an eighth of its room for as long as
// the graph lives.
std::vector<std::int32_t> takeahead(std::future<std::vector<std::int32_t>>& ahead, std::int64_t size, int numthreads) {
    std::vector<std::int32_t> made = ahead.get();
    const auto wanted = static_cast<std::size_t>(size);
    if (made.size() < wanted || made.size() - wanted > made.size() / 8) {
        made = std::vector<std::int32_t>{};
        made = zerosonthreads<std::int32_t>(wanted, numthreads);
    }
    made.resize(wanted);
    return made;
}

// The rows are built range by range of agents, so that each thread's
// counters and rows stay in its caches, and each link is held once until
// the rows are written. The links are first counted in the range of their
// greater end; then every link (greater end, lesser end) is put in that
// range's bucket, straight from the parsed ends, which go back as they are
// read; each range then fills its agents' lower rows (their neighbours
// below them) from its bucket, sorted and rid of repeats. A row is its
// lower row, then its upper row: the agents above that list it in theirs.
// The upper rows come from the lower ones turned over: each thread owns a
// block of consecutive agents and sends, agent after agent, each agent to
// the range of every neighbour in its lower row; each range then writes
// its rows, and the agents it has been sent arrive in ascending order.
// The buckets are `room` (zeros made ahead for two numbers a parsed line,
// or as many as the file's first lines foretell), in which the messages
// are then kept where the back slots will be; the rows' own array is made
// ahead while the lower rows are filled and turned over, and written once.
void buildlinks(std::vector<PartLinks>& parts, std::int64_t base, std::int32_t n, RowLinks& links, int numthreads,
                std::future<std::vector<std::int32_t>>& roomahead) {
    const int t = std::max(1, std::min<int>(numthreads, static_cast<int>(parts.size())));
    const int all = std::max(numthreads, 1);
    // Ranges of 2^shift agents, about 16 a thread.
    const auto wanted = static_cast<std::uint64_t>(std::max<std::int64_t>(1, n / (16 * all)));
    const int shift = std::bit_width(wanted - 1) > 0 ? static_cast<int>(std::bit_width(wanted - 1)) : 0;
    const std::int64_t span = std::int64_t{1} << shift;
    const auto numranges = static_cast<std::size_t>((n + span - 1) / span);
    auto rangeof = [&](std::size_t r, std::int64_t& lo, std::int64_t& hi) {
        lo = static_cast<std::int64_t>(r) << shift;
        hi = std::min<std::int64_t>(n, lo + span);
    };
    std::vector<std::int64_t> counted(static_cast<std::size_t>(t) * numranges, 0);
    std::int64_t numends = 0;
    for (const PartLinks& p : parts) numends += numendsof(p);
    inthreads(t, [&](int id) {
        std::int64_t* const count = counted.data() + static_cast<std::size_t>(id) * numranges;
        for (std::size_t i = static_cast<std::size_t>(id); i < parts.size(); i += static_cast<std::size_t>(t))
            for (const EndBlock& block : parts[i].blocks)
                eachlink(block, base, [&](std::int32_t a, std::int32_t b) {
                    if (a != b) ++count[std::max(a, b) >> shift];
                });
    });
    // Bucket of range r: links [rangestart[r], rangestart[r + 1]), each
    // thread's after the earlier threads', a link as two numbers in room.
    const std::vector<std::int64_t> rangestart = rangeplaces(counted, t, numranges);
    const std::int64_t total = rangestart[numranges];
    links.room = roomahead.get();
    if (links.room.size() < static_cast<std::size_t>(2 * total)) {  // foretold too few
        links.room = std::vector<std::int32_t>{};
        links.room = zerosonthreads<std::int32_t>(static_cast<std::size_t>(2 * total), t);
    }
    std::int32_t* const bucket = links.room.data();
    inthreads(t, [&](int id) {
        std::int64_t* const at = counted.data() + static_cast<std::size_t>(id) * numranges;
        for (std::size_t i = static_cast<std::size_t>(id); i < parts.size(); i += static_cast<std::size_t>(t)) {
            for (EndBlock& block : parts[i].blocks) {
                eachlink(block, base, [&](std::int32_t a, std::int32_t b) {
                    if (a != b) {
                        const std::int32_t above = std::max(a, b);
                        const std::int64_t m = at[above >> shift]++;
                        bucket[2 * m] = above;
                        bucket[2 * m + 1] = std::min(a, b);
                    }
                });
                block = EndBlock{};
            }
            parts[i].blocks = {};
        }
    });
    // The parsed ends' blocks, a few megabytes each, are kept by the C
    // library for blocks to come unless given back.
    std::future<std::vector<std::int32_t>> rowsahead = zerosahead(2 * total, true);
    // Lower rows: agent a's are lower[lowerfirst[a] .. + lowercount[a]).
    auto lower = std::make_unique_for_overwrite<std::int32_t[]>(static_cast<std::size_t>(total));
    std::vector<std::int64_t> lowerfirst = zerosonthreads<std::int64_t>(static_cast<std::size_t>(n), all);
    std::vector<std::int32_t> lowercount = zerosonthreads<std::int32_t>(static_cast<std::size_t>(n), all);
    std::atomic<std::size_t> nextrange{0};
    inthreads(all, [&](int) {
        std::vector<std::int64_t> fill(static_cast<std::size_t>(span) + 1);
        for (std::size_t r; (r = nextrange++) < numranges;) {
            std::int64_t lo = 0, hi = 0;
            rangeof(r, lo, hi);
            const std::int32_t* const first = bucket + 2 * rangestart[r];
            const std::int32_t* const last = bucket + 2 * rangestart[r + 1];
            std::fill(fill.begin(), fill.end(), 0);
            for (const std::int32_t* x = first; x < last; x += 2) ++fill[x[0] - lo + 1];
            for (std::int64_t a = lo; a < hi; ++a) {
                fill[a - lo + 1] += fill[a - lo];
                lowerfirst[a] = rangestart[r] + fill[a - lo];
            }
            for (const std::int32_t* x = first; x < last; x += 2) lower[rangestart[r] + fill[x[0] - lo]++] = x[1];
            for (std::int64_t a = lo; a < hi; ++a) {
                std::int32_t* const rowbegin = lower.get() + lowerfirst[a];
                std::int32_t* const rowend = lower.get() + rangestart[r] + fill[a - lo];
                std::sort(rowbegin, rowend);
                lowercount[a] = static_cast<std::int32_t>(std::unique(rowbegin, rowend) - rowbegin);
            }
        }
    });
    // The messages that turn the lower rows over, read out of `lower`
    // while the rows' own array is still being made.
    std::int64_t numlinks = 0;
    for (std::int32_t a = 0; a < n; ++a) numlinks += lowercount[a];
    std::vector<std::int32_t> owned(static_cast<std::size_t>(all) + 1);
    for (int i = 0; i <= all; ++i) owned[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::int64_t{n} * i / all);
    std::vector<std::int64_t> sent(static_cast<std::size_t>(all) * numranges, 0);
    const std::int32_t* const lowerrows = lower.get();
    inthreads(all, [&](int i) {
        std::int64_t* const count = sent.data() + static_cast<std::size_t>(i) * numranges;
        for (std::int32_t a = owned[i]; a < owned[i + 1]; ++a)
            for (std::int64_t k = lowerfirst[a]; k < lowerfirst[a] + lowercount[a]; ++k) ++count[lowerrows[k] >> shift];
    });
    const std::vector<std::int64_t> messagestart = rangeplaces(sent, all, numranges);
    std::int32_t* const messages = links.room.data();
    inthreads(all, [&](int i) {
        std::int64_t* const at = sent.data() + static_cast<std::size_t>(i) * numranges;
        for (std::int32_t a = owned[i]; a < owned[i + 1]; ++a)
            for (std::int64_t k = lowerfirst[a]; k < lowerfirst[a] + lowercount[a]; ++k) {
                const std::int32_t b = lowerrows[k];
                const std::int64_t m = at[b >> shift]++;
                messages[2 * m] = static_cast<std::int32_t>(b & (span - 1));
                messages[2 * m + 1] = a;
            }
    });
    // Degrees (lower and upper rows) into firstslot[a + 1], then summed up.
    std::vector<std::int64_t>& firstslot = links.firstslot;
    firstslot = zerosonthreads<std::int64_t>(static_cast<std::size_t>(n) + 1, all);
    nextrange = 0;
    inthreads(all, [&](int) {
        for (std::size_t r; (r = nextrange++) < numranges;) {
            std::int64_t lo = 0, hi = 0;
            rangeof(r, lo, hi);
            for (std::int64_t a = lo; a < hi; ++a) firstslot[a + 1] = lowercount[a];
            for (std::int64_t m = messagestart[r]; m < messagestart[r + 1]; ++m) ++firstslot[lo + messages[2 * m] + 1];
        }
    });
    for (std::int32_t a = 0; a < n; ++a) firstslot[a + 1] += firstslot[a];
    // Each range writes its rows: its lower rows, then the agents it has
    // been sent, which arrive in ascending order.
    links.neighbours = takeahead(rowsahead, 2 * numlinks, all);
    std::int32_t* const neighbours = links.neighbours.data();
    nextrange = 0;
    inthreads(all, [&](int) {
        std::vector<std::int64_t> fill(static_cast<std::size_t>(span));
        for (std::size_t r; (r = nextrange++) < numranges;) {
            std::int64_t lo = 0, hi = 0;
            rangeof(r, lo, hi);
            for (std::int64_t a = lo; a < hi; ++a) {
                std::copy(lowerrows + lowerfirst[a], lowerrows + lowerfirst[a] + lowercount[a], neighbours + firstslot[a]);
                fill[static_cast<std::size_t>(a - lo)] = firstslot[a] + lowercount[a];
            }
            for (std::int64_t m = messagestart[r]; m < messagestart[r + 1]; ++m)
                neighbours[fill[static_cast<std::size_t>(messages[2 * m])]++] = messages[2 * m + 1];
        }
    });
    lower.reset();
    // The back slots take the room over unless an eighth of it would lie
    // idle; then they get room of their own.
    const auto arcs = static_cast<std::size_t>(2 * numlinks);
    if (links.room.size() - arcs > links.room.size() / 8) links.room = std::vector<std::int32_t>{};
    else links.room.resize(arcs);
}

// ---- the messages ----

void reportline(const std::string& path, LineKind fault, std::int64_t line) {
    const char* what = fault == LineKind::onelabel    ? "has only one label"
                       : fault == LineKind::emptylabel ? "has an empty label"
                                                       : "has a label with a stray quote";
    std::printf("Edge list %s %s in line %lld!\n", path.c_str(), what, static_cast<long long>(line));
}

void reportstop(const std::string& path, TextStatus status, std::int64_t line) {
    const auto l = static_cast<long long>(line);
    if (status == TextStatus::unreadable) std::printf("Edge list %s cannot be read (line %lld)!\n", path.c_str(), l);
    if (status == TextStatus::notgzip) std::printf("Edge list %s is not a gzip file (line %lld)!\n", path.c_str(), l);
    if (status == TextStatus::corrupt) std::printf("Edge list %s has corrupt gzip data in line %lld!\n", path.c_str(), l);
    if (status == TextStatus::truncated) std::printf("Edge list %s ends inside its gzip data in line %lld!\n", path.c_str(), l);
}

}  // namespace

std::int32_t readedgelist(const std::string& path, bool gzip, Graph& graph, AgentLabels& labels,
                          FileFingerprint& fingerprint, const EdgeListReading& how) {
    graph = Graph{};
    labels = AgentLabels{};
    fingerprint = FileFingerprint{};
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::int64_t textbytes = 0;
    const int numparsers = std::max(how.numthreads, 1);
    // A gzip file's members are inflated on as many threads; the file is
    // closed, and the buffers of its text given back, once it is read.
    auto source = std::make_unique<TextSource>(path, gzip, numparsers);
    std::vector<PartLinks> parts(static_cast<std::size_t>(numparsers));
    std::vector<ChunkOutcome> outcomes;
    std::mutex outcomesmutex;
    ChunkQueue queue;
    queue.limit = static_cast<std::size_t>(numparsers) + 1;
    std::atomic<bool> faulty{false};

    auto parse = [&](PartLinks& part) {
        for (;;) {
            std::pair<std::int64_t, std::vector<char>> chunk;
            {
                std::unique_lock<std::mutex> lock(queue.mutex);
                queue.changed.wait(lock, [&] { return !queue.waiting.empty() || queue.closed; });
                if (queue.waiting.empty()) return;
                chunk = std::move(queue.waiting.front());
                queue.waiting.pop_front();
            }
            queue.changed.notify_all();
            ChunkOutcome outcome;
            try {
                parsechunk(chunk.second.data(), chunk.second.data() + chunk.second.size(), part, outcome);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(queue.mutex);
                queue.failed = true;
                queue.closed = true;
                queue.changed.notify_all();
                throw;
            }
            if (outcome.badline >= 0) faulty = true;
            {
                const std::lock_guard<std::mutex> lock(outcomesmutex);
                outcomes[static_cast<std::size_t>(chunk.first)] = outcome;
            }
            const std::lock_guard<std::mutex> lock(queue.mutex);
            chunk.second.clear();
            queue.spare.push_back(std::move(chunk.second));
        }
    };

    // The room of the links' buckets (see buildlinks), made ahead on a
    // thread of its own; a gzip file's text has no size to foretell it by.
    std::future<std::vector<std::int32_t>> roomahead;
    const std::int64_t filebytes = gzip ? -1 : source->filebytes();
    TextStatus status = TextStatus::more;
    FileFingerprint read;
    if (!gzip && filebytes > 0 && numparsers >= how.piecethreads) {
        // A plain file on many threads: the parsing threads read their
        // pieces themselves.
        source.reset();
        PieceReading reading;
        reading.path = path;
        reading.filebytes = filebytes;
        reading.piecebytes = static_cast<std::int64_t>(std::max<std::size_t>((how.chunkbytes + 7) / 8 * 8, 8));
        reading.numpieces = (filebytes + reading.piecebytes - 1) / reading.piecebytes;
        reading.outcomes.resize(static_cast<std::size_t>(reading.numpieces));
        reading.sums.resize(static_cast<std::size_t>(reading.numpieces));
        inthreads(numparsers, [&](int t) {
            try {
                parsepieces(reading, parts[static_cast<std::size_t>(t)], roomahead);
            } catch (...) {
                reading.stop = true;
                throw;
            }
        });
        outcomes = std::move(reading.outcomes);
        std::uint64_t sum = 0;
        for (const std::uint64_t s : reading.sums) sum += s;
        read = fingerprintfrom(sum, filebytes);
        textbytes = filebytes;
        status = TextStatus::end;
    } else {
        // The reading thread's work: chunks of whole lines into the queue.
        std::exception_ptr failure;
        std::vector<std::thread> threads;
        std::vector<std::exception_ptr> failures(parts.size());
        for (std::size_t t = 0; t < parts.size(); ++t)
            threads.emplace_back([&, t] {
                try {
                    parse(parts[t]);
                } catch (...) {
                    failures[t] = std::current_exception();
                }
            });
        try {
            std::vector<char> carry;
            bool first = true;
            std::int64_t index = 0;
            while (status == TextStatus::more && !faulty) {
                std::vector<char> text;
                {
                    std::unique_lock<std::mutex> lock(queue.mutex);
                    queue.changed.wait(lock, [&] { return queue.waiting.size() < queue.limit || queue.failed; });
                    if (queue.failed) break;
                    if (!queue.spare.empty()) {
                        text = std::move(queue.spare.back());
                        queue.spare.pop_back();
                    }
                }
                // The carried start of a line goes first, without a copy; the
                // buffer that held it becomes the next carry.
                text.swap(carry);
                carry.clear();
                text.reserve(how.chunkbytes + text.size());
                std::size_t had = text.size();
                status = source->read(text, how.chunkbytes);
                textbytes += static_cast<std::int64_t>(text.size() - had);
                if (first && text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
                    text.erase(text.begin(), text.begin() + 3);
                    had = had > 3 ? had - 3 : 0;
                }
                if (first && text.size() >= 3) first = false;
                if (status == TextStatus::more) {
                    // Whole lines only; the rest waits for the next chunk.
                    // The carried bytes hold no line feed: only the new ones are searched.
                    std::size_t cut = text.size();
                    while (cut > had && text[cut - 1] != '\n') --cut;
                    if (cut == had) {  // no line end yet: read on, the text growing
                        carry.swap(text);
                        continue;
                    }
                    carry.assign(text.begin() + static_cast<std::ptrdiff_t>(cut), text.end());
                    text.resize(cut);
                }
                if (index == 0 && filebytes > 0) {
                    // The links' buckets, made from here on at the size that the
                    // first chunk's lines foretell, with a sixteenth to spare.
                    const auto lines = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
                    if (lines >= 4096)
                        roomahead = zerosahead(2 * (filebytes / static_cast<std::int64_t>(text.size()) * lines) * 17 / 16 + 4096);
                }
                {
                    const std::lock_guard<std::mutex> lock(outcomesmutex);
                    outcomes.emplace_back();
                }
                {
                    const std::lock_guard<std::mutex> lock(queue.mutex);
                    queue.waiting.emplace_back(index++, std::move(text));
                }
                queue.changed.notify_all();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(queue.mutex);
            queue.closed = true;
        }
        queue.changed.notify_all();
        for (std::thread& t : threads) t.join();
        if (failure) std::rethrow_exception(failure);
        for (const std::exception_ptr& f : failures)
            if (f) std::rethrow_exception(f);
        read = source->fingerprint();
        source.reset();
    }

    std::int64_t lines = 0;
    for (const ChunkOutcome& o : outcomes) {
        if (o.unreadable) {
            reportstop(path, TextStatus::unreadable, lines + 1);
            return -1;
        }
        if (o.badline >= 0) {
            reportline(path, o.fault, lines + o.badline + 1);
            return -1;
        }
        lines += o.numlines;
    }
    if (status != TextStatus::end) {
        reportstop(path, status, lines + 1);
        return -1;
    }
    bool named = false;
    std::int64_t numends = 0;
    for (PartLinks& p : parts) {
        named = named || p.named;
        numends += numendsof(p);
    }
    if (numends == 0) {
        std::printf("Edge list %s names no agent!\n", path.c_str());
        return -1;
    }
    const Clock::time_point parsed = Clock::now();
    // Else the links' buckets are made while the agents are numbered.
    if (!roomahead.valid()) roomahead = zerosahead(numends);
    std::int64_t base = 0;  // an end's agent is the end less base
    try {
        labels = named ? nameagents(parts, numparsers) : numberagents(parts, numparsers, base);
    } catch (const std::length_error&) {
        std::printf("Edge list %s names more agents than a network can hold!\n", path.c_str());
        return -1;
    }
    const auto n = static_cast<std::int32_t>(labels.start.size() - 1);
    const Clock::time_point numbered = Clock::now();
    RowLinks links;
    buildlinks(parts, base, n, links, numparsers, roomahead);
    const Clock::time_point rowsbuilt = Clock::now();
    graph = buildgraph(n, std::move(links.firstslot), std::move(links.neighbours), numparsers, std::move(links.room));
    if (how.times != nullptr) {
        const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
        const Clock::time_point done = Clock::now();
        *how.times = {seconds(parsed - start), seconds(numbered - parsed), seconds(done - numbered),
                      seconds(done - rowsbuilt), textbytes};
    }
    fingerprint = read;
    return n;
}

}  // namespace ringflow
