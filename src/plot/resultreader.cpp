// Reading a result file in one streaming pass.
//
// The file is read in blocks of 1 MiB; a line is handled as soon as its line
// feed is seen, and only a line that straddles two blocks is copied. What is
// kept is one SourceAtK per K block and source, appended in the order the
// lines come: ringflow writes all lines of one K value together (the K
// list's order, duplicates kept), by ascending source, and in bilateral mode
// by ascending partner without the source itself. The reader holds the file
// to that order, so a missing, repeated or cut-off line is found and named
// rather than drawn.
//
// A K block ends where the K value changes or the source number goes back;
// every block must hold the same sources as the first one. In bilateral mode
// the first source's partners give the network's size: they are every agent
// but the source itself.
//
// A result file of an edge-list network names its agents by their labels
// (CSV-quoted where they need it) in the agent columns. Such a file is read
// twice: once for its labels, which are then numbered in the agents' order
// (as the edge-list reader orders them), and once as the numbers they stand
// for. A file whose agent columns hold plain numbers is read once, as they
// are.
//
// Every line, the last one included, must end with a line feed, as ringflow
// writes it; a carriage return before it is accepted (files that passed
// through Windows). A last line without its line feed is taken as a file cut
// short.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <string_view>

#include "network/edgelist.h"
#include "platform/platform.h"
#include "plot/plot.h"
#include "workers/results.h"

namespace ringflow {

namespace {

constexpr std::size_t MAXLINE = std::size_t{1} << 16;  // far above the longest result line
constexpr std::size_t CHUNK = std::size_t{1} << 20;
constexpr int AVERAGEFIELDS = 7 + NUMFLOWS;

// A short, printable rendering of some bytes of the file for a message.
std::string shown(std::string_view text) { return quotedtext(text, 40); }

std::string str(std::int64_t v) { return std::to_string(v); }

// Splits a line of comma-separated decimal integers ("-" and up to 18
// digits each, nothing else). Returns the number of fields, or -1 with
// `bad` set to the first field that is not such a number. Fields past
// `capacity` are counted but not stored.
int splitnumbers(std::string_view line, std::int64_t* out, int capacity, std::string_view& bad) {
    int count = 0;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (true) {
        const std::size_t start = i;
        bool negative = false;
        if (i < n && line[i] == '-') {
            negative = true;
            ++i;
        }
        std::int64_t value = 0;
        const std::size_t digits = i;
        while (i < n && line[i] >= '0' && line[i] <= '9' && i - digits < 18) value = value * 10 + (line[i++] - '0');
        if (i == digits || (i < n && line[i] != ',')) {
            std::size_t end = line.find(',', start);
            bad = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            return -1;
        }
        if (count < capacity) out[count] = negative ? -value : value;
        ++count;
        if (i == n) return count;
        ++i;  // the comma
    }
}

// Union-find over agent numbers, for the clusters of a bilateral file.
struct AgentSets {
    std::vector<std::int32_t> parent, size;
    void cover(std::int32_t agent) {
        const std::size_t want = static_cast<std::size_t>(agent) + 1;
        while (parent.size() < want) {
            parent.push_back(static_cast<std::int32_t>(parent.size()));
            size.push_back(1);
        }
    }
    std::int32_t find(std::int32_t a) {
        while (parent[a] != a) {
            parent[a] = parent[parent[a]];
            a = parent[a];
        }
        return a;
    }
    void unite(std::int32_t a, std::int32_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        if (size[a] < size[b]) std::swap(a, b);
        parent[b] = a;
        size[a] += size[b];
    }
};

// The labels of a file's agent columns, numbered in the agents' order.
struct AgentNames {
    bool named = false;  // some agent field is not a plain number
    std::map<std::string, std::int32_t, std::less<>> number;  // by the field as the file holds it
};

bool plaindecimal(std::string_view field) {
    if (!field.empty() && field[0] == '-') field.remove_prefix(1);
    return !field.empty() && field.size() <= 18 &&
           std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A field that ringflow writes for a label and not for a number: not
// empty, and either quoted or free of blanks.
bool islabel(std::string_view field) {
    if (field.empty() || plaindecimal(field)) return false;
    return field[0] == '"' || field.find_first_of(" \t") == std::string_view::npos;
}

// The first field of `line` as the file holds it: a CSV-quoted one up to
// its closing quote, any other up to the next comma.
std::string_view firstcsvfield(std::string_view line) {
    if (line.empty() || line[0] != '"') return line.substr(0, line.find(','));
    std::size_t at = 1;
    while (true) {
        const std::size_t close = line.find('"', at);
        if (close == std::string_view::npos) return line;
        if (close + 1 < line.size() && line[close + 1] == '"') {
            at = close + 2;
            continue;
        }
        return line.substr(0, close + 1);
    }
}

std::string unquotedfield(std::string_view field) {
    if (field.size() < 2 || field[0] != '"') return std::string(field);
    std::string label;
    for (std::size_t i = 1; i + 1 < field.size(); ++i) {
        label.push_back(field[i]);
        if (field[i] == '"') ++i;
    }
    return label;
}

// The first pass over a result file: the fields of its agent columns. In
// bilateral mode the first source's lines name every agent (the parser
// holds the file to that), so the pass stops at the second source.
class LabelCollector {
public:
    explicit LabelCollector(AgentNames& names) : names_(names) {}

    bool line(std::string_view text) {
        ++lineno_;
        if (lineno_ == 1) {
            if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
            columns_ = text == headerline(0) ? 2 : 1;
            return true;
        }
        if (columns_ == 2) {
            const std::string_view source = firstcsvfield(text);
            if (lineno_ == 2) firstsource_ = std::string(source);
            else if (source != firstsource_) return false;  // every agent seen
        }
        for (int c = 0; c < columns_; ++c) {
            const std::string_view field = firstcsvfield(text);
            names_.named = names_.named || islabel(field);
            if (names_.number.find(field) == names_.number.end()) names_.number.emplace(std::string(field), 0);
            text.remove_prefix(std::min(text.size(), field.size() + 1));
        }
        return true;
    }
    bool end(bool) {
        if (!names_.named) {
            names_.number.clear();
            return true;
        }
        std::vector<std::pair<std::string, std::string>> labels;  // label, field
        bool numeric = true;
        for (const auto& entry : names_.number) {
            labels.emplace_back(unquotedfield(entry.first), entry.first);
            numeric = numeric && iswholenumber(labels.back().first);
        }
        std::sort(labels.begin(), labels.end(),
                  [numeric](const auto& a, const auto& b) { return labelbefore(a.first, b.first, numeric); });
        for (std::size_t i = 0; i < labels.size(); ++i)
            names_.number[labels[i].second] = static_cast<std::int32_t>(i);
        return true;
    }
    std::int64_t lineno() const { return lineno_; }

private:
    AgentNames& names_;
    std::int64_t lineno_ = 0;
    int columns_ = 1;
    std::string firstsource_;
};

class ResultParser {
public:
    ResultParser(ResultSummary& summary, ReadFault& fault, const AgentNames* names = nullptr)
        : summary_(summary), fault_(fault), names_(names) {}

    // One line, without its line end. False once a fault is found.
    bool line(std::string_view text) {
        ++lineno_;
        if (lineno_ == 1) return header(text);
        ++summary_.numlines;
        if (text.empty()) return fail("the line is empty");
        if (names_ != nullptr && names_->named) {
            // The agent columns as the numbers of their labels.
            numbered_.clear();
            const int columns = summary_.mode == ResultMode::bilateral ? 2 : 1;
            for (int c = 0; c < columns; ++c) {
                const std::string_view field = firstcsvfield(text);
                const auto found = names_->number.find(field);
                if (found == names_->number.end()) return fail("field " + shown(field) + " is not an agent");
                numbered_ += std::to_string(found->second);
                text.remove_prefix(std::min(text.size(), field.size()));
                if (!text.empty() && text[0] == ',') {
                    numbered_ += ',';
                    text.remove_prefix(1);
                }
            }
            numbered_ += text;
            text = numbered_;
        }
        std::string_view bad;
        const int count = splitnumbers(text, fields_, AVERAGEFIELDS, bad);
        if (count < 0) return fail("field " + shown(bad) + " is not a whole number");
        const int want = summary_.mode == ResultMode::bilateral ? 4 : AVERAGEFIELDS;
        if (count != want)
            return fail("the line has " + str(count) + " numbers, not the " + str(want) + " of the header");
        return summary_.mode == ResultMode::bilateral ? bilateralline() : averageline();
    }

    // The end of the file; `cut` when bytes followed the last line feed.
    bool end(bool cut) {
        if (cut) {
            ++lineno_;
            return fail("the line has no line end: the file looks cut short");
        }
        if (lineno_ == 0) return fail(0, "the file is empty: it has no header line");
        if (summary_.numlines == 0)
            return fail(0, "the file holds its header line only: there are no results (the run may "
                           "have ended before this job)");
        return summary_.mode == ResultMode::bilateral ? bilateralend() : averageend();
    }

    std::int64_t lineno() const { return lineno_; }

private:
    bool fail(std::int64_t line, std::string message) {
        fault_.line = line;
        fault_.message = std::move(message);
        return false;
    }
    bool fail(std::string message) { return fail(lineno_, std::move(message)); }

    bool header(std::string_view text) {
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte order mark
        if (text == headerline(0)) {
            summary_.mode = ResultMode::bilateral;
        } else if (text == headerline(1)) {
            summary_.mode = ResultMode::average;
        } else {
            return fail("the first line is not the header of a ringflow result file (\"" + headerline(0) +
                        "\" in bilateral mode, \"AGENT,CLUSTERID,CLUSTERSIZE,AVGSD,K,AVGFLOW,NUMPOSFLOW,"
                        "NUMFLOW1,...,NUMFLOW50\" in average mode); it reads " + shown(text));
        }
        return true;
    }

    // --- K blocks and sources, both modes ---------------------------------

    // Places the line of `agent` at `k` among the blocks: the next source of
    // the current block, or the first of a new one. Appends its SourceAtK.
    bool placesource(std::int32_t agent, std::int32_t k) {
        const std::size_t numsources = summary_.sources.size();
        const bool sameblock = !summary_.kvalues.empty() && k == curk_ && agent > cursource_;
        if (summary_.kvalues.empty() || !sameblock) {
            if (!summary_.kvalues.empty() && !blockcomplete()) return false;
            summary_.kvalues.push_back(k);
            curk_ = k;
            position_ = 0;
            if (summary_.kvalues.size() > 1 && agent != summary_.sources[0])
                return fail("the lines at K = " + str(k) + " start with agent " + str(agent) +
                            ", but the first K block starts with agent " + str(summary_.sources[0]));
        } else {
            ++position_;
        }
        if (summary_.kvalues.size() == 1) {
            if (position_ == summary_.sources.size()) summary_.sources.push_back(agent);
        } else if (position_ >= numsources || summary_.sources[position_] != agent) {
            if (position_ >= numsources || agent > summary_.sources[position_])
                return fail("agent " + str(agent) + " at K = " + str(k) + " is not where it should be: " +
                            (position_ < numsources ? "the lines of agent " + str(summary_.sources[position_]) +
                                                          " at K = " + str(k) + " are missing"
                                                    : "the first K block has no such source"));
            return fail("agent " + str(agent) + " has lines at K = " + str(k) +
                        " but not in the first K block, K = " + str(summary_.kvalues[0]));
        }
        cursource_ = agent;
        summary_.atk.emplace_back();
        return true;
    }

    // A block that has ended must hold every source of the first block.
    bool blockcomplete() {
        if (summary_.kvalues.size() > 1 && position_ + 1 < summary_.sources.size())
            return fail("the lines at K = " + str(curk_) + " stop after agent " + str(cursource_) +
                        ": those of agent " + str(summary_.sources[position_ + 1]) + " are missing");
        return true;
    }

    void count(SourceAtK& at, std::int64_t flow) {
        at.flowsum += flow;
        if (flow > 0) {
            ++at.posflow;
            ++at.counts[flow > NUMFLOWS ? NUMFLOWS : flow - 1];
        }
    }

    // --- bilateral mode -----------------------------------------------------

    static std::int32_t nextpartner(std::int32_t l, std::int32_t q) { return l + 1 == q ? l + 2 : l + 1; }

    bool bilateralline() {
        const std::int64_t q = fields_[0], l = fields_[1], k = fields_[2], flow = fields_[3];
        if (q < 0 || q > INT32_MAX) return fail("AGENT1 " + str(q) + " is not an agent number");
        if (l < 0 || l > INT32_MAX) return fail("AGENT2 " + str(l) + " is not an agent number");
        if (q == l) return fail("AGENT1 and AGENT2 are the same agent, " + str(q));
        if (k < INT32_MIN || k > INT32_MAX) return fail("K " + str(k) + " is out of range");
        if (flow < 0 || flow > INT32_MAX) return fail("FLOW " + str(flow) + " is not a flow");
        const auto agent = static_cast<std::int32_t>(q), partner = static_cast<std::int32_t>(l);
        const auto kvalue = static_cast<std::int32_t>(k);

        // The first source's lines end where the source or K changes, or
        // where its partners start again (the same K once more).
        if (numagents_ < 0 && !summary_.kvalues.empty() &&
            (agent != cursource_ || kvalue != curk_ || partner < nextl_))
            firstsourcedone();
        const bool open = numagents_ < 0 ? !summary_.kvalues.empty() : nextl_ < numagents_;
        if (open) {
            if (agent != cursource_ || kvalue != curk_)
                return fail("the lines of agent " + str(cursource_) + " at K = " + str(curk_) + " stop after partner " +
                            str(lastpartner_) + ": partner " + str(nextl_) + " is missing");
            if (partner != nextl_)
                return fail("partner " + str(partner) + " of agent " + str(agent) + " is out of order: partner " +
                            str(nextl_) + " was to come next");
        } else {
            if (numagents_ >= 0 && agent >= numagents_)
                return fail("agent " + str(agent) + " is not in the network: the first source's partners make it " +
                            str(numagents_) + " agents");
            if (!placesource(agent, kvalue)) return false;
            const std::int32_t first = agent == 0 ? 1 : 0;
            if (partner != first)
                return fail("the lines of agent " + str(agent) + " at K = " + str(kvalue) + " start at partner " +
                            str(partner) + ", not at partner " + str(first));
        }
        lastpartner_ = partner;
        nextl_ = nextpartner(partner, agent);
        count(summary_.atk.back(), flow);
        if (flow > 0) {
            if (numagents_ < 0) firstpositive_.push_back(partner);
            else sets_.unite(agent, partner);
        }
        return true;
    }

    // The first source's lines have ended: its partners were every other
    // agent, unless some are missing (then nextl_ is below the count, and
    // the caller reports it). Only then are the agents' sets made, so a
    // wild agent number on the first line allocates nothing.
    void firstsourcedone() {
        numagents_ = std::max(lastpartner_, cursource_) + 1;
        if (nextl_ < numagents_) return;
        sets_.cover(numagents_ - 1);
        for (std::int32_t partner : firstpositive_) sets_.unite(cursource_, partner);
        firstpositive_ = {};
    }

    bool bilateralend() {
        if (numagents_ < 0) firstsourcedone();
        if (nextl_ < numagents_)
            return fail(lineno_, "the file ends within the lines of agent " + str(cursource_) + " at K = " +
                                     str(curk_) + " (partner " + str(nextl_) + " is missing): it looks cut short");
        if (!blockcomplete()) {
            fault_.message += ": the file looks cut short";
            return false;
        }
        const auto n = static_cast<std::size_t>(numagents_);
        summary_.numagents = numagents_;
        summary_.networkexact = true;
        summary_.everyagentsource = summary_.sources.size() == n;
        const bool reachesneighbours =
            std::any_of(summary_.kvalues.begin(), summary_.kvalues.end(), [](std::int32_t k) { return k >= 5; });
        summary_.clustersexact = summary_.everyagentsource && reachesneighbours;
        // Clusters numbered in the order of their lowest agent.
        std::vector<std::int32_t> number(n, -1);
        std::int32_t numclusters = 0;
        for (std::size_t a = 0; a < n; ++a) {
            const std::int32_t root = sets_.find(static_cast<std::int32_t>(a));
            if (number[root] < 0) number[root] = numclusters++;
        }
        for (std::int32_t q : summary_.sources) {
            const std::int32_t root = sets_.find(q);
            summary_.clusterid.push_back(number[root]);
            summary_.clustersize.push_back(sets_.size[root]);
        }
        return true;
    }

    // --- average mode -------------------------------------------------------

    bool averageline() {
        const std::int64_t* f = fields_;
        const std::int64_t agent = f[0], id = f[1], size = f[2], distsum = f[3], k = f[4], flowsum = f[5],
                           posflow = f[6];
        if (agent < 0 || agent > INT32_MAX) return fail("AGENT " + str(agent) + " is not an agent number");
        if (id < 0 || id > INT32_MAX) return fail("CLUSTERID " + str(id) + " is not a cluster number");
        if (size < 1 || size > INT32_MAX) return fail("CLUSTERSIZE " + str(size) + " is not a cluster size");
        if (distsum < 0) return fail("AVGSD " + str(distsum) + " is negative");
        if (k < INT32_MIN || k > INT32_MAX) return fail("K " + str(k) + " is out of range");
        if (flowsum < 0) return fail("AVGFLOW " + str(flowsum) + " is negative");
        if (posflow < 0 || posflow > size - 1)
            return fail("NUMPOSFLOW " + str(posflow) + " is not between 0 and CLUSTERSIZE - 1 = " + str(size - 1));
        std::int64_t counted = 0, least = 0;
        for (int d = 1; d <= NUMFLOWS; ++d) {
            const std::int64_t c = f[6 + d];
            if (c < 0) return fail("NUMFLOW" + str(d) + " " + str(c) + " is negative");
            // Checked one counter at a time, so that no sum can overflow.
            if (c > posflow - counted)
                return fail((d == 1 ? "NUMFLOW1 is " : "NUMFLOW1 to NUMFLOW" + str(d) + " add up to ") +
                            str(counted + c) + ", more than NUMPOSFLOW " + str(posflow));
            counted += c;
            least += c * d;
        }
        least += (posflow - counted) * (NUMFLOWS + 1);
        if (flowsum < least)
            return fail("AVGFLOW " + str(flowsum) + " is less than the flows counted in NUMFLOW1 to NUMFLOW50 "
                        "and NUMPOSFLOW add up to (at least " + str(least) + ")");
        if (!placesource(static_cast<std::int32_t>(agent), static_cast<std::int32_t>(k))) return false;
        if (summary_.kvalues.size() == 1) {
            auto [it, added] = clustersizes_.emplace(static_cast<std::int32_t>(id), size);
            if (!added && it->second != size)
                return fail("cluster " + str(id) + " has CLUSTERSIZE " + str(size) + " here but " +
                            str(it->second) + " on an earlier line");
            summary_.clusterid.push_back(static_cast<std::int32_t>(id));
            summary_.clustersize.push_back(size);
            distsums_.push_back(distsum);
        } else if (summary_.clusterid[position_] != id || summary_.clustersize[position_] != size ||
                   distsums_[position_] != distsum) {
            return fail("agent " + str(agent) + " has CLUSTERID, CLUSTERSIZE or AVGSD other than on its line at K = " +
                        str(summary_.kvalues[0]));
        }
        SourceAtK& at = summary_.atk.back();
        at.flowsum = flowsum;
        at.posflow = posflow;
        for (int d = 0; d < NUMFLOWS; ++d) at.counts[d] = static_cast<std::uint32_t>(f[7 + d]);
        at.counts[NUMFLOWS] = static_cast<std::uint32_t>(posflow - counted);
        return true;
    }

    bool averageend() {
        if (!blockcomplete()) {
            fault_.message += ": the file looks cut short";
            return false;
        }
        // The file names no agent outside its sources' clusters, so the
        // network has at least the agents of those clusters and every agent
        // numbered up to the highest source.
        std::int64_t inclusters = 0;
        for (const auto& [id, size] : clustersizes_) inclusters += size;
        std::map<std::int32_t, std::int64_t> sourcesper;
        for (std::int32_t id : summary_.clusterid) ++sourcesper[id];
        for (const auto& [id, count] : sourcesper)
            if (count > clustersizes_[id])
                return fail(0, "cluster " + str(id) + " has " + str(count) + " sources, more than its CLUSTERSIZE " +
                                   str(clustersizes_[id]));
        const std::int64_t numsources = static_cast<std::int64_t>(summary_.sources.size());
        summary_.numagents = std::max<std::int64_t>(inclusters, summary_.sources.back() + std::int64_t{1});
        summary_.everyagentsource = summary_.numagents == numsources;
        summary_.networkexact = summary_.everyagentsource;
        summary_.clustersexact = true;
        return true;
    }

    ResultSummary& summary_;
    ReadFault& fault_;
    std::int64_t lineno_ = 0;
    std::int64_t fields_[AVERAGEFIELDS] = {};
    std::int32_t curk_ = 0, cursource_ = -1;
    std::size_t position_ = 0;  // the current source's place among the sources
    const AgentNames* names_ = nullptr;  // labels to read the agent columns by, if any
    std::string numbered_;
    // Bilateral mode.
    std::int32_t numagents_ = -1, lastpartner_ = -1, nextl_ = 0;
    AgentSets sets_;
    std::vector<std::int32_t> firstpositive_;  // the first source's partners with a positive flow
    // Average mode.
    std::map<std::int32_t, std::int64_t> clustersizes_;
    std::vector<std::int64_t> distsums_;
};

// Feeds the parser the lines of a byte stream given in pieces.
template <typename Parser>
class LineFeeder {
public:
    explicit LineFeeder(Parser& parser) : parser_(parser) {}

    bool feed(const char* data, std::size_t n) {
        std::size_t pos = 0;
        while (pos < n) {
            const void* found = std::memchr(data + pos, '\n', n - pos);
            if (found == nullptr) {
                if (carry_.size() + (n - pos) > MAXLINE) return toolong();
                carry_.append(data + pos, n - pos);
                return true;
            }
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - data);
            std::string_view text(data + pos, end - pos);
            if (!carry_.empty()) {
                if (carry_.size() + text.size() > MAXLINE) return toolong();
                carry_.append(text);
                text = carry_;
            }
            if (text.size() > MAXLINE) return toolong();
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            if (!parser_.line(text)) return false;
            carry_.clear();
            pos = end + 1;
        }
        return true;
    }

    bool end() { return parser_.end(!carry_.empty()); }

    ReadFault* fault = nullptr;

private:
    bool toolong() {
        fault->line = parser_.lineno() + 1;
        fault->message = "the line is longer than " + std::to_string(MAXLINE) +
                         " bytes: this is not a result file of ringflow";
        return false;
    }

    Parser& parser_;
    std::string carry_;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string quotedtext(std::string_view text, std::size_t limit) {
    std::string out = "\"";
    std::size_t i = 0;
    for (; i < text.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    out += '"';
    if (i < text.size()) out += "...";
    return out;
}

namespace {

// Feeds the lines of a file to a parser; false after a fault.
template <typename Parser>
bool feedfile(std::FILE* file, Parser& parser, ReadFault& fault) {
    LineFeeder<Parser> feeder(parser);
    feeder.fault = &fault;
    std::vector<char> buffer(CHUNK);
    while (true) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        if (got > 0 && !feeder.feed(buffer.data(), got)) return false;
        if (got < buffer.size()) break;
    }
    if (std::ferror(file)) {
        fault.line = 0;
        fault.message = "cannot be read to its end (a read error)";
        return false;
    }
    return feeder.end();
}

}  // namespace

bool readresulttext(const std::string& text, ResultSummary& summary, ReadFault& fault) {
    summary = ResultSummary{};
    AgentNames names;
    LabelCollector collector(names);
    LineFeeder<LabelCollector> first(collector);
    ReadFault ignored;
    first.fault = &ignored;
    first.feed(text.data(), text.size());
    collector.end(false);
    ResultParser parser(summary, fault, &names);
    LineFeeder<ResultParser> feeder(parser);
    feeder.fault = &fault;
    return feeder.feed(text.data(), text.size()) && feeder.end();
}

bool readresults(const std::string& path, ResultSummary& summary, ReadFault& fault) {
    summary = ResultSummary{};
    fault = ReadFault{};
    if (isdirectory(path)) {
        fault.message = "is a folder, not a result file";
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(openfile(path, "rb"));
    if (!file) {
        fault.message = "cannot be opened for reading";
        return false;
    }
    AgentNames names;
    LabelCollector collector(names);
    ReadFault ignored;
    feedfile(file.get(), collector, ignored);
    collector.end(false);
    std::rewind(file.get());
    ResultParser parser(summary, fault, &names);
    return feedfile(file.get(), parser, fault);
}

}  // namespace ringflow
