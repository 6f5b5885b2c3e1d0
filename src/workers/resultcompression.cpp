// Compression of result blocks into independent gzip members (zlib's
// deflate with a gzip wrapper) and zstd frames (libzstd), for the result
// file writer; see resultcompression.h for the file's layout.
//
// Each block is compressed whole in one call: its text is all in memory,
// and the output buffer holds the library's bound for it, so one call
// always finishes the member or frame. The compressor's state is made once
// and reset after every block, so that a block of a megabyte does not pay for
// allocating and clearing the library's tables each time.
#include "workers/resultcompression.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <new>
#include <stdexcept>

#include <zlib.h>
#ifdef RINGFLOW_ZSTD
#include <zstd.h>
#endif

namespace ringflow {

namespace {

bool endswith(const std::string& name, const std::string& ending) {
    if (name.size() < ending.size()) return false;
    return std::equal(ending.begin(), ending.end(), name.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(b)) == a; });
}

}  // namespace

Compression compressionfor(const std::string& name) {
    if (endswith(name, ".gz")) return Compression::gzip;
    if (endswith(name, ".zst")) return Compression::zstd;
    return Compression::none;
}

bool compressionavailable(Compression compression) {
#ifdef RINGFLOW_ZSTD
    (void)compression;
    return true;
#else
    return compression != Compression::zstd;
#endif
}

struct BlockCompressor::State {
    z_stream deflater{};
    bool deflating = false;
#ifdef RINGFLOW_ZSTD
    ZSTD_CCtx* zstd = nullptr;
#endif
};

BlockCompressor::BlockCompressor(Compression compression)
    : compression_(compression), state_(std::make_unique<State>()) {
    if (compression_ == Compression::gzip) {
        // Window bits 15 + 16: a gzip header and trailer around the deflate data.
        if (deflateInit2(&state_->deflater, GZIPLEVEL, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
        state_->deflating = true;
    }
#ifdef RINGFLOW_ZSTD
    if (compression_ == Compression::zstd) {
        state_->zstd = ZSTD_createCCtx();
        if (state_->zstd == nullptr ||
            ZSTD_isError(ZSTD_CCtx_setParameter(state_->zstd, ZSTD_c_compressionLevel, ZSTDLEVEL)) ||
            ZSTD_isError(ZSTD_CCtx_setParameter(state_->zstd, ZSTD_c_checksumFlag, 1))) {
            ZSTD_freeCCtx(state_->zstd);
            throw std::bad_alloc();
        }
    }
#endif
    if (!compressionavailable(compression_)) throw std::logic_error("compression not in this build");
}

BlockCompressor::~BlockCompressor() {
    if (state_->deflating) deflateEnd(&state_->deflater);
#ifdef RINGFLOW_ZSTD
    ZSTD_freeCCtx(state_->zstd);
#endif
}

std::size_t BlockCompressor::bound(std::size_t size) const {
    if (compression_ == Compression::gzip) return deflateBound(&state_->deflater, static_cast<uLong>(size));
#ifdef RINGFLOW_ZSTD
    if (compression_ == Compression::zstd) return ZSTD_compressBound(size);
#endif
    return size;
}

std::size_t BlockCompressor::compress(const char* text, std::size_t size, char* out) {
    if (compression_ == Compression::gzip) {
        // Blocks are at most a few megabytes, far below what uInt counts.
        if (size > UINT_MAX / 2) throw std::bad_alloc();
        z_stream& z = state_->deflater;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
        z.avail_in = static_cast<uInt>(size);
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = static_cast<uInt>(bound(size));
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::bad_alloc();
        const auto written = static_cast<std::size_t>(z.total_out);
        // Reset at once: a finished stream no longer counts the gzip header
        // and trailer in deflateBound, which bound() relies on.
        if (deflateReset(&z) != Z_OK) throw std::bad_alloc();
        return written;
    }
#ifdef RINGFLOW_ZSTD
    if (compression_ == Compression::zstd) {
        const std::size_t written = ZSTD_compress2(state_->zstd, out, ZSTD_compressBound(size), text, size);
        if (ZSTD_isError(written)) throw std::bad_alloc();
        return written;
    }
#endif
    std::copy(text, text + size, out);
    return size;
}

}  // namespace ringflow
