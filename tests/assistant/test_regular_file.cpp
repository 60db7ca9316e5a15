// Regular-file reading and writing: other kinds of file are refused at once.
#include "regular_file.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string read_back(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes, for comparison with what was written.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RegularFile : public ::testing::Test {
  protected:
    // The string is initialised in the constructor and terminated in the destructor, so every test
    // starts with an empty text and none leaks it.
    RegularFile() { nox_string_init(&text); }
    ~RegularFile() override { nox_string_term(&text); }
    TempDir dir{"regular"};
    nox_string text;
};

TEST_F(RegularFile, ReadsOnlyRegularFilesWithinTheLimit)
{
    // The fixture directory gets a regular file, a FIFO, a directory and a symlink to the regular
    // file, so each kind of path can be read.
    std::ofstream(dir.at("a.txt")) << "content";
    ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.at("folder"));
    std::filesystem::create_symlink(dir.at("a.txt"), dir.at("link"));
    const struct {
        const char *name;
        size_t limit;
        RegularFileResult result;
        const char *content;
    } cases[] = {
        {"a.txt", 100, RegularFileResult::kDone, "content"},
        {"link", 100, RegularFileResult::kDone, "content"},
        {"a.txt", 3, RegularFileResult::kTooLarge, ""},
        {"fifo", 100, RegularFileResult::kNotRegular, ""},
        {"folder", 100, RegularFileResult::kNotRegular, ""},
        {"missing", 100, RegularFileResult::kMissing, ""},
    };
    for (const auto &c : cases) {
        // Presetting "old" shows that every refusal leaves the text empty rather than keeping old
        // content.
        nox_string_copy(&text, "old", -1);
        // The link is followed on read. A limit of 3 is below the 7 bytes of "content", giving
        // kTooLarge.
        EXPECT_EQ(read_regular_file(dir.at(c.name).c_str(), c.limit, &text), c.result) << c.name;
        EXPECT_STREQ(text.text ? text.text : "", c.content) << c.name;
    }
    // A device is refused like the FIFO and the directory.
    EXPECT_EQ(read_regular_file("/dev/zero", 100, &text), RegularFileResult::kNotRegular);
}

TEST_F(RegularFile, WritesOnlyRegularFilesNeverThroughLinks)
{
    std::string path = dir.at("out.dat");
    ASSERT_EQ(write_regular_file(path.c_str(), "longer first", 12), RegularFileResult::kDone);
    ASSERT_EQ(write_regular_file(path.c_str(), "second", 6), RegularFileResult::kDone);
    // The shorter second write must replace the first whole, so the file is truncated rather than
    // overwritten in place; it is created with mode 0600.
    EXPECT_EQ(read_back(path), "second");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A FIFO without a reader, and one with a reader waiting on it.
    std::string fifo = dir.at("fifo.dat");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(write_regular_file(fifo.c_str(), "x", 1), RegularFileResult::kNotRegular);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Even with a reader open, so that opening for writing would not block, the FIFO is refused.
    EXPECT_EQ(write_regular_file(fifo.c_str(), "x", 1), RegularFileResult::kNotRegular);
    char byte;
    // Reading 0 bytes, end of file, shows nothing was written and no writer still holds the FIFO
    // open.
    EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing was written into the FIFO";
    close(reader);

    std::string target = dir.at("target.txt");
    std::ofstream(target) << "keep";
    std::filesystem::create_symlink(target, dir.at("link.dat"));
    // Unlike reading, writing refuses a symlink to a regular file and leaves the target's content
    // as it was.
    EXPECT_EQ(write_regular_file(dir.at("link.dat").c_str(), "x", 1),
              RegularFileResult::kNotRegular);
    EXPECT_EQ(read_back(target), "keep");
}

} // namespace
