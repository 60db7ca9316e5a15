// nox_mfile: pages held until flush, reads clipped at the end, the least
// recently used fifth dropped by a trim, offsets past 4 GiB, bad input,
// exhausted memory, concurrent writers and a randomised model test.
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "nox_char.h"
#include "nox_hashd.h"
#include "nox_memory.h"
#include "nox_mfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int64_t kPage = NOX_MFILE_PAGE_SIZE;
constexpr int64_t kFourGiB = int64_t{1} << 32;

Bytes file_bytes(const std::string &path)
{
    // Opening at the end makes tellg report the file size. A missing file leaves the stream
    // failed, so the vector stays empty and the seek and read do nothing.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes bytes(in ? static_cast<size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void put_file(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes random_bytes(std::mt19937 &random, size_t count)
{
    Bytes bytes(count);
    // Each draw gives four bytes, and the last word is cut to what remains. A count of 10 draws at
    // 0, 4 and 8 and copies only 2 bytes of the third word.
    for (size_t i = 0; i < count; i += 4) {
        uint32_t word = random();
        memcpy(bytes.data() + i, &word, std::min<size_t>(4, count - i));
    }
    return bytes;
}

Bytes pread_bytes(const std::string &path, int64_t offset, size_t count)
{
    Bytes bytes(count);
    int fd = open(path.c_str(), O_RDONLY);
    // A short read, a failed open or an error shrinks the result, so a comparison fails on length
    // rather than on zero bytes that were never read.
    ssize_t got = fd < 0 ? -1 : pread(fd, bytes.data(), count, offset);
    if (fd >= 0)
        close(fd);
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return bytes;
}

Bytes slice(const Bytes &bytes, int64_t offset, int64_t count)
{
    // Reads are clipped the way the cache must clip them. 100 bytes at 16384 in a 16400-byte file
    // give end 16400 and 16 bytes. An offset at or past the end, or a count below 1, gives an
    // empty vector.
    int64_t end = std::min<int64_t>(offset + count, static_cast<int64_t>(bytes.size()));
    if (count < 1 || offset >= end)
        return {};
    return Bytes(bytes.begin() + offset, bytes.begin() + end);
}

// An initialised nox_mfile on a path, terminated at the end of the scope.
struct MFile {
    // Only the path and the writable flag are set here; nothing is opened until a test calls
    // nox_mfile_open. The destructor terminates the record whether it is open, closed or never
    // opened.
    explicit MFile(const std::string &path, int32_t writable = 1)
    {
        nox_mfile_init(&m);
        nox_char_copy(&m.path, path.c_str(), -1);
        m.writable = writable;
    }
    ~MFile() { nox_mfile_term(&m); }

    int32_t write(int64_t offset, const Bytes &bytes)
    {
        nox_stream stream{};
        nox_stream_copy(&stream, bytes.data(), static_cast<int32_t>(bytes.size()));
        int32_t result = nox_mfile_write_stream(&m, offset, &stream);
        nox_stream_term(&stream);
        return result;
    }
    int32_t read(int64_t offset, int32_t count, Bytes *out)
    {
        nox_stream stream{};
        // The 64-bit offset goes in as its low and high 32-bit halves. For example, -1 becomes
        // 0xFFFFFFFF in both halves.
        int32_t result = nox_mfile_read_stream(&m, static_cast<uint32_t>(offset),
                                               static_cast<uint32_t>(offset >> 32), count, &stream);
        // The stream starts zeroed, so a failed call leaves out empty rather than holding its old
        // contents.
        out->assign(stream.data, stream.data + stream.length);
        nox_stream_term(&stream);
        return result;
    }
    Bytes read(int64_t offset, int32_t count)
    {
        Bytes bytes;
        // This form is for reads that must succeed. A failure is recorded with its offset, and the
        // test goes on with whatever bytes came back.
        EXPECT_EQ(1, read(offset, count, &bytes)) << "read at " << offset;
        return bytes;
    }
    // The pages table is looked up with the page number plus one, so page 0 is found under key 1.
    bool cached(uint32_t page) const { return nox_hashd_find(&m.pages, page + 1) != 0; }

    nox_mfile m;
};

class MFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    // Failure injection is switched off after every test. An assertion that returns early between
    // nox_heap_fail_after calls therefore cannot leave later tests short of memory.
    void TearDown() override { nox_heap_fail_after(-1); }
    TempDir dir;
    // Each test gets a fresh fixture seeded with 7, so it sees the same random bytes on every run.
    std::mt19937 random{7};
};

} // namespace

TEST_F(MFileTest, WritesStayInTheCacheUntilFlush)
{
    std::string path = dir.file("data");
    Bytes original = random_bytes(random, 100);
    put_file(path, original);
    MFile f(path);
    ASSERT_EQ(1, nox_mfile_open(&f.m));
    EXPECT_EQ(100, f.m.size);

    Bytes ten = random_bytes(random, 10);
    // Bytes 8190 to 8199 put both page 0 and page 1 in the cache. The size grows from 100 to 8200,
    // while the file on disk keeps its 100 bytes.
    ASSERT_EQ(1, f.write(8190, ten));
    EXPECT_EQ(8200, f.m.size);
    EXPECT_TRUE(f.cached(0));
    EXPECT_TRUE(f.cached(1));
    EXPECT_EQ(2, f.m.recency.count);
    EXPECT_EQ(original, file_bytes(path));
    EXPECT_EQ(ten, f.read(8190, 10));

    // The flush returns the 2 dirty pages it wrote. It then drops every page from both the hash
    // table and the recency list.
    EXPECT_EQ(2, nox_mfile_flush(&f.m));
    EXPECT_EQ(0, f.m.recency.count);
    EXPECT_EQ(0, f.m.pages.count);
    Bytes expected = original;
    // Bytes 100 to 8189 were never written, so they are zeros in the file.
    expected.resize(8190, 0);
    expected.insert(expected.end(), ten.begin(), ten.end());
    EXPECT_EQ(expected, file_bytes(path));
    // Nothing dirty is left.
    EXPECT_EQ(0, nox_mfile_flush(&f.m));
    // The 9000-byte read is clipped to the 8200-byte size and fetches the pages from disk again.
    EXPECT_EQ(expected, f.read(0, 9000));
}

struct ReadCase {
    const char *name;
    int64_t offset;
    int32_t count;
};

// googletest prints a case as its count and offset in failure messages, instead of raw bytes.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.count << " bytes at " << c.offset;
}

class MFileReadTest : public MFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(MFileReadTest, ReadsStopAtTheEndOfTheFile)
{
    const ReadCase c = GetParam();
    std::string path = dir.file("data");
    Bytes content = random_bytes(random, 16400);
    put_file(path, content);
    MFile f(path, 0);
    ASSERT_EQ(1, nox_mfile_open(&f.m));
    Bytes expected = slice(content, c.offset, c.count);

    EXPECT_EQ(expected, f.read(c.offset, c.count));
    nox_string text{};
    ASSERT_EQ(1, nox_mfile_read_string(&f.m, static_cast<uint32_t>(c.offset),
                                       static_cast<uint32_t>(c.offset >> 32), c.count, &text));
    // The string read returns 1 even when the clipped length is 0, as in AtTheEnd,
    // FarBeyondTheEnd, CountZero and NegativeCount.
    ASSERT_EQ(static_cast<int32_t>(expected.size()), text.length);
    if (text.length > 0) {
        EXPECT_EQ(expected, Bytes(text.text, text.text + text.length));
    }
    // Whenever a buffer exists, it must end with a NUL just past the last byte, even after an
    // empty read.
    if (text.text) {
        EXPECT_EQ('\0', text.text[text.length]);
    }
    nox_string_term(&text);
}

// FarBeyondTheEnd uses 12 GiB, whose high half is 3, so the halves must be joined again before
// clipping. NegativeCount expects an empty result, not a failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, MFileReadTest,
    ::testing::Values(ReadCase{"ShortLastPage", 16384, 100}, // 16 bytes left
                      ReadCase{"FirstBytes", 0, 100}, ReadCase{"AcrossAPageBoundary", 8000, 400},
                      ReadCase{"AllButTheFirst100", 100, 16300}, ReadCase{"LastByte", 16399, 1},
                      ReadCase{"AtTheEnd", 16400, 10},
                      ReadCase{"FarBeyondTheEnd", kFourGiB * 3, 10}, ReadCase{"CountZero", 0, 0},
                      ReadCase{"NegativeCount", 5, -3}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

TEST_F(MFileTest, PagesAreReadOnceUntilFlush)
{
    std::string path = dir.file("data");
    put_file(path, Bytes(kPage, 'a'));
    MFile f(path, 0);
    ASSERT_EQ(1, nox_mfile_open(&f.m));
    EXPECT_EQ(Bytes(4, 'a'), f.read(100, 4));

    // Change the file behind the cache: the cached page is served again.
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(4, pwrite(fd, "bbbb", 4, 100));
    close(fd);
    EXPECT_EQ(Bytes(4, 'a'), f.read(100, 4));

    // A flush with nothing dirty returns 0 but still drops the clean page. The next read therefore
    // goes back to the file and sees the bytes written behind the cache.
    EXPECT_EQ(0, nox_mfile_flush(&f.m));
    EXPECT_EQ(Bytes(4, 'b'), f.read(100, 4));
}

TEST_F(MFileTest, FullCacheDropsTheLeastRecentlyUsedFifth)
{
    std::string path = dir.file("data");
    put_file(path, Bytes(130 * kPage, 'a'));
    MFile f(path);
    ASSERT_EQ(1, nox_mfile_open(&f.m));
    ASSERT_EQ(1, f.m.cache_size);
    for (int64_t page = 0; page < 127; ++page)
        f.read(page * kPage, 1);
    ASSERT_EQ(1, f.write(100 * kPage, {'w'})); // page 100 becomes dirty and recent
    f.read(0, 1);                              // page 0 becomes the most recent
    // Oldest first, the recency order is now 1 to 99, 101 to 126, 100, 0 and then 127.
    f.read(127 * kPage, 1);
    ASSERT_EQ(128, f.m.recency.count);

    // The 129th page: pages 1 to 25 go, the dirty page 100 is written back.
    f.read(128 * kPage, 1);
    // 128 / 5 rounds down to 25, so pages 1 to 25 leave and page 128 joins, giving 104 pages.
    EXPECT_EQ(128 - 25 + 1, f.m.recency.count);
    EXPECT_EQ(f.m.recency.count, f.m.pages.count);
    for (uint32_t page = 1; page <= 25; ++page)
        EXPECT_FALSE(f.cached(page)) << page;
    for (uint32_t page : {0u, 26u, 99u, 100u, 127u, 128u})
        EXPECT_TRUE(f.cached(page)) << page;
    auto *head = reinterpret_cast<nox_mfile_page *>(nox_lists_get_head(&f.m.recency));
    EXPECT_EQ(26u, head->number);
    // The trim wrote dirty page 100 to the file while keeping it in the cache.
    EXPECT_EQ(Bytes{'w'}, pread_bytes(path, 100 * kPage, 1));
    EXPECT_EQ(Bytes{'w'}, f.read(100 * kPage, 1));

    // A direct trim drops the first fifth of what is left: 5 * k < 104.
    nox_mfile_trim(&f.m);
    // 104 / 5 rounds down to 20, which leaves 84. The flush then finds nothing dirty, because page
    // 100 was already written back.
    EXPECT_EQ(104 - 20, f.m.recency.count);
    EXPECT_EQ(0, nox_mfile_flush(&f.m));
}

TEST_F(MFileTest, OffsetsBeyondFourGiBReachTheirFilePosition)
{
    std::string path = dir.file("sparse");
    // The low 32 bits alone would name an offset of just five pages.
    const int64_t far = kFourGiB + 5 * kPage;
    {
        // A marker written at 4 GiB + 5 pages leaves a sparse file.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(6, pwrite(fd, "marker", 6, far));
        close(fd);
    }
    Bytes data = random_bytes(random, 20);
    // The 20 bytes fill the last 10 bytes of the page that starts at 4 GiB and the first 10 of the
    // next page.
    const int64_t at = kFourGiB + kPage - 10; // spans two pages
    {
        MFile f(path);
        ASSERT_EQ(1, nox_mfile_open(&f.m));
        EXPECT_EQ(far + 6, f.m.size);
        // 100 bytes are asked for at far, but only the 6 up to the end come back.
        EXPECT_EQ(Bytes({'m', 'a', 'r', 'k', 'e', 'r'}), f.read(far, 100));
        ASSERT_EQ(1, f.write(at, data));
        // Closing writes the dirty pages back. The destructor then terminates a record that is
        // already closed.
        nox_mfile_close(&f.m);
        EXPECT_EQ(-1, f.m.descriptor);
    }
    EXPECT_EQ(data, pread_bytes(path, at, data.size()));
    // Nothing landed where a 32-bit position would have put it.
    EXPECT_EQ(Bytes(data.size(), 0), pread_bytes(path, at - kFourGiB, data.size()));
    EXPECT_EQ(Bytes({'m', 'a', 'r', 'k', 'e', 'r'}), pread_bytes(path, far, 6));
    struct stat info;
    ASSERT_EQ(0, stat(path.c_str(), &info));
    EXPECT_EQ(far + 6, info.st_size);

    // A new read-only record shows the bytes came from the file, not from the first record's
    // cache.
    MFile again(path, 0);
    ASSERT_EQ(1, nox_mfile_open(&again.m));
    EXPECT_EQ(data, again.read(at, 20));
}

TEST_F(MFileTest, ReadsInsideTheSizeSeeZerosWhereNothingWasWritten)
{
    std::string path = dir.file("data");
    Bytes original = random_bytes(random, 100);
    put_file(path, original);
    MFile f(path);
    ASSERT_EQ(1, nox_mfile_open(&f.m));
    // The read is clipped to the 100-byte file, so page 0 is cached holding only 100 bytes.
    EXPECT_EQ(original, f.read(0, 9000)); // page 0 cached with 100 bytes

    Bytes tail = random_bytes(random, 10);
    ASSERT_EQ(1, f.write(20000, tail));
    Bytes gap = random_bytes(random, 50);
    // This write lands in the short cached page 0, past its 100 loaded bytes, so bytes 100 to 199
    // must read as zeros.
    ASSERT_EQ(1, f.write(200, gap));
    Bytes model = original;
    model.resize(20010, 0);
    std::copy(tail.begin(), tail.end(), model.begin() + 20000);
    std::copy(gap.begin(), gap.end(), model.begin() + 200);

    // Cached short pages, pages never read and pages past the old end alike.
    EXPECT_EQ(model, f.read(0, 30000));
    EXPECT_EQ(slice(model, 0, 9000), f.read(0, 9000));
    // 12010 bytes starting at 8000 end exactly at the size, 20010.
    EXPECT_EQ(slice(model, 8000, 12010), f.read(8000, 12010));
    nox_mfile_close(&f.m);
    EXPECT_EQ(model, file_bytes(path));
}

TEST_F(MFileTest, EmptyWriteExtendsTheFileToItsOffset)
{
    std::string path = dir.file("data");
    MFile f(path);
    ASSERT_EQ(1, nox_mfile_open(&f.m));
    EXPECT_EQ(0, f.m.size);
    // A zero-byte write at 9000 still moves the size from 0 to 9000.
    EXPECT_EQ(1, f.write(9000, {}));
    EXPECT_EQ(9000, f.m.size);
    EXPECT_EQ(Bytes(9000, 0), f.read(0, 10000));
    nox_mfile_close(&f.m);
    EXPECT_EQ(Bytes(9000, 0), file_bytes(path));
}

TEST_F(MFileTest, ClosedAndNullRecordsGiveNeutralResults)
{
    MFile f(dir.file("missing"), 0);
    EXPECT_EQ(0, nox_mfile_open(&f.m)); // read-only does not create
    EXPECT_EQ(-1, f.m.descriptor);
    EXPECT_EQ(-1, f.m.size);

    nox_string text{};
    nox_string_copy(&text, "old", 3);
    // A failed read still empties the string and ends it with a NUL, after making room for 50
    // bytes.
    EXPECT_EQ(0, nox_mfile_read_string(&f.m, 0, 0, 50, &text));
    EXPECT_EQ(0, text.length);
    EXPECT_GE(text.capacity, 50);
    EXPECT_EQ('\0', text.text[0]);
    EXPECT_EQ(0, nox_mfile_write_string(&f.m, 0, &text));
    EXPECT_EQ(0, nox_mfile_flush(&f.m));
    nox_mfile_trim(&f.m);
    nox_mfile_close(&f.m);

    EXPECT_EQ(0, nox_mfile_read_string(nullptr, 0, 0, 10, &text));
    EXPECT_EQ(0, nox_mfile_read_stream(nullptr, 0, 0, 10, nullptr));
    EXPECT_EQ(0, nox_mfile_write_string(nullptr, 0, &text));
    EXPECT_EQ(0, nox_mfile_write_stream(nullptr, 0, nullptr));
    EXPECT_EQ(0, nox_mfile_open(nullptr));
    EXPECT_EQ(0, nox_mfile_flush(nullptr));
    nox_mfile_trim(nullptr);
    nox_mfile_close(nullptr);
    nox_mfile_init(nullptr);
    nox_mfile_term(nullptr);
    nox_string_term(&text);

    nox_mfile bare;
    nox_mfile_init(&bare);
    // Without a path, open fails.
    EXPECT_EQ(0, nox_mfile_open(&bare)); // no path
    nox_mfile_term(&bare);
}

TEST_F(MFileTest, BadPositionsAndLengthsChangeNothing)
{
    std::string path = dir.file("data");
    Bytes original = random_bytes(random, 1000);
    put_file(path, original);
    MFile f(path);
    ASSERT_EQ(1, nox_mfile_open(&f.m));
    // out starts non-empty, so the next check shows that a failed read clears it.
    Bytes out{1};

    // A high half of 0x80000000 makes the 64-bit offset negative, and the read refuses it.
    EXPECT_EQ(0, nox_mfile_read_stream(&f.m, 0, 0x80000000u, 10, nullptr));
    // -1 splits into two 0xFFFFFFFF halves, so this high half also has its top bit set.
    EXPECT_EQ(0, f.read(-1, 10, &out)); // negative offset
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(0, f.write(-1, {1, 2}));
    EXPECT_EQ(0, f.write(INT64_MAX, {1, 2}));
    // The first byte is the last byte of page UINT32_MAX - 1, and the second would fall in page
    // UINT32_MAX.
    EXPECT_EQ(0, f.write(int64_t{UINT32_MAX} * kPage - 1, {1, 2})); // past the last page
    EXPECT_EQ(0, nox_mfile_write_stream(&f.m, 0, nullptr));

    nox_stream negative{};
    nox_stream_copy(&negative, "abc", 3);
    negative.length = -5;
    // The call reports success but writes nothing: the size stays 1000 and the file stays
    // unchanged.
    EXPECT_EQ(1, nox_mfile_write_stream(&f.m, 10, &negative));
    negative.length = 0;
    nox_stream_term(&negative);

    EXPECT_EQ(1000, f.m.size);
    EXPECT_EQ(0, nox_mfile_flush(&f.m));
    nox_mfile_close(&f.m);
    EXPECT_EQ(original, file_bytes(path));
}

TEST_F(MFileTest, ReadOnlyFilesRefuseWrites)
{
    std::string path = dir.file("data");
    Bytes original = random_bytes(random, 1000);
    put_file(path, original);
    MFile f(path, 0);
    ASSERT_EQ(1, nox_mfile_open(&f.m));
    // A record opened with writable 0 refuses the write, so the cache and the file keep the
    // original bytes.
    EXPECT_EQ(0, f.write(10, {1, 2, 3}));
    EXPECT_EQ(slice(original, 10, 3), f.read(10, 3));
    EXPECT_EQ(0, nox_mfile_flush(&f.m));
    nox_mfile_close(&f.m);
    EXPECT_EQ(original, file_bytes(path));
}

TEST_F(MFileTest, OpenCreatesAndReopenWritesBackToTheFirstFile)
{
    std::string first = dir.file("first"), second = dir.file("second");
    MFile f(first);
    ASSERT_EQ(1, nox_mfile_open(&f.m));
    EXPECT_EQ(0, f.m.size);
    ASSERT_EQ(1, f.write(0, {'x', 'y'}));

    nox_char_copy(&f.m.path, second.c_str(), -1);
    // Opening the same record again writes the two cached bytes back to the first path. It then
    // opens the second path, creating it empty.
    ASSERT_EQ(1, nox_mfile_open(&f.m));
    EXPECT_EQ(0, f.m.recency.count);
    EXPECT_EQ(Bytes({'x', 'y'}), file_bytes(first));
    EXPECT_TRUE(f.read(0, 2).empty());
    nox_mfile_close(&f.m);
    EXPECT_TRUE(file_bytes(second).empty());

    nox_char_copy(&f.m.path, dir.file("").c_str(), -1); // a directory is no file
    EXPECT_EQ(0, nox_mfile_open(&f.m));
}

TEST_F(MFileTest, ExhaustedMemoryLeavesTheCacheUsable)
{
    Bytes ten = random_bytes(random, 10);
    // Allocations succeed only for the first allowed calls, from 0 to 15, so the failure strikes a
    // different step each time. Each pass uses its own file.
    for (int64_t allowed = 0; allowed < 16; ++allowed) {
        SCOPED_TRACE(allowed);
        std::string path = dir.file("data" + std::to_string(allowed));
        put_file(path, Bytes(100, 'a'));
        MFile f(path);
        ASSERT_EQ(1, nox_mfile_open(&f.m));
        // Byte 0 is dirty before any failure, so later checks can tell whether the cached page
        // survived.
        ASSERT_EQ(1, f.write(0, {'b'}));

        nox_heap_fail_after(allowed);
        // The result is ignored because the write may fail at any allocation. It must not damage
        // what is already cached.
        f.write(8190, ten);
        Bytes out;
        int32_t read = f.read(0, 9000, &out);
        nox_heap_fail_after(-1);
        if (read) {
            ASSERT_GE(out.size(), 100u);
            EXPECT_EQ('b', out[0]);
        } else {
            EXPECT_TRUE(out.empty());
        }

        // With memory back, the same write must succeed, and the flush must find exactly 2 dirty
        // pages.
        ASSERT_EQ(1, f.write(8190, ten));
        EXPECT_EQ('b', f.read(0, 1).at(0));
        EXPECT_EQ(2, nox_mfile_flush(&f.m));
        Bytes expected(100, 'a');
        expected[0] = 'b';
        expected.resize(8190, 0);
        expected.insert(expected.end(), ten.begin(), ten.end());
        nox_mfile_close(&f.m);
        EXPECT_EQ(expected, file_bytes(path));
    }
}

TEST_F(MFileTest, ConcurrentWritersKeepTheirBytes)
{
    std::string path = dir.file("data");
    constexpr int kThreads = 4, kRecords = 250, kLength = 1500;
    MFile f(path);
    ASSERT_EQ(1, nox_mfile_open(&f.m));
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRecords; ++i) {
                // Record i of thread t starts at (4i + t) * 1500, so neighbouring records belong
                // to different threads and often share a page.
                int64_t offset = static_cast<int64_t>(i * kThreads + t) * kLength;
                // Thread t writes values from 50t to 50t + 49, so no two threads write the same
                // byte value.
                Bytes record(kLength, static_cast<uint8_t>(t * 50 + i % 50));
                if (f.write(offset, record) != 1)
                    ++failures[t];
                Bytes back;
                if (f.read(offset, kLength, &back) != 1 || back != record)
                    ++failures[t];
                // Thread 0 flushes every 40th record while the other threads keep writing and
                // reading.
                if (t == 0 && i % 40 == 0)
                    nox_mfile_flush(&f.m);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(0, failures[t]) << "thread " << t;
    nox_mfile_close(&f.m);

    Bytes content = file_bytes(path);
    // The last record ends at 1000 * 1500 bytes, so the file must be exactly 1500000 bytes long.
    ASSERT_EQ(static_cast<size_t>(kThreads * kRecords * kLength), content.size());
    for (int i = 0; i < kRecords; ++i)
        for (int t = 0; t < kThreads; ++t)
            ASSERT_EQ(Bytes(kLength, static_cast<uint8_t>(t * 50 + i % 50)),
                      slice(content, static_cast<int64_t>(i * kThreads + t) * kLength, kLength));
}

TEST_F(MFileTest, RandomOperationsMatchAnInMemoryModel)
{
    // The seed is fixed and printed with every failure, so a failing run can be replayed.
    const uint32_t seed = 20240611;
    std::mt19937 rng(seed);
    std::string path = dir.file("model");
    Bytes model = random_bytes(rng, 300000);
    put_file(path, model);
    MFile f(path);
    ASSERT_EQ(1, nox_mfile_open(&f.m));

    // Offsets span about 420 pages, so a 128-page cache trims on its own.
    constexpr int64_t kSpan = 420 * kPage;
    auto pick = [&](int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(rng);
    };
    for (int step = 0; step < 2500; ++step) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
        // Out of every 100 steps on average: 45 writes, 47 reads, 2 flushes, 5 trims and 1 close
        // with reopen.
        int64_t kind = pick(0, 99);
        if (kind < 45) {
            // 420 pages are more than the cache holds, so writes and reads trim the cache without
            // any explicit call.
            int64_t offset = pick(0, kSpan);
            // One write in ten is empty, and it still extends the size when its offset lies past
            // the end.
            size_t length = pick(0, 9) == 0 ? 0 : static_cast<size_t>(pick(1, 20000));
            Bytes bytes = random_bytes(rng, length);
            ASSERT_EQ(1, f.write(offset, bytes));
            if (model.size() < static_cast<size_t>(offset) + length)
                model.resize(static_cast<size_t>(offset) + length, 0);
            std::copy(bytes.begin(), bytes.end(), model.begin() + offset);
            ASSERT_EQ(static_cast<int64_t>(model.size()), f.m.size);
        } else if (kind < 92) {
            // Offsets reach one page past the span and counts go down to -2, so clipped, empty and
            // negative reads all come up.
            int64_t offset = pick(0, kSpan + kPage);
            int32_t count = static_cast<int32_t>(pick(-2, 20000));
            Bytes out;
            ASSERT_EQ(1, f.read(offset, count, &out));
            ASSERT_EQ(slice(model, offset, count), out) << "read " << count << " at " << offset;
        } else if (kind < 94) {
            ASSERT_GE(nox_mfile_flush(&f.m), 0);
            ASSERT_EQ(0, f.m.recency.count);
        } else if (kind < 99) {
            nox_mfile_trim(&f.m);
            ASSERT_EQ(f.m.recency.count, f.m.pages.count);
        } else {
            // Closing must write everything back, and reopening reads the file afresh.
            nox_mfile_close(&f.m);
            ASSERT_EQ(model, file_bytes(path));
            ASSERT_EQ(1, nox_mfile_open(&f.m));
        }
        ASSERT_LE(f.m.recency.count, 128);
    }
    nox_mfile_close(&f.m);
    EXPECT_EQ(model, file_bytes(path)) << "seed " << seed;
}
