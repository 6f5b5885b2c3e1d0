// The bytes of a result file for reading: plain text, gzip or zstandard,
// told apart by the file's first bytes (the gzip and zstd magic numbers),
// whatever its name says. A gzip file may hold several members and a zstd
// file several frames, as ringflow writes them; the text is their
// concatenation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ringflow {

class ResultInput {
public:
    ResultInput();
    ~ResultInput();
    ResultInput(const ResultInput&) = delete;
    ResultInput& operator=(const ResultInput&) = delete;

    // False when the file cannot be opened.
    bool open(const std::string& path);
    // Up to `capacity` bytes of text; 0 at the end of the text, -1 when it
    // cannot be read on, with the reason in fault().
    std::int64_t read(char* out, std::size_t capacity);
    const std::string& fault() const { return fault_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string fault_;
};

}  // namespace ringflow
