// ringflow-plot -o at a symbolic link: the picture goes through the link
// into the file it leads to, and the link stays, as ringflow does with a
// result name; a link to no file, or to a file whose name does not end in
// .svg, is refused and nothing is written.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/pathfiles.h"

namespace {

namespace fs = std::filesystem;

const std::string PLOT = RINGFLOW_PLOT_BINARY;

using pathfiles::PATHFILE;

class PictureLink : public e2e::Fixture {
protected:
    void SetUp() override {
        e2e::Fixture::SetUp();
        E2E_SKIP_ON_WINDOWS("symbolic links need rights of their own there");
        write("r.csv", PATHFILE);
        watch("r.csv");
        fs::create_directory(path("pictures"));
    }
    e2e::RunResult plot(const std::string& output) { return runcommand({PLOT, "r.csv", "-o", output}); }
};

TEST_F(PictureLink, WrittenThroughToTheFileItLeadsTo) {
    struct Case {
        const char* why;
        const char* target;  // what the link names, relative to the work folder
        bool existing;       // the target exists before the run
    };
    for (const Case& c : {Case{"an earlier picture in another folder", "pictures/old.svg", true},
                          Case{"an earlier picture beside the link", "beside.svg", true}}) {
        SCOPED_TRACE(c.why);
        if (c.existing) write(c.target, "<svg/>\n");
        const std::string link = std::string("link-") + fs::path(c.target).filename().string();
        fs::create_symlink(c.target, path(link));
        const e2e::RunResult r = plot(link);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(path(link))) << "the link stays a link";
        EXPECT_EQ(fs::read_symlink(path(link)), fs::path(c.target));
        const std::string picture = read(c.target);
        EXPECT_NE(picture.find("<svg"), std::string::npos);
        EXPECT_NE(picture, "<svg/>\n") << "the file the link leads to holds the new picture";
        for (const auto& entry : fs::directory_iterator(path("pictures")))
            EXPECT_EQ(entry.path().filename().string().find(".ringflow-"), std::string::npos) << "left behind";
    }
}

TEST_F(PictureLink, RefusedWhenItLeadsNowhereOrToAnotherKindOfFile) {
    write("notes.txt", "keep me\n");
    watch("notes.txt");
    struct Case {
        const char* link;
        const char* target;
        const char* reason;
    };
    for (const Case& c : {Case{"nowhere.svg", "pictures/missing.svg", "leads to no file"},
                          Case{"text.svg", "notes.txt", "does not end in .svg"}}) {
        SCOPED_TRACE(c.link);
        fs::create_symlink(c.target, path(c.link));
        const e2e::RunResult r = plot(c.link);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_symlink(path(c.link)));
    }
    EXPECT_FALSE(exists("pictures/missing.svg"));
    EXPECT_EQ(read("notes.txt"), "keep me\n");
}

}  // namespace
