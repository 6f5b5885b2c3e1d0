// Line reading, field splitting and integer reading shared by every input
// file: the job list, the matrix files and the K list.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "network/textfields.h"

using namespace std::string_literals;

namespace {

constexpr std::int32_t INTMAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t INTMIN = std::numeric_limits<std::int32_t>::min();

std::vector<std::string> alllines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string line = "left over";
    while (ringflow::readline(in, line)) lines.push_back(line);
    return lines;
}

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
    std::istringstream in("x\n");
    std::string line;
    ASSERT_TRUE(ringflow::readline(in, line));
    EXPECT_FALSE(ringflow::readline(in, line));
    EXPECT_FALSE(ringflow::readline(in, line));
}

TEST(ReadLine, VeryLongLineIsReadWhole) {
    // Far beyond any fixed line buffer: one line, not several pieces.
    std::string row;
    for (int i = 0; i < 120000; ++i) row += (i % 7 == 0) ? "1," : "0,";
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
        EXPECT_EQ(ringflow::countfields(c.line), static_cast<std::int64_t>(c.fields.size())) << c.why;
    }
}

TEST(Fields, NextFieldStaysAtTheEnd) {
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
    const std::string nolinks[] = {"0",  "10", "2",          "-1",          "0.9",
                                   "abc", "",  " ",          "4294967297",  "-4294967295",
                                   "+-1", "x1", "18446744073709551617"};
    for (const std::string& f : links) EXPECT_TRUE(ringflow::islink(f)) << '"' << f << '"';
    for (const std::string& f : nolinks) EXPECT_FALSE(ringflow::islink(f)) << '"' << f << '"';
}
