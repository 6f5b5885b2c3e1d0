// One compressor used for block after block, as the result writer does:
// each block fits in bound() (the writer's buffer is exactly that big, so a
// block beyond it would be written past its end) and is a whole gzip
// member or zstd frame of its own, read back here by the libraries'
// one-shot decompression. Random bytes are the blocks that compress worst.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <zlib.h>
#ifdef RINGFLOW_ZSTD
#include <zstd.h>
#endif

#include "workers/resultcompression.h"

using namespace ringflow;

namespace {

std::string gunzip(const std::string& member, std::size_t expected) {
    std::string out(expected + 1, '\0');
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
    z.avail_in = static_cast<uInt>(member.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the member";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

std::string unzstd(const std::string& frame, std::size_t expected) {
#ifdef RINGFLOW_ZSTD
    std::string out(expected + 1, '\0');
    const std::size_t got = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
    EXPECT_FALSE(ZSTD_isError(got)) << ZSTD_getErrorName(got);
    out.resize(ZSTD_isError(got) ? 0 : got);
    return out;
#else
    (void)frame;
    (void)expected;
    return {};
#endif
}

TEST(BlockCompressor, BlocksFitTheirBoundAndStandAlone) {
    std::vector<Compression> compressions = {Compression::gzip};
    if (compressionavailable(Compression::zstd)) compressions.push_back(Compression::zstd);
    // Sizes from empty to a megabyte; the small ones after a large one too.
    const std::vector<std::size_t> sizes = {0, 1, 9, 100, 4096, 65536, 1 << 20, 9, 0, 3, 70000};
    std::mt19937 rng(11);
    for (const Compression compression : compressions) {
        SCOPED_TRACE(compression == Compression::gzip ? "gzip" : "zstd");
        BlockCompressor compressor(compression);
        for (const bool random : {true, false}) {
            for (const std::size_t size : sizes) {
                SCOPED_TRACE(std::to_string(size) + (random ? " random bytes" : " repeated line"));
                std::string text(size, '\0');
                for (std::size_t i = 0; i < size; ++i)
                    text[i] = random ? static_cast<char>(rng()) : "0,1,5,1\n"[i % 8];
                const std::size_t bound = compressor.bound(size);
                const std::string guard(64, '\x5a');
                std::string out(bound, '\0');
                out += guard;
                const std::size_t used = compressor.compress(text.data(), size, out.data());
                ASSERT_LE(used, bound);
                ASSERT_EQ(out.substr(bound), guard) << "written past the bound";
                out.resize(used);
                EXPECT_EQ(compression == Compression::gzip ? gunzip(out, size) : unzstd(out, size), text);
            }
        }
    }
}

TEST(CompressionNames, EndingChoosesTheFormat) {
    struct Case {
        const char* name;
        Compression expected;
    };
    for (const Case& c : std::vector<Case>{{"r.gz", Compression::gzip},
                                           {"r.csv.GZ", Compression::gzip},
                                           {"dir.gz/r.csv", Compression::none},
                                           {"r.gzip", Compression::none},
                                           {"r.zst", Compression::zstd},
                                           {"r.ZsT", Compression::zstd},
                                           {"r.zstd", Compression::none},
                                           {".gz", Compression::gzip},
                                           {"gz", Compression::none},
                                           {"", Compression::none}}) {
        EXPECT_EQ(compressionfor(c.name), c.expected) << c.name;
    }
}

}  // namespace
