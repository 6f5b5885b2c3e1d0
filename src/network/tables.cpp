// The K list of a job.
//
// A K list field is read like every number field, up to its first character
// that is not a digit, so "2.5" reads 2, "K" reads 0 and "5;10;1000" reads
// 5. The values stay as read; the warnings say where a field was not a plain
// whole number: optional white space, an optional sign, digits, optional
// white space, within the signed 32-bit range.
#include <cstdint>
#include <fstream>
#include <optional>

#include "network/network.h"
#include "network/textfields.h"
#include "platform/platform.h"

namespace ringflow {

bool readklist(const std::string& path, std::vector<std::int32_t>& kvalues) {
    kvalues.clear();
    if (!canreadfile(path)) return false;
    std::ifstream in;
    if (!openinput(in, path)) return false;
    skipbyteordermark(in);
    const std::optional<std::string> line = readline(in);
    if (!line) return !in.bad();
    kvalues = klistvalues(*line);
    return !in.bad();
}

std::vector<std::int32_t> klistvalues(std::string_view line) {
    std::vector<std::int32_t> kvalues;
    std::size_t pos = 0;
    std::string_view field;
    while (nextfield(line, pos, field)) kvalues.push_back(readinteger(field));
    return kvalues;
}

std::vector<std::string> klistlinewarnings(std::string_view line, const std::string& name) {
    std::vector<std::string> warnings;
    if (line.find('\r') != std::string_view::npos) warnings.push_back("Warning: " + name + ": " + LONECR);
    // Fields are counted as the user sees them, empty ones included.
    std::size_t fieldnumber = 0, values = 0, start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        const std::string_view field =
            line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        ++fieldnumber;
        const std::string where = "Warning: " + name + ", field " + std::to_string(fieldnumber);
        if (field.empty()) {
            // An empty line has no field at all.
            if (!line.empty()) warnings.push_back(where + " is empty and is skipped.");
        } else {
            ++values;
            const std::string warning = numberwarning(field);
            if (!warning.empty()) warnings.push_back(where + ": " + warning);
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (values == 0)
        warnings.push_back("Warning: " + name +
                           " holds no K value on its first line, so the job's result file gets no result lines.");
    return warnings;
}

std::vector<std::string> klistwarnings(const std::string& path) {
    std::ifstream in;
    if (!canreadfile(path) || !openinput(in, path)) return {};
    skipbyteordermark(in);
    const std::optional<std::string> first = readline(in);
    std::vector<std::string> warnings = klistlinewarnings(first ? std::string_view(*first) : std::string_view(), path);
    for (std::size_t number = 2; const std::optional<std::string> next = readline(in); ++number) {
        if (countfields(*next) == 0) continue;
        warnings.push_back("Warning: " + path + ", line " + std::to_string(number) +
                           " holds more values, which are not read: the K values are those of the first line.");
        break;
    }
    return warnings;
}

}  // namespace ringflow
