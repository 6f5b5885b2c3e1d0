// ringflow-plot: a picture of one result file.
//
// Three steps, each a plain function over plain data:
//
//   readresults    streams the result file once and keeps, for every K line
//                  block and every source agent, the source's flow sum, its
//                  count of partners with a positive flow and its counts of
//                  partners with flow 1 .. 50 and above 50; memory grows with
//                  sources x K values, never with the number of lines; of a
//                  bilateral file it also keeps one K block's flows (for the
//                  heat map) and the flows by distance and degree;
//   makefigures    turns that into the numbers drawn per cluster: the
//                  distribution over sources of the mean flow to the other
//                  agents of the cluster, the share of partners reached, and
//                  the flow value counts at the largest and a middle K;
//   makeheatmap    orders the agents and pools one K's flows into the
//                  heat map's cells (bilateral files);
//   svgpicture     draws them as one standalone SVG text;
//
// and writepicture puts the text in place without ever replacing the result
// file itself or leaving a half-written picture behind.
//
// Clusters. An average-mode file names each source's cluster and its size.
// A bilateral file does not: there the cluster of an agent is taken as the
// agents joined to it by a chain of positive flows, at any K, in either
// direction. A positive flow needs a path, so agents joined that way are in
// one cluster; and at every K of 5 or more a source has a positive flow to
// each of its neighbours, so when every agent of the network is a source of
// the file and some K is 5 or more, the chains follow every link and the
// clusters found are exactly the network's. A file over part of the agents
// may show a cluster smaller than it is, unless the largest K of its sources
// opens their whole cluster; the picture says which of the two holds.
//
// The flows to agents outside a source's cluster are always 0, so a
// source's flow sum over all partners is its sum over the partners of its
// cluster, in either mode.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ringflow {

enum class ResultMode { bilateral, average };

// Counts of partners by flow value: element d - 1 for flow d = 1 .. 50,
// element 50 for flows above 50.
constexpr int FLOWBINS = 51;
using FlowCounts = std::array<std::uint32_t, FLOWBINS>;
using FlowTotals = std::array<std::uint64_t, FLOWBINS>;  // summed over sources

// One source's numbers at one K value.
struct SourceAtK {
    std::int64_t flowsum = 0;   // flows to every other agent
    std::int64_t posflow = 0;   // partners reached with a positive flow
    FlowCounts counts{};        // partners by flow value
};

// The flows of one K block of a bilateral file, kept for the heat map: a row
// per source (in the order of `sources`), a column per agent; flows above
// 65,535 are kept as 65,535. Its memory is sources x agents x 2 bytes, and
// at most two blocks are held while reading (the best so far and the one
// being read), so the reader keeps none above MAXHEATPAIRS pairs.
struct FlowMatrix {
    bool kept = false;
    std::int32_t k = 0;
    std::size_t block = 0;              // the K block it is
    bool reacheseveryone = false;       // every source reaches every other agent of its cluster
    std::size_t numcolumns = 0;         // the network's agents
    std::vector<std::uint16_t> flows;   // row-major

    std::uint16_t at(std::size_t row, std::size_t agent) const { return flows[row * numcolumns + agent]; }
};

constexpr std::size_t MAXHEATPAIRS = std::size_t{24} << 20;

// Which K block the heat map shows: the first block of `k` when `chosen`,
// otherwise the largest K at which some source does not yet reach its whole
// cluster (judged as each block ends), or the smallest K when every K
// reaches it.
struct HeatRequest {
    bool chosen = false;
    std::int32_t k = 0;
};

// Flows by the pair's hop distance and by its agents' degrees, for a
// bilateral file whose first K block is K = 5 with every agent a source:
// there a positive flow joins exactly a source and its neighbours, so that
// block gives the network's links, and each later source's lines are
// counted by the partner's distance from the source (a breadth-first
// search over those links) and by the smaller degree of the two, the
// flow's upper bound. Pairs in different clusters are left out.
constexpr int MAXHOPS = 30;        // distances above it pooled with it
constexpr int DEGREEBINS = 41;     // smaller degree 1 .. 40, then above 40
constexpr int FLOWROWS = 52;       // flow 0 .. 50, then above 50

struct PairViews {
    bool kept = false;
    std::string missing;                      // why there are none
    std::vector<std::int32_t> degree;         // per agent
    // Per K block, index d for distance d (1 .. MAXHOPS, the last pooled).
    std::vector<std::array<std::uint64_t, MAXHOPS + 1>> flowbydistance, pairsbydistance;
    // Per K block after the first: pairs by (smaller degree bin, flow row),
    // at degreebin * FLOWROWS + flowrow; degree bin d - 1 for degree d.
    std::vector<std::vector<std::uint64_t>> degreeflow;
};

struct ResultSummary {
    ResultMode mode = ResultMode::bilateral;
    std::int64_t numlines = 0;              // result lines, the header not counted
    std::vector<std::int32_t> kvalues;      // one per block of lines, in the file's order
    std::vector<std::int32_t> sources;      // the source agents, ascending
    // Agents of the network: exact when networkexact, otherwise the fewest
    // the file allows (an average-mode file over part of the agents).
    std::int64_t numagents = 0;
    bool networkexact = true;
    bool everyagentsource = true;           // every agent of the network is a source
    // Per source (index into sources): its cluster's number and size.
    // Bilateral mode: clusters found from the flows, numbered in the order
    // of their lowest agent; clustersexact tells whether they are certain.
    std::vector<std::int32_t> clusterid;
    std::vector<std::int64_t> clustersize;
    bool clustersexact = true;
    // Per K block r and source s, at r * sources.size() + s.
    std::vector<SourceAtK> atk;
    // Bilateral mode: every agent's cluster number (the sources' are in
    // clusterid too), and the flows of the heat map's K block; `heatmissing`
    // says why none was kept.
    std::vector<std::int32_t> agentcluster;
    // The agents' labels, by number, where the file names agents by label
    // (numbered in the order they first come); empty where it numbers them.
    std::vector<std::string> labels;
    FlowMatrix heat;
    std::string heatmissing;
    PairViews views;

    const SourceAtK& at(std::size_t r, std::size_t s) const { return atk[r * sources.size() + s]; }
};

// A result file that cannot be read: what is wrong, and the line it is on
// (0 when the fault is not one line's).
struct ReadFault {
    std::int64_t line = 0;
    std::string message;
};

// Reads a result file of either mode, told apart by its header line; a line
// may end in "\n" or "\r\n". Returns false, with the fault, for a file that
// cannot be opened, an unknown header, a malformed line, lines out of the
// order ringflow writes them, or a file that ends early (its last line
// without a line end, or a K block missing lines).
// A chosen K (`request`) that no block of a bilateral file has is a fault
// too.
bool readresults(const std::string& path, ResultSummary& summary, ReadFault& fault, const HeatRequest& request = {});

// The same, from the file's bytes in memory (tests; the fault's messages are
// the same).
bool readresulttext(const std::string& text, ResultSummary& summary, ReadFault& fault,
                    const HeatRequest& request = {});

// Splits one CSV line into its fields, quoted ones unquoted. False for a
// quote that does not close, or text after a closing quote.
bool csvfields(std::string_view line, std::vector<std::string>& fields);

// Minimum, quartiles (linear between order statistics), median, maximum and
// mean of a set of values.
struct BoxStats {
    double min = 0, q1 = 0, median = 0, q3 = 0, max = 0, mean = 0;
};
BoxStats boxstats(std::vector<double> values);

// The numbers drawn for one cluster of more than one agent.
struct ClusterFigure {
    std::int32_t id = 0;
    std::int64_t size = 0;
    std::int64_t numsources = 0;
    // Per K block: each source's mean flow to the other agents of the
    // cluster (flow sum / (size - 1)), ascending, and their box.
    std::vector<std::vector<double>> meanflows;
    std::vector<BoxStats> meanflowbox;
    // Per K block: the share of partners reached with a positive flow, over
    // all sources of the cluster (their positive-flow counts / (sources x
    // (size - 1))), and the lowest and highest source's share.
    std::vector<double> share, shareleast, sharemost;
    // Flow value counts summed over the cluster's sources, at the largest K
    // and at the middle K (when the file has a second K value).
    FlowTotals countslargest{}, countsmiddle{};
    // Per K block: its TOPAGENTS sources (index into sources) of the highest
    // mean flow, highest first (ties: the lower agent).
    std::vector<std::vector<std::size_t>> topsources;
};

constexpr std::size_t TOPAGENTS = 3;

// Clusters of more than one agent that are not drawn, and agents alone.
struct RestSummary {
    std::int64_t numclusters = 0;
    std::int64_t smallest = 0, largest = 0;    // cluster sizes
    std::int64_t numagents = 0, numsources = 0;
    BoxStats meanflowlargestk;                 // their sources at the largest K
    std::int64_t numalone = 0;                 // sources alone in their cluster
};

struct PictureFigures {
    std::vector<ClusterFigure> clusters;  // the largest few, largest first
    RestSummary rest;
    std::size_t largestk = 0;             // K block of the largest K value (its first)
    std::size_t middlek = 0;              // K block of the middle K value
    bool hasmiddlek = false;              // false when the file has one K value
};

// How many clusters are drawn at most; the others, and clusters of two
// agents but the largest, are summarised.
constexpr std::size_t MAXDRAWNCLUSTERS = 4;

PictureFigures makefigures(const ResultSummary& summary, std::size_t maxclusters = MAXDRAWNCLUSTERS);

// A known partition of the agents, read from a grouping file of
// "agent,group" lines (a group's name may be quoted by CSV rules; a first
// line "agent,group" is a header). Groups are numbered in the order of
// their first line.
struct AgentGroups {
    struct Entry {
        std::int64_t line = 0;
        std::string agent;       // its number, or its label
        std::int32_t group = 0;
        std::int32_t number = 0; // the agent's number, found by checkgroups
    };
    std::vector<std::string> names;
    std::vector<Entry> entries;
};

// Reads a grouping file; false, with the line, for a file that cannot be
// read, a line that is not "agent,group", or an agent named twice.
bool readgroups(const std::string& path, AgentGroups& groups, ReadFault& fault);
bool readgrouptext(const std::string& text, AgentGroups& groups, ReadFault& fault);

// The heat map of a bilateral file: the flows at one K, a row per source
// and a column per agent, agents ordered by cluster (largest first) and,
// within a cluster, from its lowest agent on, each next agent the one
// joined by the most flow to those before it; with groups, by group (in their order, agents of no group last)
// and in that order within a group. Over HEATCELLS agents a side, the pairs
// are pooled into HEATCELLS x HEATCELLS cells of consecutive agents, each
// showing the mean flow of its pairs.
constexpr std::size_t HEATCELLS = 200;

struct HeatSpan {
    std::string name;
    std::size_t first = 0, last = 0;  // positions along the side, last not included
};

struct HeatmapFigure {
    bool drawn = false;
    std::string missing;              // why there is no heat map
    std::int32_t k = 0;
    bool reacheseveryone = false;
    bool grouped = false;
    std::vector<std::int32_t> columns;   // agents, in the drawn order
    std::vector<std::size_t> rows;       // sources (index into sources), in that order
    std::vector<std::size_t> rowedges, columnedges;  // cell bounds, positions along each side
    std::vector<double> means;           // per cell, row-major; negative where the cell holds no pair
    double top = 0;                      // the highest cell mean
    std::vector<HeatSpan> rowspans, columnspans;  // clusters or groups along each side

    std::size_t numrowcells() const { return rowedges.empty() ? 0 : rowedges.size() - 1; }
    std::size_t numcolumncells() const { return columnedges.empty() ? 0 : columnedges.size() - 1; }
};

// Finds every agent of the groups in the network: by label where the
// result file names agents by label, otherwise by number. Returns false,
// with the line, for an agent that is not there.
bool checkgroups(AgentGroups& groups, const ResultSummary& summary, ReadFault& fault);

HeatmapFigure makeheatmap(const ResultSummary& summary, const AgentGroups* groups);

// An agent as the picture names it: its label, or "agent N".
std::string agentname(const ResultSummary& summary, std::int32_t agent);

// The picture as SVG text; `title` names the result file. The heat map is
// drawn below the clusters when `heatmap` is given and drawn;
// `heatkchosen` tells that its K was chosen by the user.
std::string svgpicture(const ResultSummary& summary, const PictureFigures& figures, const std::string& title,
                       const HeatmapFigure* heatmap = nullptr, bool heatkchosen = false);

// A text made safe for XML character data and attribute values: markup
// characters escaped, bytes that are not valid UTF-8 and control characters
// replaced by U+FFFD.
std::string xmltext(const std::string& text);

// Text for a message: in double quotes, bytes that are not printable ASCII
// as \xNN, and "..." after the quotes when more than `limit` bytes follow.
std::string quotedtext(std::string_view text, std::size_t limit = std::string_view::npos);

// The default picture name: the result file's name with its extension
// replaced by ".svg" (added when it has none).
std::string defaultpicturename(const std::string& resultpath);

// The last part of a file name, without its folders (the name the picture's
// title shows).
std::string picturefilename(const std::string& path);

// Checks that `picturepath` may be written for `resultpath`: its name ends
// in ".svg", it is not a directory, and it is not the result file itself
// under any name (hard and symbolic links included); a symbolic link must
// lead to a file whose name ends in ".svg". Returns the refusal, empty when
// the picture may be written.
std::string picturerefusal(const std::string& resultpath, const std::string& picturepath);

// Writes the text to a new temporary file beside `picturepath` and renames
// it into place, so the picture is either whole or not there (an earlier
// picture stays as it was). A symbolic link is written through: the file it
// leads to is replaced, the link stays. Returns the fault, empty on success.
std::string writepicture(const std::string& picturepath, const std::string& text);

}  // namespace ringflow
