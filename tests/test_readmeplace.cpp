// Where --help says the README of an installed program lies: the folder of
// the program's own executable, then the path from there to the README's
// folder that the install layout gives. The running program's folder comes
// from the system, whatever the current directory or argv[0].
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/commandline.h"
#include "platform/platform.h"

namespace {

TEST(ReadmePlace, FromTheProgramsFolder) {
    struct Case {
        const char* folder;
        const char* docfrombin;
        const char* readme;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"/usr/local/bin", "../share/doc/ringflow", "/usr/local/share/doc/ringflow/README.md", "the default prefix"},
        {"/home/me/opt/bin", "../share/doc/ringflow", "/home/me/opt/share/doc/ringflow/README.md", "a prefix of one's own"},
        {"/opt/ringflow-1.0.0/bin", "../share/doc/ringflow", "/opt/ringflow-1.0.0/share/doc/ringflow/README.md",
         "an unpacked archive"},
        {"/bin", "../share/doc/ringflow", "/share/doc/ringflow/README.md", "the root prefix: .. goes no higher"},
        {"/opt/ringflow", ".", "/opt/ringflow/README.md", "README beside the program (the Windows zip's layout)"},
        {"/a/b/c", "../../doc", "/a/doc/README.md", "two folders up"},
        {"", "../share/doc/ringflow", "<the folder of ringflow>/../share/doc/ringflow/README.md",
         "the system does not tell the folder"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ringflow::installedreadme(c.folder, c.docfrombin), c.readme) << c.why;
}

TEST(ReadmePlace, HelpNamesTheGivenPlace) {
    const std::string text = ringflow::usagetext("/somewhere/share/doc/ringflow/README.md");
    EXPECT_NE(text.find("\n  /somewhere/share/doc/ringflow/README.md\n"), std::string::npos) << text;
}

TEST(ReadmePlace, ProgramFolderIsThatOfTheRunningExecutable) {
    // This test program runs from the build's tests folder, which holds it.
    const std::string folder = ringflow::programfolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "test_readmeplace")) << folder;
}

}  // namespace
