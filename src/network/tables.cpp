// The K list of a job.
//
// A K list field is read like every number field, up to its first character
// that is not a digit, so "2.5" reads 2, "K" reads 0 and "5;10;1000" reads
// 5. The values stay as read; the warnings say where a field was not a plain
// whole number: optional white space, an optional sign, digits, optional
// white space, within the signed 32-bit range.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>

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
    std::size_t pos = 0;
    std::string_view field;
    while (nextfield(*line, pos, field)) kvalues.push_back(readinteger(field));
    return !in.bad();
}

std::vector<std::string> klistwarnings(const std::string& path) {
    std::vector<std::string> warnings;
    std::ifstream in;
    if (!canreadfile(path) || !openinput(in, path)) return warnings;
    skipbyteordermark(in);
    const std::optional<std::string> first = readline(in);
    const bool firstline = first.has_value();
    const std::string line = first.value_or(std::string());
    if (firstline && line.find('\r') != std::string::npos) warnings.push_back("Warning: " + path + ": " + LONECR);
    // Fields are counted as the user sees them, empty ones included.
    std::size_t fieldnumber = 0, values = 0, start = 0;
    while (firstline) {
        const std::size_t comma = line.find(',', start);
        const std::string_view field =
            std::string_view(line).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        ++fieldnumber;
        const std::string where = "Warning: " + path + ", field " + std::to_string(fieldnumber);
        if (field.empty()) {
            // An empty line has no field at all.
            if (!line.empty()) warnings.push_back(where + " is empty and is skipped.");
        } else {
            ++values;
            const std::string warning = numberwarning(field);
            if (!warning.empty()) warnings.push_back(where + ": " + warning);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (values == 0)
        warnings.push_back("Warning: " + path +
                           " holds no K value on its first line, so the job's result file gets no result lines.");
    for (std::size_t number = 2; const std::optional<std::string> next = readline(in); ++number) {
        if (countfields(*next) == 0) continue;
        warnings.push_back("Warning: " + path + ", line " + std::to_string(number) +
                           " holds more values, which are not read: the K values are those of the first line.");
        break;
    }
    return warnings;
}

}  // namespace ringflow
