// The picture's labels, read back from the SVG: every text inside the
// picture and clear of every other, and the share panel's value labels
// either inside their bar (white, where the bar is wide enough and the
// lowest-to-highest line stays above them) or wholly above the bar and
// that line (in the text colour). Pictures of real networks and of a
// planted-block network, run by ringflow, over few and many K values.
#include <gtest/gtest.h>

#include "plot/plot.h"
#include "support/blocknetworks.h"
#include "support/e2e.h"
#include "support/oracle.h"
#include "support/svgshapes.h"

namespace {

namespace fs = std::filesystem;

const std::string PLOT = RINGFLOW_PLOT_BINARY;

struct Case {
    std::string why;
    std::string network;  // a file of tests/data, or "blocks" for the planted-block network
    bool average;
    std::string klist;
    bool labelled = false;  // the bilateral file's agents renamed by long labels
};

// A label of the kind an edge list gives: long, and with a comma in some.
std::string label(int agent) {
    const std::string name = "Agent n\xC2\xB0" + std::to_string(agent) + (agent % 3 == 0 ? ", the elder" : " Smith");
    return name.find(',') == std::string::npos ? name : "\"" + name + "\"";
}

std::string relabelled(const std::string& text) {
    std::string out;
    for (const std::string& line : e2e::splitlines(text)) {
        int q, l, k, flow;
        if (std::sscanf(line.c_str(), "%d,%d,%d,%d", &q, &l, &k, &flow) != 4) {
            out += line + "\n";
            continue;
        }
        out += label(q) + "," + label(l) + "," + std::to_string(k) + "," + std::to_string(flow) + "\n";
    }
    return out;
}

const std::vector<Case> CASES = {
    {"the bundled example's K values", "karate.csv", true, "5,10,15,20,1000"},
    {"seven K values: narrow bars, labels at 100%", "lesmis.csv", false, "5,10,15,20,25,30,35"},
    {"fourteen K values: bars narrower than any label", "lesmis.csv", true,
     "5,10,15,20,25,30,35,40,45,50,55,60,65,70"},
    {"two K values: wide bars", "karate.csv", false, "5,30"},
    {"one K value", "karate.csv", false, "15"},
    {"several clusters and a heat map of pooled cells", "hartford.csv", false, "5,10,15,20,25,30,35"},
    {"a block network of 300 agents", "blocks", false, "5,10,15,20,25,30,35"},
    {"labels along the heat map's sides", "karate.csv", false, "5,15,25", true},
    {"labels too many to name each agent", "lesmis.csv", false, "5,15", true},
};

class PictureGeometry : public e2e::Fixture {
protected:
    std::string picture(const Case& c) {
        if (c.network == "blocks") {
            write("net.csv", oracle::matrixcsv(blocknetworks::blocknetwork(7, 3, 100, 0.15, 0.001).links));
        } else {
            fs::copy_file(e2e::testdata() / c.network, path("net.csv"));
        }
        write("klist.csv", c.klist + "\n");
        write("joblist.csv", std::string("1\n") + (c.average ? "1" : "0") + "\nnet.csv,result.csv,0,-1\n");
        const e2e::RunResult ran = run();
        EXPECT_EQ(ran.status, 0) << ran.err;
        if (c.labelled) write("result.csv", relabelled(read("result.csv")));
        const e2e::RunResult drawn = runcommand({PLOT, "result.csv"});
        EXPECT_EQ(drawn.status, 0) << drawn.err;
        return read("result.svg");
    }
};

TEST_F(PictureGeometry, LabelsStayInsideAndApart) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.why);
        clear();
        const std::string svg = picture(c);
        const svgshapes::Box bounds = svgshapes::bounds(svg);
        const std::vector<svgshapes::Element> texts = svgshapes::texts(svg);
        ASSERT_GT(texts.size(), 20u);
        if (c.labelled) {
            EXPECT_NE(svg.find("Agent n\xC2\xB0"), std::string::npos);
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_TRUE(texts[i].box.inside(bounds)) << "outside the picture: \"" << texts[i].content << "\"";
            for (std::size_t j = i + 1; j < texts.size(); ++j)
                EXPECT_FALSE(texts[i].box.overlaps(texts[j].box))
                    << "\"" << texts[i].content << "\" overlaps \"" << texts[j].content << "\"";
        }
    }
}

// Each share label belongs to the bar of its cluster whose middle is its
// anchor.
TEST_F(PictureGeometry, ShareLabelsReadAgainstTheirBars) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.why);
        clear();
        const std::string whole = picture(c);
        int labels = 0;
        for (std::size_t from = whole.find("<g class=\"cluster\""); from != std::string::npos;) {
            const std::size_t to = whole.find("<g class=\"cluster\"", from + 1);
            const std::string svg = whole.substr(from, to == std::string::npos ? std::string::npos : to - from);
            from = to;
            // The bars and the lowest-to-highest lines: a kshare group's rect and
            // its vertical line.
            struct Bar {
                svgshapes::Box bar, whisker;
            };
            std::vector<Bar> bars;
            for (std::size_t at = svg.find("<g class=\"kshare\""); at != std::string::npos;
                 at = svg.find("<g class=\"kshare\"", at + 1)) {
                const std::string group = svg.substr(at, svg.find("</g>", at) - at);
                const std::vector<svgshapes::Element> rects = svgshapes::shapes(group, "rect");
                const std::vector<svgshapes::Element> lines = svgshapes::shapes(group, "line");
                ASSERT_EQ(rects.size(), 1u);
                ASSERT_FALSE(lines.empty());
                bars.push_back({rects[0].box, lines[0].box});
            }
            ASSERT_FALSE(bars.empty());
            for (const svgshapes::Element& label : svgshapes::texts(svg)) {
                if (label.attribute("class") != "sharelabel") continue;
                ++labels;
                const double anchor = label.number("x");
                const auto bar = std::find_if(bars.begin(), bars.end(), [&](const Bar& b) {
                    return std::abs((b.bar.left + b.bar.right) / 2 - anchor) < 0.2;
                });
                ASSERT_NE(bar, bars.end()) << label.content;
                if (label.attribute("fill") == "#ffffff") {
                    EXPECT_TRUE(label.box.inside(bar->bar, 0)) << "white label not inside its bar: " << label.content;
                    EXPECT_LE(bar->whisker.bottom, label.box.top) << "the line crosses " << label.content;
                } else {
                    EXPECT_EQ(label.attribute("fill"), "#1a1a1a");
                    EXPECT_LE(label.box.bottom, bar->bar.top) << label.content;
                    EXPECT_LE(label.box.bottom, bar->whisker.top) << label.content;
                }
            }
        }
        EXPECT_GE(labels, 1);
    }
}

}  // namespace
