// Any bytes as a K list file: the values read are the integer readings of
// the fields of its first line, in file order, and nothing else; the
// warnings about it are single lines of printable text.
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "network/network.h"

using namespace ringflow;

namespace {

std::vector<std::int32_t> plainkvalues(const std::string& file, bool dropfinalcr) {
    std::vector<std::int32_t> values;
    // A UTF-8 byte-order mark at the start belongs to no field.
    const std::string text = file.starts_with("\xEF\xBB\xBF") ? file.substr(3) : file;
    const std::vector<std::string> lines = fuzzsupport::lines(text, dropfinalcr);
    if (lines.empty()) return values;
    for (const std::string& field : fuzzsupport::fields(lines[0])) values.push_back(oracle::integer(field));
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = (fuzzsupport::scratchdir() / "klist.csv").string();
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzzsupport::writefile(path, text);

    // Values from an earlier job must not survive into this one.
    std::vector<std::int32_t> kvalues = {7, -7, 77};
    FUZZCHECK(readklist(path, kvalues), "readklist fails on an existing file");
    const std::vector<std::int32_t> plain = plainkvalues(text, false);
    if (kvalues != plain && kvalues != plainkvalues(text, true)) {
        std::size_t i = 0;
        while (i < kvalues.size() && i < plain.size() && kvalues[i] == plain[i]) ++i;
        FUZZCHECK(false, "%zu K values, the plain reading %zu; the first difference at %zu: %d, not %d",
                  kvalues.size(), plain.size(), i, i < kvalues.size() ? kvalues[i] : 0, i < plain.size() ? plain[i] : 0);
    }
    for (const std::string& warning : klistwarnings(path)) {
        FUZZCHECK(warning.starts_with("Warning: "), "a warning without its prefix: %s", warning.c_str());
        for (unsigned char c : warning)
            FUZZCHECK(c >= 0x20 && c < 0x7f, "a warning with the byte 0x%02x: %s", c, warning.c_str());
    }
    FUZZCHECK(fuzzsupport::readfile(path) == text, "readklist changed the file");
    return 0;
}
