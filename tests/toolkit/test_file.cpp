// Files: whole-file round trips and their refusals (missing, empty, too large,
// out of memory), the open-file record's positioned transfers with their size
// bookkeeping, reads past the end, and the results of a closed record.
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "nox_char.h"
#include "nox_file.h"
#include "nox_memory.h"
#include "nox_stream.h"
#include "nox_string.h"

namespace {

// Owns a nox_string. The constructor passes the byte count explicitly so zero bytes inside the
// data are kept, and bytes() copies length bytes back for the same reason.
struct String {
    nox_string s;
    String() { nox_string_init(&s); }
    explicit String(const std::string &bytes) : String()
    {
        nox_string_copy(&s, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    ~String() { nox_string_term(&s); }
    std::string bytes() const { return s.text ? std::string(s.text, s.length) : ""; }
};

// The nox_stream counterpart of String: data and length are raw bytes, read back through a char
// cast.
struct Stream {
    nox_stream s;
    Stream() { nox_stream_init(&s); }
    explicit Stream(const std::string &bytes) : Stream()
    {
        nox_stream_copy(&s, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    ~Stream() { nox_stream_term(&s); }
    std::string bytes() const
    {
        return s.data ? std::string(reinterpret_cast<const char *>(s.data), s.length) : "";
    }
};

// An open-file record on a path that terminates itself.
struct File {
    nox_file f;
    // Initialises the record, then fills its path through nox_char_copy and sets writable. The
    // tests below show that writable governs whether open creates a missing file and whether
    // writes are accepted.
    explicit File(const std::string &path, int32_t writable = 1)
    {
        nox_file_init(&f);
        nox_char_copy(&f.path, path.c_str(), -1);
        f.writable = writable;
    }
    ~File() { nox_file_term(&f); }
};

// Scoped allocation limit whose destructor lifts it with -1, even when an assertion leaves the
// block early.
struct HeapFailure {
    explicit HeapFailure(int64_t allowed) { nox_heap_fail_after(allowed); }
    ~HeapFailure() { nox_heap_fail_after(-1); }
};

// Plain POSIX helpers, independent of the code under test.
void put_file(const std::string &path, const std::string &bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
    close(fd);
}

// Reads the whole file with plain POSIX calls. "<missing>" marks a file that cannot be opened,
// unlike the "" of an empty one.
std::string file_bytes(const std::string &path)
{
    std::string out;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    char buffer[65536];
    ssize_t n;
    // read returns 0 at the end and -1 on error, and either ends the loop.
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(fd);
    return out;
}

// A sparse file of the given size: cheap even for sizes beyond 4 GiB.
void make_sparse(const std::string &path, off_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate extends the file without writing data, so a file beyond 4 GiB costs little disk
    // space.
    ASSERT_EQ(0, ftruncate(fd, size));
    close(fd);
}

int open_descriptor_count()
{
    // The entries of /proc/self/fd include "." and ".." and the descriptor opendir holds. Tests
    // compare only counts taken the same way, so those extras cancel out.
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

uint32_t low_half(uint64_t offset)
{
    // Offsets go to the record functions as two 32-bit halves: for (1 << 32) + 5 the low half is 5
    // and the high half is 1.
    return static_cast<uint32_t>(offset);
}

uint32_t high_half(uint64_t offset)
{
    return static_cast<uint32_t>(offset >> 32);
}

std::string random_bytes(size_t n)
{
    // A fixed seed gives the same bytes on every run, and each char keeps the low 8 bits of a
    // 32-bit output.
    std::mt19937 generator(12345);
    std::string out(n, 0);
    for (char &c : out)
        c = static_cast<char>(generator());
    return out;
}

} // namespace

struct RoundTripCase {
    const char *name;
    std::string bytes;
};

class WholeFileRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(WholeFileRoundTrip, SetThenGetGivesTheBytesBack)
{
    TempDir dir;
    const std::string &bytes = GetParam().bytes;
    const std::string path = dir.at("data.bin");

    String written(bytes);
    // Append flag 0 replaces the file. The size check that follows shows that every byte reached
    // the disk.
    ASSERT_EQ(1, nox_file_set_string(path.c_str(), 0, &written.s));
    EXPECT_EQ(bytes, file_bytes(path));
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), nox_file_get_size(path.c_str()));

    // An empty file is not read: the result is 0 and the record stays empty.
    const int32_t expected = bytes.empty() ? 0 : 1;
    // The record starts with other text, so the checks prove that a read replaces it rather than
    // extending it.
    String string("previous contents");
    EXPECT_EQ(expected, nox_file_get_string(path.c_str(), &string.s));
    EXPECT_EQ(bytes, string.bytes());
    // Even for empty data the text pointer is non-null and a terminator follows the last byte.
    ASSERT_NE(nullptr, string.s.text);
    EXPECT_EQ(0, string.s.text[string.s.length]);

    Stream stream("previous contents");
    EXPECT_EQ(expected, nox_file_get_stream(path.c_str(), &stream.s));
    EXPECT_EQ(bytes, stream.bytes());

    // The stream writer produces the same file.
    ASSERT_EQ(1, nox_file_set_stream(path.c_str(), 0, &stream.s));
    EXPECT_EQ(bytes, file_bytes(path));
}

// The cases are an empty file, eight bytes with zeros and line breaks given with an explicit
// length because the literal holds '\0', and 1 MiB of random bytes. The lambda turns each name
// into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Files, WholeFileRoundTrip,
    testing::Values(RoundTripCase{"empty", ""},
                    RoundTripCase{"binary_with_zeros", std::string("a\0b\r\n\0\xff\x1a", 8)},
                    RoundTripCase{"one_mebibyte", random_bytes(1 << 20)}),
    [](const testing::TestParamInfo<RoundTripCase> &info) { return info.param.name; });

// Append flag 1 adds to the end and creates a missing file. Flag 0 replaces, so the shorter text
// leaves nothing of the old lines.
TEST(WholeFile, AppendAddsAndReplaceDropsTheOldContents)
{
    TempDir dir;
    const std::string path = dir.at("log.txt");
    String first("first line\n"), second("second\n"), shorter("x");

    ASSERT_EQ(1, nox_file_set_string(path.c_str(), 1, &first.s)); // created by append
    ASSERT_EQ(1, nox_file_set_string(path.c_str(), 1, &second.s));
    EXPECT_EQ("first line\nsecond\n", file_bytes(path));

    ASSERT_EQ(1, nox_file_set_string(path.c_str(), 0, &shorter.s));
    EXPECT_EQ("x", file_bytes(path));

    // An empty record truncates when replacing and leaves the file alone when
    // appending; a null record touches nothing.
    String empty;
    EXPECT_EQ(1, nox_file_set_string(path.c_str(), 1, &empty.s));
    EXPECT_EQ("x", file_bytes(path));
    EXPECT_EQ(0, nox_file_set_string(path.c_str(), 0, nullptr));
    EXPECT_EQ("x", file_bytes(path));
    EXPECT_EQ(1, nox_file_set_string(path.c_str(), 0, &empty.s));
    EXPECT_EQ("", file_bytes(path));
    // After truncation the zero-length file still exists.
    EXPECT_EQ(1, nox_file_exist(path.c_str()));
}

TEST(WholeFile, CreatedFilesAreReadableAndWritableByTheOwner)
{
    TempDir dir;
    const std::string path = dir.at("new.txt");
    String text("abc");
    ASSERT_EQ(1, nox_file_set_string(path.c_str(), 0, &text.s));
    // umask both sets and returns the mask, so setting 0 and then putting the old value back reads
    // the current mask. The created file must have mode 0644 with that mask removed.
    mode_t mask = umask(0);
    umask(mask);
    struct stat info;
    ASSERT_EQ(0, stat(path.c_str(), &info));
    EXPECT_EQ(0644u & ~mask, info.st_mode & 0777u);
}

TEST(WholeFile, MissingDirectoryAndUnwritablePathsFail)
{
    TempDir dir;
    const std::string missing = dir.at("missing");
    String string("keep?");
    Stream stream("keep?");

    // A failed read leaves the record empty instead of holding its earlier "keep?".
    EXPECT_EQ(0, nox_file_get_string(missing.c_str(), &string.s));
    EXPECT_EQ("", string.bytes());
    EXPECT_EQ(0, nox_file_get_stream(missing.c_str(), &stream.s));
    EXPECT_EQ("", stream.bytes());
    // -1 marks a size that cannot be read, unlike the 0 of an empty file.
    EXPECT_EQ(-1, nox_file_get_size(missing.c_str()));
    EXPECT_EQ(0, nox_file_exist(missing.c_str()));

    // A directory is not a readable file.
    EXPECT_EQ(0, nox_file_exist(dir.path().c_str()));
    EXPECT_EQ(0, nox_file_get_string(dir.path().c_str(), &string.s));
    String text("abc");
    // Writing over a directory or under a missing directory fails.
    EXPECT_EQ(0, nox_file_set_string(dir.path().c_str(), 0, &text.s));
    EXPECT_EQ(0, nox_file_set_string(dir.at("no/such/dir").c_str(), 1, &text.s));

    EXPECT_EQ(0, nox_file_get_string(nullptr, &string.s));
    EXPECT_EQ(0, nox_file_get_string(missing.c_str(), nullptr));
    EXPECT_EQ(0, nox_file_set_string(nullptr, 0, &text.s));
    EXPECT_EQ(-1, nox_file_get_size(nullptr));
    EXPECT_EQ(0, nox_file_exist(nullptr));
}

TEST(WholeFile, FilesTooLargeForARecordAreRefusedNotWrapped)
{
    TempDir dir;
    // 4 GiB + 10 would read as 10 bytes if the size were cut to 32 bits.
    const std::pair<const char *, off_t> sizes[] = {
        {"wraps_to_ten", (off_t(1) << 32) + 10},
        {"int32_max", INT32_MAX},
    };
    // INT32_MAX bytes is refused as well, so the limit lies below the largest 32-bit length. The
    // size query still reports both sizes in full as 64-bit values.
    for (const auto &size : sizes) {
        SCOPED_TRACE(size.first);
        const std::string path = dir.at(size.first);
        make_sparse(path, size.second);
        EXPECT_EQ(static_cast<int64_t>(size.second), nox_file_get_size(path.c_str()));
        String string("old");
        Stream stream("old");
        EXPECT_EQ(0, nox_file_get_string(path.c_str(), &string.s));
        // A refused file leaves each record with length 0 instead of its "old" text.
        EXPECT_EQ(0, string.s.length);
        EXPECT_EQ(0, nox_file_get_stream(path.c_str(), &stream.s));
        EXPECT_EQ(0, stream.s.length);
        unlink(path.c_str());
    }
}

TEST(WholeFile, ExhaustedMemoryFailsWithoutOverrunningTheBuffer)
{
    TempDir dir;
    const std::string path = dir.at("data.bin");
    put_file(path, std::string(1000, 'z'));
    String string("tiny");
    Stream stream("tiny");
    {
        // With no allocation allowed, neither reader can get room for 1000 bytes. Both fail, and
        // the records end empty with their "tiny" text gone.
        HeapFailure fail(0);
        EXPECT_EQ(0, nox_file_get_string(path.c_str(), &string.s));
        EXPECT_EQ(0, nox_file_get_stream(path.c_str(), &stream.s));
    }
    EXPECT_EQ("", string.bytes());
    EXPECT_EQ("", stream.bytes());
}

// Positioned writes on a file of initial bytes: what the file holds and the
// size the record keeps.
struct WriteCase {
    const char *name;
    std::string initial;
    uint64_t offset;
    std::string data;
    // The file size after the write: the larger of the old size and offset plus data length.
    int64_t expected_size;
};

class PositionedWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(PositionedWrite, WritesAtTheOffsetAndRaisesTheSize)
{
    const WriteCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.at("record.bin");
    put_file(path, c.initial);
    File file(path);
    // Opening fills size with the current length of the file.
    ASSERT_EQ(1, nox_file_open(&file.f));
    ASSERT_EQ(static_cast<int64_t>(c.initial.size()), file.f.size);

    Stream data(c.data);
    // "over_the_end" writes 4 bytes at 8 in a 10-byte file, so size becomes 12.
    // "inside_keeps_size" ends at 4 and keeps 10.
    EXPECT_EQ(1, nox_file_write_stream(&file.f, low_half(c.offset), high_half(c.offset), &data.s));
    EXPECT_EQ(c.expected_size, file.f.size);
    // The record's size and the size on disk must agree.
    EXPECT_EQ(c.expected_size, nox_file_get_size(path.c_str()));

    String back;
    const int32_t count = static_cast<int32_t>(c.data.size());
    EXPECT_EQ(
        1, nox_file_read_string(&file.f, low_half(c.offset), high_half(c.offset), count, &back.s));
    EXPECT_EQ(c.data, back.bytes());
    // Bytes before the offset are the old ones, or zeros in a gap.
    if (c.offset > 0 && c.offset <= 1000) {
        // The prefix check is limited to offsets up to 1000, which leaves out the 4 GiB case.
        String before;
        EXPECT_EQ(1,
                  nox_file_read_string(&file.f, 0, 0, static_cast<int32_t>(c.offset), &before.s));
        std::string expected = c.initial.substr(0, c.offset);
        // substr takes the initial bytes up to the offset and resize pads the rest with zeros:
        // offset 100 gives ten digits, then 90 zeros.
        expected.resize(c.offset, '\0');
        EXPECT_EQ(expected, before.bytes());
    }
}

// The 4 GiB case writes "tail" at (1 << 32) + 5, giving size (1 << 32) + 9 and needing both offset
// halves.
INSTANTIATE_TEST_SUITE_P(
    Files, PositionedWrite,
    testing::Values(WriteCase{"inside_keeps_size", "0123456789", 2, "ab", 10},
                    WriteCase{"over_the_end", "0123456789", 8, "abcd", 12},
                    WriteCase{"at_the_end", "0123456789", 10, "xyz", 13},
                    WriteCase{"past_the_end_leaves_a_gap", "0123456789", 100, "hello", 105},
                    WriteCase{"into_an_empty_file", "", 0, std::string("\0\1\2", 3), 3},
                    WriteCase{"beyond_four_gib", "abc", (uint64_t(1) << 32) + 5, "tail",
                              (int64_t(1) << 32) + 9}),
    [](const testing::TestParamInfo<WriteCase> &info) { return info.param.name; });

TEST(FileRecord, ReadsAroundTheEnd)
{
    TempDir dir;
    const std::string path = dir.at("ten.bin");
    put_file(path, "0123456789");
    // A read-only record, since writable is 0, on a 10-byte file.
    File file(path, 0);
    ASSERT_EQ(1, nox_file_open(&file.f));
    EXPECT_EQ(10, file.f.size);

    String string("old");
    Stream stream;
    // A read running past the end returns what exists: offset 7 with count 100 gives the 3 bytes
    // "789".
    EXPECT_EQ(1, nox_file_read_string(&file.f, 7, 0, 100, &string.s)); // straddles the end
    EXPECT_EQ("789", string.bytes());
    EXPECT_EQ(1, nox_file_read_stream(&file.f, 0, 0, 4, &stream.s));
    EXPECT_EQ("0123", stream.bytes());

    // Reading at or past the end returns 0 and empties the record.
    EXPECT_EQ(0, nox_file_read_string(&file.f, 10, 0, 5, &string.s)); // at the end
    EXPECT_EQ("", string.bytes());
    EXPECT_EQ(0, nox_file_read_stream(&file.f, 0, 1, 5, &stream.s)); // 4 GiB on
    EXPECT_EQ("", stream.bytes());
    // A high half of 0x80000000 makes the combined 64-bit offset negative, and the next pair forms
    // the largest positive one. Both reads fail.
    EXPECT_EQ(0, nox_file_read_string(&file.f, 0, 0x80000000u, 5, &string.s)); // negative
    EXPECT_EQ(0, nox_file_read_string(&file.f, 0xFFFFFFFFu, 0x7FFFFFFFu, 5, &string.s));

    // Counts below 1 read nothing and succeed.
    nox_string_copy(&string.s, "old", 3);
    // Counts below 1 succeed with an empty result, even though the record held "old".
    EXPECT_EQ(1, nox_file_read_string(&file.f, 0, 0, 0, &string.s));
    EXPECT_EQ("", string.bytes());
    EXPECT_EQ(1, nox_file_read_stream(&file.f, 0, 0, -5, &stream.s));
    EXPECT_EQ(0, nox_file_read_string(&file.f, 0, 0, 5, nullptr));

    // A read-only record refuses writes and keeps its size.
    Stream data("zz");
    EXPECT_EQ(0, nox_file_write_stream(&file.f, 0, 0, &data.s));
    EXPECT_EQ(10, file.f.size);
    EXPECT_EQ("0123456789", file_bytes(path));
}

TEST(FileRecord, ClosedRecordResults)
{
    TempDir dir;
    const std::string path = dir.at("missing.bin");
    File file(path, 0);
    // A record straight from init has descriptor -1 and size 0 and behaves as closed.
    EXPECT_EQ(-1, file.f.descriptor);
    EXPECT_EQ(0, file.f.size);

    String string("old");
    Stream data("abc");
    EXPECT_EQ(0, nox_file_read_string(&file.f, 0, 0, 3, &string.s));
    EXPECT_EQ("", string.bytes());
    // A zero count succeeds even on a closed record, while the count of 3 above fails and empties
    // the string.
    EXPECT_EQ(1, nox_file_read_string(&file.f, 0, 0, 0, &string.s));
    EXPECT_EQ(0, nox_file_write_stream(&file.f, 0, 0, &data.s));
    EXPECT_EQ(0, nox_file_flush(&file.f));
    EXPECT_EQ(-1, nox_file_close(&file.f));

    // A read-only open of a missing file fails, creates nothing, size -1.
    EXPECT_EQ(0, nox_file_open(&file.f));
    // A failed open sets size to -1.
    EXPECT_EQ(-1, file.f.size);
    EXPECT_EQ(-1, file.f.descriptor);
    EXPECT_EQ("<missing>", file_bytes(path));

    // Writable: created; closed records may be reopened.
    file.f.writable = 1;
    ASSERT_EQ(1, nox_file_open(&file.f));
    EXPECT_EQ(0, file.f.size);
    EXPECT_EQ(1, nox_file_write_stream(&file.f, 0, 0, &data.s));
    EXPECT_EQ(0, nox_file_flush(&file.f));
    // Close returns 0 the first time and -1 once the record is already closed. Writes then fail
    // until it is opened again, and reopening takes the 3 bytes written as its size.
    EXPECT_EQ(0, nox_file_close(&file.f));
    EXPECT_EQ(-1, nox_file_close(&file.f));
    EXPECT_EQ(0, nox_file_write_stream(&file.f, 0, 0, &data.s));
    ASSERT_EQ(1, nox_file_open(&file.f));
    EXPECT_EQ(3, file.f.size);

    // Null records and empty data give the neutral results.
    Stream empty;
    // Empty or null data makes a write return 0 and leaves the size at 3.
    EXPECT_EQ(0, nox_file_write_stream(&file.f, 0, 0, &empty.s));
    EXPECT_EQ(0, nox_file_write_stream(&file.f, 0, 0, nullptr));
    EXPECT_EQ(0, nox_file_read_string(nullptr, 0, 0, 3, &string.s));
    EXPECT_EQ(0, nox_file_write_string(nullptr, 0, 0, &string.s));
    EXPECT_EQ(0, nox_file_open(nullptr));
    EXPECT_EQ(3, file.f.size);
}

TEST(FileRecord, TruncAndReopenKeepNoStaleDescriptor)
{
    TempDir dir;
    const std::string path = dir.at("data.bin");
    put_file(path, "0123456789");
    const int before = open_descriptor_count();
    {
        File file(path);
        ASSERT_EQ(1, nox_file_open(&file.f));
        ASSERT_EQ(1, nox_file_open(&file.f)); // a second open replaces the first
        EXPECT_EQ(10, file.f.size);
        // Only one descriptor more than before shows the second open released the first one's
        // descriptor.
        EXPECT_EQ(before + 1, open_descriptor_count());

        // trunc empties the file and sets size to 0 while the record keeps its single descriptor.
        ASSERT_EQ(1, nox_file_trunc(&file.f));
        EXPECT_EQ(0, file.f.size);
        EXPECT_EQ("", file_bytes(path));
        EXPECT_EQ(before + 1, open_descriptor_count());
        String text("ab");
        // Writing at 3 in an empty file leaves three zero bytes before "ab", so size becomes 5.
        EXPECT_EQ(1, nox_file_write_string(&file.f, 3, 0, &text.s));
        EXPECT_EQ(5, file.f.size);
        EXPECT_EQ(std::string("\0\0\0ab", 5), file_bytes(path));
    }
    // Leaving the block ran the File destructor, which brought the descriptor count back to its
    // starting value.
    EXPECT_EQ(before, open_descriptor_count());

    // Trunc creates a missing file, read-write even on a read-only record.
    File other(dir.at("made.bin"), 0);
    ASSERT_EQ(1, nox_file_trunc(&other.f));
    Stream data("x");
    // The write succeeding on a record made with writable 0 shows that trunc opened the file for
    // writing.
    EXPECT_EQ(1, nox_file_write_stream(&other.f, 0, 0, &data.s));
    EXPECT_EQ("x", file_bytes(dir.at("made.bin")));

    File nowhere(dir.at("no/such/dir"));
    // trunc cannot create a file under a missing directory, so it fails and the record stays
    // closed.
    EXPECT_EQ(0, nox_file_trunc(&nowhere.f));
    EXPECT_EQ(-1, nowhere.f.descriptor);
}

TEST(FileRecord, ExhaustedMemoryFailsAPositionedRead)
{
    TempDir dir;
    const std::string path = dir.at("data.bin");
    put_file(path, std::string(500, 'q'));
    File file(path, 0);
    ASSERT_EQ(1, nox_file_open(&file.f));
    String string("tiny");
    Stream stream("tiny");
    {
        HeapFailure fail(0);
        // Under the zero limit the 500-byte reads cannot allocate, so both fail and leave the
        // records empty.
        EXPECT_EQ(0, nox_file_read_string(&file.f, 0, 0, 500, &string.s));
        EXPECT_EQ(0, nox_file_read_stream(&file.f, 0, 0, 500, &stream.s));
    }
    EXPECT_EQ("", string.bytes());
    EXPECT_EQ("", stream.bytes());
}

TEST(FileRecord, ConcurrentWritersKeepEveryBlockAndTheLargestEnd)
{
    TempDir dir;
    const std::string path = dir.at("shared.bin");
    File file(path);
    ASSERT_EQ(1, nox_file_open(&file.f));

    // In total 4 threads × 200 blocks × 16 bytes = 12800 bytes.
    constexpr int threads = 4, blocks_each = 200, block = 16;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&file, t] {
            Stream data(std::string(block, static_cast<char>('a' + t)));
            for (int i = 0; i < blocks_each; ++i) {
                // Blocks interleave by thread as block number i * threads + t, so thread 1's third
                // block (i = 2) lands at (2 * 4 + 1) * 16 = 144.
                uint32_t offset = static_cast<uint32_t>((i * threads + t) * block);
                nox_file_write_stream(&file.f, offset, 0, &data.s);
            }
        });
    for (std::thread &writer : writers)
        writer.join();

    // Although the threads update size concurrently and in any order, it must end at the largest
    // written end, 12800.
    EXPECT_EQ(int64_t(threads) * blocks_each * block, file.f.size);
    const std::string bytes = file_bytes(path);
    ASSERT_EQ(size_t(threads) * blocks_each * block, bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ('a' + static_cast<int>((i / block) % threads), bytes[i]) << "byte " << i;
}
