// Edge-list network files: one link per line, two agent labels.
//
// A line holds two labels separated by spaces, tabs or one comma (with
// spaces or tabs around it); further fields are ignored. Blank lines and
// lines whose first character that is not a space or tab is `#` or `%` are
// comments. A label is a run of characters other than spaces, tabs and
// commas, or a CSV-quoted text (`"Smith, J."`, `""` inside standing for
// one `"`). CR LF line ends and a UTF-8 byte-order mark are accepted. A link
// given twice or in both directions is one link; `a a` makes `a` an agent
// without a link. The agents are the distinct labels, ordered by value when
// every label is a whole number (equal values by their bytes), else by
// their bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "network/network.h"

namespace ringflow {

// Seconds that the steps of one reading took, for the benchmarks.
struct EdgeListTimes {
    double parse = 0;   // reading the text and its lines, to the last chunk parsed
    double agents = 0;  // numbering the agents and replacing the ends by them
    double links = 0;   // building the rows and the graph's back slots
    double backslots = 0;  // of which the back slots
    std::int64_t textbytes = 0;  // of text parsed (inflated, for a gzip file)
};

// How an edge list is read. Every setting changes the speed only, never
// the result.
struct EdgeListReading {
    int numthreads = 1;                  // threads that parse
    std::size_t chunkbytes = 4 << 20;    // text a parsing thread takes at a time
    // From this many threads on, the parsing threads read a plain file's
    // pieces themselves; below it one more thread reads for them, which is
    // faster while it keeps ahead of them (measured: 4 threads faster with
    // it, 8 alike, 15 faster without).
    int piecethreads = 8;
    EdgeListTimes* times = nullptr;      // receives the steps' times when given
};

enum class LineKind { link, comment, onelabel, emptylabel, badquote };

// One line of an edge list, without its line feed (a CR before it is
// allowed). For a link, `first` and `second` receive the two labels: views
// into the line, or, for a quoted label with `""` in it, into `firstbuffer`
// and `secondbuffer`.
LineKind readedgeline(std::string_view line, std::string_view& first, std::string_view& second,
                      std::string& firstbuffer, std::string& secondbuffer);

// Whether a label is a whole number (an optional minus sign and digits),
// and the order of the agents: by value when both are whole numbers and
// `numeric`, equal values and all others by their bytes.
bool iswholenumber(std::string_view label);
bool labelbefore(std::string_view a, std::string_view b, bool numeric);

// Reads an edge list (`gzip`: a gzip file) into the job's graph, with the
// agents' labels and the fingerprint of the file's bytes. Returns the agent
// count, or -1 after one message that names the file and the line. Throws
// std::bad_alloc when memory is short.
std::int32_t readedgelist(const std::string& path, bool gzip, Graph& graph, AgentLabels& labels,
                          FileFingerprint& fingerprint, const EdgeListReading& how);

}  // namespace ringflow
