// Reading a result file that may be compressed (see resultinput.h).
//
// The file is read in blocks of 1 MiB through zlib's inflate (gzip
// members one after another: at the end of each, inflate is reset for the
// next) or libzstd's streaming decompression (which takes frame after frame
// by itself). A file that ends inside a member or frame is one cut short;
// bytes after the last member that do not begin another are corrupt data,
// since ringflow never writes them.
#include "plot/resultinput.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>
#ifdef RINGFLOW_ZSTD
#include <zstd.h>
#endif

#include "platform/platform.h"

namespace ringflow {

namespace {

constexpr std::size_t INPUTBLOCK = std::size_t{1} << 20;
constexpr unsigned char GZIPMAGIC[2] = {0x1f, 0x8b};
constexpr unsigned char ZSTDMAGIC[4] = {0x28, 0xb5, 0x2f, 0xfd};

enum class Format { plain, gzip, zstd };

}  // namespace

struct ResultInput::State {
    std::unique_ptr<std::FILE, FileCloser> file;
    Format format = Format::plain;
    std::vector<unsigned char> input;  // compressed bytes read, from `at` to `end` not yet used
    std::size_t at = 0, end = 0;
    bool filedone = false;
    bool inside = false;  // within a member or frame
    z_stream inflater{};
    bool inflating = false;
#ifdef RINGFLOW_ZSTD
    ZSTD_DStream* zstd = nullptr;
#endif
    ~State() {
        if (inflating) inflateEnd(&inflater);
#ifdef RINGFLOW_ZSTD
        ZSTD_freeDStream(zstd);
#endif
    }
    // Reads more compressed bytes when all are used; false on a read error.
    bool refill() {
        if (at < end || filedone) return true;
        at = 0;
        end = std::fread(input.data(), 1, input.size(), file.get());
        if (end < input.size()) filedone = true;
        return !std::ferror(file.get());
    }
};

ResultInput::ResultInput() : state_(std::make_unique<State>()) {}
ResultInput::~ResultInput() = default;

bool ResultInput::open(const std::string& path) {
    State& s = *state_;
    s.file.reset(openfile(path, "rb"));
    if (!s.file) return false;
    s.input.resize(INPUTBLOCK);
    if (!s.refill()) return true;  // read() reports it
    if (s.end >= 2 && std::memcmp(s.input.data(), GZIPMAGIC, 2) == 0) {
        s.format = Format::gzip;
        if (inflateInit2(&s.inflater, 15 + 16) != Z_OK) return false;
        s.inflating = true;
    } else if (s.end >= 4 && std::memcmp(s.input.data(), ZSTDMAGIC, 4) == 0) {
        s.format = Format::zstd;
#ifdef RINGFLOW_ZSTD
        s.zstd = ZSTD_createDStream();
        if (s.zstd == nullptr || ZSTD_isError(ZSTD_initDStream(s.zstd))) return false;
#endif
    }
    return true;
}

std::int64_t ResultInput::read(char* out, std::size_t capacity) {
    State& s = *state_;
    const auto readerror = [this] {
        fault_ = "cannot be read to its end (a read error)";
        return std::int64_t{-1};
    };
    if (s.format == Format::plain) {
        if (s.at == s.end && !s.refill()) return readerror();
        const std::size_t got = std::min(capacity, s.end - s.at);
        std::memcpy(out, s.input.data() + s.at, got);
        s.at += got;
        return static_cast<std::int64_t>(got);
    }
    if (s.format == Format::gzip) {
        z_stream& z = s.inflater;
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, INPUTBLOCK));
        const uInt room = z.avail_out;
        while (z.avail_out == room) {
            if (!s.refill()) return readerror();
            if (s.at == s.end) {
                if (!s.inside) return 0;
                fault_ = "is a gzip file cut short";
                return -1;
            }
            z.next_in = s.input.data() + s.at;
            z.avail_in = static_cast<uInt>(s.end - s.at);
            const int status = inflate(&z, Z_NO_FLUSH);
            s.at = s.end - z.avail_in;
            s.inside = status != Z_STREAM_END;
            if (status == Z_STREAM_END) {
                inflateReset(&z);
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                fault_ = "is not a whole gzip file (corrupt data)";
                return -1;
            }
        }
        return static_cast<std::int64_t>(room - z.avail_out);
    }
#ifdef RINGFLOW_ZSTD
    ZSTD_outBuffer output{out, capacity, 0};
    while (output.pos == 0) {
        if (!s.refill()) return readerror();
        if (s.at == s.end) {
            if (!s.inside) return 0;
            fault_ = "is a zstandard file cut short";
            return -1;
        }
        ZSTD_inBuffer input{s.input.data(), s.end, s.at};
        const std::size_t status = ZSTD_decompressStream(s.zstd, &output, &input);
        if (ZSTD_isError(status)) {
            fault_ = "is not a whole zstandard file (corrupt data)";
            return -1;
        }
        s.at = input.pos;
        s.inside = status != 0;
    }
    return static_cast<std::int64_t>(output.pos);
#else
    (void)out;
    (void)capacity;
    fault_ = "is a zstandard file, which this build of ringflow-plot cannot read";
    return -1;
#endif
}

}  // namespace ringflow
