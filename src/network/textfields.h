// Line reading, field splitting and integer reading shared by every input
// file of the program: the job list, the matrix files and the K list.
//
// A line ends at a line feed; a carriage return right before it belongs to
// the line end, and so does one that ends the file's last line when no line
// feed follows it. The last line need not end with a line feed. Lines are
// read whole, whatever their length.
//
// Fields are separated by commas (and line feeds); a run of separators
// separates like one, and separators at the start or end of a line add no
// field. White space belongs to the field it stands in.
//
// A number field is read as a decimal integer: white space at its start is
// skipped, an optional sign follows, then the digits up to the first other
// character. A field without digits reads 0. Values beyond the signed 32-bit
// range saturate at the nearest bound.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ringflow {

// True when `path` names a regular file that can be opened for reading: not
// a directory, a FIFO, a device or a socket, which count as no file at all,
// and not a name with a NUL byte, which names no file.
bool canreadfile(const std::string& path);

// The next line, without its line end; none at the end of the input, when
// no further line exists, or when the input cannot be read on (in.bad()
// then tells which). Throws std::bad_alloc when the line does not fit in
// memory.
std::optional<std::string> readline(std::istream& in);

// Walks the fields of a line: call with pos = 0, then again with the pos it
// leaves behind. Returns false when the line holds no further field.
bool nextfield(std::string_view line, std::size_t& pos, std::string_view& field);

// Number of fields of a line.
std::int64_t countfields(std::string_view line);

// The integer reading of a field.
std::int32_t readinteger(std::string_view field);

// What a user is told about a number field that is not a plain whole number
// (white space around one is): ""1.5" is not a whole number and is read as
// 1." or "... lies beyond the signed 32-bit range and is read as ...".
// Empty for a plain whole number.
std::string numberwarning(std::string_view field);

// The UTF-8 byte-order mark, which spreadsheets write at the start of a
// "CSV UTF-8" file. It belongs to no field: every input file skips it.
inline constexpr std::string_view BYTEORDERMARK = "\xEF\xBB\xBF";

// Skips a byte-order mark at the stream's present place (its start).
void skipbyteordermark(std::istream& in);

// What a file whose lines end in a lone carriage return is told.
inline constexpr const char* LONECR =
    "its lines end in a lone carriage return (CR), which ends no line here; save it with LF or CR LF line ends.";

// True when the field's integer reading is exactly 1: a link.
inline bool islink(std::string_view field) { return readinteger(field) == 1; }

// A text as a message shows it: in double quotes, a double quote or
// backslash with a backslash before it, every other byte that is not
// printable ASCII as \xNN, and cut after `maxlength` bytes with "..." after
// the closing quote.
std::string quoted(std::string_view text, std::size_t maxlength = 40);

// The white space that the integer reading skips (the C locale's isspace).
bool isblankchar(char c);

// A label as a field of a CSV line: as it is, or in double quotes with
// every double quote doubled when it holds a comma, a double quote, a
// space, a tab or a line end.
std::string csvfield(std::string_view label);

// The fields of a matrix row in one pass: returns the number of fields of
// `line` and appends to `links` the column (field number, from 0) of every
// field that is a link. The same as walking the line with nextfield and
// testing each field with islink, only faster on the usual rows, in which
// every entry is a single 0 or 1 followed by one comma: those are taken
// eight bytes, four fields, at a time.
std::int64_t scanrow(std::string_view line, std::vector<std::int32_t>& links);

// The same, counting the entries that are neither "0" nor "1" into `odd`
// (its line is left to the caller).
struct EntryNotes;
std::int64_t scanrow(std::string_view line, std::vector<std::int32_t>& links, EntryNotes& odd);

}  // namespace ringflow
