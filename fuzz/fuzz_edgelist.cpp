// Any bytes as an edge-list file, plain and (the first byte odd) as the
// bytes of a .gz file: readedgelist gives one outcome whatever its threads
// and chunks, that of a plain reading line by line when the file is plain
// text: the same message, the same agents in the same order, and links
// that are symmetric, ascending, without repeats and without an agent's
// link to itself.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzzsupport.h"
#include "network/edgelist.h"
#include "network/network.h"

using namespace ringflow;

namespace {

// What one reading leaves behind, kept whole so that readings with different threads and chunks
// can be compared. A negative n means the reading was refused.
struct Outcome {
    std::int32_t n = -1;
    std::string message;
    Graph graph;
    AgentLabels labels;
    FileFingerprint fingerprint;
};

// Reads the file once with the given threads and chunk size. The capture is cleared just before
// the call, so message holds the text of this reading alone and not that of an earlier one.
Outcome readwith(const std::string& path, bool gzip, int threads, std::size_t chunk) {
    Outcome o;
    EdgeListReading how;
    how.numthreads = threads;
    how.chunkbytes = chunk;
    fuzzsupport::clearcapture();
    o.n = readedgelist(path, gzip, o.graph, o.labels, o.fingerprint, how);
    o.message = fuzzsupport::capturedtext();
    return o;
}

// The links and labels by a plain reading: every line through
// readedgeline, the labels into a set, the first fault kept.
struct Plain {
    // Sorted at the end of plainreading, so that a label's position is the agent number it is
    // compared with.
    std::vector<std::string> labels;
    // Holds both directions of each link, so its size counts link ends: the lines "a b", "b a" and
    // "a a" leave two entries.
    std::set<std::pair<std::string, std::string>> links;
    bool fault = false;
};

// Stops at the first faulty line and returns with labels still empty, so fault has to be looked at
// before labels or links. The text is taken by value because a leading UTF-8 byte order mark is
// cut off.
Plain plainreading(std::string text) {
    Plain plain;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::set<std::string> labels;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t feed = text.find('\n', at);
        // A last line without a newline ends at the end of the text: "a b" gives feed 3 and at 4,
        // which ends the loop. "a b\n" ends with at 4 too, so no empty line is read after it.
        if (feed == std::string::npos) feed = text.size();
        std::string_view first, second;
        std::string b1, b2;
        const LineKind kind = readedgeline(std::string_view(text).substr(at, feed - at), first, second, b1, b2);
        if (kind == LineKind::link) {
            labels.emplace(first);
            labels.emplace(second);
            // A line naming one agent twice adds the agent but no link.
            if (first != second) {
                plain.links.emplace(std::string(first), std::string(second));
                plain.links.emplace(std::string(second), std::string(first));
            }
        } else if (kind != LineKind::comment) {
            plain.fault = true;
            return plain;
        }
        at = feed + 1;
    }
    // A single label that is not a whole number changes the ordering passed to labelbefore for all
    // of them, so this must be known before sorting.
    bool numeric = true;
    for (const std::string& l : labels) numeric = numeric && iswholenumber(l);
    plain.labels.assign(labels.begin(), labels.end());
    std::sort(plain.labels.begin(), plain.labels.end(),
              [numeric](const std::string& a, const std::string& b) { return labelbefore(a, b, numeric); });
    return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no choice of mode, and size - 1 below would wrap around.
    if (size == 0) return 0;
    const bool gzip = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const std::string plainpath = (fuzzsupport::scratchdir() / "net.el").string();
    static const std::string gzippath = (fuzzsupport::scratchdir() / "net.gz").string();
    const std::string& path = gzip ? gzippath : plainpath;
    fuzzsupport::writefile(path, text);

    const Outcome one = readwith(path, gzip, 1, 4 << 20);
    // Chunk sizes of 1 and 5 bytes make even short inputs span chunk borders, against the 4 MiB
    // baseline on one thread.
    for (const auto& [threads, chunk] : {std::pair{3, std::size_t{1}}, std::pair{2, std::size_t{5}}}) {
        const Outcome other = readwith(path, gzip, threads, chunk);
        FUZZCHECK(other.n == one.n && other.message == one.message, "%d threads, chunks of %zu: %d \"%s\", one thread %d \"%s\"",
                  threads, chunk, other.n, other.message.c_str(), one.n, one.message.c_str());
        FUZZCHECK(other.graph.start == one.graph.start && other.graph.head == one.graph.head &&
                      other.labels.text == one.labels.text && other.labels.start == one.labels.start,
                  "%d threads, chunks of %zu: other links or labels", threads, chunk);
    }
    // A refusal must give a message and a success must give none.
    FUZZCHECK((one.n < 0) == !one.message.empty(), "agents %d with the message \"%s\"", one.n, one.message.c_str());
    if (one.n < 0) return 0;
    const Graph& graph = one.graph;
    const AgentLabels& labels = one.labels;
    for (std::int32_t a = 0; a < one.n; ++a)
        for (std::int64_t s = graph.start[a]; s < graph.start[a + 1]; ++s) {
            const std::int32_t b = graph.head[s];
            FUZZCHECK(b != a, "agent %d linked to itself", a);
            // Strictly less, so a repeated neighbour fails here as well as a descending one.
            FUZZCHECK(s == graph.start[a] || graph.head[s - 1] < b, "row %d not ascending", a);
            const auto row = graph.head.begin();
            FUZZCHECK(std::binary_search(row + graph.start[b], row + graph.start[b + 1], a), "link %d-%d one way", a, b);
        }
    // The bytes were read as a gzip file, so their lines cannot be compared with a plain reading.
    if (gzip) return 0;
    const Plain plain = plainreading(text);
    FUZZCHECK(!plain.fault, "a faulty line read as a network");
    FUZZCHECK(static_cast<std::size_t>(one.n) == plain.labels.size(), "%d agents, the plain reading %zu", one.n,
              plain.labels.size());
    std::size_t numlinks = 0;
    for (std::int32_t a = 0; a < one.n; ++a) {
        FUZZCHECK(labels.label(a) == plain.labels[a], "agent %d's label", a);
        for (std::int64_t s = graph.start[a]; s < graph.start[a + 1]; ++s, ++numlinks)
            FUZZCHECK(plain.links.count({plain.labels[a], plain.labels[graph.head[s]]}) == 1, "a link not in the file");
    }
    // Rows hold no repeats and each link end was found in the set, so equal counts mean that no
    // link of the file is missing.
    FUZZCHECK(numlinks == plain.links.size(), "%zu link ends, the plain reading %zu", numlinks, plain.links.size());
    return 0;
}
