// Line reading, field splitting and integer reading shared by every input
// file: the job list, the matrix files and the K list.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "network/textfields.h"

using namespace std::string_literals;

namespace {

// The ends of the 32-bit range, which readinteger returns for a number beyond them instead of
// wrapping.
constexpr std::int32_t INTMAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t INTMIN = std::numeric_limits<std::int32_t>::min();

// Calls readline until it returns an empty optional. An empty line comes back as an optional
// holding "", which still counts as true, so the loop goes on past it: "a\n\nb\n\n" gives four
// lines, the second and fourth empty.
std::vector<std::string> alllines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    while (const std::optional<std::string> line = ringflow::readline(in)) lines.push_back(*line);
    return lines;
}

// Walks the line with nextfield, which keeps its place in pos from call to call, so pos must start
// at 0 and be left alone between calls. Each field is a view, copied here into a string of its
// own.
std::vector<std::string> allfields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t pos = 0;
    std::string_view field;
    while (ringflow::nextfield(line, pos, field)) fields.emplace_back(field);
    return fields;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(ReadLine, LineEnds) {
    struct Case {
        std::string text;
        Lines lines;
        const char* why;
    };
    // The row with NUL bytes needs the s suffix on its literals: without it the string would be
    // built from a char pointer and end at the first NUL, so "a\0b" would shrink to "a" and the
    // case would test nothing.
    const Case cases[] = {
        {"", {}, "no line at all"},
        {"\n", {""}, "one empty line"},
        {"\r\n", {""}, "CR LF is one line end"},
        {"a\nb\n", {"a", "b"}, "a final line feed adds no line"},
        {"a\nb", {"a", "b"}, "last line without line feed"},
        {"a\r\nb\r\nc", {"a", "b", "c"}, "CR LF line ends, last line bare"},
        {"a\n\nb\n\n", {"a", "", "b", ""}, "empty lines are lines"},
        {"a\rb\n", {"a\rb"}, "a CR inside a line is a character"},
        {"a\r\r\n", {"a\r"}, "only the CR right before the LF belongs to the line end"},
        {"1,0\r\n\r\n", {"1,0", ""}, "empty CR LF line after a row"},
        {"a\0b\nc\0\n"s, {"a\0b"s, "c\0"s}, "NUL bytes are ordinary characters"},
    };
    for (const Case& c : cases) EXPECT_EQ(alllines(c.text), c.lines) << c.why;
}

TEST(ReadLine, FalseOnceTheInputIsExhausted) {
    // Asking twice after the end shows that the exhausted state lasts: a caller that asks once
    // more gets no stray empty line.
    std::istringstream in("x\n");
    ASSERT_EQ(ringflow::readline(in), std::optional<std::string>("x"));
    EXPECT_FALSE(ringflow::readline(in));
    EXPECT_FALSE(ringflow::readline(in));
}

TEST(ReadLine, VeryLongLineIsReadWhole) {
    // Far beyond any fixed line buffer: one line, not several pieces.
    std::string row;
    // Each turn adds one digit and one comma, so the row is 240000 bytes long. It ends in a comma,
    // which adds no field, and the count below is therefore exactly 120000.
    for (int i = 0; i < 120000; ++i) row += (i % 7 == 0) ? "1," : "0,";
    // The long row ends in CR LF and the next line in LF alone, so the comparison with row also
    // shows that the CR is dropped after a very long line and that reading resumes at the right
    // byte.
    const std::string text = row + "\r\n" + "second\n";
    const Lines lines = alllines(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], row);
    EXPECT_EQ(lines[1], "second");
    EXPECT_EQ(ringflow::countfields(lines[0]), 120000);
}

TEST(Fields, SplittingTable) {
    struct Case {
        std::string line;
        Lines fields;
        const char* why;
    };
    const Case cases[] = {
        {"", {}, "empty line"},
        {",", {}, "a lone comma"},
        {",,,,", {}, "only commas"},
        {"a", {"a"}, "one field"},
        {"0,1,0", {"0", "1", "0"}, "plain row"},
        {"0,,1", {"0", "1"}, "two commas make no empty field"},
        {",,0,,,1,,", {"0", "1"}, "runs of commas at start, inside and end"},
        {"0,1,", {"0", "1"}, "trailing comma adds no field"},
        {",0,1", {"0", "1"}, "leading comma adds no field"},
        {" ", {" "}, "a single space is a field"},
        {" , ", {" ", " "}, "spaces belong to their fields"},
        {" 1 ,\t0", {" 1 ", "\t0"}, "white space is kept in the field"},
        {"a b,c", {"a b", "c"}, "a space does not separate"},
        {"1\n0", {"1", "0"}, "a line feed separates like a comma"},
        {"1,\n,0", {"1", "0"}, "a mixed run of separators separates once"},
        {"a\0b,\0"s, {"a\0b"s, "\0"s}, "NUL bytes belong to fields"},
        {"x;y", {"x;y"}, "only comma and line feed separate"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(allfields(c.line), c.fields) << c.why;
        // countfields has to agree with the nextfield walk on every row of the table, since both
        // are held to the same expected list; for ",,0,,,1,," both must find 2.
        EXPECT_EQ(ringflow::countfields(c.line), static_cast<std::int64_t>(c.fields.size())) << c.why;
    }
}

TEST(Fields, NextFieldStaysAtTheEnd) {
    // After "5" only separators are left. The first failing call meets them, and the second must
    // fail as well, wherever the first one left pos.
    const std::string line = "5,,";
    std::size_t pos = 0;
    std::string_view field;
    ASSERT_TRUE(ringflow::nextfield(line, pos, field));
    EXPECT_EQ(field, "5");
    EXPECT_FALSE(ringflow::nextfield(line, pos, field));
    EXPECT_FALSE(ringflow::nextfield(line, pos, field));
}

TEST(ReadInteger, Table) {
    struct Case {
        std::string field;
        std::int32_t value;
        const char* why;
    };
    // In the NUL row the literal is written in two pieces because "\01" would be read as one octal
    // escape, a single character of value 1. The pieces are joined after escapes are read, and the
    // suffix then covers both bytes.
    const Case cases[] = {
        {"1", 1, "plain"},
        {"01", 1, "leading zero"},
        {"+1", 1, "plus sign"},
        {" 1", 1, "leading space skipped"},
        {"\t \n1", 1, "any leading white space skipped"},
        {"1.5", 1, "digits up to the first other character"},
        {"1e3", 1, "no exponent"},
        {"1 2", 1, "stops at the space"},
        {"-1", -1, "minus sign"},
        {"0.9", 0, "no rounding"},
        {"10", 10, "two digits"},
        {"abc", 0, "no digits"},
        {"", 0, "empty field"},
        {" ", 0, "only a space"},
        {"+", 0, "sign without digits"},
        {"-", 0, "minus without digits"},
        {"--1", 0, "two signs"},
        {"+-1", 0, "two different signs"},
        {"- 1", 0, "space between sign and digits"},
        {"x1", 0, "letter before the digits"},
        {"  -12x", -12, "space, sign, digits, letter"},
        {"\0" "1"s, 0, "NUL is not white space"},
        {"0000000000000000000000000001", 1, "many leading zeros are no overflow"},
        {"2147483647", INTMAX, "largest value"},
        {"2147483648", INTMAX, "one past the largest saturates"},
        {"-2147483648", INTMIN, "smallest value"},
        {"-2147483649", INTMIN, "one below the smallest saturates"},
        {"4294967297", INTMAX, "2^32 + 1 saturates, does not wrap to 1"},
        {"-4294967295", INTMIN, "-(2^32 - 1) saturates, does not wrap to 1"},
        {"99999999999", INTMAX, "job count example"},
        {"123456789012345678901234567890", INTMAX, "30 digits"},
        {"-123456789012345678901234567890", INTMIN, "30 digits, negative"},
        {"+18446744073709551617", INTMAX, "2^64 + 1 saturates, does not wrap to 1"},
        {"999999999999999999999999999999x", INTMAX, "30 nines then a letter"},
    };
    for (const Case& c : cases) EXPECT_EQ(ringflow::readinteger(c.field), c.value) << c.why;
}

TEST(IsLink, ExactlyOne) {
    const std::string links[] = {"1", "01", "+1", "1.5", " 1", "\t1", "1x", "1 ", "001.000"};
    // The long numbers are those that would become 1 if the value wrapped: 4294967297 is 2^32 + 1,
    // -4294967295 is 1 - 2^32, and 18446744073709551617 is 2^64 + 1. Saturating keeps them away
    // from 1, so none is taken for a link.
    const std::string nolinks[] = {"0",  "10", "2",          "-1",          "0.9",
                                   "abc", "",  " ",          "4294967297",  "-4294967295",
                                   "+-1", "x1", "18446744073709551617"};
    for (const std::string& f : links) EXPECT_TRUE(ringflow::islink(f)) << '"' << f << '"';
    for (const std::string& f : nolinks) EXPECT_FALSE(ringflow::islink(f)) << '"' << f << '"';
}

// ---- the row scanner ----

namespace {

// What a scan of one row yields: the number of fields and the zero-based positions of those that
// are links, in rising order. "0,1,0" gives 3 fields and a link at 1. The stream operator lets a
// failed comparison print both sides readably.
struct Scanned {
    std::int64_t fields;
    std::vector<std::int32_t> links;
    bool operator==(const Scanned&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Scanned& s) {
        out << s.fields << " fields, links at";
        for (std::int32_t c : s.links) out << ' ' << c;
        return out;
    }
};

Scanned scanned(std::string_view line) {
    // The entry -7 can be no field position. It stands in for links of an earlier row, which
    // scanrow must keep in front of those it adds; it is erased again before the result is
    // compared.
    std::vector<std::int32_t> links = {-7};  // left over: scanrow appends
    const std::int64_t fields = ringflow::scanrow(line, links);
    links.erase(links.begin());
    return {fields, links};
}

// The plain reading: the field walk and the link test, field by field.
Scanned walked(std::string_view line) {
    Scanned s{0, {}};
    std::size_t pos = 0;
    std::string_view field;
    while (ringflow::nextfield(line, pos, field)) {
        // s.fields still holds the number of fields before this one, which is this field's
        // zero-based position, so the link must be stored before the count goes up.
        if (ringflow::islink(field)) s.links.push_back(static_cast<std::int32_t>(s.fields));
        ++s.fields;
    }
    return s;
}

std::string repeated(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

}  // namespace

TEST(ScanRow, Table) {
    struct Case {
        std::string line;
        Scanned want;
        const char* why;
    };
    const std::string zeros16 = repeated("0,", 16);  // 32 bytes, fields 0 .. 15
    // Positions run on across the runs: with two copies of zeros16 the fields 0 to 31 are zeros,
    // the tail "0,1,0" takes 32 to 34, and the link is therefore at 33 of 35 fields.
    const Case cases[] = {
        {"", {0, {}}, "empty line"},
        {",,,", {0, {}}, "only commas"},
        {"1", {1, {0}}, "a single link"},
        {"0,1,0", {3, {1}}, "short row"},
        {"1,1,1,1,", {4, {0, 1, 2, 3}}, "four links in one word, trailing comma"},
        {"0,0,0,1,1,0,0,0,", {8, {3, 4}}, "links on both sides of a word boundary"},
        {zeros16 + "1", {17, {16}}, "a link right after a run of 32 bytes without one"},
        {zeros16 + zeros16 + "0,1,0", {35, {33}}, "two runs, then a short tail"},
        {"0,0,0,0,,0,0,0,1", {8, {7}}, "a double comma inside the fast part"},
        {"0,0,0,0 ,1,0,0,0,0", {9, {4}}, "a space breaks the pattern"},
        {"0,0,0,01,1,0,0,0,0", {9, {3, 4}}, "01 is a link"},
        {"0,0,0,10,1,0,0,0,0", {9, {4}}, "10 is none"},
        {"0,0,0,0,1.5,0,0,0,0", {9, {4}}, "1.5 is a link"},
        {"0,0,0,0,-1,+1,0,0,0", {9, {5}}, "signs"},
        {"0,0,0,0\n1,0,0,0,0", {9, {4}}, "a line feed separates like a comma"},
        {"0,0,0,0,1\r", {5, {4}}, "a carriage return belongs to the field"},
        {",,0,0,0,0,0,0,0,0,1,,", {9, {8}}, "leading and trailing commas"},
        {"0,0,0,0,0,0,0,0,4294967297", {9, {}}, "a saturating field is no link"},
        {"a,b,c,d,1,1,1,1,1", {9, {4, 5, 6, 7, 8}}, "letters, then links"},
    };
    // Both readings are held to the same expected values, so the plain one is itself checked
    // before the random test below relies on it as the reference.
    for (const Case& c : cases) {
        EXPECT_EQ(scanned(c.line), c.want) << c.why;
        EXPECT_EQ(walked(c.line), c.want) << "plain reading: " << c.why;
    }
}

TEST(ScanRow, EqualsThePlainReadingOnRandomLines) {
    // Lines mostly of "0," and "1,", as matrix rows are, with now and then
    // a piece that leaves the fast path.
    const char* pieces[] = {"0,", "1,", "0,", "0,", "0,", "0", "1", ",", "01,", "10,", " 1,", "1 ,",
                            "+1,", "-1,", "\r", "\n", "x,", "2,", "0.5,", "1.0,", "\0,"};
    // The seed is fixed and the standard defines this generator's output exactly, so a failing
    // trial comes back on every run.
    std::mt19937_64 rng(20261221);
    for (int trial = 0; trial < 3000; ++trial) {
        std::string line;
        // This counts pieces, not bytes: 0 to 89 of them, so empty lines occur too, and pieces
        // without a comma run into the next one to form fields such as "01" or "10".
        const int length = static_cast<int>(rng() % 90);
        const bool plainrun = rng() % 2 == 0;  // long stretches of the usual pattern
        for (int i = 0; i < length; ++i) {
            // In a plain run seven picks out of eight come from the first five pieces, four "0,"
            // and one "1,"; the rest, and all picks of other lines, come from the whole list. New
            // pieces must go behind the first five to keep that mix.
            const std::size_t k = plainrun && rng() % 8 != 0 ? rng() % 5 : rng() % std::size(pieces);
            // Piece 20 is the last one, the NUL with its comma. Built from a char pointer it would
            // be an empty string, so it is made with its length of 2. The index must follow if the
            // list changes.
            line += k == 20 ? std::string("\0,", 2) : std::string(pieces[k]);
        }
        ASSERT_EQ(scanned(line), walked(line)) << '"' << line << '"';
    }
}
