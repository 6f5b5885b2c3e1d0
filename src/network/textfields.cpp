#include "network/textfields.h"

#include <algorithm>
#include <fstream>
#include <limits>

#include "platform/platform.h"

namespace ringflow {

namespace {

bool isdelim(char c) { return c == ',' || c == '\n'; }

// The white space that the integer reading skips (the C locale's isspace).
bool isblankchar(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool canreadfile(const std::string& path) {
    if (isdirectory(path)) return false;
    std::ifstream in;
    return openinput(in, path);
}

bool readline(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) {
        // getline fails only when it extracted nothing: no further line.
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool nextfield(std::string_view line, std::size_t& pos, std::string_view& field) {
    std::size_t n = line.size();
    while (pos < n && isdelim(line[pos])) ++pos;
    if (pos >= n) return false;
    std::size_t start = pos;
    while (pos < n && !isdelim(line[pos])) ++pos;
    field = line.substr(start, pos - start);
    return true;
}

std::int64_t countfields(std::string_view line) {
    std::int64_t count = 0;
    std::size_t pos = 0;
    std::string_view field;
    while (nextfield(line, pos, field)) ++count;
    return count;
}

std::int32_t readinteger(std::string_view field) {
    std::size_t i = 0, n = field.size();
    while (i < n && isblankchar(field[i])) ++i;
    bool negative = false;
    if (i < n && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    // Once the value is past the 32-bit range it stops growing; the
    // saturation below then gives the nearest bound.
    constexpr std::int64_t limit = std::int64_t{1} << 32;
    std::int64_t value = 0;
    while (i < n && field[i] >= '0' && field[i] <= '9') {
        if (value < limit) value = value * 10 + (field[i] - '0');
        ++i;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::string quoted(std::string_view text, std::size_t maxlength) {
    static constexpr char hexdigits[] = "0123456789abcdef";
    std::string shown = "\"";
    const std::size_t n = std::min(text.size(), maxlength);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            shown += '\\';
            shown += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            shown += static_cast<char>(c);
        } else {
            shown += "\\x";
            shown += hexdigits[c >> 4];
            shown += hexdigits[c & 15];
        }
    }
    shown += '"';
    if (text.size() > maxlength) shown += "...";
    return shown;
}

}  // namespace ringflow
