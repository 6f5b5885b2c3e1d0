// The fast row scanner and the sliced, many-threaded reading of a matrix
// file, held against the plain reading of fuzzsupport.h:
//   - scanrow gives, for the whole input and for each of its lines, the
//     number of fields and the columns of the links that the plain field
//     and integer reading gives;
//   - the input as a matrix file, read on several threads in slices and
//     blocks of a few bytes (the first byte chooses their sizes), gives the
//     plain reading's agent count and message, the same links as a reading
//     on one thread, and the fingerprint of the bytes themselves.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzsupport.h"
#include "matrixchecks.h"
#include "network/matrixrows.h"
#include "network/textfields.h"

using namespace ringflow;

namespace {

void checkscan(std::string_view line) {
    std::vector<std::int32_t> links;
    const std::int64_t fields = scanrow(line, links);
    const std::vector<std::string> plain = fuzzsupport::fields(line);
    FUZZCHECK(fields == static_cast<std::int64_t>(plain.size()), "scanrow counts %lld fields, the plain reading %zu",
              static_cast<long long>(fields), plain.size());
    std::vector<std::int32_t> want;
    for (std::size_t j = 0; j < plain.size(); ++j)
        if (oracle::integer(plain[j]) == 1) want.push_back(static_cast<std::int32_t>(j));
    FUZZCHECK(links == want, "scanrow finds %zu links, the plain reading %zu", links.size(), want.size());
}

struct Reading {
    std::int32_t result;
    std::string message;
    Graph graph;
    FileFingerprint fingerprint;
};

Reading readwith(const std::string& path, const RowReading& how) {
    Reading r;
    fuzzsupport::clearcapture();
    r.result = readmatrix(path, r.graph, r.fingerprint, how);
    r.message = fuzzsupport::capturedtext();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkscan(text);
    for (const std::string& line : fuzzsupport::lines(text, true)) checkscan(line);

    static const std::string path = (fuzzsupport::scratchdir() / "rows.csv").string();
    fuzzsupport::writefile(path, text);
    const Reading one = readwith(path, RowReading{});
    matrixchecks::PlainMatrix plain = matrixchecks::plainmatrix(text, true);
    FUZZCHECK(plain.numagents == one.result && plain.message == one.message,
              "one thread gives %d \"%s\", the plain reading %lld \"%s\"", one.result, one.message.c_str(),
              static_cast<long long>(plain.numagents), plain.message.c_str());
    if (one.result >= 0) {
        const FileFingerprint bytes = fingerprintof(text.data(), static_cast<std::int64_t>(text.size()));
        FUZZCHECK(one.fingerprint == bytes, "the file's fingerprint is not that of its bytes");
    }

    const std::uint8_t choice = size > 0 ? data[0] : 0;
    RowReading how;
    how.parallelfrom = 0;
    how.numthreads = 2 + choice % 3;
    how.slicebytes = 8 * (1 + (choice >> 2) % 8);
    how.blockbytes = 8 * (1 + (choice >> 5));
    const Reading many = readwith(path, how);
    FUZZCHECK(many.result == one.result && many.message == one.message,
              "%d threads, slices of %lld, blocks of %lld: %d \"%s\", one thread %d \"%s\"", how.numthreads,
              static_cast<long long>(how.slicebytes), static_cast<long long>(how.blockbytes), many.result,
              many.message.c_str(), one.result, one.message.c_str());
    FUZZCHECK(many.graph.start == one.graph.start && many.graph.head == one.graph.head,
              "the links read in slices differ from those read on one thread");
    FUZZCHECK(many.fingerprint == one.fingerprint, "the fingerprint read in slices differs");
    return 0;
}
