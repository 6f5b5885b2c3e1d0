// Result files that name their agents by label: read as the same file with
// agent numbers would be, the labels kept for the picture, and their faults
// named by line and label.
//
// The network is the path Ann - "Bob, Jr." - Cé with Dee alone, K = 5 and
// 15: at K = 5 Ann does not reach Cé, at K = 15 every pair of the path has
// flow 1 (the numbered path of test_plot.cpp under other names).
#include <gtest/gtest.h>

#include <functional>

#include "plot/plot.h"
#include "support/pathfiles.h"
#include "support/svgshapes.h"

namespace {

using ringflow::ReadFault;
using ringflow::ResultSummary;

// The index is the agent's number in the numbered file, so NAMES[1] stands for 1. The second name
// holds a comma to force quoting in the file, and \xC3\xA9 is é in UTF-8, to see that bytes beyond
// ASCII come through unchanged.
const std::vector<std::string> NAMES = {"Ann", "Bob, Jr.", "C\xC3\xA9", "Dee"};

// Quotes only a label with a comma in it. A quote mark inside a label is not doubled, so NAMES
// must hold none.
std::string csvlabel(const std::string& label) {
    return label.find(',') == std::string::npos ? label : "\"" + label + "\"";
}

using pathfiles::pathflow;

// The bilateral file of `sources`, by number or by label, partners in
// ascending order, or for labels in `order`.
std::string bilateral(bool labelled, const std::vector<int>& sources, const std::vector<int>& order = {0, 1, 2, 3}) {
    std::string text = "AGENT1,AGENT2,K,FLOW\n";
    // Names are the one thing that differs between the two forms: for the same sources and order
    // they give the same lines with the same flows.
    auto agent = [&](int a) { return labelled ? csvlabel(NAMES[a]) : std::to_string(a); };
    // K is the outermost loop, so all sources of K = 5 come before the first line of K = 15. With
    // four sources that makes 2 * 4 * 3 = 24 lines.
    for (int k : {5, 15})
        for (int q : sources)
            for (int l : order)
                if (l != q)
                    text += agent(q) + "," + agent(l) + "," + std::to_string(k) + "," + std::to_string(pathflow(k, q, l)) + "\n";
    return text;
}

// 7 leading columns and 50 NUMFLOW columns make 57; the rows built in average() must have as many.
std::string averageheader() {
    std::string h = "AGENT,CLUSTERID,CLUSTERSIZE,AVGSD,K,AVGFLOW,NUMPOSFLOW";
    for (int d = 1; d <= 50; ++d) h += ",NUMFLOW" + std::to_string(d);
    return h + "\n";
}

// The average file of the path at K = 5: flow sums 1, 2, 1, Dee alone.
std::string average(bool labelled) {
    // Values in the order of the header's first seven columns. AVGSD and AVGFLOW hold sums here:
    // Ann is 1 and 2 links from the others, giving 3, and Bob 1 and 1, giving 2.
    const std::vector<std::vector<int>> lead = {{0, 0, 3, 3, 5, 1, 1}, {1, 0, 3, 2, 5, 2, 2}, {2, 0, 3, 3, 5, 1, 1},
                                                {3, 1, 1, 0, 5, 0, 0}};
    std::string text = averageheader();
    for (const std::vector<int>& l : lead) {
        text += labelled ? csvlabel(NAMES[l[0]]) : std::to_string(l[0]);
        // Starts at 1 because the agent, l[0], is already written as a label or number.
        for (std::size_t i = 1; i < l.size(); ++i) {
            text += ',';
            text += std::to_string(l[i]);
        }
        text += ',';
        text += std::to_string(l[6]);  // NUMFLOW1: every flow is 1
        for (int d = 2; d <= 50; ++d) text += ",0";
        text += "\n";
    }
    return text;
}

// Compares figures that do not depend on how agents are numbered, since the labelled file may
// number them in another order than the numbered one. Figures that hold agent numbers, such as
// topsources, would differ and are left out.
void expectsamefigures(const ResultSummary& a, const ResultSummary& b) {
    const ringflow::PictureFigures fa = ringflow::makefigures(a), fb = ringflow::makefigures(b);
    // Guards the indexing of fb below. A failure leaves only this function, so the caller goes on
    // to its next row.
    ASSERT_EQ(fa.clusters.size(), fb.clusters.size());
    for (std::size_t c = 0; c < fa.clusters.size(); ++c) {
        EXPECT_EQ(fa.clusters[c].size, fb.clusters[c].size);
        EXPECT_EQ(fa.clusters[c].meanflows, fb.clusters[c].meanflows);
        EXPECT_EQ(fa.clusters[c].share, fb.clusters[c].share);
        EXPECT_EQ(fa.clusters[c].countslargest, fb.clusters[c].countslargest);
    }
    EXPECT_EQ(fa.rest.numalone, fb.rest.numalone);
    EXPECT_EQ(a.kvalues, b.kvalues);
    EXPECT_EQ(a.numagents, b.numagents);
    EXPECT_EQ(a.numlines, b.numlines);
}

TEST(LabelledResults, ReadAsTheNumberedFile) {
    struct Row {
        std::string labelled, numbered;
        std::vector<std::string> labels;  // by the numbers the reader gives
        const char* why;
    };
    // The first source becomes 0 and its partners follow in the order of their lines. With sources
    // 1 and 2, Bob comes first, then his partners Ann, Cé and Dee; with partners reversed, Ann is
    // followed by Dee, Cé and Bob.
    const std::vector<Row> rows = {
        {bilateral(true, {0, 1, 2, 3}), bilateral(false, {0, 1, 2, 3}), NAMES, "every agent a source"},
        {bilateral(true, {1, 2}), bilateral(false, {1, 2}), {"Bob, Jr.", "Ann", "C\xC3\xA9", "Dee"},
         "sources from the second agent on: the first source is numbered 0"},
        {bilateral(true, {0, 1, 2, 3}, {3, 2, 1, 0}), bilateral(false, {0, 1, 2, 3}),
         {"Ann", "Dee", "C\xC3\xA9", "Bob, Jr."}, "partners in another order"},
        {average(true), average(false), NAMES, "average mode"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ResultSummary labelled, numbered;
        ReadFault fault;
        ASSERT_TRUE(ringflow::readresulttext(row.labelled, labelled, fault)) << fault.line << ": " << fault.message;
        ASSERT_TRUE(ringflow::readresulttext(row.numbered, numbered, fault)) << fault.message;
        EXPECT_EQ(labelled.labels, row.labels);
        // Empty labels mark a file that names its agents by number.
        EXPECT_TRUE(numbered.labels.empty());
        expectsamefigures(labelled, numbered);
    }
}

TEST(LabelledResults, HeatMapAndTopSourcesNameTheLabels) {
    ResultSummary summary;
    ReadFault fault;
    ASSERT_TRUE(ringflow::readresulttext(bilateral(true, {0, 1, 2, 3}), summary, fault)) << fault.message;
    // At K = 5, Bob reaches both others; Ann and Cé tie below him, Ann first.
    const ringflow::PictureFigures figures = ringflow::makefigures(summary);
    ASSERT_FALSE(figures.clusters.empty());
    // These are agent numbers, for the first K. The flow sums are 2, 1 and 1, and the tie goes to
    // the lower number.
    EXPECT_EQ(figures.clusters[0].topsources[0], (std::vector<std::size_t>{1, 0, 2}));
    const ringflow::HeatmapFigure map = ringflow::makeheatmap(summary, nullptr);
    const std::string svg = ringflow::svgpicture(summary, figures, "named.csv", &map);
    // Collected in the order they stand in the picture, which the checks by index below rely on: K
    // = 5 comes first.
    std::vector<std::string> top;
    for (const svgshapes::Element& text : svgshapes::texts(svg))
        if (text.attribute("class") == "topagent") top.push_back(text.content);
    // Three sources of the path at each of two K values; Dee, who is alone, adds none.
    ASSERT_EQ(top.size(), 6u);
    // The number is the mean flow to the others of the cluster: Bob has 2 / 2 = 1, Ann (1 + 0) / 2
    // = 0.5. Dee does not count as a partner.
    EXPECT_EQ(top[0], "Bob, Jr. (1)");
    EXPECT_EQ(top[1], "Ann (0.5)");
    EXPECT_EQ(top[2], "C\xC3\xA9 (0.5)");
    // A label with markup in it stays text.
    ASSERT_TRUE(ringflow::readresulttext("AGENT1,AGENT2,K,FLOW\n<b>,&,5,1\n&,<b>,5,1\n", summary, fault)) << fault.message;
    // The summary was read into a second time, so the labels of the first file must be gone from
    // it.
    const std::string marked = ringflow::svgpicture(summary, ringflow::makefigures(summary), "m.csv");
    EXPECT_NE(marked.find("&lt;b&gt; (1)"), std::string::npos);
    // A raw tag would be taken as an element of the SVG and the label would vanish from the
    // picture.
    EXPECT_EQ(marked.find("<b>"), std::string::npos);
}

TEST(LabelledResults, FaultsNameTheLineAndTheLabel) {
    const std::string H = "AGENT1,AGENT2,K,FLOW\n";
    struct Row {
        std::string text;
        std::int64_t line;
        std::string message;
    };
    // The first source's partners fix the network: after a,b and a,c it is a, b and c, so d is
    // refused as partner or source. Where a source stops early, the fault is at the line that
    // starts the next source; where the file ends early, at its last line.
    const std::vector<Row> rows = {
        {H + "a,\"b\n", 2, "a quoted label does not end where its quote closes"},
        {H + "a,\"b\"x,5,1\n", 2, "a quoted label does not end where its quote closes"},
        {H + "a,b,5\n", 2, "the line has 3 fields, not the 4 of the header"},
        {H + "a,b,5,x\n", 2, "field \"x\" is not a whole number"},
        {H + "a,a,5,1\n", 2, "AGENT1 and AGENT2 are the same agent, \"a\""},
        {H + "a,b,5,1\na,c,5,1\nb,a,5,1\nb,d,5,1\n", 5,
         "partner \"d\" of agent \"b\" is not in the network: the first source's partners make it 3 agents"},
        {H + "a,b,5,1\na,c,5,1\nb,a,5,1\nc,a,5,1\n", 5, "the lines of agent \"b\" at K = 5 stop after 1 of its 2 partners"},
        {H + "a,b,5,1\na,c,5,1\nb,a,5,1\nb,a,5,1\n", 5, "partner \"a\" of agent \"b\" at K = 5 comes twice"},
        {H + "a,b,5,1\na,c,5,1\nd,a,5,1\n", 4,
         "agent \"d\" is not in the network: the first source's partners make it 3 agents"},
        {H + "a,b,5,1\na,c,5,1\nb,a,5,1\n", 4, "the file ends within the lines of agent \"b\" at K = 5 (1 of its 2 partners): it looks cut short"},
        {H + "a,b,5,1\nb,a,5,1\na,b,9,1\n", 4, "the lines at K = 9 stop after agent \"a\": those of agent \"b\" are missing: the file looks cut short"},
        {H + "a,,5,1\n", 2, "the agent's label is empty"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Fresh for each row, so that no labels or fault of an earlier row can decide the result.
        ResultSummary summary;
        ReadFault fault;
        EXPECT_FALSE(ringflow::readresulttext(row.text, summary, fault));
        EXPECT_EQ(fault.line, row.line);
        // The whole message is compared, so a change of wording in the reader has to be made here
        // too.
        EXPECT_EQ(fault.message, row.message);
    }
}

}  // namespace
