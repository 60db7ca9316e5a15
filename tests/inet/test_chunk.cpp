// The chunked transfer decoder and the body growth it relies on. Both are
// internal to lum_inet, so their sources are compiled into this test.
#include <gtest/gtest.h>

#include <string>

#include "../../inet/lum_chunk.cpp"
#include "../../inet/lum_text.cpp"
#include "nox_memory.h"

namespace {

// One decode run's outcome: the last result seen and the body bytes gathered so far, kept even
// when the result is MORE.
struct Decoded {
    int32_t result;
    std::string body;
};

// Runs the pieces through one decoder, stopping at the first result that
// is not "more".
Decoded Decode(const std::vector<std::string> &pieces)
{
    lum_chunk_decoder decoder;
    lum_chunk_init(&decoder);
    nox_string body;
    nox_string_init(&body);
    int32_t result = LUM_CHUNK_MORE;
    for (const std::string &piece : pieces) {
        // All pieces share one decoder and one body, so a chunk size, data run or line end split
        // across pieces must be resumed from decoder state.
        result =
            lum_chunk_decode(&decoder, piece.data(), static_cast<int32_t>(piece.size()), &body);
        if (result != LUM_CHUNK_MORE)
            break;
    }
    // A body that never received bytes may have null text, which maps to an empty string.
    Decoded decoded = {result, body.text ? std::string(body.text, body.length) : std::string()};
    nox_string_term(&body);
    return decoded;
}

Decoded Decode(const std::string &bytes)
{
    return Decode(std::vector<std::string>{bytes});
}

// One table row: name becomes the test name, bytes are fed as a single piece, and body is compared
// only when the expected result is not BAD.
struct ChunkCase {
    const char *name;
    std::string bytes;
    int32_t result;
    std::string body;
};

class ChunkDecoder : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkDecoder, DecodesOrRefuses)
{
    const ChunkCase &c = GetParam();
    Decoded decoded = Decode(c.bytes);
    EXPECT_EQ(decoded.result, c.result);
    if (c.result != LUM_CHUNK_BAD) {
        EXPECT_EQ(decoded.body, c.body);
    }
}

// Edge rows: sixteen hex digits are the most accepted and seventeen are refused; 0x80000000 is one
// past INT32_MAX; DONE is reported once the final CR is seen, before its LF.
const ChunkCase kChunkCases[] = {
    {"OneChunk", "5\r\nhello\r\n0\r\n\r\n", LUM_CHUNK_DONE, "hello"},
    {"Extension", "5;name=\"v\"\r\nhello\r\n0;last\r\n\r\n", LUM_CHUNK_DONE, "hello"},
    {"SeveralChunksUpperAndLowerHex",
     "3\r\nabc\r\nA\r\n0123456789\r\nb\r\nHello World\r\n0\r\n\r\n", LUM_CHUNK_DONE,
     "abc0123456789Hello World"},
    {"SixteenDigits", "0000000000000005\r\nhello\r\n0\r\n\r\n", LUM_CHUNK_DONE, "hello"},
    {"BinaryData", std::string("4\r\n\0\r\n\xff\r\n0\r\n\r\n", 14), LUM_CHUNK_DONE,
     std::string("\0\r\n\xff", 4)},
    {"BytesAfterTheEndAreIgnored", "1\r\nx\r\n0\r\n\r\nHTTP/1.1 200", LUM_CHUNK_DONE, "x"},
    {"EndStateReachedBeforeItsLineFeed", "1\r\nx\r\n0\r\n\r", LUM_CHUNK_DONE, "x"},
    {"Incomplete", "5\r\nhel", LUM_CHUNK_MORE, "hel"},
    {"NoDigits", "\r\nhello\r\n0\r\n\r\n", LUM_CHUNK_BAD, ""},
    {"ExtensionWithoutSize", ";x\r\n", LUM_CHUNK_BAD, ""},
    {"SeventeenDigits", "00000000000000005\r\nhello\r\n0\r\n\r\n", LUM_CHUNK_BAD, ""},
    {"SixteenDigitsPastInt32", "0000000080000000\r\n", LUM_CHUNK_BAD, ""},
    {"LargestSixteenDigits", "FFFFFFFFFFFFFFFF\r\n", LUM_CHUNK_BAD, ""},
    {"DataWithoutCr", "5\r\nhelloX\r\n0\r\n\r\n", LUM_CHUNK_BAD, ""},
    {"DataWithoutLf", "5\r\nhello\rX0\r\n\r\n", LUM_CHUNK_BAD, ""},
    {"TrailersNotSupported", "1\r\nx\r\n0\r\nTrailer: 1\r\n\r\n", LUM_CHUNK_BAD, ""},
    {"WrongByteAfterFinalCr", "1\r\nx\r\n0\r\n\rX", LUM_CHUNK_BAD, ""},
};

// Each row is named by its name field, which gtest accepts only when it holds letters, digits and
// underscores, as all these do.
INSTANTIATE_TEST_SUITE_P(Table, ChunkDecoder, ::testing::ValuesIn(kChunkCases),
                         [](const ::testing::TestParamInfo<ChunkCase> &info) {
                             return std::string(info.param.name);
                         });

// Chunk sizes are 4, 5 and E (14): the third chunk holds CRLF pairs, 3 + 2 + 2 + 7 bytes, so the
// decoder must count data bytes instead of stopping at line ends.
const std::string kSample = "4;ext=1\r\nWiki\r\n5\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\n\r\n";
const std::string kSampleBody = "Wikipedia in\r\n\r\nchunks.";

TEST(ChunkDecoderSplits, EveryTwoWaySplitGivesTheSameBody)
{
    // Split runs from 0 to the full size, so the first and last passes feed an empty piece next to
    // the whole text.
    for (size_t split = 0; split <= kSample.size(); ++split) {
        Decoded decoded = Decode({kSample.substr(0, split), kSample.substr(split)});
        EXPECT_EQ(decoded.result, LUM_CHUNK_DONE) << "split at " << split;
        EXPECT_EQ(decoded.body, kSampleBody) << "split at " << split;
    }
}

TEST(ChunkDecoderSplits, OneByteAtATime)
{
    std::vector<std::string> bytes;
    // One-byte pieces make every state change happen at a piece boundary.
    for (char c : kSample)
        bytes.emplace_back(1, c);
    Decoded decoded = Decode(bytes);
    EXPECT_EQ(decoded.result, LUM_CHUNK_DONE);
    EXPECT_EQ(decoded.body, kSampleBody);
}

TEST(ChunkDecoderState, FailureAndEndAreSticky)
{
    lum_chunk_decoder decoder;
    lum_chunk_init(&decoder);
    nox_string body;
    nox_string_init(&body);
    EXPECT_EQ(lum_chunk_decode(&decoder, "zz", 2, &body), LUM_CHUNK_BAD);
    // Once "zz" has given BAD, even valid chunk text is refused and nothing is appended, so a
    // failed decoder does not resume.
    EXPECT_EQ(lum_chunk_decode(&decoder, "1\r\nx\r\n", 6, &body), LUM_CHUNK_BAD);
    EXPECT_EQ(body.length, 0);
    // A null decoder, or null data with a nonzero length, is refused instead of read.
    EXPECT_EQ(lum_chunk_decode(nullptr, "1", 1, &body), LUM_CHUNK_BAD);
    EXPECT_EQ(lum_chunk_decode(&decoder, nullptr, 3, &body), LUM_CHUNK_BAD);
    nox_string_term(&body);
}

// A chunk that would take the body past INT32_MAX bytes is refused before a
// byte of it is stored; the sizes alone decide, so no memory is needed.
TEST(ChunkDecoderLimits, ChunkThatWouldPassTheLargestBodyIsMalformed)
{
    // 7FFFFFFF is INT32_MAX: with an empty body the chunk fits, so its first three bytes are
    // stored. In the second run 1 byte is already held and 1 + INT32_MAX would pass the limit.
    Decoded fits = Decode("7FFFFFFF\r\nabc");
    EXPECT_EQ(fits.result, LUM_CHUNK_MORE);
    EXPECT_EQ(fits.body, "abc");
    EXPECT_EQ(Decode("1\r\na\r\n7FFFFFFF\r\n").result, LUM_CHUNK_BAD);
}

TEST(ChunkDecoderLimits, ExhaustedMemoryIsReportedNotDropped)
{
    lum_chunk_decoder decoder;
    lum_chunk_init(&decoder);
    nox_string body;
    nox_string_init(&body);
    // Allocation failure is switched on only around the decode and switched off with -1 before the
    // checks, so the expectations and cleanup allocate normally.
    nox_heap_fail_after(0);
    int32_t result = lum_chunk_decode(&decoder, "5\r\nhello", 8, &body);
    nox_heap_fail_after(-1);
    EXPECT_EQ(result, LUM_CHUNK_NO_ROOM);
    EXPECT_EQ(body.length, 0);
    nox_string_term(&body);
}

TEST(BodyGrowth, AppendPastTheLargestLengthStoresNothing)
{
    char storage[8] = "abc";
    // A record that claims to be nearly full: nothing may be written.
    nox_string nearly_full = {storage, INT32_MAX - 4, INT32_MAX - 4};
    // Length INT32_MAX - 4 plus 5 bytes would be INT32_MAX + 1, so the append returns 0 and leaves
    // text and length as they were; the 8-byte storage is never written.
    EXPECT_EQ(lum_string_add(&nearly_full, "12345", 5), 0);
    EXPECT_EQ(nearly_full.text, storage);
    EXPECT_EQ(nearly_full.length, INT32_MAX - 4);
    EXPECT_EQ(lum_string_reserve(&nearly_full, static_cast<int64_t>(INT32_MAX) + 1), 0);
}

TEST(BodyGrowth, AppendsGrowGeometrically)
{
    nox_string body;
    nox_string_init(&body);
    std::string expected;
    int32_t reallocations = 0;
    const char *previous = nullptr;
    // 4096 appends of 100 bytes give 409,600 bytes; growth by a constant factor keeps moves
    // logarithmic and under the 40 checked. A change of the text pointer stands for a
    // reallocation, so one that grows in place is not counted.
    for (int i = 0; i < 4096; ++i) {
        std::string piece(100, static_cast<char>('a' + i % 26));
        ASSERT_EQ(lum_string_add(&body, piece.data(), 100), 1);
        expected += piece;
        if (body.text != previous)
            ++reallocations;
        previous = body.text;
    }
    EXPECT_EQ(std::string(body.text, body.length), expected);
    // The text stays NUL-terminated just past its length.
    EXPECT_EQ(body.text[body.length], 0);
    EXPECT_LT(reallocations, 40);
    nox_string_term(&body);
}

} // namespace
