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
// In bilateral mode the flows of one K block are kept for the heat map (see
// FlowMatrix): the block being read fills a matrix of its own, and when it
// ends it replaces the one kept if it is the better choice, so two blocks at
// most are held at any time.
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
#include <unordered_map>
#include <utility>

#include "network/edgelist.h"
#include "platform/platform.h"
#include "plot/plot.h"
#include "plot/resultinput.h"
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

class ResultParser {
public:
    // `bylabel`: the agent columns are labels whatever they look like.
    ResultParser(ResultSummary& summary, ReadFault& fault, const HeatRequest& request, bool bylabel = false)
        : summary_(summary), fault_(fault), request_(request), bylabel_(bylabel) {}

    // One line, without its line end. False once a fault is found.
    bool line(std::string_view text) {
        ++lineno_;
        if (lineno_ == 1) return header(text);
        ++summary_.numlines;
        if (text.empty()) return fail("the line is empty");
        if (lineno_ == 2) labelled_ = bylabel_ || namesbylabel(text);
        if (labelled_) return labelledline(text);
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
        // Numbered sources ascend; labelled ones come in the first block's
        // order, a block ending where its first source comes again.
        const bool sameblock = !summary_.kvalues.empty() && k == curk_ &&
                               (labelled_ ? agent != summary_.sources[0] : agent > cursource_);
        if (summary_.kvalues.empty() || !sameblock) {
            if (!summary_.kvalues.empty() && !blockcomplete()) return false;
            if (!summary_.kvalues.empty()) {
                heatblockdone();
                if (summary_.mode == ResultMode::bilateral) viewsblockdone();
            }
            summary_.kvalues.push_back(k);
            heatblockstart(k);
            curk_ = k;
            position_ = 0;
            if (summary_.kvalues.size() > 1 && agent != summary_.sources[0])
                return fail("the lines at K = " + str(k) + " start with agent " + name(agent) +
                            ", but the first K block starts with agent " + name(summary_.sources[0]));
        } else {
            ++position_;
        }
        if (summary_.kvalues.size() == 1) {
            if (labelled_) {
                if (static_cast<std::size_t>(agent) >= issource_.size()) issource_.resize(labels_.size(), 0);
                if (issource_[agent] && position_ == summary_.sources.size())
                    return fail("the lines of agent " + name(agent) + " at K = " + str(k) +
                                " come twice in the first K block");
                issource_[agent] = 1;
            }
            if (position_ == summary_.sources.size()) summary_.sources.push_back(agent);
        } else if (position_ >= numsources || summary_.sources[position_] != agent) {
            if (position_ >= numsources || agent > summary_.sources[position_])
                return fail("agent " + name(agent) + " at K = " + str(k) + " is not where it should be: " +
                            (position_ < numsources ? "the lines of agent " + name(summary_.sources[position_]) +
                                                          " at K = " + str(k) + " are missing"
                                                    : "the first K block has no such source"));
            return fail("agent " + name(agent) + " has lines at K = " + str(k) +
                        " but not in the first K block, K = " + str(summary_.kvalues[0]));
        }
        cursource_ = agent;
        summary_.atk.emplace_back();
        if (summary_.mode == ResultMode::bilateral && numagents_ >= 0) {
            heatrow();
            viewsrow(agent);
        }
        return true;
    }

    // A block that has ended must hold every source of the first block.
    bool blockcomplete() {
        if (summary_.kvalues.size() > 1 && position_ + 1 < summary_.sources.size())
            return fail("the lines at K = " + str(curk_) + " stop after agent " + name(cursource_) +
                        ": those of agent " + name(summary_.sources[position_ + 1]) + " are missing");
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
        if (numagents_ < 0) {
            if (flow > 0) firstpositive_.push_back({partner, static_cast<std::uint16_t>(std::min<std::int64_t>(flow, UINT16_MAX))});
        } else {
            pairflow(agent, partner, flow);
        }
        return true;
    }

    // A pair's flow once the network's size is known, both modes.
    void pairflow(std::int32_t agent, std::int32_t partner, std::int64_t flow) {
        if (flow > 0) {
            sets_.unite(agent, partner);
            if (heatwanted_)
                building_.flows[position_ * building_.numcolumns + partner] =
                    static_cast<std::uint16_t>(std::min<std::int64_t>(flow, UINT16_MAX));
            if (collectlinks_) links_.push_back({agent, partner});
        }
        if (viewsrow_) {
            const std::uint8_t d = rowdistance_[partner];
            if (d == 0 || d == UNREACHED) return;  // another cluster
            const std::size_t block = summary_.kvalues.size() - 1;
            PairViews& views = summary_.views;
            views.flowbydistance[block][d] += static_cast<std::uint64_t>(flow);
            const std::int32_t smaller = std::min(views.degree[agent], views.degree[partner]);
            // A file whose flows at K = 5 are not symmetric (no file of
            // ringflow's) can reach an agent with no link of its own.
            if (smaller < 1) return;
            const auto bin = static_cast<std::size_t>(std::min(smaller, DEGREEBINS) - 1);
            views.degreeflow[block][bin * FLOWROWS + static_cast<std::size_t>(std::min<std::int64_t>(flow, FLOWROWS - 1))] += 1;
        }
    }

    // --- flows by distance and degree ---------------------------------------

    // The first block has ended: where it is K = 5 over every agent, its
    // positive flows are the network's links.
    void viewsblockdone() {
        if (summary_.kvalues.size() != 1) return;
        collectlinks_ = false;
        PairViews& views = summary_.views;
        const auto n = static_cast<std::size_t>(std::max(numagents_, 0));
        if (summary_.kvalues[0] != 5 || summary_.sources.size() != n) {
            views.missing = "flows by distance and degree are drawn for a file whose first K is 5 and in which every "
                            "agent is a source";
            links_ = {};
            return;
        }
        // The links as lists of neighbours.
        linkstart_.assign(n + 1, 0);
        for (const auto& [a, b] : links_) ++linkstart_[static_cast<std::size_t>(a) + 1];
        for (std::size_t a = 0; a < n; ++a) linkstart_[a + 1] += linkstart_[a];
        neighbours_.resize(links_.size());
        std::vector<std::size_t> next(linkstart_.begin(), linkstart_.end() - 1);
        for (const auto& [a, b] : links_) neighbours_[next[static_cast<std::size_t>(a)]++] = b;
        links_ = {};
        views.kept = true;
        views.degree.resize(n);
        for (std::size_t a = 0; a < n; ++a) views.degree[a] = static_cast<std::int32_t>(linkstart_[a + 1] - linkstart_[a]);
        // The first block itself: at K = 5 only neighbours have a flow.
        // Every block holds the same sources, so the pairs by distance are
        // the same in each. The distances are kept per source where they
        // fit in the heat map's bound, otherwise found again for each
        // source's lines.
        views.flowbydistance.emplace_back();
        views.pairsbydistance.emplace_back();
        views.degreeflow.emplace_back();
        keptdistances_ = n * n <= MAXHEATPAIRS;
        if (keptdistances_) distancecache_.resize(n * n);
        for (std::size_t s = 0; s < n; ++s) {
            distances(summary_.sources[s], keptdistances_ ? distancecache_.data() + s * n : nullptr);
            views.flowbydistance[0][1] += static_cast<std::uint64_t>(summary_.at(0, s).flowsum);
            for (std::size_t l = 0; l < n; ++l)
                if (rowdistance_[l] != 0 && rowdistance_[l] != UNREACHED) ++views.pairsbydistance[0][rowdistance_[l]];
        }
    }

    // Distances from `source` over the links, at most MAXHOPS (UNREACHED
    // where not reached), into `row` or a row of its own; rowdistance_
    // points to them.
    void distances(std::int32_t source, std::uint8_t* row) {
        const std::size_t n = linkstart_.size() - 1;
        if (row == nullptr) {
            ownrow_.resize(n);
            row = ownrow_.data();
        }
        std::fill(row, row + n, UNREACHED);
        queue_.clear();
        queue_.push_back(source);
        row[source] = 0;
        for (std::size_t head = 0; head < queue_.size(); ++head) {
            const std::int32_t a = queue_[head];
            // Past MAXHOPS every level is pooled, so the order still holds.
            const auto next = static_cast<std::uint8_t>(std::min(row[a] + 1, MAXHOPS));
            for (std::size_t i = linkstart_[a]; i < linkstart_[a + 1]; ++i) {
                const std::int32_t b = neighbours_[i];
                if (row[b] == UNREACHED) {
                    row[b] = next;
                    queue_.push_back(b);
                }
            }
        }
        rowdistance_ = row;
    }

    // A source's lines start in a later block: its distances.
    void viewsrow(std::int32_t source) {
        viewsrow_ = summary_.views.kept && summary_.kvalues.size() > 1;
        if (!viewsrow_) return;
        PairViews& views = summary_.views;
        const std::size_t block = summary_.kvalues.size() - 1;
        while (views.flowbydistance.size() <= block) {
            views.flowbydistance.emplace_back();
            views.pairsbydistance.push_back(views.pairsbydistance[0]);
            views.degreeflow.emplace_back(static_cast<std::size_t>(DEGREEBINS) * FLOWROWS, 0);
        }
        const std::size_t n = linkstart_.size() - 1;
        if (keptdistances_) rowdistance_ = distancecache_.data() + position_ * n;
        else distances(source, nullptr);
    }

    // --- the heat map's K block ---------------------------------------------

    void heatblockstart(std::int32_t k) {
        heatwanted_ = summary_.mode == ResultMode::bilateral && !heattoolarge_ &&
                      (!request_.chosen || (k == request_.k && !summary_.heat.kept));
        building_.flows.clear();
        building_.kept = false;
        building_.k = k;
        building_.block = summary_.kvalues.size() - 1;
        building_.numcolumns = numagents_ < 0 ? 0 : static_cast<std::size_t>(numagents_);
    }

    // A row of zero flows for the source just placed, unless the matrix
    // would outgrow its bound.
    void heatrow() {
        if (!heatwanted_) return;
        const std::size_t n = static_cast<std::size_t>(numagents_);
        const std::size_t rows = building_.flows.size() / std::max<std::size_t>(n, 1) + 1;
        if (rows * n > MAXHEATPAIRS) {
            heattoolarge_ = true;
            heatwanted_ = false;
            building_.flows = {};
            summary_.heat = FlowMatrix{};
            summary_.heatmissing = "the file has more source-partner pairs than the " + count(MAXHEATPAIRS) +
                                   " a heat map is drawn for";
            return;
        }
        building_.numcolumns = n;
        building_.flows.resize(rows * n, 0);
    }

    // The block just read replaces the one kept when it is the better
    // choice; its sources' clusters are judged from the flows read so far.
    void heatblockdone() {
        if (!heatwanted_) return;
        heatwanted_ = false;
        const std::size_t block = building_.block, numsources = summary_.sources.size();
        building_.reacheseveryone = true;
        for (std::size_t s = 0; s < numsources; ++s) {
            const std::int64_t others = sets_.size[sets_.find(summary_.sources[s])] - 1;
            if (summary_.atk[block * numsources + s].posflow < others) building_.reacheseveryone = false;
        }
        const FlowMatrix& kept = summary_.heat;
        const bool better = request_.chosen || !kept.kept ||
                            (building_.reacheseveryone ? kept.reacheseveryone && building_.k < kept.k
                                                       : kept.reacheseveryone || building_.k > kept.k);
        if (!better) return;
        building_.kept = true;
        std::swap(summary_.heat, building_);
    }

    static std::string count(std::size_t v) {
        std::string digits = std::to_string(v), out;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
            out += digits[i];
        }
        return out;
    }

    // The first source's lines have ended: its partners were every other
    // agent, unless some are missing (then nextl_ is below the count, and
    // the caller reports it). Only then are the agents' sets made, so a
    // wild agent number on the first line allocates nothing.
    void firstsourcedone() {
        numagents_ = std::max(lastpartner_, cursource_) + 1;
        if (nextl_ < numagents_) return;
        sets_.cover(numagents_ - 1);
        heatrow();
        collectlinks_ = summary_.kvalues.size() == 1 && summary_.kvalues[0] == 5;
        for (const auto& [partner, flow] : firstpositive_) {
            sets_.unite(cursource_, partner);
            if (heatwanted_) building_.flows[partner] = flow;
            if (collectlinks_) links_.push_back({cursource_, partner});
        }
        firstpositive_ = {};
    }

    bool bilateralend() {
        if (labelled_) {
            if (numagents_ < 0) firstlabelledsourcedone();
            if (partnercount_ + 1 < numagents_)
                return fail(lineno_, "the file ends within the lines of agent " + name(cursource_) + " at K = " +
                                         str(curk_) + " (" + str(partnercount_) + " of its " + str(numagents_ - 1) +
                                         " partners): it looks cut short");
        }
        if (numagents_ < 0) firstsourcedone();
        if (nextl_ < numagents_)
            return fail(lineno_, "the file ends within the lines of agent " + str(cursource_) + " at K = " +
                                     str(curk_) + " (partner " + str(nextl_) + " is missing): it looks cut short");
        if (!blockcomplete()) {
            fault_.message += ": the file looks cut short";
            return false;
        }
        heatblockdone();
        viewsblockdone();
        building_ = FlowMatrix{};
        if (request_.chosen && !summary_.heat.kept && !heattoolarge_) {
            std::string ks;
            for (std::size_t r = 0; r < summary_.kvalues.size() && r < 20; ++r)
                ks += (r == 0 ? "" : ", ") + str(summary_.kvalues[r]);
            if (summary_.kvalues.size() > 20) ks += ", ...";
            return fail(0, "the heat map's K = " + str(request_.k) + " is not among the file's K values (" + ks + ")");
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
        summary_.labels = std::move(labels_);
        for (std::size_t a = 0; a < n; ++a) summary_.agentcluster.push_back(number[sets_.find(static_cast<std::int32_t>(a))]);
        for (std::int32_t q : summary_.sources) {
            const std::int32_t root = sets_.find(q);
            summary_.clusterid.push_back(number[root]);
            summary_.clustersize.push_back(sets_.size[root]);
        }
        return true;
    }

    // --- agents named by label ---------------------------------------------
    //
    // A file whose first line names its agents by text rather than by
    // number (a network read with labels) is read by the same rules, with
    // each label given a number in the order it first comes: the first
    // source is 0 and its partners, every other agent, follow. Every K
    // block must hold the first block's sources in its order, and each
    // source's lines every other agent once, in any order.

    std::string name(std::int32_t agent) const {
        return labelled_ ? shown(labels_[static_cast<std::size_t>(agent)]) : str(agent);
    }

    // An agent field of the first line is quoted or holds a character
    // that no number, or faulty number, of a numbered file holds (digits,
    // a sign, blanks). An empty field is a numbered file's fault.
    bool namesbylabel(std::string_view text) const {
        const int agents = summary_.mode == ResultMode::bilateral ? 2 : 1;
        std::size_t start = 0;
        for (int f = 0; f < agents && start <= text.size(); ++f) {
            if (start < text.size() && text[start] == '"') return true;
            std::size_t end = text.find(',', start);
            if (end == std::string_view::npos) end = text.size();
            if (text.substr(start, end - start).find_first_not_of("0123456789- \t") != std::string_view::npos)
                return true;
            start = end + 1;
        }
        return false;
    }

    // The number of a label already seen, or -1.
    std::int32_t labelnumber(const std::string& label) const {
        const auto it = numbers_.find(label);
        return it == numbers_.end() ? -1 : it->second;
    }

    std::int32_t newlabel(const std::string& label) {
        const auto number = static_cast<std::int32_t>(labels_.size());
        numbers_.emplace(label, number);
        labels_.push_back(label);
        return number;
    }

    bool labelledline(std::string_view text) {
        if (!csvfields(text, labelfields_)) return fail("a quoted label does not end where its quote closes");
        const bool bilateral = summary_.mode == ResultMode::bilateral;
        const std::size_t agents = bilateral ? 2 : 1, want = bilateral ? 4 : AVERAGEFIELDS;
        if (labelfields_.size() != want)
            return fail("the line has " + str(static_cast<std::int64_t>(labelfields_.size())) + " fields, not the " +
                        str(static_cast<std::int64_t>(want)) + " of the header");
        for (std::size_t f = 0; f < agents; ++f) {
            if (labelfields_[f].empty()) return fail("the agent's label is empty");
            // Read again as labels after a reading as indices failed: the
            // labels of an edge list whose labels are all whole numbers.
            if (bylabel_ && !iswholenumber(labelfields_[f]))
                return fail("field " + shown(labelfields_[f]) + " is not a whole number");
        }
        for (std::size_t f = agents; f < want; ++f) {
            std::string_view bad;
            if (splitnumbers(labelfields_[f], &fields_[f], 1, bad) != 1)
                return fail("field " + shown(labelfields_[f]) + " is not a whole number");
        }
        return bilateral ? labelledbilateral() : labelledaverage();
    }

    bool labelledaverage() {
        const std::string& label = labelfields_[0];
        std::int32_t agent = labelnumber(label);
        if (agent < 0) {
            // A new label only while the first K block goes on.
            const bool firstblock = summary_.kvalues.empty() || (summary_.kvalues.size() == 1 && fields_[4] == curk_);
            if (!firstblock)
                return fail("agent " + shown(label) + " has lines at K = " + str(fields_[4]) +
                            " but not in the first K block, K = " + str(summary_.kvalues[0]));
            agent = newlabel(label);
        }
        fields_[0] = agent;
        return averageline();
    }

    // The first source's lines have ended: its partners were the other
    // agents.
    void firstlabelledsourcedone() {
        lastpartner_ = static_cast<std::int32_t>(labels_.size()) - 1;
        nextl_ = static_cast<std::int32_t>(labels_.size());
        firstsourcedone();
        stamp_.assign(labels_.size(), serial_);  // every agent came in the first source's lines
    }

    bool labelledbilateral() {
        const std::string &source = labelfields_[0], &partnerlabel = labelfields_[1];
        const std::int64_t k = fields_[2], flow = fields_[3];
        if (source == partnerlabel) return fail("AGENT1 and AGENT2 are the same agent, " + shown(source));
        if (k < INT32_MIN || k > INT32_MAX) return fail("K " + str(k) + " is out of range");
        if (flow < 0 || flow > INT32_MAX) return fail("FLOW " + str(flow) + " is not a flow");
        const auto kvalue = static_cast<std::int32_t>(k);
        const auto kept = static_cast<std::uint16_t>(std::min<std::int64_t>(flow, UINT16_MAX));
        if (numagents_ < 0) {
            if (summary_.kvalues.empty()) {
                newlabel(source);
                if (!placesource(0, kvalue)) return false;
            }
            if (source == labels_[0] && kvalue == curk_ && labelnumber(partnerlabel) < 0) {
                const std::int32_t partner = newlabel(partnerlabel);
                count(summary_.atk.back(), flow);
                if (flow > 0) firstpositive_.push_back({partner, kept});
                ++partnercount_;
                return true;
            }
            firstlabelledsourcedone();
        }
        const std::int32_t agent = labelnumber(source), partner = labelnumber(partnerlabel);
        const std::string size = str(numagents_);
        if (agent < 0)
            return fail("agent " + shown(source) + " is not in the network: the first source's partners make it " +
                        size + " agents");
        if (partner < 0)
            return fail("partner " + shown(partnerlabel) + " of agent " + shown(source) +
                        " is not in the network: the first source's partners make it " + size + " agents");
        const bool sourcegoeson = agent == cursource_ && kvalue == curk_;
        if (sourcegoeson && stamp_[partner] == serial_ && partnercount_ + 1 < numagents_)
            return fail("partner " + shown(partnerlabel) + " of agent " + shown(source) + " at K = " + str(k) +
                        " comes twice");
        if (!sourcegoeson || stamp_[partner] == serial_) {
            if (partnercount_ + 1 < numagents_)
                return fail("the lines of agent " + name(cursource_) + " at K = " + str(curk_) + " stop after " +
                            str(partnercount_) + " of its " + str(numagents_ - 1) + " partners");
            if (!placesource(agent, kvalue)) return false;
            ++serial_;
            partnercount_ = 0;
        }
        stamp_[partner] = serial_;
        stamp_[agent] = serial_;  // the source is not its own partner
        ++partnercount_;
        count(summary_.atk.back(), flow);
        pairflow(agent, partner, flow);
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
            return fail("agent " + name(static_cast<std::int32_t>(agent)) +
                        " has CLUSTERID, CLUSTERSIZE or AVGSD other than on its line at K = " +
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
        summary_.labels = std::move(labels_);
        return true;
    }

    ResultSummary& summary_;
    ReadFault& fault_;
    const HeatRequest request_;
    std::int64_t lineno_ = 0;
    std::int64_t fields_[AVERAGEFIELDS] = {};
    std::int32_t curk_ = 0, cursource_ = -1;
    std::size_t position_ = 0;  // the current source's place among the sources
    // Bilateral mode.
    std::int32_t numagents_ = -1, lastpartner_ = -1, nextl_ = 0;
    AgentSets sets_;
    // The first source's partners with a positive flow, and the flow.
    std::vector<std::pair<std::int32_t, std::uint16_t>> firstpositive_;
    FlowMatrix building_;        // the heat map's block being read
    bool heatwanted_ = false;    // the block being read is a candidate
    bool heattoolarge_ = false;  // the matrix would outgrow MAXHEATPAIRS
    // Flows by distance and degree: the first block's links while it is
    // read, then as lists of neighbours, and the current source's distances.
    bool collectlinks_ = false, viewsrow_ = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> links_;
    std::vector<std::size_t> linkstart_;
    std::vector<std::int32_t> neighbours_, queue_;
    static constexpr std::uint8_t UNREACHED = 255;
    bool keptdistances_ = false;
    std::vector<std::uint8_t> distancecache_, ownrow_;  // per source row, per agent
    const std::uint8_t* rowdistance_ = nullptr;         // the current source's
    // Agents named by label.
    bool bylabel_ = false;
    bool labelled_ = false;
    std::vector<std::string> labels_, labelfields_;
    std::unordered_map<std::string, std::int32_t> numbers_;
    std::vector<std::int64_t> stamp_;  // per agent: the serial of the source's lines that named it
    std::vector<char> issource_;       // per agent: a source of the first block
    std::int64_t serial_ = 0;
    std::int32_t partnercount_ = 0;    // partners of the current source's lines
    // Average mode.
    std::map<std::int32_t, std::int64_t> clustersizes_;
    std::vector<std::int64_t> distsums_;
};

// Feeds the parser the lines of a byte stream given in pieces.
class LineFeeder {
public:
    explicit LineFeeder(ResultParser& parser) : parser_(parser) {}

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

    ResultParser& parser_;
    std::string carry_;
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

// One reading of a file's bytes from `next`, which fills a buffer and gives
// the bytes it put there, 0 at the end or -1 after setting the fault.
template <class Next>
bool readwith(ResultSummary& summary, ReadFault& fault, const HeatRequest& request, bool bylabel, Next next) {
    summary = ResultSummary{};
    fault = ReadFault{};
    ResultParser parser(summary, fault, request, bylabel);
    LineFeeder feeder(parser);
    feeder.fault = &fault;
    std::vector<char> buffer(CHUNK);
    while (true) {
        const std::int64_t got = next(buffer);
        if (got < 0) return false;
        if (got == 0) break;
        if (!feeder.feed(buffer.data(), static_cast<std::size_t>(got))) return false;
    }
    return feeder.end();
}

// Whether a file whose agent columns hold whole numbers may be one of an
// edge list whose labels are whole numbers (10, 20, ...) rather than the
// agents' indices: its reading as indices failed.
bool retrybylabel(const ReadFault& fault) { return fault.line >= 2; }

// The bytes of `text`, all at once, as readwith takes them.
auto textsource(const std::string& text) {
    return [&text, done = false](std::vector<char>& buffer) mutable -> std::int64_t {
        if (done) return 0;
        done = true;
        buffer.assign(text.begin(), text.end());
        return static_cast<std::int64_t>(buffer.size());
    };
}

}  // namespace

bool readresulttext(const std::string& text, ResultSummary& summary, ReadFault& fault, const HeatRequest& request) {
    if (readwith(summary, fault, request, false, textsource(text))) return true;
    if (!retrybylabel(fault)) return false;
    ResultSummary labelled;
    ReadFault labelledfault;
    if (!readwith(labelled, labelledfault, request, true, textsource(text))) return false;
    summary = std::move(labelled);
    fault = ReadFault{};
    return true;
}

bool readresults(const std::string& path, ResultSummary& summary, ReadFault& fault, const HeatRequest& request) {
    summary = ResultSummary{};
    fault = ReadFault{};
    if (isdirectory(path)) {
        fault.message = "is a folder, not a result file";
        return false;
    }
    // Read as indices first; a file of whole numbers that is not a file of
    // indices is read once more with its agent columns as labels.
    for (const bool bylabel : {false, true}) {
        ResultInput input;  // plain, gzip or zstandard
        if (!input.open(path)) {
            fault.message = "cannot be opened for reading";
            return false;
        }
        ResultSummary read;
        ReadFault readfault;
        const bool ok = readwith(read, readfault, request, bylabel, [&](std::vector<char>& buffer) -> std::int64_t {
            const std::int64_t got = input.read(buffer.data(), buffer.size());
            if (got < 0) {
                readfault.line = 0;
                readfault.message = input.fault();
            }
            return got;
        });
        if (ok) {
            summary = std::move(read);
            fault = ReadFault{};
            return true;
        }
        if (!bylabel) {
            summary = std::move(read);
            fault = readfault;
            if (!retrybylabel(fault)) return false;
        }
    }
    return false;
}

}  // namespace ringflow
