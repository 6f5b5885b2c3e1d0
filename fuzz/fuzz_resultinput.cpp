// Reading a result file that may be compressed (plot/resultinput.h):
//   - any bytes as a file: read to the end or to a fault, never past the
//     buffer, with a fault message for every refusal;
//   - the bytes cut into blocks and each compressed on its own, as the
//     result writer does (gzip members, zstd frames): read back, they are
//     the bytes themselves.
// The first input byte chooses: 0 to 3 any bytes, 4 to 5 gzip blocks, 6 to 7
// zstd blocks; the second gives the block size.
#include <algorithm>
#include <string>

#include "fuzzsupport.h"
#include "plot/resultinput.h"
#include "workers/resultcompression.h"

using namespace ringflow;

namespace {

// The text of the file, up to 64 MiB (what a small file can decompress to
// is unbounded); false with the fault when reading stops at one.
bool readall(const std::string& path, std::string& text, std::string& fault) {
    ResultInput input;
    FUZZCHECK(input.open(path), "cannot open %s", path.c_str());
    char buffer[4096];
    while (text.size() < (std::size_t{64} << 20)) {
        const std::int64_t got = input.read(buffer, sizeof buffer);
        if (got < 0) {
            fault = input.fault();
            return false;
        }
        if (got == 0) return true;
        FUZZCHECK(static_cast<std::size_t>(got) <= sizeof buffer, "read %lld bytes into %zu", static_cast<long long>(got),
                  sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const std::string path = (fuzzsupport::scratchdir() / "results").string();
    const int choice = data[0] % 8;
    const std::size_t blocksize = 1 + data[1];
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string text, fault;
    if (choice < 4) {
        fuzzsupport::writefile(path, bytes);
        if (!readall(path, text, fault)) FUZZCHECK(!fault.empty(), "a refusal without a message");
        return 0;
    }
    const Compression compression = choice < 6 ? Compression::gzip : Compression::zstd;
    if (!compressionavailable(compression)) return 0;
    BlockCompressor compressor(compression);
    std::string file;
    for (std::size_t at = 0; at < bytes.size(); at += blocksize) {
        const std::size_t length = std::min(blocksize, bytes.size() - at);
        std::string block(compressor.bound(length), '\0');
        block.resize(compressor.compress(bytes.data() + at, length, block.data()));
        file += block;
    }
    fuzzsupport::writefile(path, file);
    FUZZCHECK(readall(path, text, fault), "compressed blocks refused: %s", fault.c_str());
    FUZZCHECK(text == bytes, "%zu bytes read back as %zu", bytes.size(), text.size());
    return 0;
}
