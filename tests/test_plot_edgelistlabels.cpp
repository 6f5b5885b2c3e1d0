// Result files of edge-list networks, whose agent columns hold labels: read
// as the same numbers as the file with the agents' indices.
#include <gtest/gtest.h>

#include <string>

#include "plot/plot.h"
#include "support/summaries.h"

namespace {

ringflow::ResultSummary summaryof(const std::string& text) {
    ringflow::ResultSummary summary;
    ringflow::ReadFault fault;
    EXPECT_TRUE(ringflow::readresulttext(text, summary, fault)) << fault.message;
    return summary;
}


}  // namespace

// The path Ann - "Bo, B." - Cy with an agent Dee alone; at K = 5 only the
// links next to the source are open. Agents in byte order: Ann 0, Bo 1,
// Cy 2, Dee 3.
TEST(PlotEdgeListLabels, BilateralByLabelsReadsAsByIndices) {
    const std::string numbers =
        "AGENT1,AGENT2,K,FLOW\n"
        "0,1,5,1\n0,2,5,0\n0,3,5,0\n1,0,5,1\n1,2,5,1\n1,3,5,0\n"
        "2,0,5,0\n2,1,5,1\n2,3,5,0\n3,0,5,0\n3,1,5,0\n3,2,5,0\n";
    const std::string labels =
        "AGENT1,AGENT2,K,FLOW\n"
        "Ann,\"Bo, B.\",5,1\nAnn,Cy,5,0\nAnn,Dee,5,0\n\"Bo, B.\",Ann,5,1\n\"Bo, B.\",Cy,5,1\n\"Bo, B.\",Dee,5,0\n"
        "Cy,Ann,5,0\nCy,\"Bo, B.\",5,1\nCy,Dee,5,0\nDee,Ann,5,0\nDee,\"Bo, B.\",5,0\nDee,Cy,5,0\n";
    summaries::expectsame(summaryof(labels), summaryof(numbers));
    EXPECT_EQ(summaryof(labels).numagents, 4);
}

TEST(PlotEdgeListLabels, AverageByLabelsReadsAsByIndices) {
    std::string zeros;
    for (int i = 0; i < 49; ++i) zeros += ",0";  // NUMFLOW2 .. NUMFLOW50
    const std::string header = "AGENT,CLUSTERID,CLUSTERSIZE,AVGSD,K,AVGFLOW,NUMPOSFLOW";
    std::string head = header;
    for (int i = 1; i <= 50; ++i) head += ",NUMFLOW" + std::to_string(i);
    auto line = [&](const std::string& agent, const std::string& rest) { return agent + rest + zeros + "\n"; };
    const std::string numbers = head + "\n" + line("0", ",0,3,3,5,1,1,1") + line("1", ",0,3,2,5,2,2,2") +
                                line("2", ",0,3,3,5,1,1,1");
    const std::string labels = head + "\n" + line("Ann", ",0,3,3,5,1,1,1") + line("\"Bo, B.\"", ",0,3,2,5,2,2,2") +
                               line("Cy", ",0,3,3,5,1,1,1");
    summaries::expectsame(summaryof(labels), summaryof(numbers));
}

// An edge list whose labels are whole numbers but not the indices (10, 20,
// 30, 40: the path 10 - 20 - 30 and 40 alone) names its agents by those
// numbers: read by label, as the same file with words for labels.
TEST(PlotEdgeListLabels, WholeNumberLabelsThatAreNotIndices) {
    const std::string numbers =
        "AGENT1,AGENT2,K,FLOW\n"
        "10,20,5,1\n10,30,5,0\n10,40,5,0\n20,10,5,1\n20,30,5,1\n20,40,5,0\n"
        "30,10,5,0\n30,20,5,1\n30,40,5,0\n40,10,5,0\n40,20,5,0\n40,30,5,0\n";
    const std::string words =
        "AGENT1,AGENT2,K,FLOW\n"
        "a,b,5,1\na,c,5,0\na,d,5,0\nb,a,5,1\nb,c,5,1\nb,d,5,0\n"
        "c,a,5,0\nc,b,5,1\nc,d,5,0\nd,a,5,0\nd,b,5,0\nd,c,5,0\n";
    summaries::expectsame(summaryof(numbers), summaryof(words));
    EXPECT_EQ(summaryof(numbers).numagents, 4);
    // The smallest such files: a first partner that is not the next index,
    // and a partner skipped by index.
    EXPECT_EQ(summaryof("AGENT1,AGENT2,K,FLOW\n0,2,5,1\n").numagents, 2);
    EXPECT_EQ(summaryof("AGENT1,AGENT2,K,FLOW\n0,1,5,1\n0,3,5,1\n").numagents, 3);
    // A numbered file's faults that no label reading mends keep the message
    // of the reading as indices.
    ringflow::ResultSummary summary;
    ringflow::ReadFault fault;
    EXPECT_FALSE(ringflow::readresulttext("AGENT1,AGENT2,K,FLOW\n0, 1,5,1\n", summary, fault));
    EXPECT_EQ(fault.line, 2);
    EXPECT_NE(fault.message.find("not a whole number"), std::string::npos) << fault.message;
}
