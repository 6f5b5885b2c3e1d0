// The text of a network file, read block by block: the file's own bytes,
// or, for a gzip file, the bytes it inflates to (every member of a file of
// several members, one after the other), through zlib. The members of a
// file of several may be inflated on several threads; the text, and the
// fault that stops it, stay those of inflating them one after the other.
// The fingerprint is taken of the file's own bytes as they are read.
#pragma once

#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/network.h"

namespace ringflow {

enum class TextStatus { more, end, unreadable, notgzip, corrupt, truncated };

// An open network file and, when it is gzip, its inflater and the threads
// that inflate its members ahead (`inflaters` of them when more than one);
// closed, and the threads ended, when it goes out of scope.
class TextSource {
public:
    TextSource(const std::string& path, bool gzip, int inflaters = 1);
    ~TextSource();
    TextSource(const TextSource&) = delete;
    TextSource& operator=(const TextSource&) = delete;

    // Appends up to `want` bytes of text to `text`. `more` while text
    // follows, `end` once the file is read whole (its fingerprint is then
    // complete), else the fault that stopped the reading.
    TextStatus read(std::vector<char>& text, std::size_t want);
    FileFingerprint fingerprint() const;
    // The size of the file's own bytes as it was opened, or -1.
    std::int64_t filebytes() const;

private:
    struct Piece;
    bool fill();  // the next block of the file's own bytes, or the next piece
    bool readblock(std::vector<char>& into);  // appends a block of the file, summed
    void topup();  // cuts pieces from the file until enough are inflating
    bool takepiece(std::shared_ptr<Piece>& piece);  // the next piece, when one is left
    bool nextinflated();  // the next piece's text, when it inflated whole on its own
    void inflatepieces();  // the work of an inflating thread
    void spare(Piece& piece);  // keeps its buffers for the next pieces; under mutex_
    struct Inflater;
    std::FILE* file_ = nullptr;
    std::unique_ptr<Inflater> inflater_;
    // Inflating ahead: the pieces in order, each cut where a member seems to
    // start, and the text of the last one taken as inflated.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Piece>> pieces_;
    std::vector<char> uncut_;
    std::vector<std::vector<char>> sparetext_, spareraw_;
    std::vector<char> inflated_;
    std::size_t inflatedat_ = 0;
    bool cutall_ = false, readfailed_ = false, stopping_ = false;
    std::vector<std::thread> threads_;
    std::size_t rawroom_ = 0, textroom_ = 0;  // reserved for a piece's bytes and text
    std::int64_t filebytes_ = -1;
    std::vector<char> raw_;
    std::size_t rawstart_ = 0, rawend_ = 0;
    bool fileend_ = false, failed_ = false;
    std::uint64_t sum_ = 0;
    std::int64_t hashed_ = 0;
};

}  // namespace ringflow
