// The text of a network file, read block by block: the file's own bytes,
// or, for a gzip file, the bytes it inflates to (every member of a file of
// several members, one after the other), through zlib. The fingerprint is
// taken of the file's own bytes as they are read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "network/network.h"

namespace ringflow {

enum class TextStatus { more, end, unreadable, notgzip, corrupt, truncated };

// An open network file and, when it is gzip, its inflater; closed when it
// goes out of scope.
class TextSource {
public:
    TextSource(const std::string& path, bool gzip);
    ~TextSource();
    TextSource(const TextSource&) = delete;
    TextSource& operator=(const TextSource&) = delete;

    // Appends up to `want` bytes of text to `text`. `more` while text
    // follows, `end` once the file is read whole (its fingerprint is then
    // complete), else the fault that stopped the reading.
    TextStatus read(std::vector<char>& text, std::size_t want);
    FileFingerprint fingerprint() const;

private:
    bool fill();  // reads the next block of the file's own bytes
    struct Inflater;
    std::FILE* file_ = nullptr;
    std::unique_ptr<Inflater> inflater_;
    std::vector<char> raw_;
    std::size_t rawstart_ = 0, rawend_ = 0;
    bool fileend_ = false, failed_ = false;
    std::uint64_t sum_ = 0;
    std::int64_t hashed_ = 0;
};

}  // namespace ringflow
