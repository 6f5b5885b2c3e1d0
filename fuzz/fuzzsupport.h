// What the fuzz targets share: a check that stops the run with a message, a
// private scratch folder per process, whole-file reads and writes, and a
// second, plain reading of lines and fields written from the documented
// rules alone, to hold the program's reading against. The plain integer
// reading and the flows they are checked against are the tests' own
// (tests/support/oracle.h).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/oracle.h"

// A failed check is a fault: libFuzzer records the input that caused it.
#define FUZZCHECK(cond, ...)                                                          \
    do {                                                                              \
        if (!(cond)) {                                                                \
            std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #cond); \
            std::fprintf(stderr, __VA_ARGS__);                                        \
            std::fprintf(stderr, "\n");                                               \
            std::abort();                                                             \
        }                                                                             \
    } while (0)

namespace fuzzsupport {

inline void removescratch();

// A folder of this process's own under the system's temporary folder,
// created on first use and removed at exit. libFuzzer ends its runs with
// _Exit, which skips that, so give a run a TMPDIR to remove afterwards.
inline const std::filesystem::path& scratchdir() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ringflow-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit(removescratch);
        return std::filesystem::path(pattern);
    }();
    return dir;
}

inline void removescratch() {
    std::error_code ec;
    std::filesystem::remove_all(scratchdir(), ec);
}

inline void writefile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    FUZZCHECK(out.good(), "cannot write %s", path.c_str());
}

inline std::string readfile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard output goes to a file of the scratch folder, so that a target can
// read back what the program printed; the libFuzzer reports go to stderr.
inline const std::filesystem::path& capturestdout() {
    static const std::filesystem::path path = [] {
        std::filesystem::path p = scratchdir() / "stdout.txt";
        if (std::freopen(p.c_str(), "w+", stdout) == nullptr) {
            std::perror("freopen");
            std::abort();
        }
        return p;
    }();
    return path;
}

inline void clearcapture() {
    capturestdout();
    std::fflush(stdout);
    FUZZCHECK(ftruncate(fileno(stdout), 0) == 0, "cannot truncate the captured stdout");
    std::rewind(stdout);
}

inline std::string capturedtext() {
    std::fflush(stdout);
    return readfile(capturestdout());
}

// ---------------------------------------------------------------------------
// The plain reading.

// Lines: the text is cut at every line feed; a carriage return right before
// a line feed belongs to the line end. Text after the last line feed is a
// last line of its own when it is not empty. The program also drops a
// carriage return that ends an unterminated last line; `dropfinalcr` reads
// that way.
inline std::vector<std::string> lines(std::string_view text, bool dropfinalcr) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            std::string last(text.substr(start));
            if (dropfinalcr && !last.empty() && last.back() == '\r') last.pop_back();
            out.push_back(last);
            break;
        }
        std::string line(text.substr(start, lf - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        start = lf + 1;
    }
    return out;
}

// Fields: the maximal runs of characters that are neither comma nor line
// feed.
inline std::vector<std::string> fields(std::string_view line) {
    std::vector<std::string> out;
    std::string current;
    for (char c : line) {
        if (c == ',' || c == '\n') {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

}  // namespace fuzzsupport
