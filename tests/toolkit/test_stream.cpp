// Byte streams: growth, copies under exhausted memory, CRC-32 against a
// bitwise reference, extraction and the cursor readers and writers with their
// bounds and position rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nox_memory.h"
#include "nox_stream.h"
#include "nox_string.h"
#include "nox_vstring.h"

namespace {

// A stream that releases itself; bytes() shows the length bytes.
struct Stream {
    // The wrapped stream; the destructor terminates it, so it must not be shared with another
    // Stream or terminated by hand.
    nox_stream s;
    Stream() { nox_stream_init(&s); }
    // Copies the bytes, embedded zeros included, because the count comes from the string's size
    // rather than a terminator. A three-byte text gets capacity 4, as the tests below rely on.
    explicit Stream(const std::string &bytes) : Stream()
    {
        nox_stream_copy(&s, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    // A stream of the given length whose bytes are all `fill`.
    static Stream sized(int32_t length, uint8_t fill = 0)
    {
        // Goes through the copying constructor, so the buffer is rounded up like any copy: a
        // length of 10 gets capacity 12.
        return Stream(std::string(static_cast<size_t>(length), static_cast<char>(fill)));
    }
    // Takes the other struct as it is and re-initialises the source, so only the new object's
    // destructor frees the buffer.
    Stream(Stream &&other) noexcept : s(other.s) { nox_stream_init(&other.s); }
    ~Stream() { nox_stream_term(&s); }
    std::string bytes() const
    {
        // A stream that never allocated has a null buffer, which yields an empty string instead of
        // constructing from a null pointer; only the bytes below the length are shown.
        return s.data ? std::string(reinterpret_cast<const char *>(s.data), s.length) : "";
    }
};

// Same ownership rule as Stream: the destructor releases the string.
struct String {
    nox_string s;
    String() { nox_string_init(&s); }
    ~String() { nox_string_term(&s); }
};

// Makes nox_malloc fail after `allowed` more allocations for one scope.
struct HeapFailure {
    // With zero allowed, the very next allocation fails; the destructor passes -1 to lift the
    // limit so later tests allocate normally.
    explicit HeapFailure(int64_t allowed) { nox_heap_fail_after(allowed); }
    ~HeapFailure() { nox_heap_fail_after(-1); }
};

// Each value is cast to a byte, so zeros and values up to 255 can be placed where a string literal
// would stop or need escapes.
std::string bytes_of(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// One bit at a time: start from all ones, fold in each byte, shift right eight times, xoring in
// the polynomial when the shifted-out bit was set, and complement at the end. For no input the
// result is ~0xFFFFFFFF, that is 0.
uint32_t crc32_bitwise(const uint8_t *data, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

} // namespace

struct GrowthCase {
    // Initial capacity and length, the size asked of expand, and the capacity expected afterwards.
    int32_t capacity, length, n, expected;
};

TEST(StreamGrowth, StepAndRounding)
{
    // Worked rows: 400/400 asking 401 takes a step of 400/8 = 50, rounded up to 52, giving 452;
    // 100000 would step 12500 but is capped at 8192, giving 108192; an empty length steps the
    // minimum 4, so 12 becomes 16; a request below the capacity leaves it alone.
    const GrowthCase cases[] = {
        {0, 0, 1, 4},
        {0, 0, 10, 12},
        {0, 0, 12, 12},
        {12, 0, 13, 16},                  // step at least 4
        {400, 400, 401, 452},             // step = length / 8, rounded up to 4
        {100000, 100000, 100001, 108192}, // step at most 8192
        {12, 12, 8, 12},
        {0, 0, 0, 0},
        {0, 0, -5, 0}, // large enough already
    };
    for (const GrowthCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << "/" << c.length << " -> " << c.n);
        Stream st;
        // Builds the starting state by growing, painting the whole buffer with 0xAB and then
        // dropping the length, so later checks can tell kept bytes from fresh ones.
        if (c.capacity > 0) {
            nox_stream_expand(&st.s, c.capacity);
            ASSERT_EQ(c.capacity, st.s.capacity);
            memset(st.s.data, 0xAB, static_cast<size_t>(c.capacity));
            nox_stream_shrink(&st.s, c.length);
        }
        nox_stream_expand(&st.s, c.n);
        EXPECT_EQ(c.expected, st.s.capacity);
        EXPECT_EQ(c.length, st.s.length);
        // Asking for zero or less on an empty stream must not allocate at all.
        if (c.expected == 0) {
            EXPECT_EQ(nullptr, st.s.data);
            continue;
        }
        // Old bytes kept, the rest zero through the spare last byte.
        for (int32_t i = 0; i <= st.s.capacity; ++i)
            ASSERT_EQ(i < c.capacity ? 0xAB : 0, st.s.data[i]) << "index " << i;
    }
}

TEST(StreamGrowth, FailedGrowthKeepsTheOldBuffer)
{
    // "abc" gets capacity 4, and the failed growth must leave exactly that.
    Stream st("abc");
    uint8_t *old = st.s.data;
    {
        HeapFailure fail(0);
        nox_stream_expand(&st.s, 100);
    }
    EXPECT_EQ(old, st.s.data);
    EXPECT_EQ(4, st.s.capacity);
    EXPECT_EQ("abc", st.bytes());

    // Capacities the 32-bit fields cannot hold count as exhausted memory.
    Stream fresh;
    // Rounding INT32_MAX up to a multiple of 4 would not fit in int32_t, so the request fails and
    // the stream stays unallocated.
    nox_stream_expand(&fresh.s, INT32_MAX);
    EXPECT_EQ(nullptr, fresh.s.data);
    EXPECT_EQ(0, fresh.s.capacity);
}

TEST(StreamCopy, CopyAndAppend)
{
    Stream st;
    EXPECT_EQ(3, nox_stream_copy(&st.s, "abc", 3));
    EXPECT_EQ(5, nox_stream_append(&st.s, "de", 2));
    EXPECT_EQ("abcde", st.bytes());
    // Negative, null and zero sources are all ignored, and each call still returns the unchanged
    // length.
    EXPECT_EQ(5, nox_stream_append(&st.s, "zz", -1)); // no terminator-counted texts
    EXPECT_EQ(5, nox_stream_append(&st.s, nullptr, 2));
    EXPECT_EQ(5, nox_stream_append(&st.s, "zz", 0));
    EXPECT_EQ("abcde", st.bytes());

    uint8_t *buffer = st.s.data;
    int32_t capacity = st.s.capacity;
    // Copying zero or a negative count empties the stream but keeps its buffer and capacity, so
    // refilling needs no allocation.
    for (int32_t count : {0, -1}) {
        nox_stream_copy(&st.s, "abc", 3);
        EXPECT_EQ(0, nox_stream_copy(&st.s, "xyz", count));
        EXPECT_EQ(0, st.s.length);
        EXPECT_EQ(buffer, st.s.data);
        EXPECT_EQ(capacity, st.s.capacity);
    }
    nox_stream_copy(&st.s, "abc", 3);
    EXPECT_EQ(0, nox_stream_copy(&st.s, nullptr, 3));
    EXPECT_EQ(buffer, st.s.data);
    EXPECT_TRUE(nox_stream_is_empty(&st.s));
}

TEST(StreamCopy, SourcesInsideTheStreamItself)
{
    // Appending a stream to itself has to read the old buffer while a larger one is being
    // prepared; growing first and reading from freed memory would corrupt the result.
    Stream st("abcd"); // capacity 4: appending itself must grow while reading the old buffer
    EXPECT_EQ(8, nox_stream_append(&st.s, st.s.data, st.s.length));
    EXPECT_EQ("abcdabcd", st.bytes());
    // The source overlaps the destination one byte ahead, so the copy must handle overlapping
    // ranges.
    EXPECT_EQ(2, nox_stream_copy(&st.s, st.s.data + 1, 2));
    EXPECT_EQ("bc", st.bytes());
    // Asking for 5 from a 2-byte stream clips to 2, and the source being the destination must
    // still work.
    EXPECT_EQ(2, nox_stream_left_stream(&st.s, 5, &st.s));
    EXPECT_EQ(1, nox_stream_right_stream(&st.s, 1, &st.s));
    EXPECT_EQ("c", st.bytes());
}

TEST(StreamCopy, ExhaustedMemoryClipsToTheCapacity)
{
    const std::string ten = "0123456789";
    // Capacity 4 is all the room there is while allocation fails.
    Stream st("abc"); // capacity 4
    {
        HeapFailure fail(0);
        // Without growth the copy is cut at the capacity: 10 bytes asked, 4 stored.
        EXPECT_EQ(4, nox_stream_copy(&st.s, ten.data(), 10));
        EXPECT_EQ("0123", st.bytes());
        nox_stream_shrink(&st.s, 2);
        // Length 2 plus the 2 bytes of room left gives 4: "01" followed by the first two source
        // bytes again.
        EXPECT_EQ(4, nox_stream_append(&st.s, ten.data(), 10));
        EXPECT_EQ("0101", st.bytes());
        Stream fresh;
        // With no buffer and no heap nothing can be stored, so both calls return 0 and no buffer
        // appears.
        EXPECT_EQ(0, nox_stream_copy(&fresh.s, ten.data(), 10));
        EXPECT_EQ(nullptr, fresh.s.data);
        EXPECT_EQ(0, nox_stream_append(&fresh.s, ten.data(), 10));
    }
    // A total past INT32_MAX is exhausted memory too: only the room left is filled.
    Stream big("abcdef"); // capacity 8
    uint8_t *buffer = big.s.data;
    // 6 plus INT32_MAX overflows int32_t, so no growth is attempted and only the 2 spare bytes of
    // capacity 8 are filled, reading just "xy" from the four-byte source.
    EXPECT_EQ(8, nox_stream_append(&big.s, "xyzw", INT32_MAX));
    EXPECT_EQ("abcdefxy", big.bytes());
    EXPECT_EQ(buffer, big.s.data);
    Stream fresh;
    EXPECT_EQ(0, nox_stream_copy(&fresh.s, "x", INT32_MAX));
    EXPECT_EQ(nullptr, fresh.s.data);
}

TEST(StreamCopy, ShrinkStaysWithinTheCapacity)
{
    Stream st("abcdef"); // capacity 8
    // The length is capped at capacity 8; the two bytes beyond "abcdef" are the zeros left by
    // growth.
    nox_stream_shrink(&st.s, 100);
    EXPECT_EQ(8, st.s.length);
    nox_stream_shrink(&st.s, -1); // refused
    EXPECT_EQ(8, st.s.length);
    nox_stream_shrink(&st.s, 2);
    EXPECT_EQ("ab", st.bytes());
    // Shrinking only moves the length; the old byte at the new end remains in the buffer.
    EXPECT_EQ('c', st.s.data[2]); // no terminator written

    Stream none;
    // With capacity 0 any length is clipped to 0.
    nox_stream_shrink(&none.s, 3);
    EXPECT_EQ(0, none.s.length);
}

TEST(StreamBytes, IndexedAccessUsesTheCapacity)
{
    Stream st("abc"); // capacity 4
    // Writing inside the capacity but past the length stores the byte without extending the
    // length.
    nox_stream_set_at(&st.s, 3, 'x');
    EXPECT_EQ(3, st.s.length);
    EXPECT_EQ('x', nox_stream_get_at(&st.s, 3)); // between length and capacity
    // The capacity itself is out of range for get and set alike, so the spare byte there stays 0.
    EXPECT_EQ(0, nox_stream_get_at(&st.s, 4));   // at capacity
    EXPECT_EQ(0, nox_stream_get_at(&st.s, -1));
    nox_stream_set_at(&st.s, 4, 'y');
    nox_stream_set_at(&st.s, -1, 'y');
    EXPECT_EQ(0, st.s.data[4]);
    EXPECT_EQ(0, nox_stream_get_at(nullptr, 0));

    // Zeroes indices 1 through 3 inclusive; index 4 is the spare byte, already zero.
    nox_stream_zero(&st.s, 1, 3);
    EXPECT_EQ(bytes_of({'a', 0, 0, 0, 0}), std::string(reinterpret_cast<char *>(st.s.data), 5));
    nox_stream_set_at(&st.s, 1, 'b');
    // Indices 1 through 4 would reach the capacity, so the whole call is refused rather than
    // clipped.
    nox_stream_zero(&st.s, 1, 4); // past the capacity: nothing
    EXPECT_EQ('b', st.s.data[1]);
}

TEST(StreamBytes, Find)
{
    // Five bytes with a zero inside and 0xFF at the end, which a signed char comparison could
    // miss.
    Stream st(bytes_of({'a', 'b', 0, 'a', 0xFF}));
    EXPECT_EQ(0, nox_stream_find(&st.s, 'a'));
    EXPECT_EQ(4, nox_stream_find(&st.s, 0xFF));
    EXPECT_EQ(-1, nox_stream_find(&st.s, 0));
    EXPECT_EQ(-1, nox_stream_find(&st.s, 'z'));
    // Searching from 1 skips the 'a' at 0 and finds the one at 3; a start of -1 or at the length
    // finds nothing.
    EXPECT_EQ(3, nox_stream_find_pos(&st.s, 'a', 1));
    EXPECT_EQ(-1, nox_stream_find_pos(&st.s, 'a', -1));
    EXPECT_EQ(-1, nox_stream_find_pos(&st.s, 'a', 5));
    // Index 5 lies within capacity 8 but past length 5, so find must stop at the length.
    nox_stream_set_at(&st.s, 5, 'q'); // beyond the length: not found
    EXPECT_EQ(-1, nox_stream_find(&st.s, 'q'));
    Stream empty;
    EXPECT_EQ(-1, nox_stream_find(&empty.s, 'a'));
}

TEST(StreamBytes, SwapHandsTheBufferOver)
{
    Stream a("abc"), b("xy");
    uint8_t *buffer = a.s.data;
    // swap returns its first argument and exchanges the buffers whole.
    EXPECT_EQ(&a.s, nox_stream_swap(&a.s, &b.s));
    EXPECT_EQ("xy", a.bytes());
    EXPECT_EQ("abc", b.bytes());

    String text;
    // The stream's buffer passes to the string unchanged, pointer, length 3 and capacity 4, and
    // the stream takes the string's empty state, a null buffer.
    EXPECT_EQ(&b.s, nox_stream_swap_string(&b.s, &text.s));
    EXPECT_EQ(reinterpret_cast<char *>(buffer), text.s.text);
    EXPECT_EQ(3, text.s.length);
    EXPECT_EQ(4, text.s.capacity);
    EXPECT_EQ(nullptr, b.s.data);
}

TEST(StreamCrc32, KnownVectors)
{
    // Expected values are the standard CRC-32 results for these inputs; the empty input gives 0.
    const struct {
        std::string bytes;
        uint32_t crc;
    } cases[] = {
        {"", 0},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
    };
    for (const auto &c : cases) {
        Stream st(c.bytes);
        EXPECT_EQ(c.crc, nox_stream_crc32(&st.s)) << c.bytes;
    }
    Stream tail("123456789xyz");
    // Only the first 9 bytes count, so the result equals the plain "123456789" value.
    nox_stream_shrink(&tail.s, 9); // the bytes beyond the length do not count
    EXPECT_EQ(0xCBF43926u, nox_stream_crc32(&tail.s));
    EXPECT_EQ(0u, nox_stream_crc32(nullptr));
}

TEST(StreamCrc32, MatchesTheBitwiseReference)
{
    // A fixed seed keeps the same data and lengths on every run, so a failure can be reproduced.
    std::mt19937 random(20240611);
    std::vector<uint8_t> data(5000);
    for (uint8_t &byte : data)
        byte = static_cast<uint8_t>(random());
    std::vector<int32_t> lengths;
    // Every length from 0 through 300 covers short tails and any word or table boundary, and 50
    // random lengths below 5000 cover long runs.
    for (int32_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    for (int i = 0; i < 50; ++i)
        lengths.push_back(static_cast<int32_t>(random() % 5000));
    for (int32_t n : lengths) {
        // The modulus 5000 - n + 1 keeps offset plus n at most 5000, so the slice never leaves the
        // data.
        size_t offset = random() % (data.size() - static_cast<size_t>(n) + 1);
        Stream st;
        nox_stream_copy(&st.s, data.data() + offset, n);
        ASSERT_EQ(crc32_bitwise(data.data() + offset, static_cast<size_t>(n)),
                  nox_stream_crc32(&st.s))
            << "length " << n;
    }
}

TEST(StreamCheck, XorOfTheLengthBytes)
{
    // Each check is the xor of every byte below the length: 1^2^4 = 7, and equal bytes cancel to
    // 0.
    const struct {
        std::string bytes;
        uint8_t check;
    } cases[] = {
        {bytes_of({1, 2, 4}), 0x07},
        {"", 0},
        {bytes_of({0xFF}), 0xFF},
        {bytes_of({0xAA, 0xAA}), 0},
    };
    for (const auto &c : cases) {
        Stream st(c.bytes);
        EXPECT_EQ(c.check, nox_stream_check(&st.s));
    }
    Stream tail(bytes_of({1, 2, 4}));
    nox_stream_shrink(&tail.s, 2);
    // Shrinking to 2 drops the 4: 1^2 = 3.
    EXPECT_EQ(0x03, nox_stream_check(&tail.s));
}

enum class Piece { left, mid, mids, right };

struct ExtractCase {
    Piece piece;
    int32_t pos, n;
    const char *expected;
};

// Every row runs against "abcdef". Ranges past the end are clipped (mid at 4 for 10 gives "ef"), a
// start at or past the length or below zero gives nothing, and mids ignores n and takes the rest
// from pos.
const ExtractCase kExtractCases[] = {
    {Piece::left, 0, 3, "abc"},
    {Piece::left, 0, 10, "abcdef"},
    {Piece::left, 0, 0, ""},
    {Piece::left, 0, -1, ""},
    {Piece::mid, 2, 3, "cde"},
    {Piece::mid, 4, 10, "ef"},
    {Piece::mid, 2, INT32_MAX, "cdef"},
    {Piece::mid, 6, 1, ""},
    {Piece::mid, -1, 2, ""},
    {Piece::mid, 1, 0, ""},
    {Piece::mids, 4, 0, "ef"},
    {Piece::mids, 6, 0, ""},
    {Piece::mids, -1, 0, ""},
    {Piece::right, 0, 2, "ef"},
    {Piece::right, 0, 10, "abcdef"},
    {Piece::right, 0, 0, ""},
    {Piece::right, 0, INT32_MIN, ""},
};

// Maps a table row to the matching call; the trailing -1 can only follow a value outside the enum.
int32_t extract(Piece piece, const void *source, int32_t pos, int32_t n, nox_stream *destination)
{
    switch (piece) {
    case Piece::left:
        return nox_stream_left_stream(source, n, destination);
    case Piece::mid:
        return nox_stream_mid_stream(source, pos, n, destination);
    case Piece::mids:
        return nox_stream_mids_stream(source, pos, destination);
    case Piece::right:
        return nox_stream_right_stream(source, n, destination);
    }
    return -1;
}

TEST(StreamExtract, PiecesOfStreamsAndViews)
{
    Stream source("abcdef");
    char text[] = "abcdef";
    // A view of the same six bytes, so each row is checked against a stream source and a view
    // source.
    nox_vstring view = {text, 6};
    for (const ExtractCase &c : kExtractCases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.piece) << " " << c.pos << " " << c.n);
        for (const void *from :
             {static_cast<const void *>(&source.s), static_cast<const void *>(&view)}) {
            // "zzz" gives the destination capacity 4, so the check below sees whether emptying
            // kept the buffer.
            Stream destination("zzz");
            EXPECT_EQ(static_cast<int32_t>(strlen(c.expected)),
                      extract(c.piece, from, c.pos, c.n, &destination.s));
            EXPECT_EQ(c.expected, destination.bytes());
            if (!*c.expected) { // an emptied destination keeps its buffer
                EXPECT_EQ(4, destination.s.capacity);
            }
        }
    }
    // Extraction must leave the source intact.
    EXPECT_EQ("abcdef", source.bytes());

    Stream destination("zzz");
    // A null source empties the destination and returns 0.
    EXPECT_EQ(0, nox_stream_left_stream(nullptr, 3, &destination.s));
    EXPECT_EQ(0, destination.s.length);
}

TEST(StreamExtract, PiecesIntoStrings)
{
    Stream source(bytes_of({'a', 'b', 'c', 'd'}));
    String text;
    // The string variants take the same ranges and yield terminated texts, which EXPECT_STREQ
    // needs.
    EXPECT_EQ(2, nox_stream_mid_string(&source.s, 1, 2, &text.s));
    EXPECT_STREQ("bc", text.s.text);
    EXPECT_EQ(3, nox_stream_left_string(&source.s, 3, &text.s));
    EXPECT_STREQ("abc", text.s.text);
    EXPECT_EQ(1, nox_stream_mids_string(&source.s, 3, &text.s));
    EXPECT_STREQ("d", text.s.text);
    EXPECT_EQ(2, nox_stream_right_string(&source.s, 2, &text.s));
    EXPECT_STREQ("cd", text.s.text);
}

// Every fixed-size item, seen through 64-bit wrappers.
struct Item {
    const char *name;
    int32_t size;
    // Accessors are stored widened to uint64_t, so the 1- to 4-byte ones go through the lambdas
    // below and the 6- and 8-byte ones fit the pointer types directly.
    uint64_t (*get)(const nox_stream *, int32_t *);
    void (*set)(nox_stream *, int32_t *, uint64_t);
    // written exceeds the item's width where it can, so read is written truncated to size bytes:
    // 0x1A5 as a byte reads back as 0xA5.
    uint64_t written, read; // a value and what reads back from its encoding
};

const Item kItems[] = {
    {"byte", 1,
     [](const nox_stream *s, int32_t *p) -> uint64_t { return nox_stream_get_byte(s, p); },
     [](nox_stream *s, int32_t *p, uint64_t v) { nox_stream_set_byte(s, p, uint32_t(v)); }, 0x1A5,
     0xA5},
    {"word", 2,
     [](const nox_stream *s, int32_t *p) -> uint64_t { return nox_stream_get_word(s, p); },
     [](nox_stream *s, int32_t *p, uint64_t v) { nox_stream_set_word(s, p, uint32_t(v)); }, 0x1BEEF,
     0xBEEF},
    {"tword", 3,
     [](const nox_stream *s, int32_t *p) -> uint64_t { return nox_stream_get_tword(s, p); },
     [](nox_stream *s, int32_t *p, uint64_t v) { nox_stream_set_tword(s, p, uint32_t(v)); },
     0x12345678, 0x345678},
    {"dword", 4,
     [](const nox_stream *s, int32_t *p) -> uint64_t { return nox_stream_get_dword(s, p); },
     [](nox_stream *s, int32_t *p, uint64_t v) { nox_stream_set_dword(s, p, uint32_t(v)); },
     0xFEDCBA98, 0xFEDCBA98},
    {"xword", 6, nox_stream_get_xword, nox_stream_set_xword, 0xFFFF123456789ABCull,
     0x123456789ABCull},
    {"lword", 8, nox_stream_get_lword, nox_stream_set_lword, 0xF123456789ABCDEFull,
     0xF123456789ABCDEFull},
};

TEST(StreamCursor, FixedItemsAreLittleEndianAndBoundedByTheLength)
{
    for (const Item &item : kItems) {
        SCOPED_TRACE(item.name);
        // Length 10 gives capacity 12; bytes 10 and 11 lie beyond the length but are still in the
        // buffer.
        Stream st = Stream::sized(10);
        // A marker beyond the length: any write that crossed the length would show up in the
        // 12-byte snapshot below.
        nox_stream_set_at(&st.s, 10, 0xEE); // a byte beyond the length, within the capacity

        // For a dword, last is 6 and the item fills 6..9, ending exactly at the length.
        int32_t last = 10 - item.size; // the last position the item fits at
        int32_t pos = last;
        item.set(&st.s, &pos, item.written);
        EXPECT_EQ(10, pos);
        EXPECT_EQ(uint8_t(item.read), st.s.data[last]); // low byte first
        pos = last;
        EXPECT_EQ(item.read, item.get(&st.s, &pos));
        EXPECT_EQ(10, pos);

        // One further on the item would cross the length: nothing moves but the cursor.
        std::string before = std::string(reinterpret_cast<char *>(st.s.data), 12);
        // Starting one byte later the item would end at 11, past length 10, so nothing is written,
        // yet the cursor still advances by the full size.
        pos = last + 1;
        item.set(&st.s, &pos, 0);
        EXPECT_EQ(last + 1 + item.size, pos);
        EXPECT_EQ(before, std::string(reinterpret_cast<char *>(st.s.data), 12));
        pos = last + 1;
        EXPECT_EQ(0u, item.get(&st.s, &pos));
        EXPECT_EQ(last + 1 + item.size, pos);

        // Negative positions read and write nothing; positions near INT32_MAX
        // stop there rather than wrap.
        for (int32_t start : {-1, -item.size, INT32_MIN, INT32_MAX - 1, INT32_MAX}) {
            pos = start;
            EXPECT_EQ(0u, item.get(&st.s, &pos));
            EXPECT_EQ(std::min<int64_t>(int64_t(start) + item.size, INT32_MAX), pos);
            pos = start;
            item.set(&st.s, &pos, item.written);
            EXPECT_EQ(before, std::string(reinterpret_cast<char *>(st.s.data), 12));
        }
        pos = 0;
        // A null stream reads as 0 but still advances the cursor.
        EXPECT_EQ(0u, item.get(nullptr, &pos));
        EXPECT_EQ(item.size, pos);
    }
}

TEST(StreamCursor, DwordOnAFiveByteStream)
{
    Stream st(bytes_of({0x00, 0x11, 0x22, 0x33, 0x44}));
    int32_t pos = 2;
    // Position 2 plus 4 would end at 6, past length 5, so the result is 0 while the cursor moves
    // to 6.
    EXPECT_EQ(0u, nox_stream_get_dword(&st.s, &pos));
    EXPECT_EQ(6, pos);
    pos = 1;
    // Bytes 0x11 0x22 0x33 0x44 read low byte first give 0x44332211.
    EXPECT_EQ(0x44332211u, nox_stream_get_dword(&st.s, &pos));
    EXPECT_EQ(5, pos);
}

TEST(StreamCursor, RoundTripOfEveryItemType)
{
    Stream payload(bytes_of({1, 0, 2, 0xFF}));
    char word[] = "hello";
    nox_vstring text = {word, 5};
    const uint8_t raw[3] = {7, 8, 9};
    const uint32_t numbers[] = {5, 300, 70000, 0x3FFFFFFF};

    // The exact encoded size: 24 bytes of fixed items, 1+2+3+4 for the numbers, a 2-byte count
    // plus 5 text bytes, a 4-byte count plus 4 payload bytes, and 3 raw bytes, 52 in all.
    int32_t size = 0;
    for (const Item &item : kItems)
        size += item.size;
    for (uint32_t n : numbers)
        size += nox_stream_get_length(n);
    size += 2 + text.length + 4 + payload.s.length + 3;
    Stream st;
    // Writers store only below the length, so the stream is grown and its length set to the full
    // size before writing.
    nox_stream_expand(&st.s, size);
    nox_stream_shrink(&st.s, size);

    int32_t pos = 0;
    for (const Item &item : kItems)
        item.set(&st.s, &pos, item.written);
    for (uint32_t n : numbers)
        nox_stream_set_number(&st.s, &pos, n);
    nox_stream_set_string(&st.s, &pos, &text);
    nox_stream_set_stream(&st.s, &pos, &payload.s);
    nox_stream_set_buffer(&st.s, &pos, raw, 3);
    // Every writer advanced by exactly what it stored, so the cursor ends at the computed size.
    EXPECT_EQ(size, pos);

    pos = 0;
    for (const Item &item : kItems)
        EXPECT_EQ(item.read, item.get(&st.s, &pos)) << item.name;
    for (uint32_t n : numbers)
        EXPECT_EQ(n, nox_stream_get_number(&st.s, &pos));
    String got_text;
    nox_stream_get_string(&st.s, &pos, &got_text.s);
    EXPECT_STREQ("hello", got_text.s.text);
    // The destination starts non-empty, so reading must replace its contents, not append.
    Stream got_payload("old");
    nox_stream_get_stream(&st.s, &pos, &got_payload.s);
    EXPECT_EQ(payload.bytes(), got_payload.bytes());
    uint8_t got_raw[3] = {};
    nox_stream_get_buffer(&st.s, &pos, got_raw, 3);
    EXPECT_EQ(0, memcmp(raw, got_raw, 3));
    EXPECT_EQ(size, pos);
}

struct NumberCase {
    uint32_t value;
    std::string encoding;
};

TEST(StreamNumber, EncodingsAndLengths)
{
    // The top two bits of the first byte give the count of extra bytes, and the value follows
    // big-endian in the remaining bits: 300 is 0x12C, stored as 0x40|0x01 then 0x2C. 0x3FFFFFFF is
    // the largest value the four-byte form holds.
    const NumberCase cases[] = {
        {0, bytes_of({0x00})},
        {63, bytes_of({0x3F})},
        {64, bytes_of({0x40, 0x40})},
        {300, bytes_of({0x41, 0x2C})},
        {16383, bytes_of({0x7F, 0xFF})},
        {16384, bytes_of({0x80, 0x40, 0x00})},
        {4194303, bytes_of({0xBF, 0xFF, 0xFF})},
        {4194304, bytes_of({0xC0, 0x40, 0x00, 0x00})},
        {0x3FFFFFFF, bytes_of({0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(c.value);
        int32_t size = static_cast<int32_t>(c.encoding.size());
        EXPECT_EQ(size, nox_stream_get_length(c.value));

        // A buffer of exactly the encoded size, so any miscounted length would overrun it or leave
        // it short.
        Stream st = Stream::sized(size);
        int32_t pos = 0;
        nox_stream_set_number(&st.s, &pos, c.value);
        EXPECT_EQ(size, pos);
        EXPECT_EQ(c.encoding, st.bytes());
        pos = 0;
        EXPECT_EQ(c.value, nox_stream_get_number(&st.s, &pos));
        EXPECT_EQ(size, pos);

        // One byte short: the reader yields 0, the writer stores nothing; both advance.
        if (size > 1) {
            // The first byte still announces the full size, so the reader advances by it even
            // though the last byte is missing.
            Stream cut(c.encoding.substr(0, c.encoding.size() - 1));
            pos = 0;
            EXPECT_EQ(0u, nox_stream_get_number(&cut.s, &pos));
            EXPECT_EQ(size, pos);
            Stream filled = Stream::sized(size - 1, 0x55);
            // The snapshot includes the spare byte at the capacity, so a write past the length
            // would show.
            std::string before(reinterpret_cast<char *>(filled.s.data), filled.s.capacity + 1);
            pos = 0;
            nox_stream_set_number(&filled.s, &pos, c.value);
            EXPECT_EQ(size, pos);
            EXPECT_EQ(before,
                      std::string(reinterpret_cast<char *>(filled.s.data), filled.s.capacity + 1));
        }
    }
}

TEST(StreamNumber, ReaderDoesNotMoveAtTheEnd)
{
    Stream st(bytes_of({0x05}));
    // At or past the length, or before zero, no first byte can be read to tell the size, so the
    // cursor stays where it was.
    for (int32_t start : {1, 7, -1, INT32_MIN}) {
        int32_t pos = start;
        EXPECT_EQ(0u, nox_stream_get_number(&st.s, &pos));
        EXPECT_EQ(start, pos);
    }
    int32_t pos = -1; // a writer at a negative position writes nothing but advances
    // 300 takes two bytes, so -1 advances to 1 with nothing written.
    nox_stream_set_number(&st.s, &pos, 300);
    EXPECT_EQ(1, pos);
    EXPECT_EQ(bytes_of({0x05}), st.bytes());
}

TEST(StreamCounted, DeclaredCountsBeyondTheData)
{
    // A string count of 10 with only 4 bytes behind it.
    Stream st(bytes_of({10, 0, 'w', 'x', 'y', 'z'}));
    String text;
    int32_t pos = 0;
    nox_stream_get_string(&st.s, &pos, &text.s);
    EXPECT_STREQ("wxyz", text.s.text);
    // The cursor moves by the declared 2 plus 10, not by the 4 bytes actually present.
    EXPECT_EQ(12, pos);
    pos = 5; // the count itself is cut off
    nox_stream_get_string(&st.s, &pos, &text.s);
    EXPECT_EQ(0, text.s.length);
    // Index 5 holds only half the count, so nothing is read and the cursor still moves 2.
    EXPECT_EQ(7, pos);

    // 32-bit counts of 2^31 and more deliver what is there and end the
    // position at INT32_MAX instead of wrapping.
    for (uint32_t count : {0x7FFFFFFBu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        // The four-byte count is written low byte first, ahead of three data bytes.
        Stream framed(bytes_of({int(count & 0xFF), int((count >> 8) & 0xFF),
                                int((count >> 16) & 0xFF), int(count >> 24), 'a', 'b', 'c'}));
        Stream got("old");
        pos = 0;
        nox_stream_get_stream(&framed.s, &pos, &got.s);
        EXPECT_EQ("abc", got.bytes());
        // 0x7FFFFFFB plus the 4 count bytes is exactly INT32_MAX; larger counts would overflow and
        // are held there.
        EXPECT_EQ(INT32_MAX, pos) << count;
    }
    pos = 4; // no count at all
    Stream got("old");
    nox_stream_get_stream(&st.s, &pos, &got.s);
    EXPECT_EQ(0, got.s.length);
    // Only indices 4 and 5 remain of a four-byte count, so the result is empty and the cursor
    // moves 4.
    EXPECT_EQ(8, pos);
}

TEST(StreamCounted, WritersStoreOnlyWithinTheLength)
{
    Stream record("abcdef");
    Stream st = Stream::sized(7);
    int32_t pos = 0;
    // Length 7 takes the 4-byte count and 3 of the 6 bytes; the cursor moves the full 4 + 6.
    nox_stream_set_stream(&st.s, &pos, &record.s);
    EXPECT_EQ(10, pos);
    EXPECT_EQ(bytes_of({6, 0, 0, 0, 'a', 'b', 'c'}), st.bytes());
    // Index 7 is beyond the length though within capacity 8, and the writer must leave it alone.
    EXPECT_EQ(0, st.s.data[7]);

    pos = 6; // count cut off: nothing at all
    // The 2-byte count would cover indices 6 and 7, but only 6 is inside length 7, so nothing is
    // written; the cursor moves 2 + 6.
    nox_stream_set_string(&st.s, &pos, &record.s);
    EXPECT_EQ(14, pos);
    EXPECT_EQ(bytes_of({6, 0, 0, 0, 'a', 'b', 'c'}), st.bytes());
}

TEST(StreamCounted, LongTextsAreFramedWithAMatchingCount)
{
    Stream record = Stream::sized(70000, 'q');
    // Room for a 2-byte count, the largest count it can hold, 65535, and one trailing byte.
    Stream st = Stream::sized(2 + 65535 + 1);
    int32_t pos = 0;
    // 70000 does not fit a 2-byte count; the writer stores 65535 and exactly that many bytes, so
    // the marker byte lands in the last slot.
    nox_stream_set_string(&st.s, &pos, &record.s);
    nox_stream_set_byte(&st.s, &pos, 0x5A);
    EXPECT_EQ(st.s.length, pos);

    pos = 0;
    String text;
    nox_stream_get_string(&st.s, &pos, &text.s);
    // A count wrapped to 70000 - 65536 = 4464 would misplace the marker; reading 65535 and then
    // 0x5A shows count and data agree.
    EXPECT_EQ(65535, text.s.length);
    EXPECT_EQ(0x5Au, nox_stream_get_byte(&st.s, &pos));
}

TEST(StreamCounted, RawBuffers)
{
    Stream st("abcdef");
    char out[8] = "-------";
    int32_t pos = 3;
    // Only "def" lies between 3 and length 6; the other two bytes of out stay untouched while the
    // cursor moves the full 5.
    nox_stream_get_buffer(&st.s, &pos, out, 5);
    EXPECT_STREQ("def----", out); // only what is there; the rest untouched
    EXPECT_EQ(8, pos);

    pos = 4;
    // Only two of three bytes fit before the length, and the length does not grow.
    nox_stream_set_buffer(&st.s, &pos, "XYZ", 3);
    EXPECT_EQ("abcdXY", st.bytes());
    EXPECT_EQ(7, pos);

    // Negative counts copy nothing and leave the position alone.
    pos = 1;
    nox_stream_get_buffer(&st.s, &pos, out, -3);
    nox_stream_set_buffer(&st.s, &pos, "XYZ", -3);
    EXPECT_EQ(1, pos);
    EXPECT_STREQ("def----", out);
    EXPECT_EQ("abcdXY", st.bytes());

    pos = INT32_MAX - 2;
    // INT32_MAX - 2 plus INT32_MAX would overflow, so the cursor is held at INT32_MAX.
    nox_stream_get_buffer(&st.s, &pos, out, INT32_MAX);
    EXPECT_EQ(INT32_MAX, pos);
}
