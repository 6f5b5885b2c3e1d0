// Offsets in open files beyond 2^31 bytes: the matrix reader plans its
// slices on the file's size and seeks to each slice, so both must hold
// past 2 GiB (a long, which std::fseek takes, is 32 bits on Windows).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace {

TEST(FileOffsets, SizeAndSeekPastTwoGigabytes) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ringflow-offsets-" + std::to_string(getpid()))).string();
    struct Case {
        std::int64_t offset;
        const char* why;
    };
    const Case cases[] = {
        {0, "the first byte"},
        {(std::int64_t{1} << 31) - 1, "the last byte a signed 32-bit offset reaches"},
        {std::int64_t{1} << 31, "one past it"},
        {(std::int64_t{3} << 30) + 5, "beyond 3 GiB"},
    };
    for (const Case& c : cases) {
        // A sparse file: one byte at the offset, a hole before it.
        std::FILE* out = ringflow::openfile(path, "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(ringflow::seekfile(out, c.offset)) << c.why;
        ASSERT_EQ(std::fputc('x', out), 'x') << c.why;
        ASSERT_EQ(std::fclose(out), 0) << c.why;

        std::FILE* in = ringflow::openfile(path, "rb");
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(ringflow::openfilesize(in), c.offset + 1) << c.why;
        ASSERT_TRUE(ringflow::seekfile(in, c.offset)) << c.why;
        EXPECT_EQ(std::fgetc(in), 'x') << c.why;
        EXPECT_EQ(std::fgetc(in), EOF) << c.why;
        std::fclose(in);
    }
    std::filesystem::remove(path);
}

}  // namespace
