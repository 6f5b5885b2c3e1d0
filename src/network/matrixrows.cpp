// One pass over a matrix file: its lines, their fields and links, and the
// file's fingerprint.
//
// Slices. A line belongs to the slice in which its first byte lies. The
// reader of a slice that starts at byte b > 0 looks at byte b - 1: a line
// feed there means a line starts at b; otherwise the slice's first line
// starts after its first line feed, and a slice without one holds no line
// start at all. The last slice runs to the end of the file, however long
// the file has grown since its size was taken.
//
// The number of fields of the first line is every line's expected count, so
// when the file is read in slices a first pass reads the first line alone.
// A slice stops at its first line with another count (nothing after it
// changes the outcome), and the slices after one with such a line are not
// read. Each slice keeps the links of at most as many lines as the first
// line has fields: a slice with more lines makes the file too long anyway,
// and the counting goes on only to find a bad line further on.
//
// Fingerprint: the sum, over the file's 8-byte words (the last one filled up
// with zero bytes), of a mix of each word with its index, mixed at the end
// with the file's size. A sum, so that slices are hashed apart and added in
// any order; the index keeps words from trading places unnoticed. It detects
// a changed file, it is no defence against a made-up one.
#include "network/matrixrows.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "network/textfields.h"
#include "platform/platform.h"

namespace ringflow {

namespace {

// ---- fingerprint ----

constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ULL;

// The product of the word's two halves, each first offset by its half of
// the key: one 32 x 32-bit multiplication a word, which the compiler does
// for several words at once.
std::uint64_t mixword(std::uint64_t word, std::uint64_t key) {
    const std::uint32_t low = static_cast<std::uint32_t>(word) + static_cast<std::uint32_t>(key);
    const std::uint32_t high = static_cast<std::uint32_t>(word >> 32) + static_cast<std::uint32_t>(key >> 32);
    return static_cast<std::uint64_t>(low) * high;
}

std::uint64_t finalmix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}  // namespace

std::uint64_t wordsum(const char* bytes, std::int64_t size, std::int64_t offset) {
    std::uint64_t sum = 0;
    std::uint64_t key = (static_cast<std::uint64_t>(offset) / 8 + 1) * golden;
    std::int64_t i = 0;
    for (; i + 8 <= size; i += 8, key += golden) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        sum += mixword(word, key);
    }
    if (i < size) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, static_cast<std::size_t>(size - i));
        sum += mixword(word, key);
    }
    return sum;
}

FileFingerprint fingerprintfrom(std::uint64_t sum, std::int64_t size) {
    return {size, finalmix(sum ^ finalmix(static_cast<std::uint64_t>(size) + golden))};
}

namespace {

// ---- slices ----

// An open file, closed when it goes out of scope. Unbuffered: the reads ask
// for large blocks of their own.
class InputFile {
public:
    explicit InputFile(const std::string& path) : file_(openfile(path, "rb")) {
        if (file_ != nullptr) std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    ~InputFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_;
};

struct SliceTask {
    std::int64_t begin = 0;
    std::int64_t end = -1;         // -1: to the end of the file
    std::int64_t numcolumns = -1;  // -1: the first line sets it (a slice at 0 only)
    std::int64_t maxlines = -1;    // stop after this many lines; -1: no limit
    bool hash = true;              // hash the bytes [begin, end)
};

struct SliceRows {
    std::int64_t numcolumns = -1;  // the first line's fields, when the slice set them
    std::int64_t numlines = 0;     // lines that start in the slice, up to a bad one
    std::int64_t badline = -1;     // within the slice
    std::vector<std::int64_t> degrees;     // links of each kept line
    std::vector<std::int32_t> neighbours;  // their columns, line after line
    std::uint64_t wordsum = 0;
    std::int64_t hashed = 0;  // bytes hashed
    EntryNotes notes;         // its first odd entry's line counted within the slice
};

// Reads and scans the lines that start in one slice. `buffer` is scratch,
// kept from slice to slice.
void readslice(std::FILE* file, const SliceTask& task, std::int64_t blockbytes, std::vector<char>& buffer,
               SliceRows& out) {
    out = SliceRows{};
    const std::int64_t end = task.end < 0 ? INT64_MAX : task.end;
    bool skipping = false;  // looking for the slice's first line start
    if (task.begin > 0) {
        if (!seekfile(file, task.begin - 1)) return;
        const int before = std::fgetc(file);
        if (before == EOF) return;
        skipping = before != '\n';
    } else if (!seekfile(file, 0)) {
        return;
    }
    std::int64_t numcolumns = task.numcolumns;
    std::int64_t bufferoffset = task.begin;  // file offset of buffer[0]
    std::int64_t readoffset = task.begin;    // file offset of the next read
    std::int64_t pos = 0, used = 0;          // scanned up to pos of the bytes in the buffer
    bool atend = false;

    // Reads the next block behind the bytes still needed; false at the end.
    const auto refill = [&] {
        if (atend) return false;
        if (pos > 0) {
            std::memmove(buffer.data(), buffer.data() + pos, static_cast<std::size_t>(used - pos));
            bufferoffset += pos;
            used -= pos;
            pos = 0;
        }
        if (static_cast<std::int64_t>(buffer.size()) < used + blockbytes)
            buffer.resize(static_cast<std::size_t>(std::max<std::int64_t>(2 * used, used + blockbytes)));
        const std::int64_t got =
            static_cast<std::int64_t>(std::fread(buffer.data() + used, 1, static_cast<std::size_t>(blockbytes), file));
        if (task.hash && readoffset < end) {
            const std::int64_t hashed = std::min(got, end - readoffset);
            out.wordsum += wordsum(buffer.data() + used, hashed, readoffset);
            out.hashed += hashed;
        }
        readoffset += got;
        used += got;
        if (got < blockbytes) atend = true;
        return got > 0;
    };

    // One line: false when the slice is done with it.
    const auto scanline = [&](std::int64_t from, std::int64_t to) {
        if (to > from && buffer[static_cast<std::size_t>(to - 1)] == '\r') --to;
        // The file's first bytes may be a byte-order mark, which belongs to
        // no field.
        if (bufferoffset + from == 0 && to - from >= 3 &&
            std::string_view(buffer.data() + from, 3) == BYTEORDERMARK)
            from += 3;
        const std::size_t before = out.neighbours.size();
        const std::int64_t oddbefore = out.notes.oddentries;
        const std::int64_t fields = scanrow(
            std::string_view(buffer.data() + from, static_cast<std::size_t>(to - from)), out.neighbours, out.notes);
        if (oddbefore == 0 && out.notes.oddentries > 0) out.notes.firstoddline = out.numlines;
        if (numcolumns < 0) {
            numcolumns = out.numcolumns = fields;
            if (fields == 0) return false;
        }
        if (fields != numcolumns) {
            out.neighbours.resize(before);
            out.badline = out.numlines++;
            return false;
        }
        if (out.numlines < numcolumns) out.degrees.push_back(static_cast<std::int64_t>(out.neighbours.size() - before));
        else out.neighbours.resize(before);
        ++out.numlines;
        return task.maxlines < 0 || out.numlines < task.maxlines;
    };

    bool scanning = true;
    while (scanning) {
        if (skipping) {
            // A line feed at byte end - 1 or later starts no line of this slice.
            const std::int64_t limit = std::min(used, end - 1 - bufferoffset);
            const void* lf = limit > pos ? std::memchr(buffer.data() + pos, '\n', static_cast<std::size_t>(limit - pos))
                                         : nullptr;
            if (lf != nullptr) {
                pos = static_cast<const char*>(lf) - buffer.data() + 1;
                skipping = false;
            } else {
                pos = std::max(pos, limit);  // nothing before it is needed
                if (bufferoffset + pos >= end - 1 || !refill()) scanning = false;
            }
            continue;
        }
        if (bufferoffset + pos >= end) break;  // the next line belongs to the next slice
        const void* lf =
            used > pos ? std::memchr(buffer.data() + pos, '\n', static_cast<std::size_t>(used - pos)) : nullptr;
        if (lf != nullptr) {
            const std::int64_t at = static_cast<const char*>(lf) - buffer.data();
            scanning = scanline(pos, at);
            pos = at + 1;
        } else if (!refill()) {
            // The end of the file: what is left is a last line without a
            // line feed, if anything is left.
            if (pos < used) scanline(pos, used);
            pos = used;
            scanning = false;
        }
    }
    // A slice with a bad line decides the outcome; otherwise the rest of its
    // bytes still count toward the fingerprint.
    if (task.hash && out.badline < 0 && numcolumns != 0) {
        pos = used;
        while (readoffset < end && refill()) pos = used;
    }
}

// Slices of about equal size, a few for every thread so that the threads
// stay busy to the end; every one starts at a multiple of 8.
std::vector<SliceTask> slicesof(std::int64_t size, std::int64_t numcolumns, const RowReading& how, int numthreads) {
    std::int64_t slice = std::max<std::int64_t>(size / (4 * static_cast<std::int64_t>(numthreads)), 64 << 10);
    slice = std::min(slice, how.slicebytes);
    slice = std::max<std::int64_t>((slice + 7) / 8 * 8, 8);
    std::vector<SliceTask> tasks;
    for (std::int64_t begin = 0; begin < size; begin += slice) tasks.push_back({begin, begin + slice, numcolumns, -1, true});
    if (tasks.empty()) tasks.push_back({0, -1, numcolumns, -1, true});
    tasks.back().end = -1;
    return tasks;
}

// Reads the slices on up to `numthreads` threads, the caller's included,
// each with a file handle of its own; the caller's thread uses `file`.
void readslices(const std::string& path, std::FILE* file, const std::vector<SliceTask>& tasks, int numthreads,
                std::int64_t blockbytes, std::vector<SliceRows>& results) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> needed{tasks.size()};  // slices from here on are not needed
    std::atomic<bool> failed{false};
    std::mutex failurelock;
    std::exception_ptr failure;
    const auto work = [&](std::FILE* handle) {
        try {
            std::vector<char> buffer;
            for (std::size_t s = next++; s < needed.load() && !failed.load(); s = next++) {
                readslice(handle, tasks[s], blockbytes, buffer, results[s]);
                if (results[s].badline < 0 && results[s].numcolumns != 0) continue;
                std::size_t want = needed.load();
                while (s + 1 < want && !needed.compare_exchange_weak(want, s + 1)) {
                }
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failurelock);
            if (!failure) failure = std::current_exception();
            failed = true;
        }
    };
    {
        std::vector<std::jthread> helpers;
        const int wanted = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(numthreads), tasks.size()));
        for (int t = 1; t < wanted; ++t) {
            try {
                helpers.emplace_back([&] {
                    const InputFile own(path);
                    if (own.get() != nullptr) work(own.get());
                });
            } catch (const std::system_error&) {
                break;  // no further thread: those running take its slices
            }
        }
        work(file);
    }
    if (failure) std::rethrow_exception(failure);
}

// Adds the notes of a slice whose first line is line `firstline` of the file.
void addnotes(EntryNotes& total, const EntryNotes& slice, std::int64_t firstline) {
    if (total.oddentries == 0 && slice.oddentries > 0) {
        total.firstoddline = firstline + slice.firstoddline;
        total.firstoddcolumn = slice.firstoddcolumn;
    }
    total.oddentries += slice.oddentries;
    total.oddlinks += slice.oddlinks;
    total.holdsnul = total.holdsnul || slice.holdsnul;
}

}  // namespace

FileFingerprint fingerprintof(const char* bytes, std::int64_t size) {
    return fingerprintfrom(wordsum(bytes, size, 0), size);
}


bool readrows(const std::string& path, const RowReading& how, MatrixRows& rows) {
    rows = MatrixRows{};
    if (isdirectory(path)) return false;
    const InputFile file(path);
    if (file.get() == nullptr) return false;
    const std::int64_t blockbytes = std::max<std::int64_t>((how.blockbytes + 7) / 8 * 8, 8);
    const int numthreads = std::max(how.numthreads, 1);
    // The size, where the file has one to seek to (a pipe has none): the
    // slicing is planned on it, the reading goes by what the file holds.
    std::int64_t size = -1;
    if (numthreads > 1) size = openfilesize(file.get());

    std::vector<SliceTask> tasks;
    std::int64_t numcolumns = -1;
    if (size >= how.parallelfrom && size > 0) {
        std::vector<char> buffer;
        SliceRows first;
        readslice(file.get(), {0, -1, -1, 1, false}, blockbytes, buffer, first);
        numcolumns = std::max<std::int64_t>(first.numcolumns, 0);
        if (numcolumns == 0) return true;
        tasks = slicesof(size, numcolumns, how, numthreads);
    } else {
        tasks.push_back({0, -1, -1, -1, true});
    }
    std::vector<SliceRows> results(tasks.size());
    readslices(path, file.get(), tasks, numthreads, blockbytes, results);
    if (numcolumns < 0) numcolumns = std::max<std::int64_t>(results[0].numcolumns, 0);
    rows.numcolumns = numcolumns;
    if (numcolumns == 0) return true;

    // Join the slices in file order.
    std::size_t numneighbours = 0, numkept = 0;
    for (const SliceRows& r : results) {
        numneighbours += r.neighbours.size();
        numkept += r.degrees.size();
    }
    rows.columns.reserve(numneighbours);
    rows.rowstart.reserve(numkept + 1);
    rows.rowstart.push_back(0);
    std::uint64_t sum = 0;
    std::int64_t hashed = 0;
    bool kept = true;  // every line so far has its links
    for (SliceRows& r : results) {
        if (r.badline >= 0) {
            rows.badline = rows.numlines + r.badline;
            rows.numlines = rows.badline + 1;
            rows.rowstart = {};
            rows.columns = {};
            return true;
        }
        sum += r.wordsum;
        hashed += r.hashed;
        addnotes(rows.notes, r.notes, rows.numlines);
        kept = kept && rows.numlines + r.numlines <= numcolumns &&
               static_cast<std::int64_t>(r.degrees.size()) == r.numlines;
        if (kept) {
            rows.columns.insert(rows.columns.end(), r.neighbours.begin(), r.neighbours.end());
            for (const std::int64_t degree : r.degrees) rows.rowstart.push_back(rows.rowstart.back() + degree);
        }
        rows.numlines += r.numlines;
        r = SliceRows{};
    }
    if (!kept || rows.numlines != numcolumns) {
        rows.rowstart = {};
        rows.columns = {};
    } else {
        rows.fingerprint = fingerprintfrom(sum, hashed);
    }
    return true;
}

}  // namespace ringflow
