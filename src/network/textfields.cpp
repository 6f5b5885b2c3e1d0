#include "network/textfields.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "network/network.h"
#include "platform/platform.h"

namespace ringflow {

bool isblankchar(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

namespace {

bool isdelim(char c) { return c == ',' || c == '\n'; }

enum class FieldKind { plain, notwhole, outofrange };

// Whether a field is a plain whole number, and one whose value its integer
// reading gives.
FieldKind fieldkind(std::string_view field) {
    std::size_t i = 0, n = field.size();
    while (i < n && isblankchar(field[i])) ++i;
    bool negative = false;
    if (i < n && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    const std::size_t firstdigit = i;
    std::int64_t value = 0;
    for (; i < n && field[i] >= '0' && field[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (field[i] - '0'), std::int64_t{1} << 40);
    if (i == firstdigit) return FieldKind::notwhole;
    while (i < n && isblankchar(field[i])) ++i;
    if (i != n) return FieldKind::notwhole;
    if (negative) value = -value;
    return (value >= INT32_MIN && value <= INT32_MAX) ? FieldKind::plain : FieldKind::outofrange;
}

}  // namespace

std::string numberwarning(std::string_view field) {
    const FieldKind kind = fieldkind(field);
    if (kind == FieldKind::plain) return {};
    return quoted(field) +
           (kind == FieldKind::notwhole ? " is not a whole number" : " lies beyond the signed 32-bit range") +
           " and is read as " + std::to_string(readinteger(field)) + ".";
}

void skipbyteordermark(std::istream& in) {
    char bytes[3] = {};
    const auto start = in.tellg();
    if (!in.read(bytes, 3) || std::string_view(bytes, 3) != BYTEORDERMARK) {
        in.clear();
        in.seekg(start);
    }
}

bool canreadfile(const std::string& path) {
    if (isdirectory(path)) return false;
    std::ifstream in;
    return openinput(in, path);
}

namespace {

// A line too long to hold in memory must not read as the end of the input:
// with badbit among the stream's exceptions, getline passes the
// std::bad_alloc of the growing line on instead of only setting badbit. A
// stream that is bad already is not given them (that would throw at once).
void passallocationfailures(std::istream& in) {
    if ((in.exceptions() & std::ios::badbit) == 0) in.exceptions(in.exceptions() | std::ios::badbit);
}

// getline up to the next line feed; false when it extracted nothing (no
// further line) or the file cannot be read on.
bool getuptolinefeed(std::istream& in, std::string& line) {
    try {
        return static_cast<bool>(std::getline(in, line));
    } catch (const std::ios_base::failure&) {
        return false;
    }
}

}  // namespace

std::optional<std::string> readline(std::istream& in) {
    if (in.bad()) return std::nullopt;
    passallocationfailures(in);
    std::string line;
    if (!getuptolinefeed(in, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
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

std::int64_t scanrow(std::string_view line, std::vector<std::int32_t>& links) {
    EntryNotes odd;
    return scanrow(line, links, odd);
}

std::int64_t scanrow(std::string_view line, std::vector<std::int32_t>& links, EntryNotes& odd) {
    const char* p = line.data();
    const char* const end = p + line.size();
    std::int64_t column = 0;
    // Every turn of the loop starts at the start of the line or right after
    // a comma, so a field that starts at p starts a field of the line.
    while (true) {
        if constexpr (std::endian::native == std::endian::little) {
            // Eight bytes "d,d,d,d," with every d a 0 or a 1: xor with
            // "0,0,0,0," leaves at most bit 0 of each even byte, set where
            // d is 1.
            constexpr std::uint64_t zeros = 0x2C302C302C302C30ULL, ones = 0x0001000100010001ULL;
            // Thirty-two bytes at a time while they hold no link, the most
            // common case by far.
            while (end - p >= 32) {
                std::uint64_t words[4];
                std::memcpy(words, p, sizeof words);
                if (((words[0] ^ zeros) | (words[1] ^ zeros) | (words[2] ^ zeros) | (words[3] ^ zeros)) != 0) break;
                column += 16;
                p += 32;
            }
            while (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, sizeof word);
                std::uint64_t x = word ^ zeros;
                if ((x & ~ones) != 0) break;
                for (; x != 0; x &= x - 1)
                    links.push_back(static_cast<std::int32_t>(column + std::countr_zero(x) / 16));
                column += 4;
                p += 8;
            }
        }
        while (p < end && isdelim(*p)) ++p;
        if (p == end) return column;
        const char* const start = p;
        while (p < end && !isdelim(*p)) ++p;
        const std::string_view field(start, static_cast<std::size_t>(p - start));
        const bool link = readinteger(field) == 1;
        if (link) links.push_back(static_cast<std::int32_t>(column));
        if (field.size() != 1 || (field[0] != '0' && field[0] != '1')) {
            if (odd.oddentries++ == 0) odd.firstoddcolumn = column;
            if (link) ++odd.oddlinks;
            if (field.find('\0') != std::string_view::npos) odd.holdsnul = true;
        }
        ++column;
        if (p == end) return column;
        ++p;  // the separator after the field
    }
}

std::string csvfield(std::string_view label) {
    if (label.find_first_of(",\" \t\r\n") == std::string_view::npos) return std::string(label);
    std::string field = "\"";
    for (const char c : label) {
        field.push_back(c);
        if (c == '"') field.push_back('"');
    }
    field.push_back('"');
    return field;
}

}  // namespace ringflow
