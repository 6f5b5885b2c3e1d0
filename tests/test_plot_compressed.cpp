// ringflow-plot reads compressed result files: gzip and zstandard files
// made here by the gzip and zstd tools (one member or frame, or several, as
// ringflow writes them) read as the plain text does, files cut short or
// corrupt are named as such, and a compressed file that ringflow wrote is
// drawn as its plain twin.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "plot/plot.h"
#include "support/e2e.h"
#include "support/summaries.h"

namespace {

namespace fs = std::filesystem;

const std::string PLOT = RINGFLOW_PLOT_BINARY;

const std::string HEADER = "AGENT1,AGENT2,K,FLOW\n";
const std::string LINES =
    "0,1,5,1\n0,2,5,0\n1,0,5,1\n1,2,5,1\n2,0,5,0\n2,1,5,1\n"
    "0,1,15,1\n0,2,15,1\n1,0,15,1\n1,2,15,1\n2,0,15,1\n2,1,15,1\n";

bool zstdbuild() {
#ifdef RINGFLOW_ZSTD
    return true;
#else
    return false;
#endif
}


class CompressedReading : public e2e::Fixture {
protected:
    // The parts, each compressed on its own by `tool` ("gzip" or "zstd"),
    // one after another in `name`.
    void compressed(const std::string& name, const std::string& tool, const std::vector<std::string>& parts) {
        std::string bytes;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::string part = "part" + std::to_string(i);
            write(part, parts[i]);
            const std::string command = tool + " -q -c '" + path(part).string() + "' > '" + path(part + ".c").string() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            bytes += e2e::readbytes(path(part + ".c"));
        }
        write(name, bytes);
    }
    ringflow::ResultSummary expected() {
        ringflow::ResultSummary summary;
        ringflow::ReadFault fault;
        EXPECT_TRUE(ringflow::readresulttext(HEADER + LINES, summary, fault)) << fault.message;
        return summary;
    }
};

TEST_F(CompressedReading, MembersAndFramesReadAsThePlainText) {
    struct Case {
        std::string tool;
        std::vector<std::string> parts;
        const char* why;
    };
    std::vector<Case> cases = {
        {"gzip", {HEADER + LINES}, "one member"},
        {"gzip", {HEADER, LINES.substr(0, 40), LINES.substr(40)}, "a member per block, one ending inside a line"},
        {"gzip", {HEADER, "", LINES}, "an empty member between"},
    };
    if (zstdbuild()) {
        cases.push_back({"zstd", {HEADER + LINES}, "one frame"});
        cases.push_back({"zstd", {HEADER, LINES.substr(0, 40), LINES.substr(40)}, "a frame per block"});
    }
    const ringflow::ResultSummary plain = expected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + ": " + c.why);
        compressed("r.bin", c.tool, c.parts);
        ringflow::ResultSummary summary;
        ringflow::ReadFault fault;
        ASSERT_TRUE(ringflow::readresults(path("r.bin").string(), summary, fault)) << fault.message;
        summaries::expectsame(summary, plain);
    }
}

TEST_F(CompressedReading, CutShortOrCorruptIsNamed) {
    struct Case {
        std::string tool;
        std::size_t cut;      // bytes taken off the end
        long flip;            // a byte inverted, counted from the end (-1: none)
        std::string garbage;  // bytes added at the end
        std::string message;
    };
    std::vector<Case> cases = {
        {"gzip", 1, -1, "", "is a gzip file cut short"},
        {"gzip", 30, -1, "", "is a gzip file cut short"},
        {"gzip", 0, 6, "", "is not a whole gzip file (corrupt data)"},  // the CRC
        {"gzip", 0, -1, "not gzip", "is not a whole gzip file (corrupt data)"},
    };
    if (zstdbuild()) {
        cases.push_back({"zstd", 1, -1, "", "is a zstandard file cut short"});
        cases.push_back({"zstd", 0, 2, "", "is not a whole zstandard file (corrupt data)"});  // the checksum
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.message);
        compressed("whole.bin", c.tool, {HEADER + LINES});
        std::string bytes = e2e::readbytes(path("whole.bin"));
        if (c.tool == "zstd" && c.flip >= 0) {
            // zstd writes no checksum unless asked: compress again with one.
            const std::string command = "zstd -q -f --check -c '" + path("part0").string() + "' > '" + path("whole.bin").string() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
            bytes = e2e::readbytes(path("whole.bin"));
        }
        bytes.resize(bytes.size() - c.cut);
        if (c.flip >= 0) bytes[bytes.size() - 1 - static_cast<std::size_t>(c.flip)] ^= 0xFF;
        bytes += c.garbage;
        write("r.bin", bytes);
        ringflow::ResultSummary summary;
        ringflow::ReadFault fault;
        EXPECT_FALSE(ringflow::readresults(path("r.bin").string(), summary, fault));
        EXPECT_EQ(fault.message, c.message);
        EXPECT_EQ(fault.line, 0);
    }
}

// A compressed file of ringflow's own, drawn as the plain one is.
TEST_F(CompressedReading, PlotDrawsACompressedResultFile) {
    fs::copy_file(e2e::testdata() / "karate.csv", path("karate.csv"));
    write("klist.csv", "5,10,15\n");
    std::vector<std::string> names = {"r.csv", "r.gz"};
    if (zstdbuild()) names.push_back("r.zst");
    std::vector<std::string> jobs;
    for (const std::string& name : names) jobs.push_back("karate.csv," + name + ",0,-1");
    write("joblist.csv", e2e::joblist("1", jobs));
    ASSERT_EQ(run().status, 0);
    std::string plainpicture;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string picture = name + ".svg";
        const e2e::RunResult r = runcommand({PLOT, name, "-o", picture});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string text = e2e::readbytes(path(picture));
        for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), "NAME");
        if (plainpicture.empty()) plainpicture = text;
        EXPECT_EQ(text, plainpicture);
    }
}

}  // namespace
