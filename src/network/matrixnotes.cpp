// What a user is told about how a matrix file was read, beyond its check:
// entries that are neither 0 nor 1, a first line or column of names or
// indices, lone carriage returns, binary data, and the summary of the
// network that each job's start prints.
//
// The integer reading of an entry stays what stored files rely on: a
// weighted matrix (networkx's default), floats ("1.000000e+00", numpy's
// default), words ("True", pandas' booleans) and quoted numbers are read by
// it all the same. But such a file loses links without a word, so the reading
// counts those entries (scanrow) and this file says so once per file. The
// words are looked up again here, by a second reading of the file's first
// lines, only when there is something to say.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "network/network.h"
#include "network/textfields.h"
#include "platform/platform.h"

namespace ringflow {

namespace {

// Lines looked at for a first line or column of names or indices.
constexpr std::int64_t HINTLINES = 100;

std::string plural(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The field at `column` of a line, counted as the check counts them.
std::string_view fieldat(std::string_view line, std::int64_t column) {
    std::size_t pos = 0;
    std::string_view field;
    for (std::int64_t c = 0; nextfield(line, pos, field); ++c)
        if (c == column) return field;
    return {};
}

// A field that holds a number, whole or not: a digit, after white space, a
// sign or a decimal point.
bool looksnumeric(std::string_view field) {
    std::size_t i = field.find_first_not_of(" \t\"'");
    if (i == std::string_view::npos) return false;
    if (field[i] == '+' || field[i] == '-') ++i;
    if (i < field.size() && field[i] == '.') ++i;
    return i < field.size() && field[i] >= '0' && field[i] <= '9';
}

enum class Labels { none, names, indices };

// Fields that read as labels of the agents: the whole numbers counting up by
// 1 from 0 or from 1 (three at least, which no row of 0s and 1s does), or
// words where the entries beside them are numbers (a matrix of words, such
// as True and False, is entries all the same).
Labels labelsof(const std::vector<std::string_view>& fields, bool entriesarenumbers) {
    if (fields.size() < 2) return Labels::none;
    bool words = true;
    for (std::string_view f : fields) words = words && !looksnumeric(f);
    if (words) return entriesarenumbers ? Labels::names : Labels::none;
    if (fields.size() < 3) return Labels::none;
    const std::int32_t first = readinteger(fields[0]);
    if (first != 0 && first != 1) return Labels::none;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!numberwarning(fields[i]).empty() || readinteger(fields[i]) != first + static_cast<std::int32_t>(i))
            return Labels::none;
    return Labels::indices;
}

// The hint for a first line or column of labels; empty when it looks like
// entries. Its first field may be the corner above a column of labels.
std::string labelhint(const std::string& path, const std::vector<std::string_view>& fields, bool entriesarenumbers,
                      const char* where, const char* none) {
    Labels labels = labelsof(fields, entriesarenumbers);
    if (labels == Labels::none && fields.size() > 1)
        labels = labelsof(std::vector<std::string_view>(fields.begin() + 1, fields.end()), entriesarenumbers);
    if (labels == Labels::none) return {};
    return "Hint: " + path + ": its first " + where + " looks like the " +
           (labels == Labels::names ? "names" : "numbers") + " of the agents; a matrix file has " + none +
           ": every line is a row of 0s and 1s.";
}

// True when some field of the line after its first holds a number.
bool entriesarenumbers(std::string_view line) {
    std::size_t pos = 0;
    std::string_view field;
    if (!nextfield(line, pos, field)) return false;
    while (nextfield(line, pos, field))
        if (looksnumeric(field)) return true;
    return false;
}

}  // namespace

std::vector<std::string> matrixwarnings(const std::string& path, const EntryNotes& notes) {
    std::vector<std::string> warnings;
    std::ifstream in;
    if (!openinput(in, path)) return warnings;
    skipbyteordermark(in);
    std::string firstodd;
    std::vector<std::string> lines;
    bool lonecr = false;
    for (std::int64_t number = 0; const std::optional<std::string> next = readline(in); ++number) {
        const std::string& line = *next;
        if (number == notes.firstoddline) firstodd = std::string(fieldat(line, notes.firstoddcolumn));
        lonecr = lonecr || line.find('\r') != std::string::npos;
        if (number < HINTLINES) lines.push_back(line);
        if (number >= HINTLINES && number >= notes.firstoddline) break;
    }
    if (notes.oddentries > 0) {
        const std::int64_t read = notes.oddentries;
        warnings.push_back(
            "Warning: " + path + ": " + plural(read, "entry is", "entries are") + " neither 0 nor 1; the first, in line " +
            std::to_string(notes.firstoddline + 1) + ", column " + std::to_string(notes.firstoddcolumn + 1) + ", is " +
            quoted(firstodd) + ". " + (read == 1 ? "It is" : "They are") +
            " read by " + (read == 1 ? "its" : "their") + " whole-number part, and a link is an entry that reads 1: " +
            std::to_string(notes.oddlinks) + " of them " + (notes.oddlinks == 1 ? "is a link" : "are links") + ", " +
            std::to_string(read - notes.oddlinks) + " " + (read - notes.oddlinks == 1 ? "is" : "are") + " not.");
    }
    if (lines.size() >= 2) {
        // The first line against the second, and the first column (below a
        // possible header line) against the entries beside it.
        std::vector<std::string_view> firstline, firstcolumn;
        std::size_t pos = 0;
        std::string_view field;
        while (nextfield(lines[0], pos, field)) firstline.push_back(field);
        bool numbersbeside = false;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            pos = 0;
            if (nextfield(lines[l], pos, field)) firstcolumn.push_back(field);
            numbersbeside = numbersbeside || (l > 0 && entriesarenumbers(lines[l]));
        }
        for (std::string hint : {labelhint(path, firstline, entriesarenumbers(lines[1]), "line", "no header line"),
                                 labelhint(path, firstcolumn, numbersbeside, "column", "no column of row names")})
            if (!hint.empty()) warnings.push_back(hint);
    }
    if (lonecr) warnings.push_back("Warning: " + path + ": " + LONECR);
    return warnings;
}

std::string binarylook(const std::string& path, const EntryNotes& notes) {
    std::ifstream in;
    if (openinput(in, path)) {
        char bytes[8] = {};
        in.read(bytes, sizeof bytes);
        const std::string_view start(bytes, static_cast<std::size_t>(in.gcount()));
        if (start.starts_with("\x1f\x8b")) return "gzip-compressed data";
        if (start.starts_with("\x28\xb5\x2f\xfd")) return "zstd-compressed data";
        if (start.starts_with("BZh")) return "bzip2-compressed data";
        if (start.starts_with("\xfd" "7zXZ")) return "xz-compressed data";
        if (start.starts_with("PK\x03\x04")) return "a zip archive";
    }
    if (notes.holdsnul) return "binary data (it holds NUL bytes)";
    return {};
}

}  // namespace ringflow
