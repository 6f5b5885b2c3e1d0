// The lines of an edge list, the order of its agents, the names that make a
// network file an edge list, and labels as CSV fields.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "network/edgelist.h"
#include "network/network.h"
#include "network/textfields.h"

using ringflow::LineKind;

// Gives readedgeline one line at a time and compares the kind it returns, then both labels where
// the row is a link.
TEST(EdgeLines, TableOfLines) {
    struct Case {
        std::string line;
        LineKind kind;
        std::string first, second;
        const char* why;
    };
    // A comma and the blanks around it make one separator, so "a,,b" has an empty second label
    // instead of linking a and b, while "a,b,c" links a and b and drops the rest.
    const Case cases[] = {
        {"a b", LineKind::link, "a", "b", "one space"},
        {"a\tb", LineKind::link, "a", "b", "a tab"},
        {"a,b", LineKind::link, "a", "b", "one comma"},
        {"  a  ,\t b  ", LineKind::link, "a", "b", "blanks around the comma and the line"},
        {"a b\r", LineKind::link, "a", "b", "CR before the line feed"},
        {"1 2 0.5 1999", LineKind::link, "1", "2", "weights and times ignored"},
        {"1 2 {}", LineKind::link, "1", "2", "networkx's empty attributes"},
        {"a,b,c", LineKind::link, "a", "b", "a third CSV field ignored"},
        {"\"Smith, J.\",\"Doe, A.\"", LineKind::link, "Smith, J.", "Doe, A.", "quoted labels with commas"},
        {"\"say \"\"hi\"\"\" x", LineKind::link, "say \"hi\"", "x", "doubled quotes inside"},
        {"\"a b\"\tc", LineKind::link, "a b", "c", "a quoted blank"},
        {"a a", LineKind::link, "a", "a", "an agent without a link"},
        {"é 名", LineKind::link, "é", "名", "UTF-8 bytes"},
        {"", LineKind::comment, "", "", "empty line"},
        {" \t\r", LineKind::comment, "", "", "blank line with CR"},
        {"# a b", LineKind::comment, "", "", "hash comment"},
        {"% a b", LineKind::comment, "", "", "percent comment"},
        {"  # x", LineKind::comment, "", "", "comment after blanks"},
        {"a", LineKind::onelabel, "", "", "one field"},
        {"a  \r", LineKind::onelabel, "", "", "one field and blanks"},
        {"a,", LineKind::emptylabel, "", "", "comma and nothing"},
        {"a,,b", LineKind::emptylabel, "", "", "two commas: the second label is empty"},
        {",b", LineKind::emptylabel, "", "", "empty first label"},
        {"\"\" b", LineKind::emptylabel, "", "", "quoted empty label"},
        {"\"a b", LineKind::badquote, "", "", "unclosed quote"},
        {"\"a\"b c", LineKind::badquote, "", "", "text after the closing quote"},
    };
    for (const Case& c : cases) {
        // The views own no bytes, so the line and the two strings must live until the comparisons
        // below are done.
        std::string_view first, second;
        std::string b1, b2;
        EXPECT_EQ(ringflow::readedgeline(c.line, first, second, b1, b2), c.kind) << c.why;
        // For the other kinds the empty strings in the table only fill the row; the labels are not
        // compared.
        if (c.kind == LineKind::link) {
            EXPECT_EQ(first, c.first) << c.why;
            EXPECT_EQ(second, c.second) << c.why;
        }
    }
}

// Checks labelbefore both by value and by bytes, then which labels count as whole numbers.
TEST(EdgeLines, OrderOfAgents) {
    struct Case {
        std::string a, b;
        bool numeric, before;
        const char* why;
    };
    // By value 2 comes before 10, but by bytes '2' is above '1', hence the opposite results of the
    // first two rows. Equal values fall back to bytes: "007" precedes "7" because '0' is below
    // '7'. The 20-digit number exceeds 2^64 - 1, so its row cannot be decided in a 64-bit integer.
    // The byte C3 is 195 unsigned but -61 as a signed char, which would put it before 'a'.
    const Case cases[] = {
        {"2", "10", true, true, "numbers by value"},
        {"2", "10", false, false, "names by bytes"},
        {"-5", "3", true, true, "negative first"},
        {"-10", "-2", true, true, "more negative first"},
        {"007", "7", true, true, "equal values by bytes"},
        {"7", "007", true, false, "equal values by bytes, the other way"},
        {"-0", "0", true, true, "minus zero is zero, then bytes"},
        {"99999999999999999999", "100000000000000000000", true, true, "longer than 64 bits"},
        {"B", "a", false, true, "bytes: upper case first"},
        {"a", "\xC3\xA9", false, true, "bytes as unsigned"},
    };
    for (const Case& c : cases) EXPECT_EQ(ringflow::labelbefore(c.a, c.b, c.numeric), c.before) << c.why;
    // A minus sign needs digits after it, leading zeros are allowed, and a plus sign or a decimal
    // point makes the label a name.
    EXPECT_TRUE(ringflow::iswholenumber("-12"));
    EXPECT_TRUE(ringflow::iswholenumber("007"));
    EXPECT_FALSE(ringflow::iswholenumber("-"));
    EXPECT_FALSE(ringflow::iswholenumber("1.0"));
    EXPECT_FALSE(ringflow::iswholenumber("+1"));
}

TEST(EdgeLines, WhichFilesAreEdgeLists) {
    struct Case {
        std::string name;
        bool edgelist, gzip;
    };
    // A .txt file counts as an edge list only when gzipped, and .csv never does. The ending must
    // follow a name, so ".el" fails, and a folder's ending does not count.
    const Case cases[] = {
        {"net.edges", true, false},   {"net.edgelist", true, false}, {"net.el", true, false},
        {"net.ncol", true, false},    {"net.txt.gz", true, true},    {"net.edges.gz", true, true},
        {"net.gz", true, true},       {"net.csv.gz", false, true},   {"net.csv", false, false},
        {"net.txt", false, false},    {"edges", false, false},       {".el", false, false},
        {"dir.el/net.csv", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ringflow::isedgelistname(c.name), c.edgelist) << c.name;
        EXPECT_EQ(ringflow::isgzipname(c.name), c.gzip) << c.name;
    }
}

// A comma, a quote or a blank makes csvfield quote the label, and inner quotes are doubled. This
// is the quoting that readedgeline undoes in the table above.
TEST(EdgeLines, LabelsAsCsvFields) {
    EXPECT_EQ(ringflow::csvfield("bob"), "bob");
    EXPECT_EQ(ringflow::csvfield("Smith, J."), "\"Smith, J.\"");
    EXPECT_EQ(ringflow::csvfield("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(ringflow::csvfield("a b"), "\"a b\"");
}
