// Compressed result files: a result file whose name ends in ".gz" is gzip
// (RFC 1952), one ending in ".zst" is zstandard; any other is plain text.
//
// The file is a sequence of independent blocks, each a whole gzip member or
// zstd frame: the header line is one, and every block of result lines that
// the writer formats is one more. A reader that decompresses the file as a
// whole (gzip -d, zstd -d, zcat, Python's gzip module, pandas) sees the
// concatenation of the blocks' texts, which is the plain file's bytes.
// Because blocks are independent, the writer compresses them on several
// threads at once, and the lines of a later job are simply appended after
// those already there.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace ringflow {

enum class Compression { none, gzip, zstd };

// The levels at which blocks are compressed: the fastest of gzip, and
// zstandard's default.
constexpr int GZIPLEVEL = 1;
constexpr int ZSTDLEVEL = 3;

// The compression that a result file's name asks for, by its ending: ".gz"
// or ".zst", in any mix of cases (as readers such as pandas take them).
Compression compressionfor(const std::string& name);

// False when this build cannot write the compression (zstandard in a build
// without libzstd).
bool compressionavailable(Compression compression);

// Compresses blocks of text one after another, each into an independent
// gzip member or zstd frame, reusing its compressor's memory between them.
// Throws std::bad_alloc when the library lacks memory.
class BlockCompressor {
public:
    explicit BlockCompressor(Compression compression);
    ~BlockCompressor();
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    // The most bytes that the block of `size` bytes can take compressed.
    std::size_t bound(std::size_t size) const;
    // Compresses `size` bytes into `out`, which holds bound(size) bytes, and
    // returns the compressed size.
    std::size_t compress(const char* text, std::size_t size, char* out);

private:
    struct State;
    Compression compression_;
    std::unique_ptr<State> state_;
};

}  // namespace ringflow
